#pragma once

#include <chrono>
#include <functional>

#include "queue/message.h"

namespace norq::test {

/// How much real time a test gives something that must happen. Only a failing test spends it.
inline constexpr std::chrono::seconds kPatience{30};

/// Waits, in real time, until another thread has made `condition` true.
[[nodiscard]] bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience);

/// Runs `work` on the queue's thread, after all that is due there, and waits for it.
void RunOn(MessageQueue::QueueId_t queue, const std::function<void()>& work);

/// Returns once the queue has handled what is due and what that posts in turn, alarms' work items included.
void Drain(MessageQueue::QueueId_t queue);

}  // namespace norq::test

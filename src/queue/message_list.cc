#include "queue/message_list.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace norq::MessageQueue {
namespace {

std::string ToText(const MessagePost_t& post) {
  return FormatTypeSafe("(seq:%_, handler:%_, queue:%_)", post.seq, post.reg.seq, post.reg.queue);
}

std::string ToText(const Timing_t& timing) {
  const char* const type = timing.type == kAfter ? "kAfter" : timing.type == kPeriod ? "kPeriod" : "kImmediately";
  return FormatTypeSafe("(type:%_, after:%_, period:%_)", type, timing.after, timing.period);
}

std::string ToText(const Message& message) {
  return FormatTypeSafe("(msg_name:%_, create_time:%_, execute_time:%_)", message.msg_name, message.create_time,
                        message.execute_time);
}

}  // namespace

bool Completion::Await(LockGuard<SysMutex>& lock, uint64_t deadline) {
  if (!state_) state_ = std::make_shared<State>();
  const std::shared_ptr<State> state = state_;
  return state->condition.wait_until(lock, deadline, [&] { return state->finished; });
}

void Completion::Finish() {
  if (const std::shared_ptr<State> state = std::exchange(state_, nullptr)) {
    state->finished = true;
    state->condition.wake_all();
  }
}

QueuedMessage::QueuedMessage(const MessagePost_t& post, Message content, const Timing_t& when)
    : postid(post),
      message(std::move(content)),
      timing(when),
      stage(when.type == kImmediately ? kImmediately : kAfter),
      record_time(when.type == kImmediately ? 0 : CurrentTickMs()) {}

uint64_t QueuedMessage::RemainingMs(uint64_t now) const {
  if (stage == kImmediately) return 0;
  const auto delay = static_cast<uint64_t>(std::max<int64_t>(stage == kPeriod ? timing.period : timing.after, 0));
  return delay - std::min(delay, TickSpanMs(record_time, now));
}

void MessageList::Append(QueuedMessagePtr entry) {
  entry->place = next_place_++;
  Lane& lane = entry->timing.type == kImmediately ? immediate_ : timed_;
  lane.push_back(std::move(entry));
}

QueuedMessagePtr MessageList::TakeDue(uint64_t now, uint64_t& wait_ms) {
  for (auto it = timed_.begin(); it != timed_.end(); ++it) {
    if (!immediate_.empty() && immediate_.front()->place < (*it)->place) break;
    if (const uint64_t remaining = (*it)->RemainingMs(now); remaining != 0) {
      wait_ms = std::min(wait_ms, remaining);
      continue;
    }
    QueuedMessagePtr due = *it;
    if (due->timing.type == kPeriod) {
      due->stage = kPeriod;
      due->record_time = now;
    } else {
      timed_.erase(it);
    }
    return due;
  }
  if (immediate_.empty()) return nullptr;
  QueuedMessagePtr due = std::move(immediate_.front());
  immediate_.pop_front();
  return due;
}

std::string MessageList::DumpQueueText() const {
  std::vector<QueuedMessagePtr> entries;
  std::ranges::merge(immediate_, timed_, std::back_inserter(entries), {}, &QueuedMessage::place, &QueuedMessage::place);
  std::string text = FormatTypeSafe("**************Dump MQ Message**************size:%_\n", entries.size());
  for (const QueuedMessagePtr& entry : entries) {
    text += FormatTypeSafe("postid:%_, timing:%_, record_time:%_, message:%_\n", ToText(entry->postid),
                           ToText(entry->timing), entry->record_time, ToText(entry->message));
  }
  return text;
}

}  // namespace norq::MessageQueue

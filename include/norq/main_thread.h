#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include <norq/export.h>

/// \file
/// How results reach the host's main thread. A host either calls `runMainThreadTasks` in a loop, or gives
/// `setMainThreadDispatcher` a way into an event loop of its own. Until it does one of the two, nothing is delivered
/// and no login makes progress.

namespace norq::base {

/// Waits up to `max_wait` for posted work, runs what is there in posting order, and returns how many functions ran.
/// What those functions post is left for the next call.
///
/// The thread that calls this is the main thread. An exception from a callback passes through; the work behind it
/// stays queued.
NORQ_EXPORT size_t runMainThreadTasks(std::chrono::milliseconds max_wait);

/// Hands all work, also what is waiting already, to `dispatcher`. An empty one goes back to `runMainThreadTasks`.
///
/// The dispatcher is called from any thread, also from several at once. It must not wait for the main thread, and must
/// not run the function itself: it queues it, so that the main thread runs it later. Call this on the main thread.
/// While a service exists, a call of the earlier dispatcher may still be under way when this returns.
NORQ_EXPORT void setMainThreadDispatcher(std::function<void(std::function<void()>)> dispatcher);

/// Runs `function` once, later, on the main thread, after everything posted before it. Callable from any thread, so it
/// is also how the host's other threads reach the service. An empty function is ignored.
NORQ_EXPORT void postToMainThread(std::function<void()> function);

}  // namespace norq::base

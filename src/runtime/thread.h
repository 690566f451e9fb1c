#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "log/log.h"

namespace norq {

using Runnable = std::function<void()>;

/// Runs `work` and logs what it throws: no exception may leave a thread of the library.
template <class Work>
void RunGuarded(Work&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    NORQ_LOG_FATAL("uncaught exception:%_", error.what());
  } catch (...) {
    NORQ_LOG_FATAL("uncaught exception");
  }
}

/// Runs a work item on a thread of its own, again and again if asked. Every operation may be called from any thread.
///
/// Destroying the object neither waits for a run nor stops it: the work item lives until its run has ended.
class Thread {
 public:
  /// `name` is for the reader; the system's thread is not named.
  explicit Thread(Runnable target = nullptr, const char* name = nullptr);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  /// Starts a run unless one is active, and stores in `started` whether it did. Returns 0, or the system's error when
  /// it could not make a thread.
  int start(bool* started = nullptr);
  /// The same; a new run first replaces the work item.
  int start(Runnable target, bool* started = nullptr);
  /// The same; the run waits for the delay before it calls the work item.
  int start_delayed(uint64_t delay_ms);
  /// Ends a run that is still waiting for its delay, without calling the work item.
  void cancel_delayed();

  /// Waits until the current run, if any, has ended. Called from that run, it returns at once.
  void join();
  bool isended() const;

 private:
  struct RunableRef;

  int Launch(Runnable new_target, std::optional<uint64_t> not_before_tick, bool* started);

  const std::shared_ptr<RunableRef> m_runableref;
};

}  // namespace norq

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norq {

/// The system's ids, for log records; a forked child has its own. The system reuses them, so they are no keys.
int64_t current_process_id();
int64_t current_thread_id();
/// The id of the thread that loaded the library. In a forked child no thread has it, unless that thread forked it.
int64_t main_thread_id();

namespace platform {

/// Writes to the debugger output, which is standard error. A failure is ignored, and raises no SIGPIPE or SIGXFSZ.
void WriteDebugOutput(std::string_view text);
/// The same for standard output, in order with what the host has printed there.
void WriteStandardOutput(std::string_view text);

/// Has `handler` called in the child of every later fork, where only the forking thread lives on.
void CallInForkedChild(void (*handler)());

inline constexpr size_t kCacheLineBytes = 64;

/// Tells the processor that this thread is spinning on a lock.
inline void SpinWaitHint() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ volatile("yield");
#endif
}

}  // namespace platform
}  // namespace norq

#include "platform/process.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/write_signals.h"

namespace norq {
namespace {

constexpr int64_t kNotAsked = 0;
constexpr int64_t kNoThread = -1;

// The system's calls are made once, and again in a forked child, where the process and its one thread are new.
constinit std::atomic<int64_t> process_id{kNotAsked};
constinit thread_local int64_t thread_id = kNotAsked;
constinit std::atomic<int64_t> loading_thread_id{kNotAsked};

void RenewIdsInForkedChild() {
  const bool forked_by_loading_thread = thread_id != kNotAsked && thread_id == main_thread_id();
  process_id = getpid();
  thread_id = gettid();
  // The child's one thread is the loading thread only if that forked it.
  loading_thread_id = forked_by_loading_thread ? thread_id : kNoThread;
}

// Asking at load is what makes the answer the loading thread's; no fork can come before.
[[maybe_unused]] const bool ids_renewed_in_child = [] {
  main_thread_id();
  return pthread_atfork(nullptr, nullptr, RenewIdsInForkedChild) == 0;
}();

// The stream may be a pipe that nobody reads any more, or a file at the size limit.
void WriteIgnoringFailure(std::FILE* stream, std::string_view text) {
  platform::WriteWithoutSignals(
      [&] { return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0; });
}

}  // namespace

int64_t current_process_id() {
  if (process_id == kNotAsked) process_id = getpid();
  return process_id;
}

int64_t current_thread_id() {
  if (thread_id == kNotAsked) thread_id = gettid();
  return thread_id;
}

int64_t main_thread_id() {
  int64_t unset = kNotAsked;
  loading_thread_id.compare_exchange_strong(unset, current_thread_id());
  return loading_thread_id;
}

void platform::CallInForkedChild(void (*handler)()) { pthread_atfork(nullptr, nullptr, handler); }

void platform::WriteDebugOutput(std::string_view text) { WriteIgnoringFailure(stderr, text); }

void platform::WriteStandardOutput(std::string_view text) { WriteIgnoringFailure(stdout, text); }

}  // namespace norq

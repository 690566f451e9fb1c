#include "platform/process.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "platform/write_signals.h"

namespace norq {
namespace {

// Asking at load is what makes the answer the loading thread's.
[[maybe_unused]] const int64_t loading_thread_id = main_thread_id();

// The stream may be a pipe that nobody reads any more, or a file at the size limit.
void WriteIgnoringFailure(std::FILE* stream, std::string_view text) {
  platform::WriteWithoutSignals(
      [&] { return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0; });
}

}  // namespace

int64_t current_process_id() {
  static const int64_t id = getpid();
  return id;
}

int64_t current_thread_id() {
  thread_local const int64_t id = gettid();
  return id;
}

int64_t main_thread_id() {
  static const int64_t id = current_thread_id();
  return id;
}

void platform::CallInForkedChild(void (*handler)()) { pthread_atfork(nullptr, nullptr, handler); }

void platform::WriteDebugOutput(std::string_view text) { WriteIgnoringFailure(stderr, text); }

void platform::WriteStandardOutput(std::string_view text) { WriteIgnoringFailure(stdout, text); }

}  // namespace norq

#include "platform/process.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

namespace norq {
namespace {

// Asking at load is what makes the answer the loading thread's.
[[maybe_unused]] const int64_t loading_thread_id = main_thread_id();

// The stream may be a pipe that nobody reads any more. SIGPIPE is the host's to handle, so ours is held back and
// dropped.
void WriteWithoutSigpipe(std::FILE* stream, std::string_view text) {
  sigset_t sigpipe;
  sigset_t previous;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &sigpipe, &previous);
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
  if (!written && errno == EPIPE) {
    const timespec at_once{};
    sigtimedwait(&sigpipe, nullptr, &at_once);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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

void platform::WriteDebugOutput(std::string_view text) { WriteWithoutSigpipe(stderr, text); }

void platform::WriteStandardOutput(std::string_view text) { WriteWithoutSigpipe(stdout, text); }

}  // namespace norq

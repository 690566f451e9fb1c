#include "platform/write_signals.h"

#include <pthread.h>

#include <array>
#include <cerrno>
#include <ctime>

namespace norq::platform {
namespace {

constexpr std::array kWriteSignals = {SIGPIPE, SIGXFSZ};

bool Contains(const sigset_t& set, int signal) { return sigismember(&set, signal) == 1; }

}  // namespace

WriteSignalsHeldBack::WriteSignalsHeldBack() {
  sigemptyset(&held_);
  for (const int signal : kWriteSignals) sigaddset(&held_, signal);
  pthread_sigmask(SIG_BLOCK, &held_, &previous_mask_);
  // A signal that the host does not block is delivered or discarded at once, so only a blocked one can be pending.
  sigemptyset(&pending_before_);
  for (const int signal : kWriteSignals) {
    if (Contains(previous_mask_, signal)) {
      sigpending(&pending_before_);
      break;
    }
  }
}

WriteSignalsHeldBack::~WriteSignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr); }

void WriteSignalsHeldBack::DropRaised() const {
  const int saved_errno = errno;
  sigset_t pending;
  sigpending(&pending);
  for (const int signal : kWriteSignals) {
    if (!Contains(pending, signal) || Contains(pending_before_, signal)) continue;
    sigset_t raised;
    sigemptyset(&raised);
    sigaddset(&raised, signal);
    const timespec at_once{};
    sigtimedwait(&raised, nullptr, &at_once);
  }
  errno = saved_errno;
}

}  // namespace norq::platform

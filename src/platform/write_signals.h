#pragma once

#include <signal.h>

namespace norq::platform {

/// Holds back, on this thread for its lifetime, the signals with which the system answers a failed write: SIGPIPE for a
/// pipe that nobody reads, SIGXFSZ for a file that would outgrow the process's size limit. Both are the host's to
/// handle, and a failed write of ours is an error value, never a signal. The host's mask and dispositions stay as they
/// were. Internal to this layer.
class WriteSignalsHeldBack {
 public:
  WriteSignalsHeldBack();
  ~WriteSignalsHeldBack();
  WriteSignalsHeldBack(const WriteSignalsHeldBack&) = delete;
  WriteSignalsHeldBack& operator=(const WriteSignalsHeldBack&) = delete;

  /// After a failed write: takes back the held signals that became pending since the construction, and leaves those
  /// that the host had pending already. Keeps errno.
  void DropRaised() const;

 private:
  sigset_t held_{};
  sigset_t previous_mask_{};
  sigset_t pending_before_{};
};

/// Runs `write`, which returns whether it succeeded, with the write signals held back, and drops those it raised.
template <class Write>
bool WriteWithoutSignals(Write&& write) {
  const WriteSignalsHeldBack held;
  const bool written = write();
  if (!written) held.DropRaised();
  return written;
}

}  // namespace norq::platform

#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norq::test {

/// A program that a test runs. Its standard output comes to the test, its standard input comes from the test, and its
/// standard error is the test's. A child that still runs when the object goes is killed. Limits are in real time.
class ChildProcess {
 public:
  static constexpr std::chrono::milliseconds kDefaultLimit = std::chrono::seconds(30);

  /// The status of a child that a signal ended, as a shell reports it.
  static constexpr int KilledBy(int signal) { return 128 + signal; }

  /// `command` is the program's path and its arguments. Throws when it cannot be started.
  explicit ChildProcess(std::vector<std::string> command);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  /// All that has been read from the child so far.
  const std::string& output() const { return output_; }

  /// Reads until the output holds `text`; false when the output or the time ends first.
  bool AwaitOutput(std::string_view text, std::chrono::milliseconds limit = kDefaultLimit);

  /// Lets the child read the end of its input. A child that waits for that cannot outlive a test that crashed.
  void CloseInput();

  /// Sends SIGKILL, unless the child has been waited for.
  void Kill();

  /// Reads the output until the child ends, and returns its exit code or `KilledBy`; nothing while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds limit = kDefaultLimit);

 private:
  /// Waits up to `limit` for more output; false when none came.
  bool ReadSome(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int input_fd_ = -1;
  int output_fd_ = -1;
  std::string output_;
  std::optional<int> status_;
};

}  // namespace norq::test

/*
 * Runs a child program over two pipes and collects its standard output in memory. No thread reads
 * in the background: output moves when AwaitOutput or Wait calls ReadSome, in turns of at most
 * kPollInterval. status_ stays empty until the child is reaped, and Kill and Wait go by it.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <system_error>
#include <utility>

namespace norq::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollInterval(5);

struct Pipe {
  int read_end;
  int write_end;
};

Pipe MakePipe() {
  std::array<int, 2> ends{};
  // O_CLOEXEC keeps these ends out of the child, whose dup2 copies do not carry the flag. A child
  // that held the write end of its own input would never read its end.
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  return {ends[0], ends[1]};
}

void Close(int& fd) {
  // The -1 makes a second Close harmless, as when the destructor follows CloseInput.
  if (fd >= 0) ::close(std::exchange(fd, -1));
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> command) {
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  Pipe input = MakePipe();
  Pipe output = MakePipe();
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, input.read_end, STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, output.write_end, STDOUT_FILENO);
  const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);

  // While the parent held the child's write end, reading the output could never report its end.
  Close(input.read_end);
  Close(output.write_end);
  input_fd_ = input.write_end;
  output_fd_ = output.read_end;
  if (error != 0) {
    Close(input_fd_);
    Close(output_fd_);
    throw std::system_error(error, std::generic_category(), command[0]);
  }
}

ChildProcess::~ChildProcess() {
  Kill();
  Wait();
  Close(input_fd_);
  Close(output_fd_);
}

bool ChildProcess::AwaitOutput(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (output_.find(text) == std::string::npos) {
    if (output_fd_ < 0 || Clock::now() > deadline) return false;
    ReadSome(kPollInterval);
  }
  return true;
}

void ChildProcess::CloseInput() { Close(input_fd_); }

void ChildProcess::Kill() {
  // Once the child is reaped, its pid may belong to another process.
  if (!status_) ::kill(pid_, SIGKILL);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!status_) {
    if (int status = 0; ::waitpid(pid_, &status, WNOHANG) == pid_) {
      // SIGKILL, number 9, gives 137.
      status_ = WIFSIGNALED(status) ? KilledBy(WTERMSIG(status)) : WEXITSTATUS(status);
    } else if (Clock::now() > deadline) {
      return std::nullopt;
    } else {
      ReadSome(kPollInterval);
    }
  }
  // The pipe can still hold output after the child has ended.
  while (ReadSome(std::chrono::milliseconds(0))) {
  }
  return status_;
}

bool ChildProcess::ReadSome(std::chrono::milliseconds limit) {
  pollfd readable{.fd = output_fd_, .events = POLLIN, .revents = 0};  // A closed output makes this a plain pause.
  if (::poll(&readable, 1, static_cast<int>(limit.count())) <= 0) return false;

  std::array<char, 16384> chunk;
  const ssize_t count = ::read(output_fd_, chunk.data(), chunk.size());
  if (count == 0) Close(output_fd_);
  if (count <= 0) return false;
  output_.append(chunk.data(), static_cast<size_t>(count));
  return true;
}

}  // namespace norq::test

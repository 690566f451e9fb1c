// A child of process_test.cc:  hostile_host SCENARIO LBS_IP DIRECTORY [MICROSECONDS]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <string_view>
#include <vector>

#include "signalling/hostile/host.h"

namespace norq::test::host {
namespace {

using Clock = std::chrono::steady_clock;

/// Sends requests for `span` and leaves the last ones in flight.
void Chatter(Clock::duration span) {
  const auto end = Clock::now() + span;
  for (;;) {
    std::shared_ptr<TrackedRequest> last;
    for (int i = 0; i < 20; ++i) last = Send("chatter");
    RunUntil([&] { return last->ended() || Clock::now() >= end; }, "the requests end");
    if (Clock::now() >= end) return;
  }
}

void InterruptEveryThread() {
  for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task")) {
    ::tgkill(::getpid(), std::stoi(thread.path().filename()), SIGALRM);
  }
}

/// A timer signal that restarts no call, descriptors beyond the reach of `select`, and a SIGPIPE that kills, also for a
/// write to standard output.
void MakeTheProcessAwkward() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  for (int i = 0; i < 2000; ++i) Require(::open("/dev/null", O_RDONLY) >= 0, "2,000 descriptors can be had");

  std::signal(SIGPIPE, SIG_DFL);
  std::array<int, 2> pipe_ends{};
  Require(::pipe(pipe_ends.data()) == 0, "a pipe can be had");
  ::dup2(pipe_ends[1], STDOUT_FILENO);
  ::close(pipe_ends[0]);

  struct sigaction action {};
  action.sa_handler = [](int) {};
  ::sigaction(SIGALRM, &action, nullptr);
  const itimerval every_millisecond{{0, 1000}, {0, 1000}};
  ::setitimer(ITIMER_REAL, &every_millisecond, nullptr);
}

struct StatusCounter : sig::has_slots<> {
  void OnStatus(int /*status*/) { ++changes; }
  int changes = 0;
};

void KeepTheLinkUnderSignals() {
  StatusCounter counter;
  Service::instance()->client().connectStatusChanged.connect(&counter, &StatusCounter::OnStatus);
  for (int i = 0; i < 200; ++i) {
    // The system prefers the main thread for the timer's signal.
    InterruptEveryThread();
    RoundTrip();
  }
  Require(counter.changes == 0, "the link stays up");
}

/// The access point drops the link at the request `how`, while large ones are being written behind it.
void SurviveADrop(const char* how) {
  std::vector requests = {Send(how)};
  for (int i = 0; i < 4; ++i) requests.push_back(Send(std::string(1 << 19, 'x')));
  AwaitEnd(*requests[0]);
  Require(requests[0]->ends[0].type == 4, "the request ends with the link");
  LogIn();
  for (const auto& request : requests) AwaitEnd(*request);
  RoundTrip();
}

void LiveInAnAwkwardProcess() {
  LogIn();
  KeepTheLinkUnderSignals();
  for (const char* how : {"reset", "close", "reset", "close"}) SurviveADrop(how);
  Service::destroy();
  Require(std::signal(SIGPIPE, SIG_DFL) == SIG_DFL, "SIGPIPE is left at its default");
}

/// Below the log cache, so that reserving it would raise SIGXFSZ, as would most log files.
void LimitFileSizes() {
  constexpr rlim_t kFileSizeLimitBytes = 1024;
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = kFileSizeLimitBytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, SIG_DFL);
}

void LiveUnderAFileSizeLimit() {
  LogIn();
  RoundTrip();
  Service::destroy();
  sigset_t pending;
  ::sigpending(&pending);
  Require(::sigismember(&pending, SIGXFSZ) == 0, "no SIGXFSZ is left pending");
  Require(std::signal(SIGXFSZ, SIG_DFL) == SIG_DFL, "SIGXFSZ is left at its default");
}

void Run(std::string_view scenario, const char* lbs_ip, const char* directory, std::chrono::microseconds span) {
  if (scenario == "awkward") MakeTheProcessAwkward();
  if (scenario == "file size limit") LimitFileSizes();
  // Registered first, it runs after the exit handlers of the library and of those that it uses.
  if (scenario == "destroy at exit") std::atexit(Service::destroy);
  Create(lbs_ip, directory);
  if (scenario == "awkward") return LiveInAnAwkwardProcess();
  if (scenario == "file size limit") return LiveUnderAFileSizeLimit();

  if (scenario == "return while logging in") {
    Service::instance()->login("alice", {}, nullptr);
  } else {
    LogIn();
  }
  std::cout << "ready" << std::endl;
  Chatter(span);
  if (scenario != "exit in a callback") return;
  Service::instance()->logout([](const base::Result&) { std::exit(EXIT_SUCCESS); });
  RunUntil([] { return false; }, "the logout ends");
}

}  // namespace
}  // namespace norq::test::host

int main(int argc, char** argv) {
  if (argc < 4) return EXIT_FAILURE;
  norq::test::host::Run(argv[1], argv[2], argv[3], std::chrono::microseconds(argc > 4 ? std::atoi(argv[4]) : 0));
  return EXIT_SUCCESS;
}

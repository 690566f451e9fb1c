// Usage: norq_bench_footprint LBS_ADDRESS DIRECTORY
// A bare host that looks at itself in /proc. Its last line, which has no line feed, says how often the library woke
// while it was idle, and the resident KiB when logged in, after the first requests and after the further ones.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include "session.h"

namespace norq::bench {
namespace {

using namespace std::chrono_literals;

/// The task manager looks for time-outs once more a second after the login.
constexpr auto kSettlingTime = 1500ms;
constexpr auto kIdleTime = 5s;
constexpr size_t kFirstRequests = 10'000;
constexpr size_t kFurtherRequests = 100'000;
constexpr size_t kInFlight = 64;

int64_t StatusField(const std::filesystem::path& task, const std::string& name) {
  std::ifstream status(task / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ':')) return std::stoll(line.substr(name.size() + 1));
  }
  throw std::runtime_error("no " + name + " in " + task.string());
}

int64_t ResidentKib() { return StatusField("/proc/self", "VmRSS"); }

/// How often each thread but the main one has left the processor, which it does after every wake-up.
std::map<std::string, int64_t> SwitchesByThread() {
  std::map<std::string, int64_t> switches;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::filesystem::path& task = entry.path();
    if (task.filename() == std::to_string(getpid())) continue;
    switches[task] = StatusField(task, "voluntary_ctxt_switches") + StatusField(task, "nonvoluntary_ctxt_switches");
  }
  return switches;
}

void RunMainThreadFor(std::chrono::milliseconds span) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + span;
  while (Clock::now() < end) base::runMainThreadTasks(std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()));
}

int64_t WakeUpsWhileIdle() {
  std::map<std::string, int64_t> before = SwitchesByThread();
  RunMainThreadFor(kIdleTime);
  int64_t wake_ups = 0;
  for (const auto& [thread, switches] : SwitchesByThread()) {
    wake_ups += switches - before[thread];
    before.erase(thread);
  }
  // A thread that is gone woke up to end.
  return wake_ups + std::ssize(before);
}

void PrintFootprint(const std::string& lbs_address, const std::string& directory) {
  Session session(lbs_address, directory);
  RunMainThreadFor(kSettlingTime);
  std::cout << WakeUpsWhileIdle() << ' ';
  std::cout << ResidentKib() << ' ';
  session.Echo(kFirstRequests, kInFlight);
  std::cout << ResidentKib() << ' ';
  session.Echo(kFurtherRequests, kInFlight);
  std::cout << ResidentKib();
}

}  // namespace
}  // namespace norq::bench

int main(int argc, char** argv) try {
  if (argc != 3) throw std::invalid_argument("usage: norq_bench_footprint LBS_ADDRESS DIRECTORY");
  norq::bench::PrintFootprint(argv[1], argv[2]);
} catch (const std::exception& error) {
  std::cerr << error.what() << '\n';
  return EXIT_FAILURE;
}

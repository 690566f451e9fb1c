#include "platform/environment.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>

namespace norq::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Callers keep 0 for "never" and measure spans from it, so the tick starts far from 0 even just after a boot.
constexpr uint64_t kTickOrigin = uint64_t{1} << 32;

// Keeps the arithmetic of a wait without a deadline within range.
constexpr uint64_t kLongestSleepMs = 24 * 60 * 60 * 1000;

class SystemEnvironment final : public Environment {};

constinit SystemEnvironment system_environment;
constinit std::atomic<Environment*> installed_environment{&system_environment};

}  // namespace

uint64_t Environment::TickMs() {
  return kTickOrigin + std::chrono::floor<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t Environment::UnixMicros() {
  return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool Environment::WaitUntil(uint64_t deadline, const Sleep& sleep) {
  uint64_t now = TickMs();
  do {
    if (sleep(milliseconds(deadline > now ? std::min(deadline - now, kLongestSleepMs) : 0))) return true;
    now = TickMs();
  } while (now < deadline);
  return false;
}

std::optional<std::set<int64_t>> Environment::LivingThreads() {
  std::set<int64_t> ids;
  std::error_code error;
  for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
       task.increment(error)) {
    const std::string name = task->path().filename();
    int64_t id = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), id).ec == std::errc{}) ids.insert(id);
  }
  if (error) return std::nullopt;
  return ids;
}

Environment& Env() { return *installed_environment.load(std::memory_order_acquire); }

void InstallEnvironment(Environment& environment) { installed_environment.store(&environment); }

}  // namespace norq::platform

#include "netdiag/active_check.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "app/base_event.h"
#include "log/log.h"
#include "net/connect/complex_connect.h"
#include "net/socket/socket_helpers.h"
#include "runtime/lock.h"
#include "runtime/no_destructor.h"
#include "runtime/thread.h"
#include "runtime/tick.h"

namespace norq::netdiag {
namespace {

/// One pass over the addresses.
class Check {
 public:
  Check(CheckTargets long_link, CheckTargets short_link, int timeout_ms)
      : long_link_(std::move(long_link)),
        short_link_(std::move(short_link)),
        deadline_(DeadlineAfterMs(static_cast<uint64_t>(std::max(timeout_ms, 0)))) {}

  void Run() {
    const uint64_t start = CurrentTickMs();
    const bool complete = TryAll("longlink", long_link_) && TryAll("shortlink", short_link_);
    NORQ_LOG_INFO("active check end, complete:%_, tried:%_, reachable:%_, cost:%_", complete, tried_, reachable_,
                  TickSpanMs(start));
  }

  /// From any thread.
  void Cancel() { breaker_.Trigger(); }

 private:
  /// False when the check was cancelled, or ran out of time, before the last address.
  bool TryAll(std::string_view link, const CheckTargets& targets) {
    for (const auto& [host, addresses] : targets) {
      for (const CheckAddress& address : addresses) {
        if (!Try(link, host, address)) return false;
      }
    }
    return true;
  }

  bool Try(std::string_view link, const std::string& host, const CheckAddress& address) {
    const uint64_t start = CurrentTickMs();
    const auto wait_ms = static_cast<int>(std::min<uint64_t>(TickSpanMs(start, deadline_), kConnectTimeoutMs));
    if (wait_ms == 0 || breaker_.IsTriggered()) return false;

    ComplexConnect connect(wait_ms, wait_ms);
    const platform::Socket socket = connect.ConnectImpatient({socket_address(address.ip, address.port)}, breaker_);
    if (!socket && breaker_.IsTriggered()) return false;

    ++tried_;
    if (socket) {
      ++reachable_;
      NORQ_LOG_INFO("%_ host:%_, ip:%_, port:%_ reachable, cost:%_", link, host, address.ip, address.port,
                    TickSpanMs(start));
    } else {
      const int error = connect.LastAttemptError();
      NORQ_LOG_WARN("%_ host:%_, ip:%_, port:%_ unreachable, error:%_(%_), cost:%_", link, host, address.ip,
                    address.port, error, socket_error_text(error), TickSpanMs(start));
    }
    return true;
  }

  const CheckTargets long_link_;
  const CheckTargets short_link_;
  const uint64_t deadline_;
  SelectBreaker breaker_;
  int tried_ = 0;
  int reachable_ = 0;
};

/// Runs one check at a time, and none between the destroy event and the next create event.
class CheckRunner {
 public:
  static CheckRunner& Instance() {
    static NoDestructor<CheckRunner> runner;
    return *runner;
  }

  bool Start(CheckTargets long_link, CheckTargets short_link, int mode, int timeout_ms) {
    const LockGuard lock(mutex_);
    if (destroyed_ || !thread_.isended()) {
      NORQ_LOG_INFO("active check skipped, %_", destroyed_ ? "destroyed" : "another is running");
      return false;
    }

    NORQ_LOG_INFO("active check start, longlink hosts:%_, shortlink hosts:%_, mode:%_, timeout:%_", long_link.size(),
                  short_link.size(), mode, timeout_ms);
    auto check = std::make_shared<Check>(std::move(long_link), std::move(short_link), timeout_ms);
    running_ = check;
    // The run takes the check with it, so that its breaker's descriptor is closed when it ends.
    return thread_.start([check = std::move(check)]() mutable { std::exchange(check, nullptr)->Run(); }) == 0;
  }

  void OnCreate() {
    const LockGuard lock(mutex_);
    destroyed_ = false;
  }

  void OnDestroy() {
    const LockGuard lock(mutex_);
    // The transport may get this event after us, and ask for a check until it does.
    destroyed_ = true;
    if (const auto check = running_.lock()) check->Cancel();
    thread_.join();
  }

 private:
  SysMutex mutex_;  ///< The check's thread never takes it.
  Thread thread_{nullptr, kLogTag};
  std::weak_ptr<Check> running_;
  bool destroyed_ = false;
};

bool ConnectToBaseEvents() {
  baseevent::CreateSignal().connect([] { CheckRunner::Instance().OnCreate(); });
  baseevent::DestroySignal().connect([] { CheckRunner::Instance().OnDestroy(); });
  return true;
}

[[maybe_unused]] const bool connected_at_load = ConnectToBaseEvents();

}  // namespace

bool StartActiveCheck(CheckTargets long_link, CheckTargets short_link, int mode, int timeout_ms) {
  return CheckRunner::Instance().Start(std::move(long_link), std::move(short_link), mode, timeout_ms);
}

}  // namespace norq::netdiag

#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace norq {

/// Lets another thread stop the look-ups that are given this hook: those that wait, and, unlike `DNS::Cancel`, also
/// those that have not begun yet. It must outlive those calls, but not their workers.
class DnsCancelHook {
 public:
  /// Look-ups with this hook fail at once from now until `Reset`.
  void Cancel();
  void Reset() { cancelled_ = false; }
  bool IsCancelled() const { return cancelled_; }

 private:
  std::atomic<bool> cancelled_ = false;
};

/// Turns a host name into IP texts within a time limit. Every operation may be called from any thread.
class DNS {
 public:
  /// Runs on a worker thread that nobody joins. It is called only for a look-up that is still awaited, but may still
  /// run when the look-up has ended and the `DNS` is gone: it guards whatever it reaches.
  using Resolver = std::vector<std::string> (*)(const std::string& host);

  static constexpr int kDefaultTimeoutMs = 2000;

  /// Without a resolver function the system's resolver is asked.
  explicit DNS(Resolver resolver = nullptr) : resolver_(resolver) {}
  /// Cancels this object's look-ups and does not wait for their workers.
  ~DNS() { Cancel(); }
  DNS(const DNS&) = delete;
  DNS& operator=(const DNS&) = delete;

  /// True when the answer came in time; only then is `ips` replaced. The system's answer loses 0.0.0.0, 127.0.0.1 and
  /// 255.255.255.255, and so may be empty. A resolver function's is not filtered, and fails when it is empty.
  bool GetHostByName(const std::string& host, std::vector<std::string>& ips, int timeout_ms = kDefaultTimeoutMs,
                     const DnsCancelHook* hook = nullptr);

  /// Ends this object's waiting look-ups of `host`, or all of them when that is empty.
  void Cancel(std::string_view host = {});

 private:
  const Resolver resolver_;
};

}  // namespace norq

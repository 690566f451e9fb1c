#include "transport/transport_logic.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>

#include "app/active_logic.h"
#include "app/base_event.h"
#include "log/log.h"
#include "logfile/appender.h"
#include "runtime/condition.h"
#include "runtime/shared_singleton.h"
#include "transport/address/net_source.h"
#include "transport/core_lifecycle.h"
#include "transport/longlink/signalling_keeper.h"
#include "transport/net_core.h"
#include "transport/network_error_signals.h"
#include "transport/shortlink/proxy_test.h"

namespace norq::transport {
namespace {

// Constant initialisation makes the pointer valid before any dynamic initialiser runs, so an early
// call finds null and not an unset value.
constinit std::atomic<Callback*> sg_callback{nullptr};

/// Answers in place of a missing application, so that nothing is sent and nothing succeeds.
class AbsentCallback final : public Callback {
  bool EnsureAuthed() override { return false; }
  void OnTrafficData(int32_t, int32_t) override {}
  std::vector<std::string> OnNewDns(const std::string&) override { return {}; }
  void OnPush(uint64_t, uint32_t, uint32_t, const AutoBuffer&, const AutoBuffer&) override {}
  bool Req2Buf(uint32_t, void*, AutoBuffer&, AutoBuffer&, int&, int) override { return false; }
  int Buf2Resp(uint32_t, void*, const AutoBuffer&, const AutoBuffer&, int&, int) override {
    return kTaskFailHandleFinal;
  }
  int OnTaskEnd(uint32_t, void*, int, int) override { return 0; }
  void ReportConnectStatus(int, int) override {}
  int GetIdentifyBuffer(AutoBuffer&, AutoBuffer&, int32_t&) override { return kIdentifyLater; }
  bool OnIdentifyResp(const AutoBuffer&, const AutoBuffer&) override { return false; }
  void RequestSync() override {}
};

Callback& Installed(std::string_view forwarder) {
  // The pointer is read once, so the test and the call use the same callback even if another
  // thread installs a new one in between.
  if (Callback* callback = sg_callback) return *callback;
  NORQ_ASSERT_FAILED("sg_callback != NULL", "%_", forwarder);
  // Built on the first call that needs it and not destroyed at exit, so late calls from other
  // threads still find it.
  static NoDestructor<AbsentCallback> absent;
  return *absent;
}

/// The calls of look-up workers into the callback. Nobody joins those threads, so it is `InstallCallback` that waits.
class WorkerCall {
 public:
  WorkerCall() { Count(+1); }
  ~WorkerCall() { Count(-1); }
  WorkerCall(const WorkerCall&) = delete;
  WorkerCall& operator=(const WorkerCall&) = delete;

  // Returns once no look-up is running. It must not be reached from within OnNewDns: that call is
  // itself counted, so the count could not fall to 0.
  static void AwaitAll() {
    LockGuard lock(Calls().mutex);
    Calls().changed.wait_until(lock, platform::kNoDeadline, [] { return Calls().running == 0; });
  }

 private:
  struct State {
    SysMutex mutex;
    Condition changed;
    int running = 0;
  };

  static State& Calls() {
    // Look-up threads may outlive static destruction, so the mutex and the count must not be
    // destroyed at exit.
    static NoDestructor<State> state;
    return *state;
  }

  static void Count(int change) {
    // The count changes under the mutex that the waiter holds while testing it, so the fall to 0
    // cannot slip in between its test and its sleep.
    LockGuard lock(Calls().mutex);
    Calls().running += change;
    Calls().changed.wake_all(lock);
  }
};

std::vector<std::string> ForwardNewDns(const std::string& host) {
  // Has to be counted before Installed reads the pointer; otherwise InstallCallback could see a
  // count of 0 while this thread is about to use the old callback. The named object lives until
  // the function returns and so covers the whole call.
  const WorkerCall call;
  return Installed("OnNewDns").OnNewDns(host);
}

// The conversion to the entry's type deduces `Args`, references included.
#define NORQ_FORWARDER(name) []<class... Args>(Args... args) { return Installed(#name).name(args...); }

void ForwardLongLinkNetworkError(ErrCmdType kind, int code, const std::string& ip, uint16_t port) {
  // Listeners inside the program hear of the error before the application does, which is why this
  // entry is not a plain NORQ_FORWARDER.
  LongLinkNetworkErrorSignal()(kind, code, ip, port);
  Installed("OnLongLinkNetworkError").OnLongLinkNetworkError(kind, code, ip, port);
}

void ForwardShortLinkNetworkError(ErrCmdType kind, int code, const std::string& ip, const std::string& host,
                                  uint16_t port) {
  ShortLinkNetworkErrorSignal()(kind, code, ip, host, port);
  Installed("OnShortLinkNetworkError").OnShortLinkNetworkError(kind, code, ip, host, port);
}

// Looks the core up without creating one. The returned pointer keeps the core alive for its holder
// even if the singleton is released or replaced meanwhile.
std::shared_ptr<NetCore> CurrentCore() { return SharedSingleton<NetCore>::GetWeak().lock(); }

/// Calls the operation if there is a core, which it holds meanwhile.
template <auto kOperation, class... Args>
auto WeakCall(Args... args) {
  using Result = std::invoke_result_t<decltype(kOperation), NetCore&, Args...>;
  if (const auto core = CurrentCore()) return std::invoke(kOperation, *core, args...);
  NORQ_LOG_WARN("transport uncreate");
  // Value-initialised, so a bool operation answers false; for a void operation the expression is
  // valid and yields nothing.
  return Result();
}

/// The same for a question, to which the lack of a core is an answer and no reason for a warning.
template <auto kQuestion, class... Args>
bool WeakQuery(Args... args) {
  const auto core = CurrentCore();
  return core && std::invoke(kQuestion, *core, args...);
}

void SetLongLinkHost(const std::string& host, const std::vector<uint16_t>& ports, const std::string& debug_ip) {
  // An empty host becomes an empty list, not a list holding one empty name.
  NetSource::SetLongLink(host.empty() ? std::vector<std::string>() : std::vector{host}, ports, debug_ip);
}

void ResetTransport() {
  NORQ_LOG_INFO("transport reset");
  ReplaceCore();
}

void ConnectLongLink() {
  NORQ_LOG_INFO("make sure longlink connect");
  WeakCall<&NetCore::MakeSureLongLinkConnect>();
}

bool TestProxy(const ProxySettings& proxy, const std::string& test_host, const std::vector<std::string>& ips) {
  return SharedSingleton<ProxyTest>::Get()->ProxyIsAvailable(proxy, test_host, ips);
}

void transport_crash_handler() { log_close(); }

bool transport_logic_static_init() {
  constexpr int kNetworkChangeGroup = 5;
  baseevent::CreateSignal().connect(onCreate);
  baseevent::DestroySignal().connect(onDestroy);
  // The signal passes a code that the handler does not take; the lambda drops it, so that both
  // crash signals end in the same function.
  baseevent::CrashWithCodeSignal().connect([](int) { transport_crash_handler(); });
  baseevent::CrashSignal().connect(transport_crash_handler);
  baseevent::NetworkChangeSignal().connect(kNetworkChangeGroup, onNetworkChange);
  baseevent::NetworkDataChangeSignal().connect(OnNetworkDataChange);
  return true;
}

// The variable exists for its initialiser, which connects the handlers before main or when the
// library is loaded. Its value is not read.
[[maybe_unused]] const bool connected_at_load = transport_logic_static_init();

}  // namespace

// Initialised at compile time, so other static initialisers can already call its entries.
// StartTask spells out const Task& because a deduced argument would be taken by value and copy the
// task. Without a core, HasTask and IsLongLinkReady answer false silently, while the WeakCall
// entries also log a warning. The four entries from NetCheckHostsHook to ReportDnsAttempt do
// nothing as set here.
constinit TransportApiTable transport_api_table = {
    .EnsureAuthed = NORQ_FORWARDER(EnsureAuthed),
    .OnTrafficData = NORQ_FORWARDER(OnTrafficData),
    .OnNewDns = ForwardNewDns,
    .OnPush = NORQ_FORWARDER(OnPush),
    .Req2Buf = NORQ_FORWARDER(Req2Buf),
    .Buf2Resp = NORQ_FORWARDER(Buf2Resp),
    .OnTaskEnd = NORQ_FORWARDER(OnTaskEnd),
    .ReportConnectStatus = NORQ_FORWARDER(ReportConnectStatus),
    .OnLongLinkNetworkError = ForwardLongLinkNetworkError,
    .OnShortLinkNetworkError = ForwardShortLinkNetworkError,
    .OnLongLinkStateChanged = NORQ_FORWARDER(OnLongLinkStateChanged),
    .GetIdentifyBuffer = NORQ_FORWARDER(GetIdentifyBuffer),
    .OnIdentifyResp = NORQ_FORWARDER(OnIdentifyResp),
    .RequestSync = NORQ_FORWARDER(RequestSync),

    .NetCheckHostsHook = [](std::vector<std::string>&) {},
    .TaskFinishedReport = [](const QueuedTask&) {},
    .TaskRefusedReport = [](int, const Task&, uint32_t&) {},
    .ReportDnsAttempt = [](const DnsAttemptRecord&) {},

    .SetLongLink = SetLongLinkHost,
    .SetShortlink = NetSource::SetShortlink,
    .SetDebugIP = NetSource::SetDebugIP,
    .SetBackupIPs = NetSource::SetBackupIPs,
    .StartTask = WeakCall<&NetCore::StartTask, const Task&>,
    .StopTask = WeakCall<&NetCore::StopTask, uint32_t>,
    .HasTask = WeakQuery<&NetCore::HasTask, uint32_t>,
    .RedoTasks = WeakCall<&NetCore::RedoTasks>,
    .ClearTasks = WeakCall<&NetCore::ClearTasks>,
    .RebuildNetCore = ResetTransport,
    .SetKeeperStrategy = SignallingKeeper::SetStrategy,
    .KeepSignal = WeakCall<&NetCore::KeepSignal>,
    .StopSignal = WeakCall<&NetCore::StopSignal>,
    .MakeSureLongLinkConnect = ConnectLongLink,
    .IsLongLinkReady = WeakQuery<&NetCore::IsLongLinkConnected>,
    .ProxyIsAvailable = TestProxy,
    .ReservedNoopTaskId = [] { return kNoopTaskId; },
};

void InstallCallback(Callback* callback) {
  sg_callback = callback;
  WorkerCall::AwaitAll();
}

void onCreate() {
  NORQ_LOG_INFO("transport oncreate");
  // Fetched for its side effect: ActiveLogic exists before the core is built.
  SharedSingleton<ActiveLogic>::Get();
  BuildCore();
}

void onDestroy() {
  NORQ_LOG_INFO("transport onDestroy");
  // The core is released before the remaining singletons are destroyed, so that they still exist
  // while it is taken down.
  ReleaseCore();
  SharedSingleton<>::DestroyAll();
}

void onNetworkChange() { WeakCall<&NetCore::OnNetworkChange>(); }

void OnNetworkDataChange(const char* tag, int64_t sent, int64_t received) {
  // Null is tested first, since the second test reads the first character. The tag is then
  // compared by content, and traffic under any tag but kLogTag is ignored without a message.
  if (tag == nullptr || *tag == '\0') {
    NORQ_ASSERT_FAILED("false");
  } else if (std::string_view(tag) == kLogTag) {
    OnTrafficData(static_cast<int32_t>(sent), static_cast<int32_t>(received));
  }
}

}  // namespace norq::transport

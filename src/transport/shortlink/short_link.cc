#include "transport/shortlink/short_link.h"

#include <map>
#include <utility>

#include "app/base_event.h"
#include "app/host_info.h"
#include "app/network_info.h"
#include "log/log.h"
#include "platform/process.h"
#include "runtime/shared_singleton.h"
#include "runtime/tick.h"
#include "transport/address/net_source.h"
#include "transport/health/weak_network_logic.h"
#include "transport/pending_candidates.h"

namespace norq::transport {
namespace {

using Progress = HttpExchange::Progress;

constexpr char kOnlineHostField[] = "X-Online-Host";

class ShortLinkConnectObserver final : public PendingCandidates {
 public:
  ShortLinkConnectObserver(const ShortLink& link, const std::vector<IpPortEntry>& candidates)
      : link_(link), candidates_(candidates) {}

  void OnConnected(int index, const socket_address& addr, platform::SocketHandle /*sock*/, int error,
                   int /*rtt_ms*/) override {
    Settle(index);
    if (error == 0) return;
    link_.OnNetworkReport(ShortLink::kCandidateFailed, kEctTransport, error, addr.ip(), candidates_[index].host,
                          addr.port_host_order());
  }

  void ReportOvertaken(int winner) const {
    for (const int index : OvertakenBy(winner)) {
      const IpPortEntry& candidate = candidates_[index];
      link_.OnNetworkReport(ShortLink::kCandidateOvertaken, kEctTransport, platform::kSocketTimedOut, candidate.ip,
                            candidate.host, candidate.port);
    }
  }

 private:
  const ShortLink& link_;
  const std::vector<IpPortEntry>& candidates_;
};

bool GoesToPlainProxy(const ConnectProfile& profile) { return profile.ip_type == IpSourceKind::ProxyIP; }

int SocketErrorOr(const HttpExchange& exchange, int stand_in) {
  return exchange.socket_error() != 0 ? exchange.socket_error() : stand_in;
}

}  // namespace

ShortLink::ShortLink(MessageQueue::QueueId_t queue, NetSource& net_source, Task task, bool use_proxy)
    : handler_(MessageQueue::RegisterAsyncHandler(queue)),
      net_source_(net_source),
      task_(std::move(task)),
      thread_([this] { __Run(); }, "norq::transport::shortlink"),
      use_proxy_(use_proxy),
      tracker_(make_shortlink_tracker()) {
  NORQ_LOG_INFO("%_, handler:(%_,%_)", this, handler_.id().queue, handler_.id().seq);
  NORQ_ASSERT(breaker_.IsCreateSuc(), "Create Breaker Fail!!!");
}

ShortLink::~ShortLink() {
  NORQ_SCOPE_LOG(LogLevel::kInfo, "%_", TaskText());
  // In this order, so that the profiles which the worker posts on its way out are dropped.
  __CancelAndWaitWorkerThread();
  handler_.ReleaseAndWait();
}

void ShortLink::SendRequest(AutoBuffer& body, AutoBuffer& extension) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  NORQ_LOG_DEBUG("bufReq.size:%_", body.Length());
  body_.TakeOver(body);
  extension_.TakeOver(extension);
  thread_.start();
}

void ShortLink::__CancelAndWaitWorkerThread() {
  NORQ_SCOPE_LOG(LogLevel::kDebug);
  if (thread_.isended()) return;
  NORQ_ASSERT(breaker_.IsCreateSuc());
  if (!breaker_.Trigger()) {
    NORQ_ASSERT_FAILED("false", "breaker fail");
    breaker_.CloseEvent();
  }
  resolvers_.Cancel();
  thread_.join();
}

void ShortLink::__UpdateProfile(const ConnectProfile& profile) {
  if (handler_.OnQueueThread()) {
    profile_ = profile;
  } else {
    MessageQueue::PostNamedCall(
        handler_.id(), [this, profile] { __UpdateProfile(profile); }, MessageQueue::kNoKind, NORQ_CALL_NAME);
  }
}

void ShortLink::__Run() {
  NORQ_SCOPE_LOG(LogLevel::kInfo, "%_, net:%_", TaskText(), getNetInfo());
  ConnectProfile profile;
  currentNetworkKey(profile.net_key);
  profile.tid = static_cast<uint64_t>(current_thread_id());
  profile.run_tick = CurrentTickMs();
  __UpdateProfile(profile);

  const platform::Socket sock = __RunConnect(profile);
  if (!sock) return;
  if (!OnSend.IsSet()) NORQ_LOG_WARN("OnSend NULL.");
  OnSend(this);
  __RunReadWrite(sock.handle(), profile);

  profile.end_signal = static_cast<int>(getSignal(getNetInfo() == kWifi));
  __UpdateProfile(profile);
}

platform::Socket ShortLink::__RunConnect(ConnectProfile& profile) {
  profile.start_tick = CurrentTickMs();
  __UpdateProfile(profile);

  const std::optional<ProxyRoute> route = FindRoute(profile);
  if (!route) return {};
  platform::Socket sock = Race(*route, profile);
  if (!sock) return {};

  ChooseCandidate(profile, profile.ip_items[profile.index]);
  profile.connect_end_tick = CurrentTickMs();
  const socket_address local = socket_address::local_address_of(sock.handle());
  profile.local_ip = local.ip();
  profile.local_port = local.port_host_order();
  __UpdateProfile(profile);
  NORQ_LOG_INFO(
      "task socket connect success sock:%_, %_ host:%_, ip:%_, port:%_, local_ip:%_, local_port:%_, iptype:%_, net:%_",
      sock.handle(), TaskText(), profile.host, profile.ip, profile.port, profile.local_ip, profile.local_port,
      IpSourceText(profile.ip_type), profile.net_key);
  return sock;
}

ProxySettings ShortLink::ChooseProxy(ConnectProfile& profile) const {
  if (!use_proxy_) return {};
  profile.proxy_info = app::GetProxyInfo(profile.host);
  return profile.proxy_info.HasAddress() ? profile.proxy_info : ProxySettings{};
}

void ShortLink::GatherCandidates(const ProxySettings& proxy, ConnectProfile& profile) {
  if (proxy.type == ProxyType::kHttp && NetSource::GetShortLinkDebugIP().empty()) {
    profile.ip_items = {{proxy.ip, NetSource::GetShortLinkPort(), IpSourceKind::ProxyIP, profile.host}};
    ChooseCandidate(profile, profile.ip_items.front());
    profile.port = proxy.port;
  } else if (net_source_.GetShortLinkItems(task_.host, profile.ip_items, resolvers_)) {
    ChooseCandidate(profile, profile.ip_items.front());
  }
  __UpdateProfile(profile);
}

std::optional<ProxyRoute> ShortLink::FindRoute(ConnectProfile& profile) {
  if (!task_.host.empty()) profile.host = task_.host.front();
  ProxySettings proxy = ChooseProxy(profile);
  const bool nat64 = detectLocalIPStack() == ELocalIPStack_IPv6;
  GatherCandidates(proxy, profile);

  if (proxy.type != ProxyType::kNone) {
    const std::optional<std::string> ip = LookUpProxyIp(proxy, resolvers_);
    if (!ip) {
      NORQ_LOG_WARN("dns %_ error", proxy.host);
      return std::nullopt;
    }
    proxy.ip = *ip;
  }
  if (IsTunnel(proxy.type)) profile.ip_type = IpSourceKind::ProxyIP;
  NORQ_LOG_INFO("task socket dns sock %_ proxy:%_, host:%_, ip list:%_", TaskText(),
                profile.ip_type == IpSourceKind::ProxyIP, profile.host, NetSource::DumpIpPortList(profile.ip_items));

  if (profile.ip_items.empty()) {
    NORQ_LOG_ERROR("task socket connect fail %_ vecaddr empty", TaskText());
    // A cancel also ends the look-ups, and says nothing about the host.
    if (!breaker_.IsTriggered()) __OnResponse(kEctNameLookup, kErrNoAddress, {}, profile, Report::kNo);
    return std::nullopt;
  }

  ProxyRoute route(profile.ip_items, std::move(proxy), nat64);
  ChooseCandidate(profile, profile.ip_items.front());
  profile.ipv6_only_stack = nat64;
  profile.address_tick = CurrentTickMs();
  currentNetworkKey(profile.net_key);
  __UpdateProfile(profile);
  return route;
}

platform::Socket ShortLink::Race(const ProxyRoute& route, ConnectProfile& profile) {
  ComplexConnect race(kConnectTimeoutMs, kConnectIntervalMs);
  ShortLinkConnectObserver observer(*this, profile.ip_items);
  platform::Socket sock = route.Connect(race, breaker_, &observer);
  profile.connect_rtt = static_cast<uint32_t>(race.ConnRtt());
  profile.index = race.Index();
  profile.connect_cost = static_cast<uint32_t>(race.TotalCost());
  __UpdateProfile(profile);
  SharedSingleton<WeakNetworkLogic>::Get()->OnConnectEvent(static_cast<bool>(sock), race.ConnRtt(), race.Index());

  if (sock) {
    observer.ReportOvertaken(race.Index());
    return sock;
  }
  NORQ_LOG_WARN("task socket connect fail sock %_, net:%_", TaskText(), getNetInfo());
  profile.connect_error = race.LastAttemptError();
  if (breaker_.IsTriggered()) {
    profile.end_error_kind = kEctUserCancel;
    __UpdateProfile(profile);
  } else {
    // The candidates have been reported one by one.
    __OnResponse(kEctTransport, kErrConnectFailed, {}, profile, Report::kNo);
  }
  return {};
}

void ShortLink::__RunReadWrite(platform::SocketHandle sock, ConnectProfile& profile) {
  // Written from the last to the first.
  LogRecord failure_summary = NORQ_LOG_GROUP();
  LogRecord receive_summary = NORQ_LOG_GROUP();
  LogRecord send_summary = NORQ_LOG_GROUP();

  const std::string url = GoesToPlainProxy(profile) ? "http://" + profile.host + task_.cgi : task_.cgi;
  const AutoBuffer request = BuildRequest(url, profile);
  if (request.Length() == 0) {
    // The host or the cgi cannot stand in a head, which is no fault of the address.
    __OnResponse(kEctTransport, kErrSendFailed, {}, profile, Report::kNo);
    return;
  }
  NORQ_LOG_AND_COLLECT(&send_summary, LogLevel::kInfo, "task socket send sock:%_, %_ http len:%_, ", sock, url,
                       request.Length());
  NORQ_LOG_INTO(failure_summary, LogLevel::kInfo, "task socket close sock:%_, %_, ", sock, url);

  HttpExchange exchange(sock, breaker_,
                        {.owner = this,
                         .request_name = "Send Request",
                         .body_name = "body",
                         .status_name = "status_code",
                         .receive_summary = &receive_summary,
                         .failure_summary = &failure_summary});
  const Progress sending = exchange.Send(request.View());
  if (sending == Progress::kSocketError) {
    __OnResponse(kEctTransport, SocketErrorOr(exchange, kErrSendFailed), {}, profile, Report::kYes);
    return;
  }
  baseevent::NetworkDataChangeSignal()(kLogTag, static_cast<int64_t>(exchange.sent()), 0);
  if (sending == Progress::kCancelled) return;

  NORQ_LOG_INTO(receive_summary, LogLevel::kInfo, "task socket recv sock:%_,  %_, ", sock, url);
  Conclude(ReceiveResponse(exchange, receive_summary), exchange, profile);
  NORQ_LOG_AND_COLLECT(&receive_summary, LogLevel::kDebug, "read with nonblock socket http response, length:%_, ",
                       exchange.received());
}

AutoBuffer ShortLink::BuildRequest(const std::string& url, const ConnectProfile& profile) {
  const std::string host = GoesToPlainProxy(profile) || profile.ip.empty() ? profile.host : http::HostText(profile.ip);
  std::map<std::string, std::string> headers = {{http::kHost, host}, {kOnlineHostField, host}};
  if (const auto authorization = PlainProxyAuthorization(profile.proxy_info)) {
    headers.emplace(http::kProxyAuthorization, *authorization);
  }
  AutoBuffer request;
  shortlink_build_request(url, headers, body_, extension_, request, tracker_.get());
  return request;
}

Progress ShortLink::ReceiveResponse(HttpExchange& exchange, LogRecord& summary) {
  const HttpExchange::BytesObserver announce = [&](size_t count, size_t total) {
    baseevent::NetworkDataChangeSignal()(kLogTag, 0, static_cast<int64_t>(count));
    NORQ_LOG_AND_COLLECT(&summary, LogLevel::kInfo, "recv len:%_ ", count);
    if (!OnRecv.IsSet()) NORQ_LOG_WARN("OnRecv NULL.");
    OnRecv(this, static_cast<uint32_t>(total), static_cast<uint32_t>(total));
  };
  Progress progress = Progress::kUnderWay;
  while (progress == Progress::kUnderWay || progress == Progress::kSilence) {
    progress = exchange.Receive(HttpExchange::kReadTimeoutMs, announce);
  }
  if (progress == Progress::kComplete && exchange.status_code() == http::kStatusOk) {
    NORQ_LOG_AND_COLLECT(&summary, LogLevel::kInfo, "@%0, headers size:%_, ", this, exchange.header_count());
  }
  return progress;
}

void ShortLink::Conclude(Progress outcome, HttpExchange& exchange, ConnectProfile& profile) {
  const auto fail = [&](ErrCmdType kind, int code) { __OnResponse(kind, code, {}, profile, Report::kYes); };
  switch (outcome) {
    case Progress::kComplete:
      if (exchange.status_code() != http::kStatusOk) return fail(kEctHttpResponse, exchange.status_code());
      return __OnResponse(kEctOK, http::kStatusOk, std::move(exchange.body()), profile, Report::kNo);
    case Progress::kSocketError:
      return fail(kEctTransport, SocketErrorOr(exchange, kErrRecvFailed));
    case Progress::kPeerClosed:
      return fail(kEctTransport, kErrPeerClosed);
    case Progress::kBadFirstLine:
      return fail(kEctHttpResponse, kErrHttpFirstLine);
    case Progress::kBadHeadersOrBody:
      return fail(kEctHttpResponse, kErrHttpHeadOrBody);
    default:
      profile.end_error_kind = kEctUserCancel;
  }
}

void ShortLink::__OnResponse(ErrCmdType kind, int status, AutoBuffer body, ConnectProfile& profile, Report report) {
  profile.end_error_kind = kind;
  profile.end_error_code = status;
  __UpdateProfile(profile);
  if (report == Report::kYes) OnNetworkReport(kAttemptFailed, kind, status, profile.ip, profile.host, profile.port);

  if (!OnResponse.IsSet()) NORQ_LOG_WARN("OnResponse NULL.");
  AutoBuffer extension;
  OnResponse(this, kind, status, body, extension, false, profile);
}

std::string ShortLink::TaskText() const {
  return FormatTypeSafe("taskid:%_, cgi:%_, @%_", task_.taskid, task_.cgi, this);
}

namespace ShortLinkChannelFactory {

constinit decltype(Create) Create = [](MessageQueue::QueueId_t queue, NetSource& net_source, const Task& task,
                                       bool use_proxy) -> ShortLinkInterface* {
  NORQ_LOG_DEBUG("use weak func Create");
  return new ShortLink(queue, net_source, task, use_proxy);
};

constinit decltype(Destroy) Destroy = [](ShortLinkInterface* link) { delete link; };

}  // namespace ShortLinkChannelFactory
}  // namespace norq::transport

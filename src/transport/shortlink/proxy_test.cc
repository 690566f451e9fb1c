#include "transport/shortlink/proxy_test.h"

#include <algorithm>

#include "app/network_info.h"
#include "log/log.h"
#include "net/http/message_composer.h"
#include "runtime/tick.h"
#include "transport/address/resolver_pair.h"
#include "transport/proxy_route.h"
#include "transport/shortlink/http_exchange.h"

namespace norq::transport {
namespace {

constexpr uint64_t kLongestReadMs = 15'000;
/// The status line has long decided the answer by then, and a fast peer could fill the host's memory in the time above.
constexpr size_t kMostBytesRead = size_t{1024} * 1024;
constexpr int kNotSent = -1;

/// Only a web server gives these: the page, a redirect, or "plain request sent to a TLS port".
bool ProvesTheWay(int status_code) {
  constexpr int kPlainRequestToTlsPort = 497;
  return status_code == http::kStatusOk || status_code == kPlainRequestToTlsPort ||
         (status_code > 300 && status_code < 400);
}

std::vector<std::string> IpsOf(const std::string& test_host, const std::vector<std::string>& hardcode_ips,
                               ResolverPair& resolvers) {
  if (!test_host.empty()) {
    if (std::vector<std::string> ips = resolvers.ResolveWithSystem(test_host); !ips.empty()) return ips;
  }
  NORQ_LOG_WARN("dns test_host error, host:%_", test_host);
  return hardcode_ips;
}

bool WriteRequest(const ProxySettings& proxy, const std::string& test_host, AutoBuffer& out) {
  http::MessageComposer request;
  request.RequestLineRef() = {http::kGet, proxy.type == ProxyType::kHttp ? "http://" + test_host + "/" : "/",
                              http::kHttp11};
  http::HeaderTable& headers = request.HeaderTableRef();
  headers.Insert(http::HeaderTable::AcceptAnyField());
  headers.Insert(http::HeaderTable::UserAgentField());
  headers.Insert(http::HeaderTable::NoCacheField());
  headers.Insert(http::HeaderTable::CloseConnectionField());
  headers.Insert(http::kHost, test_host);
  if (const auto authorization = PlainProxyAuthorization(proxy)) {
    headers.Insert(http::kProxyAuthorization, *authorization);
  }
  return request.WriteHead(out);
}

}  // namespace

bool ProxyTest::ProxyIsAvailable(const ProxySettings& proxy, const std::string& test_host,
                                 const std::vector<std::string>& hardcode_ips) {
  NORQ_SCOPE_LOG(LogLevel::kInfo, "type:%_ host:%_ ip:%_:%_ username:%_ test_host:%_ hardcode_ip:%_", proxy.type,
                 proxy.host, proxy.ip, proxy.port, proxy.username, test_host,
                 hardcode_ips.empty() ? "" : hardcode_ips.front());
  if ((proxy.type != ProxyType::kNone && !proxy.HasAddress()) || (test_host.empty() && hardcode_ips.empty())) {
    NORQ_LOG_ERROR("parameter is invalid");
    return false;
  }
  platform::Socket sock = __Connect(proxy, test_host, hardcode_ips);
  if (!sock) return false;
  const int status_code = __ReadWrite(sock.handle(), proxy, test_host);
  sock.Close();
  NORQ_LOG_INFO("test proxy status code:%_", status_code);
  return ProvesTheWay(status_code);
}

platform::Socket ProxyTest::__Connect(const ProxySettings& proxy, const std::string& test_host,
                                      const std::vector<std::string>& hardcode_ips) {
  ResolverPair resolvers;
  ProxySettings located = proxy;
  if (proxy.type != ProxyType::kNone) {
    const std::optional<std::string> ip = LookUpProxyIp(proxy, resolvers);
    if (!ip) {
      NORQ_LOG_WARN("dns proxy host error, host:%_", proxy.host);
      return {};
    }
    located.ip = *ip;
  }

  std::vector<IpPortEntry> candidates;
  if (proxy.type != ProxyType::kHttp) {
    const std::vector<std::string> ips = IpsOf(test_host, hardcode_ips, resolvers);
    if (ips.empty()) return {};
    for (const std::string& ip : ips) candidates.push_back({ip, test_port_});
  }
  const ProxyRoute route(candidates, located, detectLocalIPStack() == ELocalIPStack_IPv6);
  if (route.empty()) {
    NORQ_LOG_ERROR("test proxy socket close sock:-1 vecaddr empty");
    return {};
  }

  ComplexConnect race(kConnectTimeoutMs, kConnectIntervalMs);
  platform::Socket sock = route.Connect(race, breaker_, nullptr);
  if (sock) {
    NORQ_LOG_INFO("test proxy connect suc sock:%_, net:%_", sock.handle(), getNetInfo());
  } else {
    NORQ_LOG_WARN("test proxy connect fail sock:-1, costtime:%0", race.TotalCost());
  }
  return sock;
}

int ProxyTest::__ReadWrite(platform::SocketHandle sock, const ProxySettings& proxy, const std::string& test_host) {
  using Progress = HttpExchange::Progress;
  AutoBuffer request;
  HttpExchange exchange(
      sock, breaker_,
      {.owner = this, .request_name = "test proxy", .body_name = "buf_body_", .status_name = "status_code_"});
  if (!WriteRequest(proxy, test_host, request) || exchange.Send(request.View()) != Progress::kUnderWay) return kNotSent;

  // Nothing cancels a test, so neither a silent peer nor one that never stops may hold it.
  const uint64_t deadline = DeadlineAfterMs(kLongestReadMs);
  while (const uint64_t left_ms = TickSpanMs(CurrentTickMs(), deadline)) {
    const int timeout_ms = std::min(static_cast<int>(left_ms), HttpExchange::kReadTimeoutMs);
    if (exchange.Receive(timeout_ms) != Progress::kUnderWay || exchange.received() >= kMostBytesRead) break;
  }
  return exchange.status_code();
}

}  // namespace norq::transport

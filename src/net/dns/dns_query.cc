#include "net/dns/dns_query.h"

#include <algorithm>
#include <optional>

#include "log/log.h"
#include "net/dns/dns_message.h"
#include "net/socket/socket_helpers.h"
#include "platform/poll.h"
#include "platform/process.h"
#include "runtime/tick.h"

// The query is a diagnostic, and logs under that module's tag.
namespace norq::netdiag {
namespace {

using platform::Endpoint;
using platform::SocketHandle;

constexpr int kDefaultTimeoutMs = 3000;
constexpr size_t kReceiveBufferSize = 65536;

void AppendSystemServers(std::vector<std::string>& servers) {
  if (const auto configured = platform::Env().DnsServers()) {
    servers.insert(servers.end(), configured->begin(), configured->end());
  } else {
    NORQ_LOG_INFO(" GetNetworkParams() failed");
  }
}

std::optional<std::string> ChooseServer(std::string_view wanted) {
  if (platform::Ipv4Bytes parsed; socket_inet_pton(wanted, parsed)) {
    NORQ_LOG_INFO("DNS server: %0", wanted);
    return std::string(wanted);
  }
  NORQ_LOG_INFO("use default DNS server.");
  std::vector<std::string> servers;
  AppendSystemServers(servers);
  return servers.empty() ? std::nullopt : std::optional(servers.front());
}

/// The server's answer to `query`. Every other datagram is dropped.
std::optional<std::string> RecvWithinTime(SocketHandle socket, const Endpoint& server, std::string_view query,
                                          int timeout_ms) {
  const uint64_t deadline = DeadlineAfterMs(timeout_ms);
  std::vector<char> buffer(kReceiveBufferSize);
  platform::PollEntry watch{.handle = socket, .wanted = {.read = true, .exception = true}};
  do {
    if (platform::Poll({&watch, 1}, deadline) != 0) break;
    if (watch.ready.exception) {
      NORQ_LOG_ERROR("socket exception.");
      break;
    }
    Endpoint sender;
    const platform::Transfer received = platform::ReceiveFrom(socket, buffer, sender);
    if (received.failed()) break;
    const std::string_view datagram(buffer.data(), received.bytes());
    if (sender == server && HasDnsIdOf(query, datagram)) return std::string(datagram);
  } while (CurrentTickMs() < deadline);
  return std::nullopt;
}

bool Ask(SocketHandle socket, const Endpoint& server, std::string_view host, int timeout_ms, DnsIpList& result) {
  const std::optional<std::string> query = BuildDnsQuery(static_cast<uint16_t>(current_process_id()), host);
  if (!query || platform::SendTo(socket, *query, server).error != 0) {
    NORQ_LOG_ERROR("send dns query error.");
    return false;
  }
  const std::optional<std::string> answer = RecvWithinTime(socket, server, *query, timeout_ms);
  if (!answer) {
    NORQ_LOG_ERROR("receive dns query error.");
    return false;
  }
  result.addresses.clear();
  // The answer repeats the question, so its records begin where the query ended.
  for (const DnsAnswerRecord& record : ReadRecvAnswer(*answer, query->size())) {
    if (record.type != kDnsTypeA || record.data.size() != sizeof(platform::Ipv4Bytes)) continue;
    std::copy_n(record.data.begin(), sizeof(platform::Ipv4Bytes), result.addresses.emplace_back().begin());
  }
  if (result.addresses.empty()) NORQ_LOG_ERROR("unknown host.");
  return !result.addresses.empty();
}

bool Query(std::string_view host, DnsIpList& result, int timeout_ms, std::string_view wanted_server, uint16_t port) {
  NORQ_LOG_INFO("in socket_gethostbyname,_host=%0", host);
  const std::optional<std::string> server_ip = ChooseServer(wanted_server);
  if (!server_ip) {
    NORQ_LOG_ERROR("No dns servers error.");
    return false;
  }
  const socket_address server(*server_ip, port);
  int error = 0;  // Without a socket the send fails, which is reported.
  const platform::Socket socket = platform::Socket::OpenUdp(server.family(), error);
  const bool found =
      Ask(socket.handle(), server.native_address(), host, timeout_ms > 0 ? timeout_ms : kDefaultTimeoutMs, result);
  NORQ_LOG_INFO("close fd in dnsquery,sock=%0", socket.handle());
  return found;
}

}  // namespace
}  // namespace norq::netdiag

namespace norq {

int socket_gethostbyname(std::string_view host, DnsIpList& result, int timeout_ms, std::string_view server,
                         uint16_t port) {
  return netdiag::Query(host, result, timeout_ms, server, port) ? 0 : -1;
}

void GetHostDnsServerIP(std::vector<std::string>& servers) { netdiag::AppendSystemServers(servers); }

}  // namespace norq

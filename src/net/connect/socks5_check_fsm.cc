#include "net/connect/socks5_check_fsm.h"

#include <initializer_list>

#include "log/log.h"
#include "net/socket/ip_text.h"

namespace norq {
namespace {

constexpr uint8_t kSocksVersion = 5;
constexpr uint8_t kCredentialsVersion = 1;
constexpr uint8_t kMethodNone = 0;
constexpr uint8_t kMethodCredentials = 2;
constexpr uint8_t kCommandConnect = 1;
constexpr uint8_t kReserved = 0;
constexpr uint8_t kSucceeded = 0;
constexpr uint8_t kAddressIpv4 = 1;
constexpr uint8_t kAddressName = 3;
constexpr uint8_t kAddressIpv6 = 4;

constexpr size_t kLongestCredential = 255;
constexpr size_t kShortReplySize = 2;

void WriteBytes(AutoBuffer& out, std::initializer_list<uint8_t> bytes) {
  out.WriteAndAdvance(bytes.begin(), bytes.size());
}

void WriteCounted(AutoBuffer& out, std::string_view text) {
  WriteBytes(out, {static_cast<uint8_t>(text.size())});
  out.WriteAndAdvance(text);
}

/// How long a connect reply is, as far as its first bytes tell.
size_t ConnectReplySize(std::string_view reply) {
  constexpr size_t kHeadSize = 4;  // The last of them is the type of the address that follows, before a port.
  constexpr size_t kPortSize = 2;
  if (reply.size() < kHeadSize) return kHeadSize;
  switch (reply[kHeadSize - 1]) {
    case kAddressIpv4:
      return kHeadSize + sizeof(platform::Ipv4Bytes) + kPortSize;
    case kAddressIpv6:
      return kHeadSize + sizeof(platform::Ipv6Bytes) + kPortSize;
    case kAddressName:
      return kHeadSize + 1 + (reply.size() > kHeadSize ? static_cast<uint8_t>(reply[kHeadSize]) : 0) + kPortSize;
    default:
      return kHeadSize;
  }
}

}  // namespace

ConnectSocks5CheckFSM::ConnectSocks5CheckFSM(const socket_address& destination, const socket_address& proxy,
                                             const std::string& user, const std::string& password, int timeout_ms,
                                             int index, MComplexConnect* observer)
    : ProxyCheckFSM(destination, proxy, user, password, timeout_ms, index, observer) {
  NORQ_LOG_INFO("socks5 proxy info:%_:%_ username:%_", proxy.ip(), proxy.port_host_order(), user);
}

void ConnectSocks5CheckFSM::WriteProxyRequest(AutoBuffer& send_buf) {
  switch (check_status_) {
    case kProxyRequestDue:
      check_status_ = WriteGreeting(send_buf);
      break;
    case kSocksCredentialsDue:
      check_status_ = WriteCredentials(send_buf);
      break;
    case kSocksConnectDue:
      check_status_ = WriteConnect(send_buf);
      break;
    default:
      NORQ_ASSERT_FAILED("false", "socks5 proxy checkfsm status:%_", check_status_);
  }
}

ConnectCheckFSM::CheckStatus ConnectSocks5CheckFSM::WriteGreeting(AutoBuffer& send_buf) const {
  constexpr uint8_t kMethodCount = 1;
  WriteBytes(send_buf, {kSocksVersion, kMethodCount, HasCredentials() ? kMethodCredentials : kMethodNone});
  return kSocksMethodAwaited;
}

ConnectCheckFSM::CheckStatus ConnectSocks5CheckFSM::WriteCredentials(AutoBuffer& send_buf) const {
  if (!HasCredentials() || user_.size() > kLongestCredential || password_.size() > kLongestCredential) {
    NORQ_LOG_WARN("username/password error:%_ %_", user_.size(), password_.size());
    return kCheckFailed;
  }
  WriteBytes(send_buf, {kCredentialsVersion});
  WriteCounted(send_buf, user_);
  WriteCounted(send_buf, password_);
  return kSocksCredentialsReplyAwaited;
}

ConnectCheckFSM::CheckStatus ConnectSocks5CheckFSM::WriteConnect(AutoBuffer& send_buf) const {
  // By its text, in which an IPv4 address that is mapped into IPv6 appears as itself.
  platform::Ipv4Bytes ip{};
  if (!socket_inet_pton(dest_.ip(), ip)) {
    NORQ_LOG_WARN("socks5 proxy destination is not ipv4:%_", dest_.url_text());
    return kCheckFailed;
  }
  const uint16_t port = dest_.port_host_order();
  WriteBytes(send_buf, {kSocksVersion, kCommandConnect, kReserved, kAddressIpv4, ip[0], ip[1], ip[2], ip[3],
                        static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)});
  return kSocksConnectReplyAwaited;
}

void ConnectSocks5CheckFSM::ReadProxyReply(std::string_view reply, size_t /*count*/) {
  if (reply.size() < (check_status_ == kSocksConnectReplyAwaited ? ConnectReplySize(reply) : kShortReplySize)) {
    AwaitRestOfReply();
    return;
  }
  const auto version = static_cast<uint8_t>(reply[0]);
  const auto answer = static_cast<uint8_t>(reply[1]);
  switch (check_status_) {
    case kSocksMethodAwaited:
      return ReadMethodReply(version, answer);
    case kSocksCredentialsReplyAwaited:
      return ReadCredentialsReply(version, answer);
    case kSocksConnectReplyAwaited:
      return ReadConnectReply(version, answer);
    default:
      NORQ_ASSERT_FAILED("false", "socks5 proxy checkfsm status:%_", check_status_);
  }
}

void ConnectSocks5CheckFSM::ReadMethodReply(uint8_t version, uint8_t method) {
  if (version != kSocksVersion) {
    check_status_ = kCheckFailed;
  } else if (method == kMethodNone) {
    SendNext(kSocksConnectDue);
  } else if (method == kMethodCredentials) {
    SendNext(kSocksCredentialsDue);
  } else {
    NORQ_LOG_WARN("auth method not support:%_", method);
    check_status_ = kCheckFailed;
  }
}

void ConnectSocks5CheckFSM::ReadCredentialsReply(uint8_t version, uint8_t result) {
  if (version == kCredentialsVersion && result == kSucceeded) {
    SendNext(kSocksConnectDue);
  } else {
    NORQ_LOG_WARN("socks5 proxy auth fail: %_ %_", version, result);
    check_status_ = kCheckFailed;
  }
}

void ConnectSocks5CheckFSM::ReadConnectReply(uint8_t version, uint8_t result) {
  if (version == kSocksVersion && result == kSucceeded) {
    PathOpened(dest_);
  } else {
    NORQ_LOG_WARN("socks5 proxy connect server fail: %_ %_", version, result);
    check_status_ = kCheckFailed;
  }
}

}  // namespace norq

#include "net/connect/http_tunnel_check_fsm.h"

#include "log/log.h"
#include "logfile/appender.h"
#include "net/http/message_composer.h"

namespace norq {

ConnectHttpTunelCheckFSM::ConnectHttpTunelCheckFSM(const socket_address& destination, const socket_address& proxy,
                                                   const std::string& user, const std::string& password, int timeout_ms,
                                                   int index, MComplexConnect* observer)
    : ProxyCheckFSM(destination, proxy, user, password, timeout_ms, index, observer) {
  reply_parser_.RespondsTo(http::kConnect);
  NORQ_LOG_INFO("http tunel proxy info:%_:%_ username:%_", proxy.ip(), proxy.port_host_order(), user);
}

void ConnectHttpTunelCheckFSM::WriteProxyRequest(AutoBuffer& send_buf) {
  if (check_status_ != kProxyRequestDue) {
    NORQ_ASSERT_FAILED("false", "status:%_", check_status_);
    return;
  }
  const std::string target = FormatTypeSafe("%_:%_", http::HostText(dest_.ip()), dest_.port_host_order());
  http::MessageComposer request;
  request.RequestLineRef() = {http::kConnect, target, http::kHttp11};
  http::HeaderTable& headers = request.HeaderTableRef();
  headers.Insert(http::kHost, target);
  headers.Insert(http::kProxyConnection, "keep-alive");
  headers.Insert(http::HeaderTable::UserAgentField());
  if (HasCredentials()) headers.Insert(http::kProxyAuthorization, http::BasicCredentials(user_, password_));
  check_status_ = request.WriteHead(send_buf) ? kTunnelReplyAwaited : kCheckFailed;
}

void ConnectHttpTunelCheckFSM::ReadProxyReply(std::string_view reply, size_t count) {
  if (check_status_ != kTunnelReplyAwaited) {
    NORQ_ASSERT_FAILED("false", "status:%_", check_status_);
    return;
  }
  const http::ParseStatus status = reply_parser_.Recv(reply.substr(reply.size() - count));
  const int code = reply_parser_.StatusLineRef().status_code;
  if (status == http::kParseDone && code == http::kStatusOk) {
    PathOpened(remote_);
    return;
  }
  // A refusal is read to its end for the log, unless that end is the close, which would end the attempt unexplained.
  if (status == http::kParseDone || reply_parser_.BodyRunsUntilClose() || reply.size() > kLongestReply) {
    NORQ_LOG_WARN("proxy error, proxy status code:%_, proxy info:%_:%_ resp:%_", code, RemoteIpText(),
                  RemotePortHostOrder(), log_dump_memory(reply.data(), reply.size()));
    check_status_ = kCheckFailed;
    return;
  }
  AwaitRestOfReply();
}

}  // namespace norq

#include "transport/shortlink/http_exchange.h"

#include <memory>

#include "logfile/appender.h"
#include "net/socket/socket_helpers.h"

#define LOG_FAILURE(level, ...) NORQ_LOG_AND_COLLECT(logging_.failure_summary, LogLevel::level, __VA_ARGS__)

namespace norq::transport {
namespace {

constexpr size_t kReadSize = 8192;
constexpr int kUnread = kUnknownByteCount;
constexpr int kUnsent = kUnknownByteCount;

}  // namespace

void LogAndCollect(LogRecord* summary, LogLevel level, const SourceSite& site, std::string_view text) {
  LogRecord(level, kLogTag, site).AppendText(text);
  if (summary != nullptr) summary->Raise(level).AppendText(text);
}

std::optional<std::string> PlainProxyAuthorization(const ProxySettings& proxy) {
  if (proxy.type != ProxyType::kHttp || !proxy.HasAddress() || proxy.username.empty() || proxy.password.empty()) {
    return std::nullopt;
  }
  return http::BasicCredentials(proxy.username, proxy.password);
}

HttpExchange::HttpExchange(platform::SocketHandle sock, SelectBreaker& breaker, const Logging& logging)
    : sock_(sock), breaker_(breaker), logging_(logging), parser_(std::make_unique<http::MemoryBodyReceiver>(body_)) {}

HttpExchange::Progress HttpExchange::Send(std::string_view request) {
  const int result = send_with_select_timeout(sock_, request, breaker_, socket_error_);
  if (result < 0) {
    LOG_FAILURE(kError, "%_ Error, ret:%_, errno:%_, nread:%_, nwrite:%_", logging_.request_name, result,
                socket_error_text(socket_error_), kUnread, kUnsent);
    return Progress::kSocketError;
  }
  sent_ = static_cast<size_t>(result);
  if (!breaker_.IsTriggered()) return Progress::kUnderWay;
  LOG_FAILURE(kWarn, "%_ break, sent:%_ nread:%_, nwrite:%_", logging_.request_name, sent_, kUnread, kUnsent);
  return Progress::kCancelled;
}

HttpExchange::Progress HttpExchange::Receive(int timeout_ms, const BytesObserver& observer) {
  const int result = Read(timeout_ms);
  if (result < 0) {
    LOG_FAILURE(kError, "read block socket return false, error:%0, nread:%_, nwrite:%_",
                socket_error_text(socket_error_), kUnread, kUnsent);
    return Progress::kSocketError;
  }
  if (breaker_.IsTriggered()) {
    LOG_FAILURE(kInfo, "user cancel, nread:%_, nwrite:%_", kUnread, kUnsent);
    return Progress::kCancelled;
  }
  if (result == 0) return OnNothingRead();

  const auto count = static_cast<size_t>(result);
  if (observer) observer(count, received());
  return Judge(parser_.Recv(received_.View().substr(received() - count)));
}

int HttpExchange::Read(int timeout_ms) {
  if (MakeRoom()) return recv_with_select_timeout(sock_, received_, kReadSize, breaker_, socket_error_, timeout_ms);
  // A buffer that cannot grow loses its bytes, so reading on could pass the rest off as the whole body.
  socket_error_ = platform::kSocketNoBufferSpace;
  return -1;
}

// Growing by one read at a time could copy a long response once for every read.
bool HttpExchange::MakeRoom() {
  if (received_.Capacity() - received() >= kReadSize) return true;
  return received_.Grow(received() + received() / 4 + kReadSize) && body_.Grow(received_.Capacity());
}

HttpExchange::Progress HttpExchange::OnNothingRead() {
  if (socket_error_ == platform::kSocketTimedOut) {
    LOG_FAILURE(kError, "read timeout error:(%_,%_), nread:%_, nwrite:%_ ", socket_error_,
                socket_error_text(socket_error_), kUnread, kUnsent);
    return Progress::kSilence;
  }
  if (parser_.RecvEnd() == http::kParseDone) return Judge(http::kParseDone);
  LOG_FAILURE(kError, "remote disconnect, nread:%_, nwrite:%_", kUnread, kUnsent);
  return Progress::kPeerClosed;
}

HttpExchange::Progress HttpExchange::Judge(http::ParseStatus status) {
  switch (status) {
    case http::kParseFirstLineFailed:
      LOG_FAILURE(kError, "http head not receive yet,but socket closed, length:%0, nread:%_, nwrite:%_ ", received(),
                  kUnread, kUnsent);
      return Progress::kBadFirstLine;
    case http::kParseHeadersFailed:
      LOG_FAILURE(kError, "parse http head failed, but socket closed, length:%0, nread:%_, nwrite:%_ ", received(),
                  kUnread, kUnsent);
      return Progress::kBadHeadersOrBody;
    case http::kParseBodyFailed:
      LOG_FAILURE(kError, "content_length_ != %_.Lenght(), Head:%_, http dump:%_ \n headers size:%_",
                  logging_.body_name, parser_.HeaderTableRef().ParsedContentLength(), DumpReceived(), header_count());
      return Progress::kBadHeadersOrBody;
    case http::kParseDone:
      if (status_code() != http::kStatusOk) {
        LOG_FAILURE(kError, "@%_, %_ != 200, code:%_, http dump:%_ \n headers size:%_", logging_.owner,
                    logging_.status_name, status_code(), DumpReceived(), header_count());
      }
      return Progress::kComplete;
    default:
      NORQ_LOG_AND_COLLECT(logging_.receive_summary, LogLevel::kDebug, "http parser status:%_ ", status);
      return Progress::kUnderWay;
  }
}

const char* HttpExchange::DumpReceived() const { return log_dump_memory(received_.DataAt(), received()); }

}  // namespace norq::transport

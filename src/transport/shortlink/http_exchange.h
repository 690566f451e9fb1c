#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/proxy_settings.h"
#include "log/log.h"
#include "net/http/parser.h"
#include "net/socket/select_breaker.h"
#include "platform/socket.h"
#include "runtime/auto_buffer.h"

/// Writes a line, and adds it to the grouped record that `summary` points to, if any.
#define NORQ_LOG_AND_COLLECT(summary, level, ...)                                                         \
  (::norq::log_level_enabled(level)                                                                       \
       ? ::norq::transport::LogAndCollect(summary, level, NORQ_SITE, ::norq::FormatTypeSafe(__VA_ARGS__)) \
       : void())

namespace norq::transport {

void LogAndCollect(LogRecord* summary, LogLevel level, const SourceSite& site, std::string_view text);

/// The "Proxy-Authorization" of a request that goes to `proxy` itself: only a plain HTTP proxy with credentials has
/// one.
std::optional<std::string> PlainProxyAuthorization(const ProxySettings& proxy);

/// One request and its response over a connected socket, on one thread. It logs whatever goes wrong; what that means,
/// and how long to wait, is up to its user.
class HttpExchange {
 public:
  static constexpr int kReadTimeoutMs = 5000;

  enum class Progress {
    kUnderWay,  ///< The request is sent, or a part of the response has come.
    kSilence,   ///< Nothing came within the time given. The exchange may go on.
    kComplete,  ///< With any status code.
    kCancelled,
    kSocketError,
    kPeerClosed,  ///< Before the response was complete.
    kBadFirstLine,
    kBadHeadersOrBody,
  };

  /// In what the log lines of the users differ.
  struct Logging {
    const void* owner;
    const char* request_name;
    const char* body_name;
    const char* status_name;
    LogRecord* receive_summary = nullptr;
    LogRecord* failure_summary = nullptr;
  };

  /// Is told, before they are parsed, how many bytes a read gave and how many have come in all.
  using BytesObserver = std::function<void(size_t count, size_t total)>;

  HttpExchange(platform::SocketHandle sock, SelectBreaker& breaker, const Logging& logging);

  /// Blocks until all of it is sent (`kUnderWay`), the socket fails or the breaker is triggered.
  Progress Send(std::string_view request);
  /// Reads once.
  Progress Receive(int timeout_ms, const BytesObserver& observer = nullptr);

  size_t sent() const { return sent_; }
  size_t received() const { return received_.Length(); }
  /// Goes with `kSocketError`; may be 0.
  int socket_error() const { return socket_error_; }
  /// 0 until the status line has come.
  int status_code() const { return parser_.StatusLineRef().status_code; }
  size_t header_count() const { return parser_.HeaderTableRef().size(); }
  AutoBuffer& body() { return body_; }

 private:
  /// The count of new bytes, or -1.
  int Read(int timeout_ms);
  /// For one more read, in both buffers. False when memory has run out.
  bool MakeRoom();
  Progress OnNothingRead();
  Progress Judge(http::ParseStatus status);
  const char* DumpReceived() const;

  const platform::SocketHandle sock_;
  SelectBreaker& breaker_;
  const Logging logging_;
  size_t sent_ = 0;
  int socket_error_ = 0;
  AutoBuffer received_;  ///< The response as it came, for the dump of a bad one.
  AutoBuffer body_;
  http::Parser parser_;
};

}  // namespace norq::transport

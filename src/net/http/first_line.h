#pragma once

#include <string>
#include <string_view>

namespace norq::http {

enum RequestMethod { kUnknownMethod, kGet, kPost, kOptions, kHead, kPut, kDelete, kTrace, kConnect };

/// HTTP/2 is only a version word here: the module knows no framing but that of HTTP/1.x.
enum ProtocolVersion { kHttp09, kHttp10, kHttp11, kHttp2, kUnknownVersion };

inline constexpr int kStatusOk = 200;

/// The version that `text` names exactly; `kUnknownVersion` for any other text.
ProtocolVersion __GetHttpVersion(std::string_view text);

/// The first line of a request.
struct RequestLine {
  RequestMethod method = kGet;
  std::string url;
  ProtocolVersion version = kHttp10;

  void SetMethod(RequestMethod new_method) { method = new_method; }

  /// Reads a line that ends in CRLF. False when it is no request line.
  bool FromString(std::string_view line);

  /// The line with its CRLF.
  std::string Serialize() const;
};

/// The first line of a response.
struct StatusLine {
  ProtocolVersion version = kHttp10;
  int status_code = 0;
  std::string reason;

  /// Reads a line that ends in CRLF. False when it is no status line. A code that is no number reads as 0, and a
  /// reason of several words is not stored.
  bool FromString(std::string_view line);

  /// The line with its CRLF.
  std::string Serialize() const;
};

}  // namespace norq::http

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norq::test {

struct HttpRequest {
  std::string head;  ///< As it arrived, with its blank line.
  std::string method;
  std::string url;
  std::map<std::string, std::string> fields;  ///< By their names as they were written.
  std::string body;
};

/// The bytes that answer a request.
struct HttpReply {
  static HttpReply WithLength(std::string_view body, int status = 200);
  static HttpReply Chunked(std::string_view body);
  static HttpReply UntilClose(std::string_view body);
  /// Sends `bytes` and then neither sends nor closes.
  static HttpReply Stall(std::string bytes = "") { return {std::move(bytes), false}; }

  std::string bytes;
  bool then_close = true;
};

/// A web server on a loopback address of its own. It serves any number of connections at once, one request on each, and
/// shares no code with the library's parser.
class HttpServer {
 public:
  /// Runs on the server's thread.
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  /// Listens on a free port of an address of its own, unless told where.
  explicit HttpServer(Handler handler, std::string ip = "", uint16_t port = 0);
  /// Gives every request the same reply.
  explicit HttpServer(const HttpReply& reply, std::string ip = "", uint16_t port = 0)
      : HttpServer([reply](const HttpRequest&) { return reply; }, std::move(ip), port) {}
  ~HttpServer();

  const std::string& ip() const { return ip_; }
  uint16_t port() const { return port_; }

  /// The complete requests so far, in order. A request is listed before it is answered.
  std::vector<HttpRequest> Requests() const;

 private:
  class Impl;

  std::string ip_;
  uint16_t port_ = 0;
  std::unique_ptr<Impl> impl_;
};

}  // namespace norq::test

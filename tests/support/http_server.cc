/*
 * Serves HTTP replies from one thread that runs an Asio io_context. A connection passes through
 * Accept, ReadHead, ReadBody and Answer as a chain of asynchronous operations. A request whose
 * head or body does not arrive whole is neither recorded nor answered. The list of requests is
 * shared with the threads that call Requests, so a mutex guards it.
 */
#include "support/http_server.h"

#include <mutex>
#include <sstream>
#include <thread>

#include <asio.hpp>

#include "support/loopback.h"

namespace norq::test {
namespace {

using asio::ip::tcp;

HttpRequest ParseHead(const std::string& head) {
  HttpRequest request{head};
  std::istringstream lines(head);
  std::string line;
  lines >> request.method >> request.url;
  // Drops the rest of the request line, so that the loop starts at the first field.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const size_t colon = line.find(": ");
    // The 3 stands for ": " and the '\r' that getline leaves: "Host: a\r" has 8 characters and its
    // colon at 4, so the value has 1. The blank line has no colon and is passed over.
    if (colon != std::string::npos)
      request.fields[line.substr(0, colon)] = line.substr(colon + 2, line.size() - colon - 3);
  }
  return request;
}

}  // namespace

HttpReply HttpReply::WithLength(std::string_view body, int status) {
  std::ostringstream bytes;
  bytes << "HTTP/1.1 " << status << " Answer\r\nContent-Length: " << body.size() << "\r\n\r\n" << body;
  return {bytes.str()};
}

HttpReply HttpReply::Chunked(std::string_view body) {
  std::ostringstream bytes;
  bytes << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" << std::hex;
  // A body of 5 bytes goes out as chunks of 2 and 3. An empty half is left out, because a chunk of
  // size 0 ends the body. Sizes are written in hexadecimal.
  for (const std::string_view chunk : {body.substr(0, body.size() / 2), body.substr(body.size() / 2)}) {
    if (!chunk.empty()) bytes << chunk.size() << "\r\n" << chunk << "\r\n";
  }
  return {bytes.str() + "0\r\n\r\n"};
}

HttpReply HttpReply::UntilClose(std::string_view body) {
  return {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(body)};
}

class HttpServer::Impl {
 public:
  Impl(Handler handler, const tcp::endpoint& endpoint) : handler_(std::move(handler)), acceptor_(io_, endpoint) {
    // Comes before the thread starts, since run() returns at once when nothing is pending.
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Impl() {
    // Ends run() even with connections open; the join then keeps the thread from using members
    // that are being destroyed.
    io_.stop();
    thread_.join();
  }

  uint16_t port() const { return acceptor_.local_endpoint().port(); }

  std::vector<HttpRequest> Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  /// Kept alive by its pending operation.
  struct Connection {
    tcp::socket socket;
    std::string received;
    HttpRequest request;
    HttpReply reply;
  };
  using ConnectionPtr = std::shared_ptr<Connection>;

  void Accept() {
    acceptor_.async_accept([this](std::error_code error, tcp::socket socket) {
      if (!error) ReadHead(std::make_shared<Connection>(Connection{std::move(socket)}));
      Accept();
    });
  }

  void ReadHead(const ConnectionPtr& connection) {
    asio::async_read_until(connection->socket, asio::dynamic_buffer(connection->received), "\r\n\r\n",
                           [this, connection](std::error_code error, size_t head_size) {
                             if (error) return;
                             connection->request = ParseHead(connection->received.substr(0, head_size));
                             // The read may go past the blank line, and what it took there is the
                             // start of the body.
                             connection->request.body = connection->received.substr(head_size);
                             ReadBody(connection);
                           });
  }

  void ReadBody(const ConnectionPtr& connection) {
    HttpRequest& request = connection->request;
    const auto field = request.fields.find("Content-Length");
    const size_t length = field != request.fields.end() ? std::stoul(field->second) : 0;
    // With a length of 10 and 4 bytes here, 6 are missing. The min keeps the subtraction from
    // wrapping when more than the length has arrived.
    const size_t missing = length - std::min(length, request.body.size());
    asio::async_read(connection->socket, asio::dynamic_buffer(request.body), asio::transfer_exactly(missing),
                     [this, connection](std::error_code error, size_t) {
                       if (!error) Answer(connection);
                     });
  }

  void Answer(const ConnectionPtr& connection) {
    {
      // The lock ends before the handler runs, so a handler may call Requests itself.
      const std::lock_guard lock(mutex_);
      requests_.push_back(connection->request);
    }
    connection->reply = handler_(connection->request);
    asio::async_write(connection->socket, asio::buffer(connection->reply.bytes), [connection](std::error_code, size_t) {
      // Returning drops the last pointer, which closes the socket. Otherwise the wait holds the
      // connection until the client closes it or sends more.
      if (connection->reply.then_close) return;
      connection->socket.async_wait(tcp::socket::wait_read, [connection](std::error_code) {});
    });
  }

  const Handler handler_;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

HttpServer::HttpServer(Handler handler, std::string ip, uint16_t port)
    : ip_(ip.empty() ? UniqueLoopbackIp() : std::move(ip)),
      impl_(std::make_unique<Impl>(std::move(handler), tcp::endpoint(asio::ip::make_address(ip_), port))) {
  // Asked of the acceptor, since port 0 lets the system choose.
  port_ = impl_->port();
}

HttpServer::~HttpServer() = default;

std::vector<HttpRequest> HttpServer::Requests() const { return impl_->Requests(); }

}  // namespace norq::test

/*
 * Plays one end of a TCP connection with blocking-style calls on top of a non-blocking socket. The
 * reading methods share `Fill`, which moves arriving bytes into `unread` until a condition holds,
 * and then take their part from there; the rest stays for the next call. Waiting goes through
 * `AwaitReadable` and `AwaitWritable`, so no asio event loop is run.
 */
#include "support/tcp_peer.h"

#include <sys/socket.h>

#include <array>
#include <system_error>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace norq::test {

using asio::ip::tcp;
using std::chrono::milliseconds;

struct TcpPeer::Connection {
  /// Reads ahead until `enough()`. False when the connection or the patience ends first.
  template <class Enough>
  bool Fill(Enough enough, milliseconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::array<char, 65536> chunk;
    while (!enough()) {
      // The deadline covers the whole call, not each read. Rounding up makes 0.4 ms left a wait of
      // 1 ms instead of 0, and a patience of zero still looks at what is there.
      const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (ended || !AwaitReadable(socket.native_handle(), left)) return false;
      asio::error_code error;
      unread.append(chunk.data(), socket.read_some(asio::buffer(chunk), error));
      // An orderly end and a reset both count as ended; a wake-up without data does not. The loop
      // tests `enough` once more before it gives up, so the last bytes count.
      ended = error && error != asio::error::would_block;
    }
    return true;
  }

  std::string Take(size_t count = std::string::npos) {
    std::string taken = unread.substr(0, count);
    unread.erase(0, count);
    return taken;
  }

  asio::io_context context;
  tcp::socket socket{context};
  std::string unread;
  bool ended = false;
};

// These are defined here because `unique_ptr` needs the complete `Connection` to destroy it.
TcpPeer::TcpPeer() = default;
TcpPeer::TcpPeer(TcpPeer&&) noexcept = default;
TcpPeer& TcpPeer::operator=(TcpPeer&&) noexcept = default;
TcpPeer::~TcpPeer() = default;

TcpPeer::TcpPeer(platform::Socket connected) : connection_(std::make_unique<Connection>()) {
  const bool is_ipv6 = platform::LocalEndpoint(connected.handle()).family == platform::AddressFamily::kIPv6;
  // `Release` passes ownership to the asio socket, so the descriptor is closed only once.
  connection_->socket.assign(is_ipv6 ? tcp::v6() : tcp::v4(), connected.Release());
  connection_->socket.non_blocking(true);
  connection_->socket.set_option(tcp::no_delay(true));
}

std::string TcpPeer::Read(size_t count) {
  if (!connection_) return "";
  connection_->Fill([&] { return connection_->unread.size() >= count; });
  return connection_->Take(count);
}

std::string TcpPeer::ReadUntil(std::string_view delimiter) {
  if (!connection_) return "";
  size_t found = 0;
  // The search covers all unread bytes, so a delimiter split between reads is found. For a blank
  // line, "ab\r\n" and then "\r\ncd" give `found` 2; six bytes are taken and "cd" stays.
  const bool came =
      connection_->Fill([&] { return (found = connection_->unread.find(delimiter)) != std::string::npos; });
  return came ? connection_->Take(found + delimiter.size()) : connection_->Take();
}

std::string TcpPeer::ReadSome(milliseconds patience) {
  if (!connection_) return "";
  connection_->Fill([&] { return !connection_->unread.empty(); }, patience);
  return connection_->Take();
}

// The size never reaches `npos`, so only the end of the stream or the patience stops the read.
std::string TcpPeer::ReadToEnd() { return Read(std::string::npos); }

bool TcpPeer::AwaitClose(milliseconds patience) {
  return connection_ && connection_->Fill([&] { return connection_->ended; }, patience);
}

bool TcpPeer::Write(std::string_view bytes) {
  if (!connection_) return false;
  // Each partial write starts a new patience, so a slow reader does not fail a long write as long
  // as it keeps making room.
  while (!bytes.empty() && AwaitWritable(connection_->socket.native_handle())) {
    asio::error_code error;
    bytes.remove_prefix(connection_->socket.write_some(asio::buffer(bytes), error));
    if (error && error != asio::error::would_block) break;
  }
  return bytes.empty();
}

void TcpPeer::CloseWrite() {
  asio::error_code ignored;
  if (connection_) connection_->socket.shutdown(tcp::socket::shutdown_send, ignored);
}

void TcpPeer::Close() {
  // The system would answer a close over unread bytes with a reset.
  static_cast<void>(AwaitClose({}));
  CloseWrite();
  connection_.reset();
}

void TcpPeer::Reset() {
  if (!connection_) return;
  // Not through asio, which turns lingering off again when it destroys a socket.
  const platform::Socket socket(connection_->socket.release());
  // With a linger time of zero, closing `socket` at the end of the scope discards unsent bytes and
  // sends a reset.
  const linger abort{.l_onoff = 1, .l_linger = 0};
  setsockopt(socket.handle(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  connection_.reset();
}

TcpListener::TcpListener(const std::string& ip, uint16_t port) : BoundSocket(Kind::kTcp, ip, port) {
  if (listen(socket_.handle(), SOMAXCONN) != 0) throw std::system_error(errno, std::generic_category(), "listen");
  // If a waiting connection vanishes before `accept4`, the call fails and gives an empty peer
  // instead of blocking.
  platform::SetNonBlocking(socket_.handle());
}

TcpPeer TcpListener::Accept(milliseconds patience) {
  if (!AwaitReadable(socket_.handle(), patience)) return {};
  // Close-on-exec, or a server that the test starts would keep the connection open.
  platform::Socket accepted(accept4(socket_.handle(), nullptr, nullptr, SOCK_CLOEXEC));
  return accepted ? TcpPeer(std::move(accepted)) : TcpPeer();
}

void TcpListener::ShrinkReceiveBuffer() {
  const int size = 4096;
  // Accepted sockets inherit the size from the listener, so set it before the client connects.
  setsockopt(socket_.handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// One thread is enough, because the system completes the connect from the backlog before `Accept`
// runs. The connection outlives the local listener.
TcpPair::TcpPair() {
  TcpListener listener;
  socket = StartConnect(listener.address());
  peer = listener.Accept();
}

}  // namespace norq::test

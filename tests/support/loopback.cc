/*
 * Hands out loopback addresses that do not clash between test processes, and sets up sockets on
 * them. UniqueLoopbackIp claims a block of addresses through ClaimBlock and counts through its
 * hosts. BoundSocket binds a socket to an address, and SilentAddress goes on to fill its own
 * backlog with a connection from StartConnect.
 */
#include "support/loopback.h"

#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <system_error>

#include "platform/native_address.h"

namespace norq::test {
namespace {

constexpr int kFirstSecondByte = 16;
// 239 * 256 = 61184 blocks, from 127.16.0 to 127.254.255.
constexpr int kBlockCount = (255 - kFirstSecondByte) * 256;
constexpr int kLastHostOfBlock = 254;

void Require(bool succeeded, const std::string& what) {
  if (!succeeded) throw std::system_error(errno, std::generic_category(), what);
}

/// Returns the "127.x.y." of a block that stays this process's until it ends. The claim is an abstract socket name,
/// which the system grants once and takes back at exit.
std::string ClaimBlock() {
  platform::Socket claim(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  for (int attempt = 0; attempt < kBlockCount; ++attempt) {
    // Starting from the pid spreads processes that run at once: pid 1000 tries 127.19.232 first.
    // The modulo wraps, so each block is tried once.
    const int block = (getpid() + attempt) % kBlockCount;
    std::string prefix =
        "127." + std::to_string(kFirstSecondByte + block / 256) + "." + std::to_string(block % 256) + ".";
    // The first byte of the path stays 0, which makes the name abstract, with no file behind it.
    // The bind passes the whole structure, so the zeros after the text are part of the name.
    sockaddr_un name{.sun_family = AF_UNIX};
    ("norq-test-" + prefix).copy(name.sun_path + 1, sizeof name.sun_path - 1);
    if (bind(claim.handle(), reinterpret_cast<sockaddr*>(&name), sizeof name) == 0) {
      // The descriptor must stay open, as closing it would give up the name.
      static_cast<void>(claim.Release());
      return prefix;
    }
  }
  throw std::system_error(errno, std::generic_category(), "claim a loopback block");
}

bool Await(platform::SocketHandle socket, short events, std::chrono::milliseconds patience) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + patience;
  pollfd entry{socket, events, 0};
  int result = 0;
  do {
    // Worked out again after each interruption, so that signals do not stretch the wait. Rounding
    // up avoids giving up a fraction of a millisecond early, and the max matters because poll
    // takes a negative time as no limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    result = poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
  } while (result < 0 && errno == EINTR);
  return result > 0;
}

}  // namespace

std::string UniqueLoopbackIp() {
  static std::mutex mutex;
  static std::string block;
  // Starts at the end of a block so that the first call claims one. Hosts run from 1 to 254, and
  // the 255th call claims another block.
  static int host = kLastHostOfBlock;
  const std::lock_guard lock(mutex);
  if (host == kLastHostOfBlock) {
    block = ClaimBlock();
    host = 0;
  }
  return block + std::to_string(++host);
}

// The port is free on return, but nothing reserves it.
uint16_t FreePort(const std::string& ip) { return BoundSocket(BoundSocket::Kind::kTcp, ip, 0).port(); }

BoundSocket::BoundSocket(Kind kind, const std::string& ip, uint16_t port) {
  const socket_address wanted(ip, port);
  int error = 0;
  socket_ = kind == Kind::kTcp ? platform::Socket::OpenTcp(wanted.family(), error)
                               : platform::Socket::OpenUdp(wanted.family(), error);
  // Lets a test listen again where its earlier connections still linger.
  const int reuse = kind == Kind::kTcp ? 1 : 0;
  setsockopt(socket_.handle(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_storage native;
  const socklen_t length = platform::ToNative(wanted.native_address(), native);
  Require(bind(socket_.handle(), reinterpret_cast<sockaddr*>(&native), length) == 0, "bind " + wanted.url_text());
  // Read back from the socket because port 0 becomes a real one in bind.
  address_ = socket_address::local_address_of(socket_.handle());
}

SilentAddress::SilentAddress(const std::string& ip, uint16_t port) : BoundSocket(Kind::kTcp, ip, port) {
  // A backlog of 0 has room for one connection.
  Require(listen(socket_.handle(), 0) == 0, "listen");
  filler_ = StartConnect(address());
  // A listening socket turns readable once a connection waits in its queue. Without this wait, a
  // test's own connection could take the place first.
  Require(AwaitReadable(socket_.handle()), "fill the backlog");
}

platform::Socket StartConnect(const socket_address& peer) {
  int error = 0;
  platform::Socket socket = platform::Socket::OpenTcp(peer.family(), error);
  platform::SetNonBlocking(socket.handle());
  error = platform::Connect(socket.handle(), peer.native_address());
  // A connection still under way counts as started; AwaitWritable can wait for its outcome.
  Require(error == 0 || error == platform::kSocketWouldBlock, "connect to " + peer.url_text());
  return socket;
}

bool AwaitReadable(platform::SocketHandle socket, std::chrono::milliseconds patience) {
  return Await(socket, POLLIN, patience);
}

bool AwaitWritable(platform::SocketHandle socket, std::chrono::milliseconds patience) {
  return Await(socket, POLLOUT, patience);
}

}  // namespace norq::test

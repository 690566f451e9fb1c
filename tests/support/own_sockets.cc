// The helpers of tcp_peer.h that act on this process's own end of a connection. They live apart from tcp_peer.cc,
// whose asio headers bring the C library's TCP header, which clashes with the system's that they need.

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "support/tcp_peer.h"

namespace norq::test {
namespace {

/// This process's own sockets that are connected to `peer`.
std::vector<int> SocketsConnectedTo(const socket_address& peer) {
  std::vector<int> sockets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int descriptor = std::stoi(entry.path().filename());
    sockaddr_in address{};
    socklen_t length = sizeof address;
    std::array<char, INET_ADDRSTRLEN> ip{};
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET &&
        inet_ntop(AF_INET, &address.sin_addr, ip.data(), ip.size()) != nullptr && ip.data() == peer.raw_ip() &&
        ntohs(address.sin_port) == peer.port_host_order()) {
      sockets.push_back(descriptor);
    }
  }
  return sockets;
}

/// The peer's window is shut, nothing is on its way, bytes wait to be sent, and no more are taken. The state of the
/// connection is read in one step, under the lock that its acknowledgements take too; the room is looked at after it.
bool IsStuck(int socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_snd_wnd != 0 ||
      info.tcpi_unacked != 0 || info.tcpi_notsent_bytes == 0) {
    return false;
  }
  pollfd watch{.fd = socket, .events = POLLOUT, .revents = 0};
  return poll(&watch, 1, 0) == 0;
}

}  // namespace

bool ShrinkSendBufferOfConnectionTo(const socket_address& peer) {
  const int size = 1;  // The system makes that its least.
  bool found = false;
  for (const int socket : SocketsConnectedTo(peer)) {
    found = setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0;
  }
  return found;
}

bool AwaitStuckConnectionTo(const socket_address& peer) {
  return Eventually([&] {
    const std::vector<int> sockets = SocketsConnectedTo(peer);
    return !sockets.empty() && std::ranges::all_of(sockets, IsStuck);
  });
}

}  // namespace norq::test

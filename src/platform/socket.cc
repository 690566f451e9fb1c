#include "platform/socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/native_address.h"

namespace norq::platform {
namespace {

// A call that cannot block cannot be interrupted either.
constexpr int kReceiveFlags = MSG_DONTWAIT;
constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;

int ErrorOf(ssize_t result) { return result < 0 ? SocketErrorFromSystem(errno) : 0; }

Transfer TransferOf(ssize_t result) { return {result, ErrorOf(result)}; }

Socket Open(AddressFamily family, int type, int& error) {
  Socket opened(socket(ToNative(family), type | SOCK_CLOEXEC, 0));
  error = ErrorOf(opened.handle());
  return opened;
}

sockaddr* Generic(sockaddr_storage& address) { return reinterpret_cast<sockaddr*>(&address); }

}  // namespace

Socket Socket::OpenTcp(AddressFamily family, int& error) { return Open(family, SOCK_STREAM, error); }

Socket Socket::OpenUdp(AddressFamily family, int& error) { return Open(family, SOCK_DGRAM, error); }

void Socket::Close() {
  if (*this) close(Release());
}

int Connect(SocketHandle socket, const Endpoint& peer) {
  sockaddr_storage address;
  const socklen_t length = ToNative(peer, address);
  int result = 0;
  do {
    result = connect(socket, Generic(address), length);
  } while (result != 0 && errno == EINTR);
  return ErrorOf(result);
}

Transfer Send(SocketHandle socket, std::string_view bytes) {
  return TransferOf(send(socket, bytes.data(), bytes.size(), kSendFlags));
}

Transfer Receive(SocketHandle socket, std::span<char> buffer) {
  return TransferOf(recv(socket, buffer.data(), buffer.size(), kReceiveFlags));
}

Transfer SendTo(SocketHandle socket, std::string_view datagram, const Endpoint& peer) {
  sockaddr_storage address;
  const socklen_t length = ToNative(peer, address);
  return TransferOf(sendto(socket, datagram.data(), datagram.size(), kSendFlags, Generic(address), length));
}

Transfer ReceiveFrom(SocketHandle socket, std::span<char> buffer, Endpoint& sender) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const Transfer received =
      TransferOf(recvfrom(socket, buffer.data(), buffer.size(), kReceiveFlags, Generic(address), &length));
  sender = FromNative(*Generic(address));
  return received;
}

int SetOption(SocketHandle socket, SocketOption option, bool on) {
  const auto set = [socket, value = on ? 1 : 0](int level, int name) {
    return ErrorOf(setsockopt(socket, level, name, &value, sizeof value));
  };
  switch (option) {
    case SocketOption::kNoDelay:
      return set(IPPROTO_TCP, TCP_NODELAY);
    case SocketOption::kIpv6Only:
      return set(IPPROTO_IPV6, IPV6_V6ONLY);
    case SocketOption::kBroadcast:
      return set(SOL_SOCKET, SO_BROADCAST);
  }
  return kSocketInvalidArgument;
}

int SetNonBlocking(SocketHandle socket) {
  int on = 1;
  return ErrorOf(ioctl(socket, FIONBIO, &on));
}

int TakePendingError(SocketHandle socket) {
  int pending = 0;
  socklen_t length = sizeof pending;
  const int error = ErrorOf(getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length));
  return error != 0 ? error : SocketErrorFromSystem(pending);
}

Endpoint LocalEndpoint(SocketHandle socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  return getsockname(socket, Generic(address), &length) == 0 ? FromNative(*Generic(address)) : Endpoint{};
}

}  // namespace norq::platform

#include "net/socket/udp_client.h"

#include <vector>

#include "log/log.h"
#include "net/socket/socket_helpers.h"

namespace norq {
namespace {

constexpr size_t kLargestDatagram = 65535;
constexpr std::string_view kBroadcastIp = "255.255.255.255";

}  // namespace

UdpClient::UdpClient(std::string_view ip, int port, IAsyncUdpClientEvent* event)
    : event_(event), thread_([this] { __RunLoop(); }) {
  __InitSocket(ip, port);
}

UdpClient::~UdpClient() {
  event_ = nullptr;
  breaker_.Trigger();
  thread_.join();
}

void UdpClient::__InitSocket(std::string_view ip, int port) {
  SetTarget(ip, port);
  int error = 0;
  fd_socket_ = platform::Socket::OpenUdp(platform::AddressFamily::kIPv4, error);
  if (!fd_socket_) {
    NORQ_LOG_ERROR("udp socket create error, error: %0", socket_error_text(error));
  } else if (ip == kBroadcastIp) {
    error = platform::SetOption(fd_socket_.handle(), platform::SocketOption::kBroadcast, true);
    if (error != 0) NORQ_LOG_ERROR("udp set broadcast error: %0", socket_error_text(error));
  }
}

void UdpClient::SendAsync(std::string_view datagram) {
  if (!fd_socket_ || event_ == nullptr) {
    NORQ_ASSERT_FAILED("(fd_socket_ != INVALID_SOCKET && event_ != NULL)", "socket invalid");
    return;
  }
  const LockGuard lock(mutex_);
  datagrams_.emplace_back(datagram);
  restart_ = true;
  if (!running_) {
    thread_.join();  // The last run has nothing left to do but return.
    running_ = thread_.start() == 0;
  }
  breaker_.Trigger();
}

bool UdpClient::HasDataToSend() const {
  const LockGuard lock(mutex_);
  return !datagrams_.empty();
}

void UdpClient::SetTarget(std::string_view ip, int port) {
  const socket_address target(ip, static_cast<uint16_t>(port));
  const LockGuard lock(mutex_);
  destination_ = target.native_address();
}

void UdpClient::__RunLoop() {
  int error = 0;
  while (__Exchange(error) == Step::kFailed) {
    NORQ_LOG_ERROR("select error");
    LockGuard lock(mutex_);
    restart_ = false;
    lock.unlock();
    if (IAsyncUdpClientEvent* event = event_) RunGuarded([&] { event->OnUdpError(this, error); });
    lock.lock();
    running_ = restart_ && event_ != nullptr;
    if (!running_) return;
  }
  NORQ_LOG_INFO("normal break");
}

UdpClient::Step UdpClient::__Exchange(int& error) {
  std::vector<char> buffer(kLargestDatagram);
  Step step = Step::kReady;
  while (step != Step::kFailed && event_ != nullptr) {
    const bool write = HasDataToSend();
    step = __DoSelect(write, error);
    if (step == Step::kReady) step = write ? __SendOldest(error) : __Receive(buffer, error);
  }
  return step;
}

UdpClient::Step UdpClient::__DoSelect(bool write, int& error) {
  const platform::SocketHandle socket = fd_socket_.handle();
  selector_.Reset();
  write ? selector_.WatchWrite(socket) : selector_.WatchRead(socket);
  selector_.WatchException(socket);
  const int result = selector_.Select();
  error = selector_.LastError();
  if (result < 0) {
    NORQ_LOG_ERROR("udp select error: %0", socket_error_text(error));
    return Step::kFailed;
  }
  if (selector_.BreakerFailed()) {
    NORQ_LOG_ERROR("sel exception");
    return Step::kFailed;
  }
  if (selector_.WasBroken()) {
    NORQ_LOG_INFO("sel breaker");
    return Step::kBroken;
  }
  if (selector_.HasException(socket)) {
    error = selector_.TakeSocketError(socket);
    NORQ_LOG_ERROR("socket exception error");
    return Step::kFailed;
  }
  return Step::kReady;
}

UdpClient::Step UdpClient::__SendOldest(int& error) {
  LockGuard lock(mutex_);
  const std::string& datagram = datagrams_.front();
  const platform::Endpoint destination = destination_;
  lock.unlock();

  const platform::Transfer sent = platform::SendTo(fd_socket_.handle(), datagram, destination);
  if (sent.would_block()) return Step::kReady;
  if (sent.failed()) {
    error = sent.error;
    NORQ_LOG_ERROR("sendto error: %0", socket_error_text(error));
    return Step::kFailed;
  }
  if (IAsyncUdpClientEvent* event = event_) RunGuarded([&] { event->OnUdpSent(this); });
  lock.lock();
  datagrams_.pop_front();
  return Step::kReady;
}

UdpClient::Step UdpClient::__Receive(std::span<char> buffer, int& error) {
  const platform::Transfer received = platform::Receive(fd_socket_.handle(), buffer);
  if (received.would_block()) return Step::kReady;
  if (received.failed()) {
    error = received.error;
    NORQ_LOG_ERROR("recvfrom error: %0", socket_error_text(error));
    return Step::kFailed;
  }
  if (IAsyncUdpClientEvent* event = event_) {
    RunGuarded([&] { event->OnUdpDatagram(this, {buffer.data(), received.bytes()}); });
  }
  return Step::kReady;
}

}  // namespace norq

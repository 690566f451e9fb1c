// A child of process_test.cc: returns from main while a handler runs on the LBS connection's I/O thread, with more work
// queued behind that handler. Its exit status is 0 when that work never runs, since it would run against statics that
// the exit has destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>

#include "net/socket/socket_address.h"
#include "signalling/lbs_connection.h"

namespace norq::test {
namespace {

using signalling::LbsConnection;

constexpr int kQueuedWorkRan = 3;
constexpr int kNoEnd = 4;
constexpr auto kPatience = std::chrono::seconds(30);

void Require(bool condition, const char* what) {
  if (condition) return;
  std::cerr << "lbs exit host: not true: " << what << std::endl;
  std::_Exit(EXIT_FAILURE);
}

/// Holds the handler until every other static of the process is destroyed, and then sees what the I/O thread does.
class HeldHandler {
 public:
  ~HeldHandler() {
    std::unique_lock lock(mutex_);
    released_ = true;
    changed_.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!queuedWorkRan_ && ::tgkill(::getpid(), ioThread_, 0) == 0) {
      if (std::chrono::steady_clock::now() > deadline) std::_Exit(kNoEnd);
      changed_.wait_for(lock, std::chrono::milliseconds(1));
    }
    if (queuedWorkRan_) std::_Exit(kQueuedWorkRan);
  }

  /// On the I/O thread.
  void hold() {
    std::unique_lock lock(mutex_);
    ioThread_ = ::gettid();
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }

  void awaitHeld() {
    std::unique_lock lock(mutex_);
    Require(changed_.wait_for(lock, kPatience, [this] { return ioThread_ != 0; }), "the handler runs");
  }

  void noteQueuedWork() {
    const std::lock_guard lock(mutex_);
    queuedWorkRan_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  pid_t ioThread_ = 0;
  bool released_ = false;
  bool queuedWorkRan_ = false;
};

// Made before all other statics, so destroyed after them.
__attribute__((init_priority(101))) HeldHandler held;

/// A peer that has ended its side, so that the client's read meets the end of the stream.
class HalfClosedPeer {
 public:
  HalfClosedPeer() {
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    socklen_t length = sizeof address;
    Require(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(listener_, 1) == 0 &&
                ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
            "a listener");
    port_ = ntohs(address.sin_port);
  }

  uint16_t port() const { return port_; }

  void acceptAndEnd() {
    const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    Require(peer >= 0 && ::shutdown(peer, SHUT_WR) == 0, "an accepted peer");
  }

 private:
  int listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  uint16_t port_ = 0;
};

void ReturnWhileAHandlerRuns() {
  HalfClosedPeer peer;
  int error = 0;
  // Never destroyed, as by a host that leaves without destroying the service.
  LbsConnection* const connection = LbsConnection::create(error).release();
  Require(connection != nullptr, "a connection");
  connection->connect({socket_address("127.0.0.1", peer.port()).native_address()},
                      [connection](const LbsConnection::Connected& outcome) {
                        Require(outcome.error == 0, "the connect succeeds");
                        connection->exchange("x", 0, [](const LbsConnection::Answer&) { held.noteQueuedWork(); });
                        held.hold();
                      });
  peer.acceptAndEnd();
  held.awaitHeld();
}

}  // namespace
}  // namespace norq::test

int main() {
  norq::test::ReturnWhileAHandlerRuns();
  return EXIT_SUCCESS;
}

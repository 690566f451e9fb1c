/*
 * Times how long a payload takes through threads that do nothing but pass it on. The calling
 * thread puts a request in the queue's inbox, the queue thread hands it to the link thread, and
 * that one exchanges the payload with the echo thread over loopback TCP. The answer returns
 * through the queue to the caller, who only then starts the next trip, so one slot per inbox is
 * enough.
 */
#include <sys/socket.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "floors.h"
#include "services.h"
#include "timing.h"

namespace norq::bench {
namespace {

using asio::ip::tcp;

enum class Note { kNone, kRequest, kAnswer, kStop };

/// A thread's inbox. One note is under way at a time.
class Inbox {
 public:
  void Put(Note note) {
    std::unique_lock lock(mutex_);
    note_ = note;
    // Unlocking first spares the woken thread from blocking on a mutex that is still held here.
    lock.unlock();
    filled_.notify_one();
  }

  Note Take() {
    std::unique_lock lock(mutex_);
    // The predicate covers a note that was put before the wait began, as well as spurious
    // wake-ups.
    filled_.wait(lock, [this] { return note_ != Note::kNone; });
    return std::exchange(note_, Note::kNone);
  }

 private:
  std::mutex mutex_;
  std::condition_variable filled_;
  Note note_ = Note::kNone;
};

/// Both ends of a blocking loopback connection.
struct Connection {
  Connection() {
    // Port 0 lets the system choose a free port. The connection completes in the listen backlog,
    // so one thread can connect first and accept afterwards.
    tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    near.connect(acceptor.local_endpoint());
    acceptor.accept(far);
    near.set_option(tcp::no_delay(true));
    far.set_option(tcp::no_delay(true));
  }

  asio::io_context io;
  tcp::socket near{io};
  tcp::socket far{io};
};

using Payload = std::array<char, kPayloadBytes>;

void SendPayload(tcp::socket& socket) { send(socket.native_handle(), Payload{}.data(), kPayloadBytes, MSG_NOSIGNAL); }

bool ReceivePayload(tcp::socket& socket) {
  // Gives false when the peer has closed (0) and on an error (-1), and either ends the echo's
  // loop.
  return recv(socket.native_handle(), Payload{}.data(), kPayloadBytes, MSG_WAITALL) > 0;
}

void RunQueue(Inbox& queue, Inbox& main, Inbox& link) {
  for (Note note{}; (note = queue.Take()) != Note::kStop;) (note == Note::kRequest ? link : main).Put(note);
  link.Put(Note::kStop);
}

void RunLink(Inbox& link, Inbox& queue, tcp::socket& socket) {
  while (link.Take() != Note::kStop) {
    SendPayload(socket);
    ReceivePayload(socket);
    queue.Put(Note::kAnswer);
  }
  // The echo thread's `recv` then returns 0, which lets that thread end.
  socket.close();
}

void RunEcho(tcp::socket& socket) {
  while (ReceivePayload(socket)) SendPayload(socket);
}

}  // namespace

double HopsMicros(size_t round_trips) {
  Connection connection;
  Inbox main;
  Inbox queue;
  Inbox link;
  // The threads are declared after the inboxes and the connection, so they are joined before
  // anything they use is destroyed.
  const std::jthread echo_thread([&] { RunEcho(connection.far); });
  const std::jthread link_thread([&] { RunLink(link, queue, connection.near); });
  const std::jthread queue_thread([&] { RunQueue(queue, main, link); });

  const double micros = MedianMicrosFor(round_trips, [&] {
    queue.Put(Note::kRequest);
    main.Take();
  });
  // The stop travels from the queue to the link, which closes the socket and so ends the echo.
  // Without it the joins would wait forever.
  queue.Put(Note::kStop);
  return micros;
}

}  // namespace norq::bench

/*
 * Runs a TCP server on one thread, which alone touches the sessions, counters and script once it
 * has started; calls from other threads are carried there by `Run` and wait for the result. An
 * accepted socket becomes a session that reads, cuts the stream into packets, records each one,
 * offers it to the script and otherwise sends the responder's answer. Output gathers in one buffer
 * while another is being written, and a requested close or reset waits until both are empty.
 */
#include "support/packet_server.h"

#include <array>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include <asio/dispatch.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "base/request_head.h"

namespace norq::test {
namespace {

namespace ProtoUtils = base::ProtoUtils;
using asio::ip::tcp;

class Session;

/// What the sessions share with their server.
struct Host {
  struct Received {
    size_t count = 0;
    std::string last;
  };

  PacketServer::Responder responder;
  std::shared_ptr<PacketServer::Script> script;  ///< Shared, so that a script may replace itself.
  std::map<uint32_t, Received> received;
  std::set<std::shared_ptr<Session>> sessions;
};

class Session final : public Peer {
 public:
  Session(Host& host, tcp::socket socket) : host_(host), socket_(std::move(socket)) {}

  void Start() {
    // This cannot move into the constructor: `shared_from_this` works only once a `shared_ptr`
    // owns the session.
    host_.sessions.insert(Self());
    std::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    Receive();
  }

  void Send(std::string_view bytes) override {
    if (ending_ != Ending::kNone) return;
    unsent_.append(bytes);
    if (!handling_) Flush();
  }

  void Close() override { EndWith(Ending::kClose); }
  void Reset() override { EndWith(Ending::kReset); }

  void Drop() {
    std::error_code ignored;
    // Lingering for zero seconds turns the close that follows into a reset, so it must be set
    // first.
    if (ending_ == Ending::kReset) socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    socket_.close(ignored);
    // Closing aborts a pending read or write, whose handler then calls `Drop` again; by then there
    // is nothing left to close or erase.
    ending_ = Ending::kDone;
    host_.sessions.erase(Self());
  }

 private:
  enum class Ending { kNone, kClose, kReset, kDone };

  std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }

  void EndWith(Ending ending) {
    if (ending_ != Ending::kNone) return;
    ending_ = ending;
    Flush();
  }

  void Receive() {
    // The captured `self` keeps the session alive until the handler has run, even after `Drop` has
    // taken it out of the set.
    socket_.async_read_some(asio::buffer(buffer_), [this, self = Self()](const std::error_code& error, size_t count) {
      if (error) return Drop();
      received_.append(buffer_.data(), count);
      // The answers to one read go out in one write.
      handling_ = true;
      HandlePackets();
      handling_ = false;
      Flush();
      if (ending_ != Ending::kDone) Receive();
    });
  }

  void HandlePackets() {
    std::string_view rest = received_;
    // An incomplete packet stays in `received_` for the next read. The loop also stops once a
    // handler has ended the session, so later packets in the same read are not handled.
    while (rest.size() >= ProtoUtils::kHeaderBytes && ending_ == Ending::kNone) {
      const ProtoUtils::Header header = ProtoUtils::deserializeHeader(rest.data(), rest.size());
      if (!ProtoUtils::isPacketLength(header.length)) return Reset();
      if (rest.size() < header.length) break;
      Handle({header.uri, rest.substr(0, header.length)});
      rest.remove_prefix(header.length);
    }
    // `rest` points into `received_`, so the handled bytes go only after the loop. With 50 bytes
    // read and two packets of 20, `rest` holds 10 and the first 40 are erased.
    received_.erase(0, received_.size() - rest.size());
  }

  void Handle(const Packet& packet) {
    Host::Received& received = host_.received[packet.uri];
    ++received.count;
    received.last = packet.bytes;
    // The local copy keeps the running function alive when it calls `SetScript`.
    const auto script = host_.script;
    if (!script || !(*script)(*this, packet)) Send(host_.responder(packet));
  }

  void Flush() {
    // A non-empty `sending_` means that a write is under way. Its buffer must not change until the
    // handler clears it, and that handler calls `Flush` again for whatever has gathered since.
    if (!sending_.empty() || ending_ == Ending::kDone) return;
    if (unsent_.empty()) return ending_ == Ending::kNone ? void() : Drop();
    sending_.swap(unsent_);
    asio::async_write(socket_, asio::buffer(sending_), [this, self = Self()](const std::error_code& error, size_t) {
      sending_.clear();
      error ? Drop() : Flush();
    });
  }

  Host& host_;
  tcp::socket socket_;
  std::array<char, 65536> buffer_;
  std::string received_;
  std::string unsent_;
  std::string sending_;
  bool handling_ = false;
  Ending ending_ = Ending::kNone;
};

}  // namespace

bool Credentials::Admit(const vantry::protocol::base::ApRequestBase& head, const std::string& key,
                        const std::string& platform, const std::string& signature,
                        vantry::protocol::base::ApResponseBase& answer) const {
  // The signed text has no separators: seq "5", timestamp 100, key "k", platform "p" and secret
  // "s" give "5100kps". `answer` is written only on refusal.
  const std::string text = head.seq + std::to_string(head.timestamp) + app_key + platform + secret;
  if (head.appId == app_id && key == app_key && signature == base::sha256Hex(text.data(), text.size())) return true;
  answer.resultCode = kRefusedCode;
  answer.message = "bad signature";
  return false;
}

struct PacketServer::State {
  // The port is read back from the bound acceptor, which gives the real number when 0 was asked
  // for. `acceptor` must stay declared before `port`.
  explicit State(const tcp::endpoint& address) : acceptor(io, address), port(acceptor.local_endpoint().port()) {}

  void Accept() {
    acceptor.async_accept([this](const std::error_code& error, tcp::socket socket) {
      // Closing the acceptor completes the pending accept too. Not asking for another lets the
      // loop run out of work, whereas any other failed accept is followed by a new one.
      if (!acceptor.is_open()) return;
      if (!error) {
        ++accepted;
        std::make_shared<Session>(host, std::move(socket))->Start();
      }
      Accept();
    });
  }

  /// Works on a copy of the set, which an ending session leaves.
  void ForEachSession(const std::function<void(Session&)>& action) const {
    for (const auto& session : std::set(host.sessions)) action(*session);
  }

  asio::io_context io{1};
  tcp::acceptor acceptor;
  const uint16_t port;
  Host host;
  size_t accepted = 0;
  std::thread thread;
};

PacketServer::PacketServer(const std::string& ip, uint16_t port, Responder responder)
    : ip_(ip), state_(std::make_unique<State>(tcp::endpoint(asio::ip::make_address(ip), port))) {
  state_->host.responder = std::move(responder);
  state_->Accept();
  // The thread starts last: the responder must be in place, and `run` would return at once without
  // the pending accept.
  state_->thread = std::thread([this] { state_->io.run(); });
}

PacketServer::~PacketServer() {
  // With nothing left to wait for, the thread's loop returns.
  Run([this] {
    state_->acceptor.close();
    state_->ForEachSession(&Session::Drop);
  });
  // The server must not be destroyed on its own thread, which cannot join itself.
  state_->thread.join();
}

uint16_t PacketServer::port() const { return state_->port; }

void PacketServer::Run(const std::function<void()>& work) const {
  const auto task = std::make_shared<std::packaged_task<void()>>(std::cref(work));
  std::future<void> done = task->get_future();
  // On the server's own thread `dispatch` runs the task at once, so a handler may call `Run`; a
  // posted task would wait for the handler that waits for it. An exception from `work` reaches the
  // caller through the future.
  asio::dispatch(state_->io, [task] { (*task)(); });
  done.get();
}

void PacketServer::SetScript(Script script) {
  Run([&] { state_->host.script = script ? std::make_shared<Script>(std::move(script)) : nullptr; });
}

void PacketServer::SendToAll(std::string_view bytes) {
  Run([&] { state_->ForEachSession([&](Session& session) { session.Send(bytes); }); });
}

void PacketServer::CloseAll() {
  Run([&] { state_->ForEachSession(&Session::Close); });
}

void PacketServer::ResetAll() {
  Run([&] { state_->ForEachSession(&Session::Reset); });
}

size_t PacketServer::AcceptedCount() const {
  size_t count = 0;
  Run([&] { count = state_->accepted; });
  return count;
}

size_t PacketServer::OpenCount() const {
  size_t count = 0;
  // A closing session still counts until its last bytes are written.
  Run([&] { count = state_->host.sessions.size(); });
  return count;
}

size_t PacketServer::ReceivedCount(uint32_t uri) const {
  size_t count = 0;
  // An unseen uri gets a fresh entry here, which reads as 0, or as an empty string in
  // `LastPacket`.
  Run([&] { count = state_->host.received[uri].count; });
  return count;
}

std::string PacketServer::LastPacket(uint32_t uri) const {
  std::string packet;
  Run([&] { packet = state_->host.received[uri].last; });
  return packet;
}

}  // namespace norq::test

#include "signalling/lbs_connection.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include "base/proto_utils.h"
#include "base/request_head.h"
#include "platform/socket.h"
#include "protocol/base_records.h"
#include "queue/alarm.h"
#include "runtime/lock.h"
#include "runtime/no_destructor.h"
#include "runtime/thread.h"
#include "signalling/log_tags.h"
#include "signalling/results.h"
#include "transport/error_codes.h"

namespace norq::signalling {
namespace {

namespace ProtoUtils = base::ProtoUtils;
using asio::ip::tcp;

constexpr auto& kLogTag = kLbsLogTag;

constexpr int kStepLimitMs = 10'000;
constexpr size_t kReceiveBytes = 1024;

tcp::endpoint toAsio(const platform::Endpoint& endpoint) {
  if (endpoint.family == platform::AddressFamily::kIPv4) return {asio::ip::address_v4(endpoint.ipv4), endpoint.port};
  return {asio::ip::address_v6(endpoint.ipv6, endpoint.scope_id), endpoint.port};
}

/// Lets other threads run functions on the I/O thread for as long as there is one. A look-up may outlive it.
class Mailbox {
 public:
  explicit Mailbox(asio::io_context& io) : io_(&io) {}

  void post(std::function<void()> function) {
    const LockGuard lock(mutex_);
    if (io_ != nullptr) asio::post(*io_, std::move(function));
  }

  void close() {
    const LockGuard lock(mutex_);
    io_ = nullptr;
  }

  /// Closes the mailbox and makes the I/O thread leave its loop after the handler that it runs.
  void stop() {
    const LockGuard lock(mutex_);
    if (io_ != nullptr) io_->stop();
    io_ = nullptr;
  }

 private:
  SysMutex mutex_;
  asio::io_context* io_;
};

/// asio's error categories are statics of this library, which the process destroys when it exits, and an I/O thread
/// compares error codes against them. So an exit first stops the I/O threads that still run, and gives a handler that
/// is running a moment to return.
class IoThreadsAtExit {
 public:
  static IoThreadsAtExit& get() {
    static NoDestructor<IoThreadsAtExit> threads;
    return *threads;
  }

  /// Called by an I/O thread before its loop.
  void enter(Mailbox& mailbox) {
    const std::lock_guard lock(mutex_);
    if (exiting_) mailbox.stop();
    running_.push_back(&mailbox);
    current_ = &mailbox;
  }

  /// Called by an I/O thread after its loop.
  void leave(Mailbox& mailbox) {
    const std::lock_guard lock(mutex_);
    std::erase(running_, &mailbox);
    left_.notify_all();
  }

 private:
  static constexpr auto kLongestHandlerWait = std::chrono::seconds(1);

  IoThreadsAtExit() {
    // Made now, the categories are destroyed after the exit handler has run.
    std::ignore = asio::error::get_system_category();
    std::ignore = asio::error::get_netdb_category();
    std::ignore = asio::error::get_addrinfo_category();
    std::ignore = asio::error::get_misc_category();
    std::atexit([] { get().stopAll(); });
  }
  friend class NoDestructor<IoThreadsAtExit>;

  void stopAll() {
    std::unique_lock lock(mutex_);
    exiting_ = true;
    for (Mailbox* mailbox : running_) mailbox->stop();
    // An exit on an I/O thread cannot wait for that thread.
    left_.wait_for(lock, kLongestHandlerWait, [this] {
      return std::ranges::all_of(running_, [](Mailbox* mailbox) { return mailbox == current_; });
    });
  }

  std::mutex mutex_;
  std::condition_variable left_;
  std::vector<Mailbox*> running_;
  bool exiting_ = false;
  static thread_local inline Mailbox* current_ = nullptr;
};

/// Everything but the public operations runs on the I/O thread.
class AsioLbsConnection final : public LbsConnection {
 public:
  ~AsioLbsConnection() override {
    mailbox_->close();
    io_.stop();
    ioThread_.join();
  }

  int start() { return platform::SocketErrorFromSystem(ioThread_.start()); }

  void resolve(platform::ResolveQuery query, std::function<void(platform::Resolution)> done) override {
    mailbox_->post([this, query = std::move(query), done = std::move(done)] {
      onResolved_ = done;
      lookUp(query);
    });
  }

  void connect(std::vector<platform::Endpoint> endpoints, std::function<void(Connected)> done) override {
    mailbox_->post([this, endpoints = std::move(endpoints), done = std::move(done)] {
      endpoints_ = endpoints;
      onConnected_ = done;
      connectFrom(0, platform::kHostNotFound);
    });
  }

  void exchange(std::string request, uint32_t seq, std::function<void(Answer)> done) override {
    mailbox_->post([this, request = std::move(request), seq, done = std::move(done)] {
      request_ = request;
      seq_ = seq;
      onAnswer_ = done;
      send();
    });
  }

  void close() override {
    mailbox_->post([this] { closeSocket(); });
  }

 private:
  void run() {
    IoThreadsAtExit& atExit = IoThreadsAtExit::get();
    atExit.enter(*mailbox_);
    const auto keepRunning = asio::make_work_guard(io_);
    while (!io_.stopped()) RunGuarded([this] { io_.run(); });
    NORQ_LOG_INFO("aplbs client io context quit!");
    atExit.leave(*mailbox_);
  }

  // The time limit of the step in flight. It is an alarm, since asio's timers know nothing of the library's clock.

  void startLimit(std::function<void()> onExpiry) {
    onExpiry_ = std::move(onExpiry);
    timedOut_ = false;
    deadline_ = DeadlineAfterMs(kStepLimitMs);
    limit_.Start(kStepLimitMs);
  }

  /// Closing the socket makes its pending operation complete.
  void startSocketLimit() {
    startLimit([this] { closeSocket(); });
  }

  void stopLimit() {
    onExpiry_ = nullptr;
    limit_.Cancel();
  }

  void checkLimit() {
    // The firing may be that of an earlier step.
    if (!onExpiry_ || CurrentTickMs() < deadline_) return;
    timedOut_ = true;
    std::exchange(onExpiry_, nullptr)();
  }

  /// asio's own resolver is of no use here: its thread is joined, so a stuck look-up would hold the host's destroy.
  void lookUp(const platform::ResolveQuery& query) {
    const uint64_t id = ++lookUpId_;
    startLimit([this, id] { finishLookUp(id, {.error = platform::kSocketTimedOut}); });
    const auto work = [this, id, query, mailbox = mailbox_] {
      mailbox->post([this, id, resolution = platform::Env().Resolve(query)] { finishLookUp(id, resolution); });
    };
    if (const int error = Thread(work, "lbs look-up").start(); error != 0) {
      finishLookUp(id, {.error = platform::SocketErrorFromSystem(error)});
    }
  }

  void finishLookUp(uint64_t id, const platform::Resolution& resolution) {
    if (id != lookUpId_ || !onResolved_) return;
    stopLimit();
    std::exchange(onResolved_, nullptr)(resolution);
  }

  void connectFrom(size_t index, int lastError) {
    for (; index < endpoints_.size(); ++index) {
      lastError = openSocketFor(endpoints_[index]);
      if (lastError != 0) continue;
      startSocketLimit();
      socket_.async_connect(toAsio(endpoints_[index]), [this, index](const std::error_code& error) {
        stopLimit();
        if (error || timedOut_) return connectFrom(index + 1, socketError(error));
        onConnected_({.peer = endpoints_[index]});
      });
      return;
    }
    closeSocket();
    onConnected_({.error = lastError});
  }

  /// asio would not open the socket close-on-exec.
  int openSocketFor(const platform::Endpoint& endpoint) {
    closeSocket();
    int error = 0;
    platform::Socket opened = platform::Socket::OpenTcp(endpoint.family, error);
    if (!opened) return error;
    std::error_code refusal;
    socket_.assign(toAsio(endpoint).protocol(), opened.handle(), refusal);
    if (!refusal) std::ignore = opened.Release();
    return platform::SocketErrorFromSystem(refusal.value());
  }

  void closeSocket() {
    std::error_code ignored;
    socket_.close(ignored);
  }

  void send() {
    // They are what an LBS sent behind an earlier answer.
    gathered_.clear();
    startSocketLimit();
    asio::async_write(socket_, asio::buffer(request_), [this](const std::error_code& error, size_t /*count*/) {
      if (error || timedOut_) return failOn(error, timedOut_ ? transport::kEctTransport : transport::kEctCodec);
      receive();
    });
  }

  void receive() {
    socket_.async_read_some(asio::buffer(buffer_), [this](const std::error_code& error, size_t count) {
      if (error || timedOut_) return failOn(error, transport::kEctTransport);
      gathered_.append(buffer_.data(), count);
      takePacketOrReceive();
    });
  }

  void takePacketOrReceive() {
    while (gathered_.size() >= ProtoUtils::kLengthFieldBytes) {
      const size_t length = ProtoUtils::deserializeHeader(gathered_.data(), gathered_.size()).length;
      if (!ProtoUtils::isPacketLength(length)) return finishExchange({.result = undecodableResult()});
      if (gathered_.size() < length) break;
      std::string packet = gathered_.substr(0, length);
      gathered_.erase(0, length);
      if (answersRequest(packet)) return finishExchange({.packet = std::move(packet)});
    }
    receive();
  }

  /// A packet whose head cannot be read counts as the answer, so that the failure is reported.
  bool answersRequest(std::string_view packet) const {
    vantry::protocol::base::ApResponseBase head;
    if (!ProtoUtils::deserialize(packet.data(), packet.size(), head) || base::taskIdOf(head.context) == seq_)
      return true;
    NORQ_LOG_WARN("skip an aplbs answer to another request, context=%_, seq=%_", head.context, seq_);
    return false;
  }

  void failOn(const std::error_code& error, transport::ErrCmdType type) {
    // The texts are not asked of the error's category, a static object that is destroyed when the process exits.
    const bool endOfStream = !timedOut_ && error == asio::error::eof;
    const base::Result result =
        endOfStream ? base::Result{error.value(), type, "End of file"} : socketResult(type, socketError(error));
    // What is gathered is the start of a packet that may be the answer; whole answers to other requests are gone.
    finishExchange({.result = result, .foundClosed = !timedOut_ && gathered_.empty()});
  }

  void finishExchange(Answer answer) {
    stopLimit();
    if (!answer.result.succeeded()) closeSocket();
    onAnswer_(std::move(answer));
  }

  int socketError(const std::error_code& error) const {
    return timedOut_ ? platform::kSocketTimedOut : platform::SocketErrorFromSystem(error.value());
  }

  asio::io_context io_{1};
  const std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>(io_);
  tcp::socket socket_{io_};
  Thread ioThread_{[this] { run(); }, "lbs"};

  std::function<void()> onExpiry_;
  uint64_t deadline_ = 0;
  bool timedOut_ = false;
  Alarm limit_{[this] { mailbox_->post([this] { checkLimit(); }); }, false, kLogTag};

  uint64_t lookUpId_ = 0;
  std::function<void(platform::Resolution)> onResolved_;

  std::vector<platform::Endpoint> endpoints_;
  std::function<void(Connected)> onConnected_;

  std::string request_;
  uint32_t seq_ = 0;
  std::array<char, kReceiveBytes> buffer_{};
  std::string gathered_;
  std::function<void(Answer)> onAnswer_;
};

}  // namespace

std::unique_ptr<LbsConnection> LbsConnection::create(int& error) {
  try {
    auto connection = std::make_unique<AsioLbsConnection>();
    error = connection->start();
    if (error == 0) return connection;
  } catch (const std::system_error& failure) {
    error = platform::SocketErrorFromSystem(failure.code().value());
  }
  return nullptr;
}

}  // namespace norq::signalling

#pragma once

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/log.h"
#include "net/connect/complex_connect.h"
#include "net/connect/connect_check_fsm.h"
#include "runtime/tick.h"
#include "support/loopback.h"
#include "support/manual_clock.h"
#include "support/tcp_peer.h"
#include "support/wait.h"

namespace norq::test {

/// Writes down what a race does and when. Its verification sends "ping" and wants "pong".
class RaceJournal : public MComplexConnect {
 public:
  struct Event {
    uint64_t at_ms;
    std::string text;

    bool operator==(const Event&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Event& event) {
      return out << event.at_ms << ": " << event.text;
    }
  };

  std::vector<Event> Events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

  void OnConnectStarted(int index, const socket_address&, platform::SocketHandle) override {
    Note(FormatTypeSafe("start %_", index));
  }
  void OnConnected(int index, const socket_address&, platform::SocketHandle, int error, int rtt_ms) override {
    Note(FormatTypeSafe("connect %_: error %_ after %_", index, error, rtt_ms));
  }
  bool OnNeedVerify(int, const socket_address&) override { return verify; }
  bool OnVerifyRequest(int, const socket_address& addr, platform::SocketHandle, AutoBuffer& send_buf) override {
    verified_address = addr;
    send_buf.WriteAndAdvance("ping");
    return can_ask;
  }
  bool OnVerifyRecv(int, const socket_address&, platform::SocketHandle, const AutoBuffer& recv_buf) override {
    return recv_buf.View() == "pong";
  }
  void OnVerifyTimedOut(int index, const socket_address&, platform::SocketHandle, int elapsed_ms) override {
    Note(FormatTypeSafe("check %_ late after %_", index, elapsed_ms));
  }
  void OnAttemptFinished(int index, const socket_address&, platform::SocketHandle, int error, int, int check_rtt,
                         int) override {
    Note(FormatTypeSafe("end %_: error %_, checked in %_", index, error, check_rtt));
  }

  bool verify = false;
  bool can_ask = true;
  socket_address verified_address;

 private:
  void Note(std::string text) {
    const std::lock_guard lock(mutex_);
    events_.push_back({TickSpanMs(start_), std::move(text)});
  }

  const uint64_t start_ = CurrentTickMs();
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

/// Runs a race on another thread, so that the test can play the peers and the clock.
class BackgroundRace {
 public:
  BackgroundRace(ComplexConnect& race, const std::vector<socket_address>& addresses, MComplexConnect* observer,
                 const ProxySettings& proxy = {})
      : winner_(std::async(std::launch::async, [this, &race, addresses, observer, proxy] {
          const socket_address at(proxy.ip, proxy.port);
          return race.ConnectImpatient(addresses, breaker, observer, proxy.type, &at, proxy.username, proxy.password);
        })) {}
  ~BackgroundRace() { breaker.Trigger(); }

  /// Throws when the race does not end.
  platform::Socket Winner() {
    if (winner_.wait_for(kPatience) != std::future_status::ready) throw std::runtime_error("the race goes on");
    return winner_.get();
  }

  SelectBreaker breaker;

 private:
  std::future<platform::Socket> winner_;
};

/// Runs the passes of one attempt on the test's own thread, so that a peer's bytes are there before the pass that reads
/// them, and the clock moves only between passes.
class SteppedAttempt {
 public:
  explicit SteppedAttempt(std::unique_ptr<ConnectCheckFSM> attempt) : attempt_(std::move(attempt)) {}

  /// False when the connection is not up within `kPatience`.
  bool Connect() {
    Pass(&AwaitWritable);
    return attempt_->CurrentStatus() == TcpClientFSM::EReadWrite;
  }

  /// Lets `reply` arrive in pieces, each `step_ms` after the one before, until the attempt ends. Returns the count of
  /// bytes that the peer sent.
  size_t Trickle(TcpPeer& peer, ManualClock& clock, std::string_view reply, size_t piece, uint64_t step_ms) {
    size_t sent = 0;
    while (sent < reply.size() && !Ended()) {
      const std::string_view part = reply.substr(sent, piece);
      if (!peer.Write(part)) break;
      sent += part.size();
      clock.Advance(step_ms);
      Pass(&AwaitReadable);
    }
    return sent;
  }

  bool Ended() const { return attempt_->HasFailed() || attempt_->HasWon(); }
  const ConnectCheckFSM* operator->() const { return attempt_.get(); }

 private:
  using Readiness = bool (*)(platform::SocketHandle, std::chrono::milliseconds);

  /// Waits in real time for `ready`, since the stopped clock would never end the select's wait.
  void Pass(Readiness ready) {
    select_.Reset();
    LogRecord log = NORQ_LOG_GROUP();
    attempt_->PreSelect(select_, log);
    if (!ready(attempt_->SocketHandle(), kPatience)) return;
    select_.Select(std::max(attempt_->TimeLeft(), 0));
    attempt_->PostSelect(select_, log);
  }

  std::unique_ptr<ConnectCheckFSM> attempt_;
  SelectBreaker breaker_;
  SocketSelect select_{breaker_};
};

}  // namespace norq::test

#pragma once

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "log/log.h"
#include "net/connect/complex_connect.h"
#include "runtime/tick.h"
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
  void OnAttemptFinished(int index, const socket_address&, platform::SocketHandle, int error, int, int, int) override {
    Note(FormatTypeSafe("end %_: error %_", index, error));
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

}  // namespace norq::test

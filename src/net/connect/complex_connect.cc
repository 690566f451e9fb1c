/*
 * Races connects to a list of addresses and hands over the socket of the first attempt that wins.
 * ConnectImpatient makes one state machine for each address, direct or through the proxy, and
 * gives them to a Race that lives for that one call. Each round of the race may start one more
 * attempt, lets the live ones prepare the select, waits, and then examines them. The race writes
 * straight into the owner's results, so one object must not run two calls at once.
 */
#include "net/connect/complex_connect.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "log/log.h"
#include "net/connect/http_tunnel_check_fsm.h"
#include "net/connect/socks5_check_fsm.h"
#include "net/socket/socket_helpers.h"
#include "runtime/tick.h"

namespace norq {

/// One call of `ConnectImpatient`.
class ComplexConnect::Race {
 public:
  Race(ComplexConnect& owner, SelectBreaker& breaker, MComplexConnect* observer)
      : owner_(owner), results_(owner.results_), observer_(observer), select_(breaker, false) {}

  void Add(std::unique_ptr<ConnectCheckFSM> attempt) { attempts_.push_back(std::move(attempt)); }
  platform::Socket Run();

 private:
  /// Starts the next attempt when it is due. Returns how long the race may wait before it must look again.
  int StartIfDue();
  /// False when the race must end.
  bool Wait(int timeout_ms);
  void Examine(size_t index);

  /// Runs a select step of an attempt, and logs what that has to say as one line.
  void Step(size_t index, void (TcpClientFSM::*step)(SocketSelect&, LogRecord&));

  // Attempts start strictly in list order, so this count is also the index of the next one to
  // start.
  size_t Started() const { return results_.m_attempts; }
  int Elapsed() const { return static_cast<int>(TickSpanMs(start_)); }

  ComplexConnect& owner_;
  Results& results_;
  MComplexConnect* const observer_;
  SocketSelect select_;
  const uint64_t start_ = CurrentTickMs();

  std::vector<std::unique_ptr<ConnectCheckFSM>> attempts_;  ///< In list order; null once finished.
  size_t running_ = 0;
  // Set back by the longer interval, so that the first attempt is due at once whichever pause
  // applies. It reads owner_ and start_, which must stay declared before it.
  uint64_t last_start_ = start_ - std::max(owner_.m_interval, owner_.m_error_interval);
  bool failed_since_start_ = false;
  platform::Socket winner_;
};

platform::Socket ComplexConnect::Race::Run() {
  NORQ_LOG_DEBUG("curtime:%_, laststart_connecttime:%_, @%_", start_, last_start_, &owner_);
  // Goes on while nothing is running but addresses remain; the race then merely waits out the
  // pause before the next start.
  while (!winner_ && (running_ != 0 || Started() < attempts_.size())) {
    select_.Reset();
    int timeout_ms = StartIfDue();
    for (size_t i = 0; i < Started(); ++i) {
      if (attempts_[i] == nullptr) continue;
      Step(i, &TcpClientFSM::PreSelect);
      // The attempt closest to its deadline limits the wait, so that its timeout is noticed in
      // time.
      timeout_ms = std::min(timeout_ms, attempts_[i]->TimeLeft());
    }
    if (!Wait(timeout_ms)) break;
    // When several attempts are ready in the same round, the earliest in the list wins.
    for (size_t i = 0; i < Started() && !winner_; ++i) {
      if (attempts_[i] != nullptr) Examine(i);
    }
  }
  attempts_.clear();
  results_.m_total_cost = Elapsed();
  NORQ_LOG_INFO("retsocket:%_, connrtt:%_, conntotalrtt:%_, totalcost:%_, @%_", winner_.handle(), results_.m_conn_rtt,
                results_.m_conn_total_rtt, results_.m_total_cost, &owner_);
  // A member is not moved implicitly on return. The move comes last because the log above still
  // reads the handle.
  return std::move(winner_);
}

// Only counts the attempt as started; the loop that follows in Run gives it its first PreSelect in
// the same round.
int ComplexConnect::Race::StartIfDue() {
  if (Started() == attempts_.size() || running_ >= owner_.m_max_connect) return owner_.m_timeout;

  const uint64_t now = CurrentTickMs();
  const int pause_ms = failed_since_start_ ? owner_.m_error_interval : owner_.m_interval;
  // With an interval of 4000, an error interval of 1000 and the last start 1500 ms ago, the next
  // attempt is due in 2500 ms, or at once if one has failed since.
  if (const int64_t due_in_ms = pause_ms - static_cast<int64_t>(now - last_start_); due_in_ms > 0) {
    return std::min(static_cast<int>(due_in_ms), owner_.m_timeout);
  }
  last_start_ = now;
  failed_since_start_ = false;
  ++results_.m_attempts;
  ++running_;
  // While there is room for another attempt, the wait must end by the time that one is due.
  return running_ < owner_.m_max_connect ? std::min(owner_.m_interval, owner_.m_timeout) : owner_.m_timeout;
}

bool ComplexConnect::Race::Wait(int timeout_ms) {
  NORQ_LOG_DEBUG("timeout:%_, @%_", timeout_ms, &owner_);
  // An overdue attempt reports a negative time left; it becomes a wait of 0, and PostSelect still
  // gets its turn. A select that merely times out counts as success here for the same reason.
  const int ready = timeout_ms == TcpClientFSM::kNoLimit ? select_.Select() : select_.Select(std::max(timeout_ms, 0));
  if (ready < 0) {
    const int error = results_.m_last_attempt_error = select_.LastError();
    NORQ_LOG_ERROR("sel ret:(%_, %_, %_), @%_", ready, error, socket_error_text(error), &owner_);
    return false;
  }
  if (select_.BreakerFailed()) {
    NORQ_LOG_ERROR("sel exception @%_", &owner_);
    return false;
  }
  if (select_.WasBroken()) {
    NORQ_LOG_INFO("sel breaker @%_", &owner_);
    return false;
  }
  return true;
}

// Finishes an attempt that has won or failed, and leaves any other untouched. The observer is told
// first, while the attempt still holds its socket.
void ComplexConnect::Race::Examine(size_t index) {
  Step(index, &TcpClientFSM::PostSelect);
  ConnectCheckFSM& attempt = *attempts_[index];
  if (!attempt.HasFailed() && !attempt.HasWon()) return;

  if (observer_ != nullptr) {
    observer_->OnAttemptFinished(static_cast<int>(index), attempt.RemoteAddress(), attempt.SocketHandle(),
                                 attempt.LastError(), attempt.ConnectRtt(), attempt.CheckRtt(), Elapsed());
  }
  results_.m_last_attempt_error = attempt.LastError();
  if (attempt.HasWon()) {
    NORQ_LOG_INFO("index:%_, sock:%_, suc ConnectImpatient:%_:%_, RTT:(%_, %_), @%_", index, attempt.SocketHandle(),
                  attempt.RemoteIpText(), attempt.RemotePortHostOrder(), attempt.ConnectRtt(), attempt.CheckRtt(),
                  &owner_);
    results_.m_winner_index = static_cast<int>(index);
    results_.m_conn_rtt = attempt.ConnectRtt();
    results_.m_conn_total_rtt = attempt.CheckRtt();
    // Takes the socket out of the attempt and leaves an invalid one in its place, so that
    // destroying the attempt below does not close the winner.
    winner_ = attempt.SetSocketHandle(platform::Socket());
  } else {
    attempt.Close(true);
    failed_since_start_ = true;
  }
  // The empty slot stays, because positions in the list must keep matching the indexes that
  // observers see.
  attempts_[index].reset();
  --running_;
}

void ComplexConnect::Race::Step(size_t index, void (TcpClientFSM::*step)(SocketSelect&, LogRecord&)) {
  // Collected apart first, so that a step with nothing to say leaves no line with a bare prefix.
  LogRecord said = NORQ_LOG_GROUP();
  (*attempts_[index].*step)(select_, said);
  if (!said.empty()) NORQ_LOG_GROUP()("index:%_, @%_, ", index, &owner_).MergeFrom(said);
}

platform::Socket ComplexConnect::ConnectImpatient(const std::vector<socket_address>& addresses, SelectBreaker& breaker,
                                                  MComplexConnect* observer, ProxyType proxy_type,
                                                  const socket_address* proxy, const std::string& user,
                                                  const std::string& password) {
  // Cleared before the early return, so that a call without addresses does not show the previous
  // call's results.
  results_ = {};
  NORQ_LOG(addresses.empty() ? LogLevel::kWarn : LogLevel::kInfo,
           "_vecaddr size:%_, m_timeout:%_, m_interval:%_, m_error_interval:%_, m_max_connect:%_, @%_",
           addresses.size(), m_timeout, m_interval, m_error_interval, m_max_connect, this);
  if (addresses.empty()) return {};

  Race race(*this, breaker, observer);
  // The index given to each attempt equals its position in the race, so notices from both carry
  // the same number.
  for (int index = 0; const socket_address& address : addresses) {
    NORQ_LOG_INFO("complex.conn %_", address.url_text());
    if (proxy != nullptr && proxy_type == ProxyType::kHttpTunnel) {
      race.Add(std::make_unique<ConnectHttpTunelCheckFSM>(address, *proxy, user, password, m_timeout, index, observer));
    } else if (proxy != nullptr && proxy_type == ProxyType::kSocks5) {
      race.Add(std::make_unique<ConnectSocks5CheckFSM>(address, *proxy, user, password, m_timeout, index, observer));
    } else {
      race.Add(std::make_unique<ConnectCheckFSM>(address, m_timeout, index, observer));
    }
    ++index;
  }
  return race.Run();
}

}  // namespace norq

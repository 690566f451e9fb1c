#pragma once

#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <norq/abi.h>

/// \file
/// Signals and their receivers. There is no lock: a signal and its receivers are used by one thread at a time.
///
///     struct Inbox : norq::sig::has_slots<> {
///       void onPush(uint32_t serviceId, const std::string& payload);
///     };
///     client.servicePush.connect(&inbox, &Inbox::onPush);

namespace norq::sig {

/// The only threading policy.
struct single_threaded {};

template <typename... Args>
class signal;

namespace detail {

class receiver_base;

class signal_base {
 public:
  virtual void disconnect(receiver_base* receiver) = 0;

 protected:
  ~signal_base() = default;
};

class receiver_base {
 public:
  receiver_base() = default;
  receiver_base(const receiver_base&) = delete;
  receiver_base& operator=(const receiver_base&) = delete;
  virtual ~receiver_base() { disconnect_all(); }

  /// Disconnects this receiver from every signal.
  void disconnect_all() {
    while (!senders_.empty()) (*senders_.begin())->disconnect(this);
  }

 private:
  template <typename... Args>
  friend class sig::signal;

  std::set<signal_base*> senders_;
};

}  // namespace detail

/// The base of every receiver. Destroying a receiver disconnects it.
template <typename Policy = single_threaded>
class has_slots : public detail::receiver_base {};

/// Calls its slots in the order in which they were connected. A slot may connect, disconnect, emit again, and destroy
/// any receiver or the signal itself. An exception from a slot ends the emission and passes through.
template <typename... Args>
class signal final : private detail::signal_base {
 public:
  signal() = default;
  signal(const signal&) = delete;
  signal& operator=(const signal&) = delete;

  ~signal() { disconnect_all(); }

  /// Adds a slot. `receiver` derives from `has_slots`, and is not owned. A slot connected twice is called twice.
  template <typename Receiver, typename Method>
  void connect(Receiver* receiver, Method method) {
    detail::receiver_base* base = receiver;
    base->senders_.insert(this);
    // The slot may destroy this closure, which therefore does nothing after the call.
    state_->connections.push_back({base, [receiver, method](Args... args) { (receiver->*method)(args...); }});
  }

  /// Drops every slot of `receiver`.
  void disconnect(detail::receiver_base* receiver) override {
    for (auto it = state_->connections.begin(); it != state_->connections.end();) {
      it = it->receiver == receiver ? erase(it) : std::next(it);
    }
    receiver->senders_.erase(this);
  }

  /// Drops every slot.
  void disconnect_all() {
    while (!state_->connections.empty()) disconnect(state_->connections.front().receiver);
  }

  /// Emits the signal.
  void operator()(Args... args) {
    const emission running(state_);
    while (const connection* slot = running.advance()) slot->call(args...);
  }

 private:
  struct connection {
    detail::receiver_base* receiver;
    std::function<void(Args...)> call;
  };
  using position = typename std::list<connection>::iterator;

  struct state {
    std::list<connection> connections;
    std::vector<position> next;  ///< For each emission in progress, the outermost first.
  };

  /// Shares the state, so that it finds an empty list once a slot has destroyed the signal.
  class emission {
   public:
    explicit emission(std::shared_ptr<state> shared) : state_(std::move(shared)) {
      state_->next.push_back(state_->connections.begin());
    }
    emission(const emission&) = delete;
    emission& operator=(const emission&) = delete;
    ~emission() { state_->next.pop_back(); }

    /// The slot to call now; null at the end.
    const connection* advance() const {
      position& next = state_->next.back();
      return next != state_->connections.end() ? &*next++ : nullptr;
    }

   private:
    const std::shared_ptr<state> state_;
  };

  position erase(position dropped) {
    for (position& next : state_->next) {
      if (next == dropped) ++next;
    }
    return state_->connections.erase(dropped);
  }

  const std::shared_ptr<state> state_ = std::make_shared<state>();
};

}  // namespace norq::sig

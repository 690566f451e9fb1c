#pragma once

#include <functional>
#include <list>
#include <set>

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

  ~signal() {
    disconnect_all();
    for (emission* running = innermost_; running != nullptr; running = running->outer) running->sender = nullptr;
  }

  /// Adds a slot. `receiver` derives from `has_slots`, and is not owned. A slot connected twice is called twice.
  template <typename Receiver, typename Method>
  void connect(Receiver* receiver, Method method) {
    detail::receiver_base* base = receiver;
    base->senders_.insert(this);
    // The slot may destroy this closure, which therefore does nothing after the call.
    connections_.push_back({base, [receiver, method](Args... args) { (receiver->*method)(args...); }});
  }

  /// Drops every slot of `receiver`.
  void disconnect(detail::receiver_base* receiver) override {
    for (auto it = connections_.begin(); it != connections_.end();) {
      it = it->receiver == receiver ? erase(it) : std::next(it);
    }
    receiver->senders_.erase(this);
  }

  /// Drops every slot.
  void disconnect_all() {
    while (!connections_.empty()) disconnect(connections_.front().receiver);
  }

  /// Emits the signal.
  void operator()(Args... args) {
    emission running(this);
    while (running.sender != nullptr && running.next != connections_.end()) (running.next++)->call(args...);
  }

 private:
  struct connection {
    detail::receiver_base* receiver;
    std::function<void(Args...)> call;
  };
  using position = typename std::list<connection>::iterator;

  /// An emission in progress. It lives on the emitter's stack, where it outlasts a signal that a slot destroys.
  struct emission {
    explicit emission(signal* from) : sender(from), outer(from->innermost_), next(from->connections_.begin()) {
// GCC cannot see that the destructor leaves this pointer behind only in a signal that is gone.
#pragma GCC diagnostic push
#if !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
      sender->innermost_ = this;
#pragma GCC diagnostic pop
    }
    emission(const emission&) = delete;
    emission& operator=(const emission&) = delete;
    ~emission() {
      if (sender != nullptr) sender->innermost_ = outer;
    }

    signal* sender;  ///< Null once the signal is gone.
    emission* outer;
    position next;
  };

  position erase(position dropped) {
    for (emission* running = innermost_; running != nullptr; running = running->outer) {
      if (running->next == dropped) ++running->next;
    }
    return connections_.erase(dropped);
  }

  std::list<connection> connections_;
  emission* innermost_ = nullptr;
};

}  // namespace norq::sig

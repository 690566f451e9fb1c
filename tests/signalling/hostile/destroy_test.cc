/*
 * Destroys the signalling service at random moments, 200 times over, and checks that nothing calls
 * back, leaks or lingers. Each round creates a service and a host that keeps traffic going, then
 * destroys the service from inside a callback, from the main thread, or while a look-up or connect
 * hangs. Requests and the login callback carry copies of the host's token, so its use count shows
 * whether the library still holds them. Threads and descriptors are compared with those from
 * before the first round.
 */
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log/log_sink.h"
#include "signalling/hostile/dice.h"
#include "signalling/service_fixture.h"

namespace norq::test {
namespace {

using signalling::Service;

/// The numbers of the process's descriptors ("fd") or threads ("task").
std::set<std::string> Own(const std::string& kind) {
  std::set<std::string> numbers;
  // For "fd" the listing includes the iterator's own descriptor, in the snapshot before as in the
  // one after.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/" + kind)) {
    numbers.insert(entry.path().filename());
  }
  return numbers;
}

/// The host of one round. Once logged in it keeps requests, pushes, kicks, resets and logins going.
class BusyHost : public sig::has_slots<> {
 public:
  /// Destroys the service inside the call with this number.
  explicit BusyHost(size_t last_call) : last_call_(last_call) {}

  void Start() {
    signalling::Client& client = Service::instance()->client();
    client.connectStatusChanged.connect(this, &BusyHost::OnStatus);
    client.servicePush.connect(this, &BusyHost::OnPush);
    client.loginKicked.connect(this, &BusyHost::OnKick);
    LogIn();
  }

  void Destroy() {
    Service::destroy();
    // Set after destroy() has returned, so a call during the teardown is not reported as late.
    destroyed_ = true;
  }

  bool destroyed() const { return destroyed_; }
  /// Whether the library has let go of every request and callback.
  bool released() const { return token_.use_count() == 1; }

 private:
  static constexpr int kLinkFailure = 4;

  struct Request : base::IRequestContext {
    explicit Request(BusyHost& owner) : host(owner), token(owner.token_) {}

    std::string serialize() override { return "busy"; }
    base::RequestOption& option() override { return options; }
    bool onResponse(const char*, size_t) override { return host.Survives(); }
    void onTaskEnd(base::RequestTask*, const base::Result& result) override {
      if (!host.Survives()) return;
      // Each success sends the next request, so the four sent after a login keep going until one
      // fails.
      if (result.succeeded()) host.Send();
      if (result.type == kLinkFailure) host.LogIn();
    }

    BusyHost& host;
    std::shared_ptr<int> token;
    base::RequestOption options;
  };

  /// Counts a call from the library. False when the service is gone after it.
  bool Survives() {
    EXPECT_FALSE(destroyed_) << "a call after the destroy";
    // The count rises before the service is destroyed, so a call made during the teardown has a
    // higher number and cannot destroy it again. Callers must not touch the service after a false
    // result.
    if (calls_++ == last_call_) Destroy();
    return !destroyed_;
  }

  void LogIn() {
    // The token goes along so that a login callback that is never called still counts as held
    // until it is dropped.
    Service::instance()->login("alice", {}, [this, token = token_](const base::Result&, const auto*) {
      if (!Survives()) return;
      for (int i = 0; i < 4; ++i) Send();
    });
  }
  void Send() { Service::instance()->client().send(1, std::make_shared<Request>(*this)); }

  void OnStatus(int) { Survives(); }
  void OnPush(uint32_t, const std::string&) { Survives(); }
  void OnKick(const std::string&) {
    if (Survives()) LogIn();
  }

  const size_t last_call_;
  const std::shared_ptr<int> token_ = std::make_shared<int>();
  size_t calls_ = 0;
  bool destroyed_ = false;
};

class DestroyTest : public ClientFixture {
 protected:
  static constexpr char kStuckName[] = "stuck.test";
  // The count of calls does not get this far, so such a host leaves the destroying to the test.
  static constexpr size_t kNever = SIZE_MAX;
  static constexpr uint64_t kLogCleanUpDelayMs = 120'000;

  DestroyTest() {
    Drain(MessageQueue::SharedMessageQueue());  // Starts the one thread that stays for good.
    ap_.SetScript([count = 0](Peer& peer, const Packet& packet) mutable {
      if (packet.uri != kMessageUri) return false;
      // Every 16th message is answered with a kick, the others with a push, and every 23rd also
      // resets the connection. The count runs on across rounds, so the disturbances fall at
      // different points of each.
      peer.Send(++count % 16 == 0 ? AccessPoint::LoginKick(AccessPoint::kUid, "") : AccessPoint::Push(1, ""));
      if (count % 23 == 0) peer.Reset();
      return false;
    });
    TestEnvironment::Change([&](auto& world) {
      // Captured by value, so the hook needs no member of the test while a look-up is held up.
      world.before_resolve = [stuck = stuck_, freed = free_look_ups_.get_future().share()](const auto& query) {
        if (query.node != kStuckName) return;
        // Counted before the wait, so the test can tell that a look-up has got stuck.
        ++*stuck;
        freed.wait();
      };
    });
  }
  ~DestroyTest() override { Service::destroy(); }

  BusyHost& Begin(size_t last_call, const std::function<void(Service&)>& redirect = nullptr) {
    Service::create(configure_);
    // Every line takes the log's lock, which hides races from ThreadSanitizer.
    if (dice_.OneIn(2)) log_set_threshold(LogLevel::kFatal);
    Service::instance()->setLBSDebugAddr(lbs_.ip());
    // Comes after the normal address is set, so that it can override it, and before the login that
    // uses it.
    if (redirect) redirect(*Service::instance());
    // A deque leaves its elements in place when it grows, so earlier hosts and the returned
    // reference stay valid.
    hosts_.emplace_back(last_call).Start();
    return hosts_.back();
  }

  void DestroyInACallback() {
    const BusyHost& host = Begin(dice_.OfAnySize(6));
    ASSERT_TRUE(RunUntil([&] { return host.destroyed(); }));
  }

  void DestroyAtSomeMoment(const std::function<void(Service&)>& redirect = nullptr) {
    BusyHost& host = Begin(kNever, redirect);
    for (size_t turns = dice_.OfAnySize(5); turns > 0; --turns) base::runMainThreadTasks(std::chrono::milliseconds(1));
    // The other threads get ahead of the main thread, and now and then run into their time limits.
    if (dice_.OneIn(4)) clock_.Advance(dice_.Below(30'000));
    std::this_thread::sleep_for(std::chrono::microseconds(dice_.OfAnySize(11)));
    host.Destroy();
  }

  void DestroyDuringAStuckLookUp() {
    // Look-ups of earlier rounds stay stuck and counted, so a new one shows as a rise over this
    // number, taken before the service starts.
    const int stuck_before = *stuck_;
    BusyHost& host = Begin(kNever, [&](Service& service) {
      dice_.OneIn(2) ? service.setLBSDebugAddr(kStuckName) : service.setApDebugHost(kStuckName, ap_.port());
    });
    ASSERT_TRUE(RunUntil([&] { return *stuck_ > stuck_before; }));
    host.Destroy();
  }

  void DestroyDuringASilentConnect() {
    DestroyAtSomeMoment([&](Service& service) {
      dice_.OneIn(2) ? service.setLBSDebugAddr(silent_.ip()) : service.setApDebugHost(silent_.ip(), silent_.port());
    });
  }

  void PlayRound() {
    // Of eight equally numbered kinds, 0 is a stuck look-up, 1 a silent connect, 2 to 4 destroy in
    // a callback and 5 to 7 at some moment.
    const size_t kind = dice_.Below(8);
    if (kind == 0) return DestroyDuringAStuckLookUp();
    if (kind == 1) return DestroyDuringASilentConnect();
    kind < 5 ? DestroyInACallback() : DestroyAtSomeMoment();
  }

  Dice dice_;
  AccessPoint ap_;
  LbsServer lbs_{{ap_.url()}};
  SilentAddress silent_{UniqueLoopbackIp(), vantry::protocol::aplbs::kLbsPort};
  std::deque<BusyHost> hosts_;  ///< All stay, so that a late call is noticed.
  const std::shared_ptr<std::atomic<int>> stuck_ = std::make_shared<std::atomic<int>>(0);
  std::promise<void> free_look_ups_;
};

TEST_F(DestroyTest, AtARandomMomentLeavesNothingBehind) {
  constexpr int kRounds = 200;
  // Taken after the fixture has started its servers, so what they already hold is not mistaken for
  // a leak.
  const auto descriptors = Own("fd");
  const auto threads = Own("task");

  for (int round = 0; round < kRounds; ++round) {
    ASSERT_NO_FATAL_FAILURE(PlayRound()) << "round " << round;
    // Checked before pending work is run: the library must have let go by the time destroy()
    // returns, not some time later.
    ASSERT_TRUE(hosts_.back().released()) << "round " << round;
    // Otherwise the next service meets what this one has posted.
    if (dice_.OneIn(2)) RunPending();
    clock_.Advance(kLogCleanUpDelayMs);
  }

  // The stuck look-ups of all rounds end only now; until then they may keep threads alive that
  // were not there at the start.
  free_look_ups_.set_value();
  // Threads may have become fewer but none may be new, whereas the descriptors must match exactly.
  EXPECT_TRUE(RunUntil([&] { return std::ranges::includes(threads, Own("task")); }));
  EXPECT_TRUE(RunUntil([&] { return Own("fd") == descriptors; }));
}

}  // namespace
}  // namespace norq::test

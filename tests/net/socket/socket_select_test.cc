/*
 * Tests waits on real sockets and the breaker that ends them early. The fixture's Await sets the
 * watches anew, waits, and returns what it found as letters, which the tests compare. A triggered
 * breaker outlasts that reset and must be reset on its own, unless the wait clears it by itself.
 * HeldClear stops such a clear halfway, so that a trigger can be placed exactly in between.
 */
#include "net/socket/socket_select.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/tcp_peer.h"

namespace norq {
namespace {

using platform::SocketHandle;

// The default limit of a wait, so that one which misses its event fails the test and does not hang
// it.
constexpr int kPatienceMs = std::chrono::milliseconds(test::kPatience).count();

/// Holds the first clear of one breaker before it takes the breaker's lock, until `Release` or the end of its scope.
class HeldClear {
 public:
  explicit HeldClear(const SelectBreaker& breaker) : breaker_(breaker) {
    current_ = this;
    SelectBreaker::before_clear_for_test = &Hold;
  }
  // The release comes first, because a thread may still be held in the hook and would otherwise
  // wait for ever.
  ~HeldClear() {
    Release();
    SelectBreaker::before_clear_for_test = nullptr;
    current_ = nullptr;
  }
  HeldClear(const HeldClear&) = delete;
  HeldClear& operator=(const HeldClear&) = delete;

  [[nodiscard]] bool AwaitReached() const { return reached_.wait_for(test::kPatience) == std::future_status::ready; }
  void Release() {
    // A test may release before the destructor does so again, and setting a promise twice throws.
    std::call_once(released_, [this] { release_.set_value(); });
  }

 private:
  static void Hold(const SelectBreaker& breaker) {
    HeldClear* const self = current_;
    // Only the first clear of the watched breaker passes this line and is held. Later ones return
    // at once, which also keeps the promises below from being used twice.
    if (self == nullptr || &breaker != &self->breaker_ || self->holding_.exchange(true)) return;
    // Taken before the test learns that the hold is reached. The local copy keeps the shared state
    // alive even if the object goes away right after the release.
    const std::shared_future<void> release = self->release_.get_future();
    self->reach_.set_value();
    release.wait();
  }

  // The hook is a static function without an argument for its owner, so it finds the object here.
  // Only one can be in use at a time.
  static inline std::atomic<HeldClear*> current_ = nullptr;
  const SelectBreaker& breaker_;
  std::atomic<bool> holding_ = false;
  std::promise<void> reach_;
  // Declared after reach_, from which its initializer takes the future.
  const std::future<void> reached_ = reach_.get_future();
  std::once_flag released_;
  std::promise<void> release_;
};

class SocketSelectTest : public testing::Test {
 protected:
  /// What the last wait found: "r", "w" and "x" for readable, writable and exception.
  std::string Found(SocketHandle socket) const {
    return std::string(select_.IsReadable(socket) ? "r" : "") + (select_.IsWritable(socket) ? "w" : "") +
           (select_.HasException(socket) ? "x" : "");
  }

  std::string Await(SocketHandle socket, std::string_view watches, int timeout_ms = kPatienceMs) {
    select_.Reset();
    if (watches.find('r') != watches.npos) select_.WatchRead(socket);
    if (watches.find('w') != watches.npos) select_.WatchWrite(socket);
    if (watches.find('x') != watches.npos) select_.WatchException(socket);
    const int result = select_.Select(timeout_ms);
    // The result counts conditions, not sockets: one socket that is both writable and an exception
    // gives 2.
    EXPECT_EQ(result, static_cast<int>(Found(socket).size()));
    return Found(socket);
  }

  SelectBreaker breaker_;
  SocketSelect select_{breaker_};
};

TEST_F(SocketSelectTest, TimesOutOnTheLibrarysClock) {
  test::ManualClock clock;
  const test::SilentAddress silent;
  // The address never answers, so the connect neither succeeds nor fails and only the clock can
  // end the wait.
  const platform::Socket socket = test::StartConnect(silent.address());
  auto found = std::async(std::launch::async, [&] { return Await(socket.handle(), "wx", 600'000); });
  ASSERT_TRUE(clock.AwaitSleeper(600'000));
  clock.Advance(600'000);
  EXPECT_EQ(found.get(), "");
  EXPECT_FALSE(select_.WasBroken());
}

TEST_F(SocketSelectTest, ATriggerHoldsUntilItIsReset) {
  // Without a socket or a time-out, only the breaker can end this wait, and it then counts as 1.
  auto result = std::async(std::launch::async, [&] { return select_.Select(); });
  EXPECT_TRUE(breaker_.Trigger());
  EXPECT_EQ(result.get(), 1);
  EXPECT_TRUE(select_.WasBroken());

  test::TcpPair pair;
  EXPECT_TRUE(breaker_.Trigger());
  // The wait still reports the socket, though the breaker is triggered. Await also checks that the
  // result is 1, so the breaker is not counted beside a ready socket.
  EXPECT_EQ(Await(pair.socket.handle(), "w"), "w");
  EXPECT_TRUE(select_.WasBroken());

  EXPECT_TRUE(breaker_.Reset());
  EXPECT_EQ(Await(pair.socket.handle(), "r", 0), "");
  EXPECT_FALSE(select_.WasBroken());
  EXPECT_FALSE(select_.BreakerFailed());
}

TEST_F(SocketSelectTest, AutoclearLosesNoTrigger) {
  SocketSelect select(breaker_, /*autoclear=*/true);
  // A time-out of 0 only looks, so neither wait can block.
  const auto sees_trigger = [&] { return select.Select(0) > 0 && select.WasBroken(); };
  std::future<bool> first;  // Before the hold, so that the hold ends first on the way out.
  HeldClear held(breaker_);
  first = std::async(std::launch::async, sees_trigger);
  ASSERT_TRUE(held.AwaitReached());

  // The wait has found the breaker untriggered, and is on its way to clear it.
  EXPECT_TRUE(breaker_.Trigger());
  held.Release();
  const int seen = first.get() + sees_trigger();
  // Either wait may see the trigger, but just one of them: 0 would mean that the clear swallowed
  // it, 2 that it was never cleared.
  EXPECT_EQ(seen, 1) << "the waits after the trigger saw it this many times";
  EXPECT_FALSE(breaker_.IsTriggered());
}

TEST_F(SocketSelectTest, ABreakerWithoutAnEventEndsWaitsUntilItIsMadeAgain) {
  const test::LogCapture log;
  breaker_.CloseEvent();
  // Has no time-out, so it would hang if a breaker without an event did not count as triggered.
  EXPECT_EQ(select_.Select(), 1);
  EXPECT_TRUE(select_.WasBroken());
  EXPECT_FALSE(breaker_.Trigger());
  EXPECT_FALSE(breaker_.Reset());
  EXPECT_TRUE(select_.BreakerFailed());
  // One from the trigger and one from the reset, both of which also return false.
  EXPECT_EQ(log.Count("[ASSERT(ret)]10038, "), 2);

  EXPECT_TRUE(breaker_.Create());
  EXPECT_FALSE(select_.BreakerFailed());
  // The new event starts untriggered, so the wait finds nothing.
  EXPECT_EQ(select_.Select(0), 0);
}

TEST_F(SocketSelectTest, ARefusedConnectIsWritableAndAnException) {
  const test::LogCapture log;
  const test::RefusingAddress refusing;
  const platform::Socket socket = test::StartConnect(refusing.address());
  // Being writable does not prove that a connect succeeded. A caller has to watch for the
  // exception or ask for the socket's error as well.
  EXPECT_EQ(Await(socket.handle(), "w"), "w");
  EXPECT_EQ(Await(socket.handle(), "wx"), "wx");
  EXPECT_EQ(select_.TakeSocketError(socket.handle()), 10061);
  EXPECT_TRUE(log.Contains(FormatTypeSafe("selector exception, sock %_ err 10061", socket.handle())));
}

TEST_F(SocketSelectTest, AnOrderlyCloseIsReadableAndNoException) {
  test::TcpPair pair;
  pair.peer.Close();
  EXPECT_EQ(Await(pair.socket.handle(), "rx"), "r");
  EXPECT_EQ(Await(pair.socket.handle(), "x", 0), "");
}

TEST_F(SocketSelectTest, TheLastBytesComeBeforeAReset) {
  test::TcpPair pair;
  const SocketHandle socket = pair.socket.handle();
  pair.peer.Write("bye");
  pair.peer.Reset();
  // Makes sure that the reset has arrived, so that the next waits do not depend on timing.
  ASSERT_EQ(Await(socket, "x"), "x");

  // While bytes are unread, a wait that also watches for reading reports only them, so a caller
  // drains the socket before it hears of the reset. Once the three bytes are read, the exception
  // appears even though only reading is watched.
  EXPECT_EQ(Await(socket, "rwx"), "r");
  std::array<char, 8> buffer{};
  EXPECT_EQ(platform::Receive(socket, buffer).count, 3);
  EXPECT_EQ(Await(socket, "r"), "rx");
  EXPECT_EQ(select_.TakeSocketError(socket), 10054);
}

TEST_F(SocketSelectTest, FailsOnWhatIsNoSocket) {
  // The second number is a valid value but belongs to no open descriptor.
  for (const SocketHandle socket : {platform::kInvalidSocket, 999'999}) {
    select_.Reset();
    select_.WatchRead(socket);
    EXPECT_EQ(select_.Select(kPatienceMs), -1);
    EXPECT_EQ(select_.LastError(), 10038);
  }
}

TEST_F(SocketSelectTest, HasNoLimitOnTheCountOrNumbersOfDescriptors) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // The copies below need descriptor numbers from 2000 upwards, which the soft limit may not
  // allow. The hard limit must be high enough, and the raised limit stays in force for the
  // process.
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  test::TcpPair pair;
  std::vector<platform::Socket> copies(100);
  for (platform::Socket& copy : copies) {
    // Takes the lowest free number from 2000 on, beyond the 1024 that an fd_set usually holds.
    copy = platform::Socket(fcntl(pair.socket.handle(), F_DUPFD_CLOEXEC, 2000));
    select_.WatchRead(copy.handle());
  }
  pair.peer.Write("x");
  ASSERT_TRUE(test::AwaitReadable(pair.socket.handle()));
  // All copies refer to the same connection, so the one byte makes each of them readable.
  EXPECT_EQ(select_.Select(kPatienceMs), 100);
  EXPECT_EQ(Found(copies.back().handle()), "r");
}

}  // namespace
}  // namespace norq

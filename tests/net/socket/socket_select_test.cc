#include "net/socket/socket_select.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/tcp_peer.h"

namespace norq {
namespace {

using platform::SocketHandle;

constexpr int kPatienceMs = std::chrono::milliseconds(test::kPatience).count();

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
    EXPECT_EQ(result, static_cast<int>(Found(socket).size()));
    return Found(socket);
  }

  SelectBreaker breaker_;
  SocketSelect select_{breaker_};
};

TEST_F(SocketSelectTest, TimesOutOnTheLibrarysClock) {
  test::ManualClock clock;
  const test::SilentAddress silent;
  const platform::Socket socket = test::StartConnect(silent.address());
  auto found = std::async(std::launch::async, [&] { return Await(socket.handle(), "wx", 600'000); });
  ASSERT_TRUE(clock.AwaitSleeper(600'000));
  clock.Advance(600'000);
  EXPECT_EQ(found.get(), "");
  EXPECT_FALSE(select_.WasBroken());
}

TEST_F(SocketSelectTest, ATriggerHoldsUntilItIsReset) {
  auto result = std::async(std::launch::async, [&] { return select_.Select(); });
  EXPECT_TRUE(breaker_.Trigger());
  EXPECT_EQ(result.get(), 1);
  EXPECT_TRUE(select_.WasBroken());

  test::TcpPair pair;
  EXPECT_TRUE(breaker_.Trigger());
  EXPECT_EQ(Await(pair.socket.handle(), "w"), "w");
  EXPECT_TRUE(select_.WasBroken());

  EXPECT_TRUE(breaker_.Reset());
  EXPECT_EQ(Await(pair.socket.handle(), "r", 0), "");
  EXPECT_FALSE(select_.WasBroken());
  EXPECT_FALSE(select_.BreakerFailed());
}

TEST_F(SocketSelectTest, AutoclearLosesNoTrigger) {
  constexpr int kRounds = 20'000;
  std::atomic<int> seen = 0;
  // The waits never block, so that triggers fall at every point of them.
  const std::jthread waiter([&](const std::stop_token& stop) {
    SocketSelect select(breaker_, /*autoclear=*/true);
    while (!stop.stop_requested()) {
      if (select.Select(0) > 0 && select.WasBroken()) ++seen;
    }
  });
  const auto now = std::chrono::steady_clock::now;
  const auto stop_time = now() + std::chrono::seconds(1);  // A busy machine gets fewer rounds.
  for (int round = 0; round < kRounds && now() < stop_time; ++round) {
    breaker_.Trigger();
    while (seen == round && now() < stop_time + test::kPatience) std::this_thread::yield();
    ASSERT_EQ(seen, round + 1);
  }
}

TEST_F(SocketSelectTest, ABreakerWithoutAnEventEndsWaitsUntilItIsMadeAgain) {
  const test::LogCapture log;
  breaker_.CloseEvent();
  EXPECT_EQ(select_.Select(), 1);
  EXPECT_TRUE(select_.WasBroken());
  EXPECT_FALSE(breaker_.Trigger());
  EXPECT_FALSE(breaker_.Reset());
  EXPECT_TRUE(select_.BreakerFailed());
  EXPECT_EQ(log.Count("[ASSERT(ret)]10038, "), 2);

  EXPECT_TRUE(breaker_.Create());
  EXPECT_FALSE(select_.BreakerFailed());
  EXPECT_EQ(select_.Select(0), 0);
}

TEST_F(SocketSelectTest, ARefusedConnectIsWritableAndAnException) {
  const test::LogCapture log;
  const test::RefusingAddress refusing;
  const platform::Socket socket = test::StartConnect(refusing.address());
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
  ASSERT_EQ(Await(socket, "x"), "x");

  EXPECT_EQ(Await(socket, "rwx"), "r");
  std::array<char, 8> buffer{};
  EXPECT_EQ(platform::Receive(socket, buffer).count, 3);
  EXPECT_EQ(Await(socket, "r"), "rx");
  EXPECT_EQ(select_.TakeSocketError(socket), 10054);
}

TEST_F(SocketSelectTest, FailsOnWhatIsNoSocket) {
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
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  test::TcpPair pair;
  std::vector<platform::Socket> copies(100);
  for (platform::Socket& copy : copies) {
    copy = platform::Socket(fcntl(pair.socket.handle(), F_DUPFD_CLOEXEC, 2000));
    select_.WatchRead(copy.handle());
  }
  pair.peer.Write("x");
  ASSERT_TRUE(test::AwaitReadable(pair.socket.handle()));
  EXPECT_EQ(select_.Select(kPatienceMs), 100);
  EXPECT_EQ(Found(copies.back().handle()), "r");
}

}  // namespace
}  // namespace norq

/*
 * Tests the socket layer: system errors turned into Winsock numbers, the ownership of descriptors,
 * a send on a reset connection, and polling while signals arrive. Whether a descriptor is open is
 * asked of the system through fcntl. The test that could end in a signal runs in a child process.
 */
#include "platform/socket.h"

#include <fcntl.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/poll.h"
#include "runtime/tick.h"
#include "support/tcp_peer.h"

namespace norq::platform {
namespace {

TEST(SocketError, SystemErrorsBecomeWinsockNumbers) {
  // Two pairs share a number: EAGAIN and EINPROGRESS become 10035, ECONNRESET and EPIPE become
  // 10054. EDOM is no socket error and shows the fallback, 10107.
  const std::pair<int, int> cases[] = {
      {0, 0},         {EAGAIN, 10035},    {EINPROGRESS, 10035},  {ECONNRESET, 10054},
      {EPIPE, 10054}, {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061}, {ENETUNREACH, 10051},
      {EDOM, 10107},
  };
  for (const auto& [system_error, number] : cases) EXPECT_EQ(SocketErrorFromSystem(system_error), number);
  for (int number = -1; number < 12000; ++number) ASSERT_NE(SocketErrorText(number), nullptr) << number;
  EXPECT_STREQ(SocketErrorText(10061), "Connection refused");
}

TEST(Socket, DescriptorsAreCloseOnExecAndGoWithTheirOwner) {
  // Starting at -1 shows that a successful open writes the 0 itself.
  int error = -1;
  Socket socket = Socket::OpenTcp(AddressFamily::kIPv4, error);
  EXPECT_EQ(error, 0);
  WakeEvent event;
  ASSERT_EQ(event.Open(), 0);
  const SocketHandle first = socket.handle();
  EXPECT_EQ(fcntl(first, F_GETFD), FD_CLOEXEC);
  EXPECT_EQ(fcntl(event.handle(), F_GETFD), FD_CLOEXEC);

  // The new socket is opened while the old one still exists, so it gets another descriptor number.
  // The -1 below therefore means that the assignment closed the first one.
  socket = Socket::OpenUdp(AddressFamily::kIPv4, error);
  EXPECT_EQ(fcntl(first, F_GETFD), -1);
  EXPECT_FALSE(Socket::OpenTcp(AddressFamily::kNone, error));
  EXPECT_EQ(error, kSocketFamilyUnsupported);
}

TEST(SocketDeathTest, SendingOnAResetConnectionRaisesNoSignal) {
  const auto send_after_reset = [] {
    std::signal(SIGPIPE, SIG_DFL);
    test::TcpPair pair;
    pair.peer.Reset();
    // Taking the pending error clears it. The send then meets a connection already known to be
    // broken, which the system answers with EPIPE and, by default, SIGPIPE.
    const bool reset = test::AwaitReadable(pair.socket.handle()) && TakePendingError(pair.socket.handle()) == 10054;
    _exit(reset && Send(pair.socket.handle(), "x").error == kSocketConnectionReset ? 0 : 1);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(send_after_reset(), testing::ExitedWithCode(0), "");
}

TEST(Poll, SignalsDoNotEndAWait) {
  // Static, because a signal handler must be a plain function and so its lambda can capture
  // nothing.
  static std::atomic<int> signals_seen;
  const auto previous_handler = std::signal(SIGUSR1, [](int) { ++signals_seen; });
  // Neither wait can run out during the test: one has no deadline, the other has ten minutes.
  for (const uint64_t deadline : {kNoDeadline, DeadlineAfterMs(600'000)}) {
    WakeEvent event;
    ASSERT_EQ(event.Open(), 0);
    PollEntry entry{.handle = event.handle(), .wanted = {.read = true}};
    std::promise<void> signalling_over;
    std::thread waiter([&] {
      EXPECT_EQ(Poll({&entry, 1}, deadline), 0);
      // Keeps the thread alive even if Poll returns too early, so pthread_kill always has a living
      // target.
      signalling_over.get_future().wait();
    });
    signals_seen = 0;
    // More than 20 handled signals make it very likely that some arrive inside the wait and not
    // just before it.
    EXPECT_TRUE(
        test::Eventually([&] { return pthread_kill(waiter.native_handle(), SIGUSR1) == 0 && signals_seen > 20; }));
    event.Set();
    signalling_over.set_value();
    waiter.join();
    EXPECT_TRUE(entry.ready.read);
  }
  std::signal(SIGUSR1, previous_handler);
}

}  // namespace
}  // namespace norq::platform

/*
 * Runs the UDP client against test peers and checks queueing, a change of target, the retry of a
 * failed datagram and the error reports. A Recorder turns each callback into a string under a
 * mutex, and a test takes the strings with Await. Await empties the list, so each call counts from
 * zero again.
 */
#include "net/socket/udp_client.h"

#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/udp_peer.h"

namespace norq {
namespace {

using Events = std::vector<std::string>;

class Recorder : public IAsyncUdpClientEvent {
 public:
  void OnUdpError(UdpClient*, int error) override {
    Record("error " + std::to_string(error));
    // The error is recorded first, so the test can see it while this callback is still held here.
    // get() uses up the future, so a later error finds it invalid and does not block.
    if (error_may_return.valid()) error_may_return.get();
  }
  void OnUdpDatagram(UdpClient*, std::string_view datagram) override { Record("got " + std::string(datagram)); }
  void OnUdpSent(UdpClient*) override { Record("sent"); }

  /// Takes the events so far, once there are `count`.
  Events Await(size_t count) {
    // The temporary lock_guard lives until the whole return expression is evaluated, so the size
    // is read under the lock.
    EXPECT_TRUE(test::Eventually([&] { return (std::lock_guard(mutex_), events_.size() >= count); }));
    const std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

  std::future<void> error_may_return;

 private:
  void Record(std::string event) {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

  std::mutex mutex_;
  Events events_;
};

TEST(UdpClient, SendsInOrderAndHandsOverWhatArrives) {
  const test::LogCapture log;
  test::UdpPeer peer;
  Recorder recorder;
  {
    UdpClient client(peer.ip(), peer.port(), &recorder);
    for (const char* datagram : {"one", "", "three"}) client.SendAsync(datagram);
    for (const char* datagram : {"one", "", "three"}) EXPECT_EQ(peer.Receive(), datagram);
    peer.Reply("answer");
    // The empty datagram counts like the others: three sends and one answer make four events.
    EXPECT_EQ(recorder.Await(4), (Events{"sent", "sent", "sent", "got answer"}));
    EXPECT_FALSE(client.HasDataToSend());

    test::UdpPeer other;
    client.SetTarget(other.ip(), other.port());
    client.SendAsync("four");
    EXPECT_EQ(other.Receive(), "four");
  }
  // The client has been destroyed by now, and its line appears once although the target changed in
  // between.
  EXPECT_EQ(log.Count("normal break"), 1);
}

TEST(UdpClient, TheNextSendTakesUpAFailedDatagramAgain) {
  for (const bool while_reporting : {false, true}) {
    test::UdpPeer peer;
    Recorder recorder;
    std::promise<void> error_may_return;
    if (while_reporting) recorder.error_may_return = error_may_return.get_future();
    // Declared after the recorder and the promise, the client is destroyed before them, so its
    // callbacks never outlive what they use.
    UdpClient client("", 0, &recorder);
    client.SendAsync("first");
    EXPECT_EQ(recorder.Await(1), Events{"error 10022"});
    EXPECT_TRUE(client.HasDataToSend());

    client.SetTarget(peer.ip(), peer.port());
    client.SendAsync("second");
    // In the second round the error callback is blocked up to here, so the new target and the
    // second send arrive while the client is still reporting.
    error_may_return.set_value();
    // The failed datagram keeps its place ahead of the later one and goes to the new target.
    EXPECT_EQ(peer.Receive(), "first");
    EXPECT_EQ(peer.Receive(), "second");
  }
}

TEST(UdpClient, OnlyABroadcastClientMayBroadcast) {
  // Loopback's own broadcast address keeps the datagram on this machine.
  const std::pair<const char*, const char*> cases[] = {{"255.255.255.255", "sent"}, {"127.0.0.1", "error 10013"}};
  for (const auto& [built_for, event] : cases) {
    const test::UdpPeer port_holder;
    Recorder recorder;
    UdpClient client(built_for, port_holder.port(), &recorder);
    client.SetTarget("127.255.255.255", port_holder.port());
    client.SendAsync("x");
    EXPECT_EQ(recorder.Await(1), Events{event});
  }
}

TEST(UdpClient, QueuesNothingWithoutAListener) {
  const test::LogCapture log;
  UdpClient client("127.0.0.1", 9, nullptr);
  client.SendAsync("x");
  EXPECT_FALSE(client.HasDataToSend());
  EXPECT_TRUE(log.Contains("socket invalid"));
}

}  // namespace
}  // namespace norq

#pragma once

#include <cstdint>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "queue/message.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "transport/support/fake_host.h"
#include "transport/support/link_peer.h"
#include "transport/support/recording_callback.h"
#include "transport/transport_logic.h"

namespace norq::test {

/// The whole transport on a stopped clock, created with the application in the foreground. Its long link leads to
/// `server_`, and sends no heartbeat after the first.
class TransportFixture : public testing::Test {
 protected:
  static constexpr const char* kLinkHost = "ap.test";
  static constexpr const char* kWebHost = "web.test";

  TransportFixture();
  /// Also checks that no task has ended twice.
  ~TransportFixture() override;

  // Tasks without retries.
  static transport::Task LongTask();
  static transport::Task ShortTask();
  static uint32_t Start(const transport::Task& task);

  /// Has the long link connect to `server_`, or to `listener`, and answers its first heartbeat.
  LinkPeer Connect() { return Connect(server_); }
  LinkPeer Connect(TcpListener& listener);
  /// Returns once the transport has taken in all that the peer has sent, and has noted all that it sent itself.
  void Settle(LinkPeer& peer);
  /// Reads the next request, whose time-outs are then running.
  Packet Receive(LinkPeer& peer);
  /// Waits until the application has been told of `status` for the `count`th time.
  [[nodiscard]] bool AwaitLinkState(transport::TLongLinkStatus status, int count = 1) const;

  static MessageQueue::QueueId_t queue();
  /// Returns once the transport's queue has done all that is due.
  static void Drain();
  void Pass(uint64_t milliseconds);
  static void SetForeground(bool foreground);

  LogCapture log_;
  ManualClock clock_;
  FakeHost host_;
  RecordingCallback app_;
  TcpListener server_;
};

/// Keeps a queue's thread busy from its construction until it goes.
class QueueStall {
 public:
  explicit QueueStall(MessageQueue::QueueId_t queue);

 private:
  std::promise<void> over_;
};

}  // namespace norq::test

#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "app/active_logic.h"
#include "queue/message_queue_creater.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/wait.h"
#include "transport/address/net_source.h"
#include "transport/longlink/long_link.h"
#include "transport/support/fake_host.h"
#include "transport/support/link_peer.h"
#include "transport/support/recording_callback.h"

namespace norq::transport {

/// The application's surroundings, on a stopped clock.
class AppFixture : public testing::Test {
 protected:
  MessageQueue::QueueId_t queue() const { return queue_owner_.GetMessageQueue(); }

  /// Also runs the alarms that fall due.
  void Advance(uint64_t milliseconds) {
    clock_.Advance(milliseconds);
    test::Drain(queue());
  }
  void SetForeground(bool foreground) {
    active_logic_.OnForeground(foreground);
    test::Drain(queue());
  }
  void BecomeInactive() {
    SetForeground(false);
    Advance(ActiveLogic::kInactiveTimeoutMs);
  }
  static void SetNetwork(NetworkKind kind) {
    test::TestEnvironment::Change([kind](auto& world) { world.network = kind; });
  }

  test::ManualClock clock_;
  test::LogCapture log_;
  test::FakeHost host_;
  test::RecordingCallback app_;
  MessageQueue::MessageQueueCreater queue_owner_{true, "test"};
  ActiveLogic active_logic_;
};

/// A long link whose callbacks are recorded, and a server for it.
class LinkFixture : public AppFixture {
 protected:
  using Report = std::tuple<int, int, int, uint16_t>;     ///< Place, kind, code and port.
  using Progress = std::tuple<uint32_t, size_t, size_t>;  ///< Task id, bytes so far and packet length.

  struct Events {
    std::vector<TLongLinkStatus> statuses;
    std::vector<uint32_t> sends;
    std::vector<Progress> progress;
    std::vector<test::Packet> packets;
    std::vector<test::Outcome> failures;
    std::vector<Report> reports;
    size_t barriers = 0;
  };

  LinkFixture() {
    UsePorts({server_.port()});
    MakeLink();
  }
  ~LinkFixture() override {
    test::RunOn(queue(), [this] { link_.reset(); });
    NetSource::ResetConfigurationForTest();
  }

  /// The candidates, in this order, all on the server's ip.
  void UsePorts(const std::vector<uint16_t>& ports) { NetSource::SetLongLink({"ap.test"}, ports, server_.ip()); }

  template <class Link = LongLink>
  void MakeLink(std::unique_ptr<SmartHeartbeat> learner = nullptr) {
    link_ = std::make_unique<Link>(queue(), net_source_, std::move(learner));
    link_->StatusSignal.connect([this](TLongLinkStatus status) { Note(events_.statuses, status); });
    link_->OnSend = [this](uint32_t taskid) { Note(events_.sends, taskid); };
    link_->OnRecv = [this](uint32_t taskid, size_t size, size_t total) {
      Note(events_.progress, {taskid, size, total});
    };
    link_->OnNetworkReport = [this](int place, ErrCmdType kind, int code, const std::string&, uint16_t port) {
      Note(events_.reports, {place, kind, code, port});
    };
    link_->OnResponse = [this](ErrCmdType kind, int code, uint32_t cmdid, uint32_t taskid, AutoBuffer& body,
                               AutoBuffer&, const LongLink::ProfilePtr&) {
      const std::lock_guard lock(mutex_);
      if (kind != kEctOK) {
        events_.failures.push_back({kind, code});
      } else if (cmdid == kBarrierCmdId) {
        ++events_.barriers;
      } else {
        events_.packets.push_back({cmdid, taskid, std::string(body.View())});
      }
    };
  }

  /// The first heartbeat is left for the test to read.
  test::LinkPeer ConnectOnly() {
    link_->StartConnect();
    return test::LinkPeer(server_.Accept());
  }
  /// Gives an idle link, whose first heartbeat is answered.
  test::LinkPeer Connect() {
    test::LinkPeer peer = ConnectOnly();
    EXPECT_TRUE(peer.AnswerHeartbeat());
    EXPECT_TRUE(Settle(peer));
    return peer;
  }

  /// Waits until the loop has acted on all that has happened so far. False when it has ended instead.
  [[nodiscard]] bool Settle(test::LinkPeer& peer) {
    // Two passes, because a heartbeat that is due during the first is sent at the start of the second.
    for (int pass = 0; pass < 2; ++pass) {
      const size_t before = Seen().barriers;
      peer.Send({kBarrierCmdId, 0});
      if (!Await([&](const Events& seen) { return seen.barriers > before || !IsConnected(); })) return false;
    }
    return IsConnected();
  }

  bool Send(uint32_t taskid, const std::string& body) {
    Task task(taskid);
    task.cmdid = test::kRequestCmdId;
    return link_->Send(AutoBuffer::CopyOf(body), AutoBuffer::Empty(), task);
  }
  bool IsConnected() const { return link_->ConnectStatus() == kLongLinkConnected; }

  Events Seen() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  [[nodiscard]] bool Await(const std::function<bool(const Events&)>& condition) const {
    return test::Eventually([&] {
      const std::lock_guard lock(mutex_);
      return condition(events_);
    });
  }
  /// Waits for the end of a run that fails, and takes its outcome out of the record.
  test::Outcome AwaitFailure() {
    if (!Await([](const Events& seen) { return !seen.failures.empty(); })) return {};
    link_->Disconnect(kDisconnectReset);
    test::Drain(queue());
    const std::lock_guard lock(mutex_);
    EXPECT_EQ(events_.failures.size(), 1U);
    return std::exchange(events_.failures, {}).front();
  }

  test::TcpListener server_;
  NetSource net_source_{active_logic_};
  std::unique_ptr<LongLink> link_;

 private:
  static constexpr uint32_t kBarrierCmdId = 999;

  template <class Event>
  void Note(std::vector<Event>& list, Event event) {
    const std::lock_guard lock(mutex_);
    list.push_back(event);
  }

  mutable std::mutex mutex_;
  Events events_;
};

}  // namespace norq::transport

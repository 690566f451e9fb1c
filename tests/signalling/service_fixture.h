#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/base_event.h"
#include "queue/message_queue.h"
#include "signalling/client_fixture.h"
#include "support/access_point.h"
#include "support/lbs_server.h"
#include "support/log_capture.h"
#include "transport/transport_logic.h"

namespace norq::test {

using Events = std::vector<std::string>;

/// A host that notes every call from the library as a line of text.
class RecordingHost : public sig::has_slots<> {
 public:
  void Note(const std::string& event) {
    EXPECT_EQ(std::this_thread::get_id(), main_thread_);
    events.push_back(event);
    if (trigger_.empty() || !event.starts_with(trigger_)) return;
    trigger_.clear();
    std::exchange(action_, nullptr)();
  }

  /// Runs `action` inside the next call whose event begins with `trigger`.
  void On(std::string trigger, std::function<void()> action) {
    trigger_ = std::move(trigger);
    action_ = std::move(action);
  }

  void Listen(signalling::Client& client) {
    client.connectStatusChanged.connect(this, &RecordingHost::OnStatus);
    client.loggedIn.connect(this, &RecordingHost::OnLoggedIn);
    client.loggedOut.connect(this, &RecordingHost::OnLoggedOut);
    client.servicePush.connect(this, &RecordingHost::OnPush);
    client.loginKicked.connect(this, &RecordingHost::OnLoginKicked);
    client.userKicked.connect(this, &RecordingHost::OnKicked);
    client.userBanned.connect(this, &RecordingHost::OnBanned);
  }

  auto ResultCallback(std::string name) {
    return [this, name = std::move(name)](const base::Result& result) {
      last_result = result;
      Note(name + " " + Brief(result));
    };
  }

  bool Saw(const std::string& event) const { return std::count(events.begin(), events.end(), event) != 0; }

  Events events;
  base::Result last_result;

 private:
  void OnStatus(int status) { Note("status " + std::to_string(status)); }
  void OnLoggedIn(bool repeated, const signalling::AccountInfo* info) {
    Note("loggedIn " + info->account() + (repeated ? " again" : ""));
  }
  void OnLoggedOut() { Note("loggedOut"); }
  void OnPush(uint32_t service, const std::string& payload) { Note("push " + std::to_string(service) + " " + payload); }
  void OnLoginKicked(const std::string& reason) { Note("elsewhere " + reason); }
  void OnKicked(uint32_t value, const std::string& reason, const std::string& text) {
    Note("kicked " + std::to_string(value) + " " + reason + " " + text);
  }
  void OnBanned(const std::string& reason, const std::string& text) { Note("banned " + reason + " " + text); }

  const std::thread::id main_thread_ = std::this_thread::get_id();
  std::string trigger_;
  std::function<void()> action_;
};

class RecordingRequest : public base::IRequestContext {
 public:
  RecordingRequest(RecordingHost& host, std::string payload, base::RequestOption option = {})
      : host_(host), payload_(std::move(payload)), option_(option) {}

  std::string serialize() override { return payload_; }
  base::RequestOption& option() override { return option_; }
  bool onResponse(const char* data, size_t length) override {
    host_.Note("answer " + std::string(data, length));
    return true;
  }
  void onTaskEnd(base::RequestTask* task, const base::Result& result) override {
    EXPECT_NE(task->taskId(), 0);
    host_.ResultCallback("end")(result);
  }

 private:
  RecordingHost& host_;
  std::string payload_;
  base::RequestOption option_;
};

class RecordingSubService : public signalling::SubServiceBase {
 public:
  explicit RecordingSubService(RecordingHost& host) : host_(host) {}

  void onAttach() override { host_.Note(client != nullptr ? "attach" : "attach without a client"); }
  void onDetach() override { host_.Note(client == nullptr ? "detach" : "detach with a client"); }

 private:
  RecordingHost& host_;
};

/// A service in front of a loopback LBS and access point.
class ServiceFixture : public ClientFixture {
 protected:
  using Service = signalling::Service;

  static constexpr uint32_t kServiceId = 9;

  ServiceFixture() {
    // The reconnect intervals grow with the time in the foreground, which outlives a service. The service's connect
    // must find the foreground already set: a change that it made would reach whichever transport exists when the
    // shared queue gets to it, and connect a successor unasked.
    baseevent::NotifyForeground(false);
    baseevent::NotifyForeground(true);
    Drain(MessageQueue::SharedMessageQueue());
    Create();
  }

  ~ServiceFixture() override {
    Service::destroy();
    EXPECT_THAT(log_ ? log_->Fatals() : Events(), testing::IsEmpty());
  }

  /// Replaces the service, if there is one.
  void Create() {
    Service::destroy();
    log_.reset();
    Service::create(configure_);
    log_.emplace();
    service().setLBSDebugAddr(lbs_.ip());
    host_.Listen(client());
    host_.events.clear();
  }

  static Service& service() { return *Service::instance(); }
  static signalling::Client& client() { return service().client(); }

  void StartLogin(const std::string& account = "alice") {
    service().login(account, {"Nick", "Face"}, [this, account](const base::Result& result, const auto* info) {
      host_.ResultCallback("login " + account + (info == nullptr ? " null" : ""))(result);
    });
  }

  void LogIn() {
    StartLogin();
    ASSERT_THAT(Until("login alice 0/0"), testing::Contains("login alice 0/0"));
  }

  base::RequestTask* Send(const std::string& payload, base::RequestOption option = {}) {
    return client().send(kServiceId, std::make_shared<RecordingRequest>(host_, payload, option));
  }

  /// Takes the events that the host has seen once `event` is among them.
  Events Until(const std::string& event) {
    EXPECT_TRUE(RunUntil([&] { return host_.Saw(event); })) << "no " << event;
    return std::exchange(host_.events, {});
  }

  /// Makes a round trip, behind which nothing earlier is on its way any more, and takes the other events.
  Events Settle() {
    Send("settle");
    EXPECT_TRUE(RunUntil([&] { return host_.Saw("answer settle"); }));
    RunPending();
    Events events = std::exchange(host_.events, {});
    const auto answer = std::find(events.begin(), events.end(), "answer settle");
    if (answer != events.end()) events.erase(answer, answer + 2);
    return events;
  }

  /// Returns once the transport has passed on the push that it has received, so that what that posts is queued.
  void AwaitPushHandedOn() {
    ASSERT_TRUE(log_->Await("task push seq:0"));
    transport::HasTask(0);
  }

  /// Makes the transport drop its link and connect again without waiting.
  static void Reconnect() { baseevent::NetworkChangeSignal()(); }

  /// Makes the access point answer packets with this uri by `respond`.
  void Answer(uint32_t uri, PacketServer::Responder respond) {
    ap_->SetScript([uri, respond = std::move(respond)](Peer& peer, const Packet& packet) {
      if (packet.uri == uri) peer.Send(respond(packet));
      return packet.uri == uri;
    });
  }
  void Ignore(uint32_t uri) {
    Answer(uri, [](const Packet&) { return ""; });
  }
  void Refuse(uint32_t uri, uint32_t code) {
    Answer(uri, [code](const Packet& packet) { return AccessPoint::HeadOnly(packet, code, "no"); });
  }

  std::optional<AccessPoint> ap_{std::in_place};
  LbsServer lbs_{{ap_->url()}};
  RecordingHost host_;
  std::optional<LogCapture> log_;
};

inline constexpr uint32_t kLoginUri = 515;
inline constexpr uint32_t kLogoutUri = 1027;
inline constexpr uint32_t kMessageUri = 3075;

}  // namespace norq::test

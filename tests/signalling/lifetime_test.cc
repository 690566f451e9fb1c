#include <memory>
#include <stdexcept>
#include <string>

#include "signalling/service_fixture.h"
#include "transport/transport_logic.h"

namespace norq::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class LifetimeTest : public ServiceFixture {};

/// Each parameter is the event inside which the host acts.
class CallbackTest : public ServiceFixture, public testing::WithParamInterface<const char*> {
 protected:
  /// Leads the host through every kind of call, for as long as there is a service.
  void Tour() {
    const auto sub_service = std::make_shared<RecordingSubService>(host_);
    Refuse(kLogoutUri, 5);
    Step([&] { service().registerService(sub_service); }, "attach");
    Step([&] { service().unregisterService(sub_service); }, "detach");
    Step([&] { StartLogin(); }, "login alice 0/0");
    Step([&] { Send("hi"); }, "end 0/0");
    Step([&] { client().cancel(Send("cancelled")->taskId()); }, "end 1/-7");
    Step([&] { client().globalUserBan(2, "r", host_.ResultCallback("ban")); }, "ban 0/0");
    Step([&] { ap_->SendToAll(AccessPoint::Push(1, "a") + AccessPoint::Push(1, "b")); }, "push 1 b");
    Step([&] { ap_->SendToAll(AccessPoint::LoginKick(AccessPoint::kUid, "r")); }, "status 0");
    Step([&] { StartLogin("bob"); }, "login bob 0/0");
    Step([&] { StartLogin("carol"), service().logout(host_.ResultCallback("logout")); }, "logout 8/5");
    lbs_.SetScript([](Peer& peer, const Packet&) { return peer.Close(), true; });
    Step([&] { Create(), StartLogin("dave"); }, "login dave null 4/2");
  }

  int exceptions_ = 0;

 private:
  void Step(const std::function<void()>& start, const std::string& end) {
    if (Service::instance() == nullptr) return;
    Catching(start);
    const auto done = [&] { return Service::instance() == nullptr || host_.Saw(end); };
    for (bool returned = false; !returned;) returned = Catching([&] { EXPECT_TRUE(RunUntil(done)) << end; });
  }

  bool Catching(const std::function<void()>& work) {
    try {
      work();
      return true;
    } catch (const std::runtime_error&) {
      ++exceptions_;
      return false;
    }
  }
};

TEST_P(CallbackTest, MayDestroyTheService) {
  RecordingHost second_receiver;
  second_receiver.Listen(client());
  host_.On(GetParam(), [&] {
    Service::destroy();
    host_.events = second_receiver.events = {};
  });
  Tour();
  RunPending();
  EXPECT_EQ(Service::instance(), nullptr);
  EXPECT_THAT(host_.events, IsEmpty());
  EXPECT_THAT(second_receiver.events, IsEmpty());
  EXPECT_TRUE(Eventually([&] { return ap_->OpenCount() + lbs_.OpenCount() == 0; }));
}

TEST_P(CallbackTest, MayThrowWithoutCostingAResult) {
  host_.On(GetParam(), [] { throw std::runtime_error("host"); });
  Tour();
  EXPECT_EQ(exceptions_, 1);
}

INSTANTIATE_TEST_SUITE_P(Every, CallbackTest,
                         testing::Values("attach", "detach", "status 1", "status 2", "loggedIn", "login alice",
                                         "answer", "end 0/0", "end 1/-7", "ban", "push", "elsewhere", "status 0",
                                         "login carol", "loggedOut", "logout", "login dave"));

TEST_F(LifetimeTest, DestroyReleasesWhatIsPendingAlsoFromACallback) {
  LogIn();
  ap_->SetScript([](Peer&, const Packet&) { return true; });
  const auto request = std::make_shared<RecordingRequest>(host_, "unanswered");
  client().send(kServiceId, request);
  service().login("bob", {}, [request](const auto&, const auto*) { ADD_FAILURE(); });
  host_.On("push", [&] {
    Service::destroy();
    EXPECT_EQ(request.use_count(), 1);
  });
  ap_->SendToAll(AccessPoint::Push(1, "a"));
  EXPECT_THAT(Until("push 1 a"), ElementsAre("push 1 a"));
}

TEST_F(LifetimeTest, WhatWasPostedBeforeDestroyDoesNothingAfterIt) {
  LogIn();
  ap_->SendToAll(AccessPoint::Push(1, "late"));
  AwaitPushHandedOn();
  transport::ReportConnectStatus(2, 2);
  static const auto start = transport::StartTask;
  transport::StartTask = [](const transport::Task&) { return false; };
  Send("refused");
  transport::StartTask = start;

  Service::destroy();
  RunPending();
  EXPECT_THAT(host_.events, IsEmpty());
}

TEST_F(LifetimeTest, AKickPostedForAnOldServiceLeavesANewOneAlone) {
  LogIn();
  host_.On("push", [&] {
    ASSERT_TRUE(log_->Await("cmdid:3587, len", 3));
    Create();
    StartLogin();
  });
  ap_->SendToAll(AccessPoint::Push(1, "a") + AccessPoint::LoginKick(AccessPoint::kUid, "r") +
                 AccessPoint::Push(1, "b"));
  EXPECT_THAT(Until("login alice 0/0"), ElementsAre("status 1", "status 2", "loggedIn alice", "login alice 0/0"));
  EXPECT_FALSE(log_->Contains("transport reset"));
}

TEST_F(LifetimeTest, ARequestMayDestroyTheServiceWhileItIsSent) {
  struct Destroyer : RecordingRequest {
    using RecordingRequest::RecordingRequest;
    std::string serialize() override { return Service::destroy(), ""; }
  };
  EXPECT_EQ(client().send(kServiceId, std::make_shared<Destroyer>(host_, "")), nullptr);
  RunPending();
  EXPECT_THAT(host_.events, IsEmpty());
}

TEST_F(LifetimeTest, AHookThatRunsDuringDestroyMayCallAnythingAndThrow) {
  const auto first = std::make_shared<RecordingSubService>(host_);
  const auto second = std::make_shared<RecordingSubService>(host_);
  service().registerService(first);
  service().registerService(second);
  host_.On("detach", [&] {
    Service::destroy();
    StartLogin();
    service().logout(host_.ResultCallback("logout"));
    service().registerService(first);
    EXPECT_EQ(Send("late"), nullptr);
    throw std::runtime_error("host");
  });
  Service::destroy();
  RunPending();
  EXPECT_THAT(host_.events, ElementsAre("attach", "attach", "detach", "detach"));
  EXPECT_THAT(log_->Fatals(), ElementsAre(testing::HasSubstr("host")));
  log_->Clear();
}

TEST_F(LifetimeTest, ThereIsOneServiceAndDeletingItSendsNoLogout) {
  Service* const first = Service::instance();
  Service::create({});
  EXPECT_EQ(log_->Count("Service::create ignored"), 1);
  *first = *Service::instance();
  EXPECT_EQ(Service::instance(), first);
  LogIn();
  delete first;
  EXPECT_EQ(Service::instance(), nullptr);
  EXPECT_TRUE(Eventually([&] { return ap_->OpenCount() == 0; }));
  EXPECT_EQ(ap_->ReceivedCount(kLogoutUri), 0);
}

}  // namespace
}  // namespace norq::test

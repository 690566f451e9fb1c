#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/host_info.h"
#include "signalling/service_fixture.h"
#include "support/bytes.h"
#include "support/log_reader.h"
#include "transport/link_packer_hooks.h"
#include "transport/transport_logic.h"

namespace norq::test {
namespace {

namespace ap = vantry::protocol::ap;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

using ServiceTest = ServiceFixture;

/// A request's bytes behind its head, which varies.
std::string FieldsOf(const std::string& packet) {
  return packet.substr(10 + 4 + 2 + Packet{0, packet}.As<vantry::protocol::base::ApRequestBase>().seq.size() + 8);
}

TEST_F(ServiceTest, TheMainRoad) {
  log_.reset();
  EXPECT_FALSE(client().isConnected());
  StartLogin();
  EXPECT_THAT(Until("login alice 0/0"), ElementsAre("status 1", "status 2", "loggedIn alice", "login alice 0/0"));
  EXPECT_EQ(FieldsOf(ap_->LastPacket(kLoginUri)),
            Bytes("0c00'loopback-key' 0500'linux' 0300'tag' 0500'alice' 0300'one' 0300'two' 4000") +
                ap_->Last<ap::CLoginApReq>().signature +
                Bytes("00000000 02000000 0400'nick' 0400'Nick' 0600'avatar' 0400'Face'"));
  const signalling::AccountInfo& info = *client().accountInfo();
  EXPECT_EQ(std::tuple(info.uid(), info.extraText(), info.extraValue()), std::tuple(1001, "welcome", 42));
  EXPECT_EQ(app::GetAccountInfo().username, "alice");
  EXPECT_EQ(transport::longlink_fixed_heartbeat_interval(), 45'000);
  EXPECT_TRUE(client().isConnected());

  Send("hi");
  EXPECT_THAT(Until("end 0/0"), ElementsAre("answer hi", "end 0/0"));
  EXPECT_EQ(FieldsOf(ap_->LastPacket(kMessageUri)), Bytes("09000000 e903000000000000 02000000'hi' 01000000"));

  ap_->SendToAll(
      Bytes("2a000000 030e0000 0000  07000000 0000 0000000000000000 03000000 0000000000000000 02000000'ho'"));
  EXPECT_THAT(Until("push 3 ho"), ElementsAre("push 3 ho"));

  service().logout(host_.ResultCallback("logout"));
  EXPECT_THAT(Until("logout 0/0"), ElementsAre("logout 0/0"));
  EXPECT_EQ(info.uid(), 1001);

  Service::destroy();
  const std::string log = ReadLogDirectory(configure_.logDir).Text();
  EXPECT_THAT(log, HasSubstr("ap host 1: " + ap_->ip()));
  EXPECT_THAT(log, HasSubstr("APClient destroyed!"));
  for (const std::string& text : {configure_.signSecret, configure_.appKey, std::string("[F]")}) {
    EXPECT_THAT(log, Not(HasSubstr(text)));
  }
}

TEST_F(ServiceTest, RunsOnAnEventLoopOfTheHosts) {
  std::mutex mutex;
  std::deque<std::function<void()>> loop;
  base::setMainThreadDispatcher([&](std::function<void()> call) {
    const std::lock_guard lock(mutex);
    loop.push_back(std::move(call));
  });
  host_.On("login alice 0/0", [&] { Send("hi"); });
  StartLogin();
  EXPECT_TRUE(Eventually([&] {
    std::unique_lock lock(mutex);
    const auto calls = std::exchange(loop, {});
    lock.unlock();
    for (const auto& call : calls) call();
    return host_.Saw("answer hi");
  }));
  Service::destroy();
  base::setMainThreadDispatcher(nullptr);
}

TEST_F(ServiceTest, AnAnswerEndsItsRequestAndLeavesTheLinkAlone) {
  const struct {
    PacketServer::Responder respond;
    Events events;
    const char* message;
  } cases[] = {
      {[](const Packet& packet) { return AccessPoint::Answer(packet); }, {"answer ", "end 0/0"}, ""},
      {[](const Packet& packet) { return AccessPoint::HeadOnly(packet, 1001, "x"); }, {"end 8/1001"}, "x"},
      {[](const Packet& packet) { return AccessPoint::HeadOnly(packet, 1, "x"); }, {"end 8/1"}, "连接超时"},
      // The push behind the answer that is cut short holds enough bytes to complete it.
      {[](const Packet& packet) { return AccessPoint::HeadOnly(packet, 0, "") + AccessPoint::Push(0, ""); },
       {"end 7/-1111", "push 0 "},
       "请求失败！(类型=7,错误码=-1111)"},
  };
  LogIn();
  for (const auto& test : cases) {
    Answer(kMessageUri, test.respond);
    Send("", {.retryCount = 2});
    EXPECT_EQ(Until(test.events.back()), test.events);
    EXPECT_EQ(host_.last_result.msg, test.message);
  }
  EXPECT_EQ(ap_->MessageCount(), std::size(cases));
  EXPECT_EQ(ap_->AcceptedCount(), 1);
}

TEST_F(ServiceTest, ARequestRunsWithItsOptions) {
  LogIn();
  Send("once", {.sendOnly = true});
  EXPECT_THAT(Until("end 0/0"), ElementsAre("end 0/0"));
  ASSERT_TRUE(Eventually([&] { return ap_->MessageCount() == 1; }));
  EXPECT_EQ(ap_->Last<ap::CServiceMsgApReq>().needResponse, 0);

  for (const base::RequestOption option : {base::RequestOption{.retryCount = 31}, {.timeout = 600'001}}) {
    Send("bad", option);
    EXPECT_THAT(Until("end 9/-12"), ElementsAre("end 9/-12"));
    EXPECT_EQ(host_.last_result.msg, "任务参数出错");
  }
}

TEST_F(ServiceTest, ARequestThatCannotStartEndsLaterLikeAnyOther) {
  LogIn();
  EXPECT_EQ(client().send(kServiceId, nullptr), nullptr);

  const auto start = std::exchange(transport::StartTask, [](const transport::Task&) { return false; });
  EXPECT_NE(Send("refused"), nullptr);
  transport::StartTask = start;
  EXPECT_THAT(host_.events, IsEmpty());
  EXPECT_THAT(Until("end 9/-3"), ElementsAre("end 9/-3"));

  client().globalUserBan(2, std::string(65536, 'x'), host_.ResultCallback("ban"));
  EXPECT_THAT(Settle(), ElementsAre("ban 7/-1110"));
}

TEST_F(ServiceTest, CancelEndsARequestAtOnceAndOnlyOnce) {
  LogIn();
  const uint32_t id = Send("answered meanwhile")->taskId();
  ASSERT_TRUE(log_->Await("taskid:" + std::to_string(id) + ", tid:"));
  client().cancel(id);
  EXPECT_THAT(host_.events, ElementsAre("end 1/-7"));
  EXPECT_EQ(host_.last_result.msg, "任务已取消");
  client().cancel(id);
  EXPECT_THAT(Settle(), ElementsAre("end 1/-7"));

  Ignore(kMessageUri);
  const uint32_t unanswered = Send("unanswered")->taskId();
  client().cancel(unanswered);
  EXPECT_FALSE(transport::HasTask(unanswered));
}

TEST_F(ServiceTest, TheHostsUserDataComesBackWithTheEnd) {
  /// Notes whether its end brings back what the host attached to the task.
  class Tagged : public RecordingRequest {
   public:
    Tagged(RecordingHost& host, std::string payload) : RecordingRequest(host, std::move(payload)), host_(host) {}
    void onTaskEnd(base::RequestTask* task, const base::Result& result) override {
      host_.Note(task->userData == this ? "own data" : "foreign data");
      RecordingRequest::onTaskEnd(task, result);
    }

   private:
    RecordingHost& host_;
  };
  const struct {
    PacketServer::Responder respond;
    bool cancel;
    Events events;
  } cases[] = {
      {[](const Packet& packet) { return AccessPoint::Answer(packet); }, false, {"answer ", "own data", "end 0/0"}},
      {[](const Packet& packet) { return AccessPoint::HeadOnly(packet, 1, "x"); }, false, {"own data", "end 8/1"}},
      {[](const Packet&) { return ""; }, true, {"own data", "end 1/-7"}},
  };
  LogIn();
  for (const auto& test : cases) {
    Answer(kMessageUri, test.respond);
    const auto request = std::make_shared<Tagged>(host_, "");
    base::RequestTask* const task = client().send(kServiceId, request);
    task->userData = request.get();
    if (test.cancel) client().cancel(task->taskId());
    EXPECT_EQ(Until(test.events.back()), test.events);
  }
}

TEST_F(ServiceTest, TheTransportReadsTheAccountWhileTheMainThreadWritesIt) {
  // Relaxed, so that the hand-over orders nothing for the race detector: only the account's own lock may.
  std::atomic<size_t> wanted = 0;
  std::atomic<size_t> taken = 0;
  std::vector<app::AccountInfo> seen;
  std::jthread reader([&](const std::stop_token& stop) {
    while (seen.size() < 2 && !stop.stop_requested()) {
      if (wanted.load(std::memory_order_relaxed) == seen.size()) {
        std::this_thread::yield();
        continue;
      }
      seen.push_back(app::GetAccountInfo());
      taken.store(seen.size(), std::memory_order_relaxed);
    }
  });
  const auto readNow = [&] {
    wanted.fetch_add(1, std::memory_order_relaxed);
    while (taken.load(std::memory_order_relaxed) != wanted.load(std::memory_order_relaxed)) std::this_thread::yield();
  };

  host_.On("login alice 0/0", readNow);
  LogIn();
  Refuse(kLogoutUri, 5);
  host_.On("logout", readNow);
  service().logout(host_.ResultCallback("logout"));
  Until("logout 8/5");
  reader.join();
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(std::tuple(seen[0].uin, seen[0].username, seen[0].has_account), std::tuple(1001, "alice", true));
  EXPECT_EQ(std::tuple(seen[1].uin, seen[1].has_account), std::tuple(0, false));
}

TEST_F(ServiceTest, KicksAndBansOtherUsers) {
  LogIn();
  Refuse(5123, 1);
  client().globalUserKick(2, "r", 3, nullptr);
  client().globalUserKick(2, "r", 3, host_.ResultCallback("kick"));
  client().globalUserBan(4, "s", host_.ResultCallback("ban"));
  EXPECT_THAT(Settle(), ElementsAre("kick 0/0", "ban 8/1"));
  EXPECT_EQ(FieldsOf(ap_->LastPacket(4611)), Bytes("0200000000000000 0100'r' 03000000"));
  EXPECT_EQ(FieldsOf(ap_->LastPacket(5123)), Bytes("0400000000000000 0100's'"));
}

TEST_F(ServiceTest, DropsPushesThatDoNotDecodeAndNoticesForOthers) {
  LogIn();
  ap_->SendToAll(Bytes("0a000000 030e0000 0000  0a000000 03160000 0000") + AccessPoint::LoginKick(2, "r") +
                 AccessPoint::KickNotice(2, 3, "r", "t") + AccessPoint::BanNotice(2, "r", "t") +
                 AccessPoint::Push(1, "last"));
  EXPECT_THAT(Settle(), ElementsAre("push 1 last"));
  for (const char* line : {"deserialize push data failed! uri=3587, size=10", "deserialize SLoginKickReq failed!",
                           "user 2 has login on other. reason r", "user 2 be kick for r", "user 2 be ban for r"}) {
    EXPECT_TRUE(log_->Contains(line)) << line;
  }
}

TEST_F(ServiceTest, SubServicesAreAttachedUntilTheyLeaveOrTheServiceDoes) {
  const auto leaves = std::make_shared<RecordingSubService>(host_);
  const auto stays = std::make_shared<RecordingSubService>(host_);
  service().registerService(leaves);
  service().unregisterService(leaves);
  service().registerService(stays);
  service().registerService(stays);
  service().registerService(std::make_shared<RecordingSubService>(host_));
  service().registerService({});
  EXPECT_EQ(stays->client, &client());
  Service::destroy();
  EXPECT_THAT(host_.events, ElementsAre("attach", "detach", "attach", "attach", "attach", "detach"));
}

}  // namespace
}  // namespace norq::test

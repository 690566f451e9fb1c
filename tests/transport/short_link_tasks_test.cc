// Tasks on short links, against a loopback web server and real proxies, and the choice between the two links.

#include <algorithm>
#include <atomic>
#include <memory>

#include <gmock/gmock.h>

#include "support/http_server.h"
#include "support/real_server.h"
#include "transport/support/transport_fixture.h"

namespace norq::transport {
namespace {

using test::HttpReply;
using test::HttpServer;
using test::Outcome;
using testing::ElementsAre;
using testing::Pair;

class ShortLinkTasks : public test::TransportFixture {
 protected:
  // Sets the address as well as the port, so a task reaches the server whatever host it names.
  static void Use(const HttpServer& web) { SetShortlink(web.port(), web.ip()); }
};

// Runs the same exchange without a proxy and through each kind of real proxy.
class ShortLinkRoute : public ShortLinkTasks, public testing::WithParamInterface<ProxyType> {};

TEST_P(ShortLinkRoute, CarriesTheRequestAndEveryFormOfResponse) {
  // Declared out here because the proxy has to keep running through all the replies below.
  std::optional<test::RealProxy> proxy;
  if (GetParam() != ProxyType::kNone) host_.SetProxy(proxy.emplace(GetParam(), "user", "secret").settings());

  const std::string body(20'000, 'r');
  // The three ways in which a body can end: by its length, by its last chunk, and by the close of
  // the connection.
  for (const HttpReply& reply : {HttpReply::WithLength(body), HttpReply::Chunked(body), HttpReply::UntilClose(body)}) {
    SCOPED_TRACE(reply.bytes.substr(0, reply.bytes.find("\r\n\r\n")));
    const HttpServer web(reply);
    // Sets no address, so the task's own host decides where the request goes.
    SetShortlink(web.port(), "");
    // A plain proxy looks the host up by itself, and takes the port from the URL.
    Task task = ShortTask();
    task.host = {web.ip()};
    if (GetParam() == ProxyType::kHttp) task.cgi = ":" + std::to_string(web.port()) + task.cgi;

    ASSERT_EQ(app_.AwaitEnd(Start(task)), Outcome{});
    EXPECT_THAT(app_.Seen().responses.back(), Pair(task.taskid, body));
    // Also shows that the request was sent once: a second one would make the list longer.
    EXPECT_THAT(web.Requests(), ElementsAre(testing::Field(&test::HttpRequest::body, test::RequestOf(task.taskid))));
    EXPECT_THAT(web.Requests().at(0).url, testing::EndsWith("/cgi"));
    EXPECT_EQ(log_.Contains("proxy:true"), proxy.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Proxies, ShortLinkRoute,
                         testing::Values(ProxyType::kNone, ProxyType::kHttpTunnel, ProxyType::kSocks5,
                                         ProxyType::kHttp));

TEST_F(ShortLinkTasks, FailWithTheStatusOrWithWhatWentWrong) {
  // Kind 5 stands for a reply that was judged by its head, with the status or an error code. Kind
  // 4 stands for a broken transfer: the last row promises 10 bytes, sends 5 and closes.
  const std::pair<HttpReply, Outcome> kCases[] = {
      {HttpReply::WithLength("gone", 404), {5, 404}},
      {HttpReply::WithLength("", 302), {5, 302}},
      {{"no status line\r\n\r\n"}, {5, -10195}},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"}, {4, -10090}},
  };
  for (const auto& [reply, outcome] : kCases) {
    const HttpServer web(reply);
    Use(web);
    EXPECT_EQ(app_.AwaitEnd(Start(ShortTask())), outcome);
  }
  // The last server was destroyed with its round of the loop, but its port and address are still
  // set, so the connect itself fails.
  EXPECT_EQ(app_.AwaitEnd(Start(ShortTask())), (Outcome{4, -10087})) << "the server has gone";
  EXPECT_EQ(log_.Count("status code:302, long link status:0"), 1);
}

TEST_F(ShortLinkTasks, TimeOutOneByOne) {
  // Requests for "/pause" get a status line and then silence, the others get nothing, so the two
  // read time-outs can be told apart.
  const HttpServer web([](const test::HttpRequest& request) {
    return HttpReply::Stall(request.url == "/pause" ? "HTTP/1.1 200 OK\r\n" : "");
  });
  Use(web);
  const Task silent = ShortTask();
  Task paused = ShortTask();
  paused.cgi = "/pause";
  Task hurried = ShortTask();
  hurried.total_timetout = 3000;
  for (const Task& task : {silent, paused, hurried}) Start(task);
  // The clock may move only once all three requests are out and the paused task has had its first
  // bytes. Otherwise the times below would count from different moments.
  ASSERT_TRUE(log_.Await("nStartSendTime:", 3) && log_.Await("last_recvtime:"));

  const std::tuple<int, uint32_t, Outcome> kEnds[] = {
      {3, hurried.taskid, {9, -1}}, {8, paused.taskid, {5, -501}}, {12, silent.taskid, {5, -500}}};
  // Carries on from row to row: the first task is checked at seconds 0 to 2, the second at 3 to 7,
  // the third at 8 to 11. Each must still be running just before its last second passes.
  int second = 0;
  for (const auto& [ends_at_s, taskid, outcome] : kEnds) {
    for (; second < ends_at_s; ++second) {
      EXPECT_EQ(app_.EndOf(taskid), std::nullopt) << "after " << second << " s";
      Pass(1000);
    }
    EXPECT_EQ(app_.EndOf(taskid), outcome);
  }
}

TEST_F(ShortLinkTasks, AreRetriedAfterASecondAndTheirResultsMakeTheOverallStatus) {
  // Three answers with 503 and then 200, which just fits the three retries the task has.
  std::atomic<int> failures_left = 3;
  const HttpServer web([&](const auto&) { return HttpReply::WithLength("", failures_left-- > 0 ? 503 : 200); });
  Use(web);
  Task task = ShortTask();
  task.retrycount = 3;
  Start(task);
  for (size_t retries = 1; retries <= 3; ++retries) {
    ASSERT_TRUE(log_.Await("task end retry short", retries));
    Pass(999);
    // After 999 ms the count has not risen; one more millisecond starts the next attempt. In the
    // first round the count is 1, the first start.
    EXPECT_EQ(log_.Count("task add into shortlink"), retries);
    Pass(1);
  }
  EXPECT_EQ(app_.AwaitEnd(task.taskid), Outcome{});

  Drain();
  EXPECT_THAT(app_.Seen().connect_statuses, ElementsAre(Pair(3, 3), Pair(3, 3), Pair(2, 3), Pair(4, 3)));
  EXPECT_EQ(app_.Seen().short_link_reports.at(0), (test::NetworkReport{{5, 503}, web.ip(), web.port()}));
}

TEST_F(ShortLinkTasks, OneThatWasKeptIsRestartedByAnothersSuccess) {
  std::atomic<bool> healthy = false;
  const HttpServer web([&](const auto&) { return HttpReply::WithLength("", healthy ? 200 : 503); });
  Use(web);
  Task kept = ShortTask();
  kept.total_timetout = 60'000;
  Task sensitive = ShortTask();
  sensitive.total_timetout = 60'000;
  // Both tasks get the same 503, but the sensitive one ends with it at once, while the other is
  // kept for a better time.
  sensitive.network_status_sensitive = true;
  Start(kept);
  EXPECT_EQ(app_.AwaitEnd(Start(sensitive)), (Outcome{5, 503}));
  // The server may recover only after the task has been put aside. Otherwise an ordinary retry
  // could succeed and prove nothing about the restart.
  ASSERT_TRUE(log_.Await("zombie savetask"));

  healthy = true;
  Start(ShortTask());
  EXPECT_EQ(app_.AwaitEnd(kept.taskid), Outcome{});
}

TEST_F(ShortLinkTasks, ATaskThatMayUseEitherLinkTakesTheLongOneWhenThatIsReady) {
  const HttpServer web(HttpReply::Stall());
  Use(web);
  // Starts a task that may use either link and returns the channel for which its request was
  // encoded. The stalled server never answers, so the tasks on short links go on running.
  const auto channel_of = [this](ChannelStrategy strategy) {
    Task task = ShortTask();
    task.channel_select = kChannelBoth;
    task.channel_strategy = strategy;
    Start(task);
    Drain();
    EXPECT_EQ(app_.Seen().requests.back().first, task.taskid);
    return app_.Seen().requests.back().second;
  };
  {
    // The long link can start to connect here but never becomes ready, so the task has to take a
    // short one.
    const test::SilentAddress silent;
    SetLongLink(kLinkHost, {silent.port()}, silent.ip());
    EXPECT_EQ(channel_of(kChannelStrategyNormal), kChannelShort);
    // Removes the task above, so that it does not occupy either link in the cases that follow.
    ClearTasks();
    Drain();
  }
  SetLongLink(kLinkHost, {server_.port()}, "");
  const test::LinkPeer peer = Connect();
  // This task gets no answer and so keeps the long link busy. The next fast one avoids it, while
  // the normal one takes the long link all the same.
  EXPECT_EQ(channel_of(kChannelStrategyFast), kChannelLong);
  EXPECT_EQ(channel_of(kChannelStrategyFast), kChannelShort) << "the long link is busy";
  EXPECT_EQ(channel_of(kChannelStrategyNormal), kChannelLong);
}

TEST_F(ShortLinkTasks, ATaskThatMayUseEitherLinkWakesTheLongOneOnlySoonAfterTheUserCameBack) {
  const auto has_link_connect = [this] {
    // A new core and an empty log, so that a connect found below was caused by this task.
    RebuildNetCore();
    log_.Clear();
    Task task = ShortTask();
    task.channel_select = kChannelBoth;
    Start(task);
    Drain();
    return log_.Contains("made interval connect");
  };
  // Exactly 15 minutes still count as soon after; one millisecond more does not.
  Pass(900'000);
  EXPECT_TRUE(has_link_connect());
  Pass(1);
  EXPECT_FALSE(has_link_connect());
  SetForeground(false);
  EXPECT_FALSE(has_link_connect());
}

TEST_F(ShortLinkTasks, ARetryAllOnTheLongLinkReachesThem) {
  const HttpServer web(HttpReply::Stall());
  Use(web);
  // Decoding is what asks for the retry of all tasks. The short task never gets as far as
  // decoding, so its end must come from the long link's response.
  app_.Change([](auto& script) { script.decode_response = [](auto&&...) { return kTaskFailHandleRetryAll; }; });
  test::LinkPeer peer = Connect();
  const uint32_t running = Start(ShortTask());
  Start(LongTask());
  peer.Answer(peer.ReadRequest());
  EXPECT_EQ(app_.AwaitEnd(running), (Outcome{7, 0}));
}

TEST_F(ShortLinkTasks, TheProxyTestAnswersByTheStatusThatComesThrough) {
  // The status is the proxy's own reply. A 404 shows that it can be reached, but not that it
  // passes requests on.
  for (const int status : {200, 404}) {
    const HttpServer proxy(HttpReply::WithLength("", status));
    EXPECT_EQ(ProxyIsAvailable({.type = ProxyType::kHttp, .ip = proxy.ip(), .port = proxy.port()}, kWebHost, {}),
              status == 200);
  }
}

}  // namespace
}  // namespace norq::transport

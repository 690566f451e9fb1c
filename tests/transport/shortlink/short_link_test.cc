/*
 * Checks one short link at a time, from the address lookup through the connect and the proxy to
 * the response, and what it reports on the way. Start creates a link on the fixture's queue,
 * connects its callbacks and sends a request; the callbacks fill one shared record under a mutex.
 * AwaitEnd waits for the end, destroys the link and returns a copy of that record. Creation, use
 * and destruction of a link all have to run on the queue, which is why they go through RunOn. Time
 * passes only when a test advances the manual clock.
 */
#include "transport/shortlink/short_link.h"

#include <future>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/active_logic.h"
#include "queue/message_queue_creater.h"
#include "runtime/shared_singleton.h"
#include "support/http_server.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/real_server.h"
#include "support/tcp_peer.h"
#include "transport/address/net_source.h"
#include "transport/support/fake_host.h"
#include "transport/support/recording_callback.h"

namespace norq::test {
namespace {

using namespace transport;
using testing::ElementsAre;
using testing::IsEmpty;

/// Plays the task manager for one link after another.
class ShortLinkTest : public testing::Test {
 protected:
  // What the callbacks of the current link have said. Ends and reports are lists, so that a second
  // one shows up as a failure and does not overwrite the first.
  struct Seen {
    int sends = 0;
    std::vector<uint32_t> received;
    std::vector<std::string> reports;
    std::vector<Outcome> ends;
    std::string body;
    ConnectProfile profile;
  };

  ShortLinkTest() {
    task_.cgi = "/cgi";
    task_.host = {"web.test"};
  }
  // The link has to go first, while the queue, the net source and the record that its callbacks
  // use still exist. The addresses set through NetSource are static and would otherwise reach the
  // next test.
  ~ShortLinkTest() override {
    Destroy();
    NetSource::ResetConfigurationForTest();
  }

  /// Makes "web.test" stand for `ips`.
  static void Locate(const std::vector<std::string>& ips, uint16_t port) {
    // Only the port is set here. The address stays empty, so that the candidates come from the
    // backup addresses of the host.
    NetSource::SetShortlink(port, "");
    NetSource::SetBackupIPs("web.test", ips);
  }

  void Start(bool use_proxy = true, const std::string& request = "request") {
    // Ends the previous link and runs what it had posted, so that no late callback writes into the
    // record cleared below.
    Destroy();
    seen_ = {};
    RunOn(queue_, [&] {
      link_ = ShortLinkChannelFactory::Create(queue_, net_source_, task_, use_proxy);
      // Must come before SendRequest, or the first events could find no listener.
      Listen();
      AutoBuffer body = AutoBuffer::CopyOf(request);
      AutoBuffer extension;
      link_->SendRequest(body, extension);
    });
  }

  /// Returns once the callbacks that the link had posted have run.
  void Destroy() {
    // The exchange leaves null behind, so that a later Destroy, such as the one in the destructor,
    // does not hand over the same link again.
    RunOn(queue_, [this] { ShortLinkChannelFactory::Destroy(std::exchange(link_, nullptr)); });
    Drain(queue_);
  }

  // Returns a copy, since callbacks may go on changing the record on other threads once the lock
  // is released.
  Seen Snapshot() {
    const std::lock_guard lock(mutex_);
    return seen_;
  }

  Seen AwaitEnd() {
    EXPECT_TRUE(Eventually([this] { return !Snapshot().ends.empty(); }));
    // Destroying before the copy is taken lets posted callbacks run, so a second end or a late
    // report is in the result too.
    Destroy();
    return Snapshot();
  }

  // The line tells kinds of report apart in these tests: 77 for a candidate that refused, 284 for
  // one that was overtaken, 496 for an exchange that failed.
  static std::string ReportText(int line, Outcome outcome, const std::string& ip, uint16_t port,
                                const std::string& host = "web.test") {
    return FormatTypeSafe("%_: (%_, %_) %_:%_ %_", line, outcome.kind, outcome.code, ip, port, host);
  }

  ManualClock clock_;
  LogCapture log_{LogLevel::kVerbose};
  FakeHost host_;
  RecordingCallback callback_;
  Task task_;
  MessageQueue::MessageQueueCreater creater_{true, "test"};
  const MessageQueue::QueueId_t queue_ = creater_.GetMessageQueue();
  // Owned by the fixture from Create until Destroy, and null in between.
  ShortLinkInterface* link_ = nullptr;

 private:
  // The first three callbacks are given the handler's id and so run as messages on the queue. The
  // network report has no handler and may come on another thread, so it takes the lock by itself
  // and does not check the thread.
  void Listen() {
    link_->OnSend.Set([this](auto*) { ++Posted().first.sends; }, handler_.id());
    link_->OnRecv.Set([this](auto*, uint32_t, uint32_t total) { Posted().first.received.push_back(total); },
                      handler_.id());
    link_->OnResponse.Set(
        [this](auto*, ErrCmdType kind, int status, AutoBuffer& body, AutoBuffer&, bool, ConnectProfile& profile) {
          const auto [seen, lock] = Posted();
          seen.ends.push_back({kind, status});
          seen.body = body.View();
          seen.profile = profile;
        },
        handler_.id());
    link_->OnNetworkReport.Set([this](int line, ErrCmdType kind, int code, auto& ip, auto& host, uint16_t port) {
      const std::lock_guard lock(mutex_);
      seen_.reports.push_back(ReportText(line, {kind, code}, ip, port, host));
    });
  }

  // Hands out the record together with the lock that guards it. In a single expression the lock
  // lasts to its end, and with a structured binding to the end of the scope.
  std::pair<Seen&, std::unique_lock<std::mutex>> Posted() {
    EXPECT_TRUE(handler_.OnQueueThread());
    return {seen_, std::unique_lock(mutex_)};
  }

  // Declared after the queue it is registered with, and therefore removed before the queue goes.
  MessageQueue::HandlerGuard handler_{MessageQueue::RegisterAsyncHandler(queue_)};
  // Held here because the net source below keeps a reference to it; the order of the two members
  // matters.
  const std::shared_ptr<ActiveLogic> active_logic_ = SharedSingleton<ActiveLogic>::Get();
  NetSource net_source_{*active_logic_};
  std::mutex mutex_;
  Seen seen_;
};

// A link passes on the HTTP status even on success, so this is not the default Outcome{} that a
// finished task has.
const Outcome kSuccess = {kEctOK, 200};

TEST_F(ShortLinkTest, EndsAsTheResponseSays) {
  const std::string page(100'000, 'p');
  // The rows that stall after a complete page show that a length or a last chunk ends the exchange
  // without a close. Without either, the close ends the body, but only after a complete head: cut
  // off earlier, the same close is a transport error.
  const std::pair<HttpReply, Outcome> kCases[] = {
      {HttpReply::Stall(HttpReply::WithLength(page).bytes), kSuccess},
      {HttpReply::Stall(HttpReply::Chunked(page).bytes), kSuccess},
      {HttpReply::UntilClose(page), kSuccess},
      {{"HTTP/1.0 200 OK\r\nServer: small\r\n\r\n" + page}, kSuccess},
      {{"HTTP/1.1 200 OK\r\n\r\n" + page}, kSuccess},
      {{"HTTP/1.1 204 No Content\r\n\r\n"}, {kEctHttpResponse, 204}},
      {{"HTTP/1.0 200 OK\r\nServer: small\r\n"}, {kEctTransport, -10090}},
      {HttpReply::WithLength("gone", 404), {kEctHttpResponse, 404}},
      {{"HTTP/1.1 503 Busy\r\nConnection: close\r\n\r\nlater"}, {kEctHttpResponse, 503}},
      {{""}, {kEctTransport, -10090}},
      {{"HTTP/1.1 200 OK\r\n"}, {kEctTransport, -10090}},
      {{"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 9\r\n\r\ncut"}, {kEctTransport, -10090}},
      {{"HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n"},
       {kEctTransport, -10090}},
      {{"no http at all\r\n"}, {kEctHttpResponse, -10195}},
      {{"HTTP/1.1 200 OK\r\n" + std::string(131'073, 'h')}, {kEctHttpResponse, -10194}},
      {{"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"}, {kEctHttpResponse, -10194}},
  };
  for (const auto& [reply, outcome] : kCases) {
    // Cut short because some replies carry the whole page of 100'000 characters.
    SCOPED_TRACE(reply.bytes.substr(0, 80));
    const HttpServer server(reply);
    Locate({server.ip()}, server.port());
    Start();
    const Seen seen = AwaitEnd();
    EXPECT_THAT(seen.ends, ElementsAre(outcome));
    // Compares inside EXPECT_TRUE so that a failure does not print the whole page. A body such as
    // "gone" that came with an error status is not handed on.
    EXPECT_TRUE(seen.body == (outcome == kSuccess ? page : ""));
    EXPECT_EQ((Outcome{seen.profile.end_error_kind, seen.profile.end_error_code}), outcome);
    // A success makes no report, and a failed exchange makes exactly one.
    EXPECT_EQ(seen.reports, outcome == kSuccess ? std::vector<std::string>{}
                                                : std::vector{ReportText(496, outcome, server.ip(), server.port())});
  }
}

TEST_F(ShortLinkTest, SendsToTheIpAndReportsProgressThroughSilence) {
  TcpListener server;
  Locate({server.ip()}, server.port());
  // Nothing is expected to answer at this address. With use_proxy false the link has to ignore it
  // and go straight to the server.
  host_.SetProxy({ProxyType::kHttp, "", "127.0.0.1", 1, "bob", "s3cret"});
  Start(false);
  TcpPeer peer = server.Accept();
  const std::string request = peer.ReadUntil("request");
  // The server is addressed by its IP and not as web.test, and no proxy credentials are sent. The
  // length of 7 is that of the body "request".
  EXPECT_EQ(request, "POST /cgi HTTP/1.1\r\nConnection: close\r\nContent-Length: 7\r\nHost: " + server.ip() +
                         "\r\nX-Online-Host: " + server.ip() + "\r\n\r\nrequest");

  ASSERT_TRUE(clock_.AwaitSleeper(5000));
  clock_.Advance(5000);
  // Five seconds of silence are logged but do not end the link, which still takes the response
  // written below.
  ASSERT_TRUE(log_.Await("read timeout error:(10060,"));
  // The profile belongs to the link, so it is read on the queue like other uses of the link.
  RunOn(queue_, [&] { EXPECT_EQ(link_->Profile().index, 0); });

  peer.Write("HTTP/1.1 200 OK\r\n");
  // The rest is written only after the first part has been reported; otherwise both could arrive
  // in one read and the totals 17 and 19 would merge.
  ASSERT_TRUE(Eventually([this] { return !Snapshot().received.empty(); }));
  peer.Write("\r\n");
  peer.Close();
  const Seen seen = AwaitEnd();
  EXPECT_THAT(seen.ends, ElementsAre(kSuccess));
  EXPECT_EQ(seen.sends, 1);
  // Running totals, not sizes: the status line with its line end makes 17 bytes, and the empty
  // line brings it to 19.
  EXPECT_THAT(seen.received, ElementsAre(17, 19));
  EXPECT_NE(seen.profile.local_port, 0);
}

TEST_F(ShortLinkTest, ReportsAResetWithItsSocketError) {
  for (const bool while_sending : {false, true}) {
    TcpListener server;
    Locate({server.ip()}, server.port());
    // 16 million bytes are far more than the connection takes while the peer does not read them,
    // so the reset hits a link that is still sending. A single byte is gone at once, and the reset
    // then hits the wait for a response.
    Start(true, std::string(while_sending ? 16'000'000 : 1, 'r'));
    TcpPeer peer = server.Accept();
    // Stops at the first byte of the body, when the head is through and the rest may still be on
    // its way.
    peer.ReadUntil("\r\n\r\nr");
    peer.Reset();
    const Seen seen = AwaitEnd();
    EXPECT_THAT(seen.ends, ElementsAre(Outcome{kEctTransport, 10054}));
    EXPECT_THAT(seen.reports, ElementsAre(ReportText(496, {kEctTransport, 10054}, server.ip(), server.port())));
    EXPECT_EQ(log_.Contains("Send Request Error"), while_sending);
  }
}

TEST_F(ShortLinkTest, ReportsRefusingAndOvertakenCandidatesOneByOne) {
  // The candidates come in random order, so each address gets its role while the first one refuses.
  const RefusingAddress holder;
  const std::vector<std::string> ips = {UniqueLoopbackIp(), UniqueLoopbackIp(), UniqueLoopbackIp()};
  Locate(ips, holder.port());
  Start();
  // The first candidate has refused, and the race now waits 4000 ms before it tries the second.
  // Until then the other two addresses can still be given their roles.
  ASSERT_TRUE(Eventually([this] { return !Snapshot().reports.empty(); }) && clock_.AwaitSleeper(4000));
  std::vector<IpPortEntry> order;
  RunOn(queue_, [&] { order = link_->Profile().ip_items; });
  const SilentAddress silent(order.at(1).ip, holder.port());
  const HttpServer server(HttpReply::WithLength(""), order.at(2).ip, holder.port());
  // Starts the second candidate, which never answers. The next 4000 ms start the third, which
  // wins.
  clock_.Advance(4000);
  ASSERT_TRUE(clock_.AwaitSleeper(4000));
  clock_.Advance(4000);

  const Seen seen = AwaitEnd();
  EXPECT_THAT(seen.ends, ElementsAre(kSuccess));
  // The first candidate was refused with 10061. The second was still connecting when it was
  // overtaken, and is reported as timed out with 10060.
  EXPECT_THAT(seen.reports, ElementsAre(ReportText(77, {kEctTransport, 10061}, order[0].ip, holder.port()),
                                        ReportText(284, {kEctTransport, 10060}, silent.ip(), holder.port())));
  EXPECT_EQ(seen.profile.index, 2);
  EXPECT_EQ(seen.profile.ip, server.ip());
  // Counts from the start of the race, two waits of 4000 ms, and not from the start of the winner.
  EXPECT_EQ(seen.profile.connect_cost, 8000U);
}

TEST_F(ShortLinkTest, EndsWithoutAReportOfItsOwnWhenItCannotConnect) {
  // The host has been given no address yet, so the lookup fails before there is a candidate to
  // report.
  Start();
  Seen seen = AwaitEnd();
  EXPECT_THAT(seen.ends, ElementsAre(Outcome{kEctNameLookup, -10606}));
  EXPECT_THAT(seen.reports, IsEmpty());

  const RefusingAddress refusing;
  Locate({refusing.ip()}, refusing.port());
  Start();
  seen = AwaitEnd();
  EXPECT_THAT(seen.ends, ElementsAre(Outcome{kEctTransport, -10087}));
  EXPECT_THAT(seen.reports, ElementsAre(ReportText(77, {kEctTransport, 10061}, refusing.ip(), refusing.port())));
  EXPECT_EQ(seen.profile.connect_error, 10061);
  EXPECT_EQ(seen.sends, 0);
}

TEST_F(ShortLinkTest, AsksAPlainProxyForTheWholeUrl) {
  const HttpServer proxy(HttpReply::WithLength(""));
  TestEnvironment::Change([&](auto& world) { world.hosts["proxy.test"] = {proxy.ip()}; });
  for (const char* password : {"s3cret", ""}) {
    host_.SetProxy({ProxyType::kHttp, "proxy.test", "", proxy.port(), "bob", password});
    Start();
    EXPECT_EQ(AwaitEnd().profile.ip_type, IpSourceKind::ProxyIP);
  }
  const std::vector<HttpRequest> requests = proxy.Requests();
  // The proxy gets the whole URL with the name in it and looks the host up itself; no address was
  // set for web.test in this test.
  EXPECT_EQ(requests.at(0).url, "http://web.test/cgi");
  EXPECT_EQ(requests.at(0).fields.at("Host"), "web.test");
  EXPECT_EQ(requests.at(0).fields.at("Proxy-Authorization"), "Basic Ym9iOnMzY3JldA==");
  // Without a password no authorization is sent at all, even though there is a user name.
  EXPECT_FALSE(requests.at(1).fields.contains("Proxy-Authorization"));
  EXPECT_FALSE(log_.Contains("s3cret") || log_.Contains("Ym9iOnMzY3JldA"));
}

TEST_F(ShortLinkTest, GoesThroughRealProxiesAndKeepsTheirCredentialsFromTheServer) {
  const HttpServer server([](const HttpRequest& request) { return HttpReply::WithLength("re: " + request.body); });
  Locate({server.ip()}, server.port());
  for (const ProxyType type : {ProxyType::kHttpTunnel, ProxyType::kSocks5, ProxyType::kHttp}) {
    const RealProxy proxy(type, "bob", "s3cret");
    // A plain proxy connects to what the URL says, so the host must carry the real address and
    // port. This kind comes last in the list, so the changed host does not affect the others.
    if (type == ProxyType::kHttp) task_.host = {FormatTypeSafe("%_:%_", server.ip(), server.port())};
    ProxySettings settings = proxy.settings();
    host_.SetProxy(settings);
    Start();
    EXPECT_EQ(AwaitEnd().body, "re: request");

    settings.password = "wrong";
    host_.SetProxy(settings);
    Start();
    // How the refusal shows depends on the kind of proxy, so any end but success is accepted. The
    // count below proves that the server was not reached.
    EXPECT_NE(AwaitEnd().ends.at(0), kSuccess);
  }
  ASSERT_EQ(server.Requests().size(), 3U);
  for (const HttpRequest& request : server.Requests()) {
    EXPECT_EQ(request.url, "/cgi");
    EXPECT_FALSE(request.fields.contains("Proxy-Authorization"));
  }
}

TEST_F(ShortLinkTest, GoesDirectWithoutAProxyAddressButNeverAroundAProxyThatIsNotFound) {
  const HttpServer server(HttpReply::WithLength(""));
  Locate({server.ip()}, server.port());
  // Without an address and with port 0 these settings count as no proxy. The link goes direct and
  // must not give the proxy's credentials to the server.
  host_.SetProxy({ProxyType::kHttp, "proxy.test", "", 0, "bob", "s3cret"});
  Start();
  EXPECT_THAT(AwaitEnd().ends, ElementsAre(kSuccess));
  EXPECT_FALSE(server.Requests().at(0).fields.contains("Proxy-Authorization"));

  // With a port the settings do count, but the name cannot be found. Going direct instead would
  // bypass the proxy that the user has set.
  host_.SetProxy({ProxyType::kSocks5, "proxy.test", "", 1080});
  log_.Clear();
  Start();
  // This link never reports an end, so AwaitEnd would not do. The log line shows that its run is
  // over.
  ASSERT_TRUE(log_.Await("<- norq::transport::ShortLink::__Run"));
  Destroy();
  EXPECT_TRUE(log_.Contains("dns proxy.test error"));
  EXPECT_THAT(Snapshot().ends, IsEmpty());
  // Still the one request from the first half: the second link did not fall back to a direct
  // connection.
  EXPECT_EQ(server.Requests().size(), 1U);
}

TEST_F(ShortLinkTest, SendsNothingWhenTheHostOrTheCgiHoldsALineEnd) {
  // One row has the line end in the host, the other in the cgi. Written out as they are, they
  // would add header fields of their own to the request.
  for (const auto& [host, cgi] : {std::pair{"web.test\r\nX: y", "/cgi"}, {"web.test", "/ HTTP/1.1\r\nX: y\r\nZ:"}}) {
    TcpListener proxy;
    host_.SetProxy({ProxyType::kHttp, "", proxy.ip(), proxy.port()});
    task_.host = {host};
    task_.cgi = cgi;
    Start();
    const Seen seen = AwaitEnd();
    EXPECT_THAT(seen.ends, ElementsAre(Outcome{kEctTransport, -10088}));
    EXPECT_THAT(seen.reports, IsEmpty());
    // The link does connect, and the peer then sees the connection close without a single byte.
    EXPECT_EQ(proxy.Accept().ReadToEnd(), "");
  }
}

// The clock stands still, so no time-out can end these waits.
TEST_F(ShortLinkTest, DestructionEndsEveryWaitWithoutAReport) {
  // Destroy has run the posted callbacks by the time it returns, so an empty record means that
  // none will follow.
  const auto expect_silent_end = [this] {
    Destroy();
    EXPECT_THAT(Snapshot().ends, IsEmpty());
    EXPECT_THAT(Snapshot().reports, IsEmpty());
  };
  std::promise<void> release;
  // Holds the lookup until the promise is fulfilled, so the link is destroyed while it waits for
  // an address.
  TestEnvironment::Change(
      [&](auto& world) { world.before_resolve = [stuck = release.get_future().share()](auto&) { stuck.wait(); }; });
  Start();
  ASSERT_TRUE(clock_.AwaitSleeper(DNS::kDefaultTimeoutMs));
  expect_silent_end();
  // The lookup is still held after its link has gone; this lets it finish.
  release.set_value();

  const SilentAddress silent;
  Locate({silent.ip()}, silent.port());
  Start();
  // Once the link sleeps for this interval, it is waiting for a candidate that never answers.
  ASSERT_TRUE(clock_.AwaitSleeper(kConnectIntervalMs));
  expect_silent_end();

  for (const bool while_sending : {true, false}) {
    TcpListener server;
    Locate({server.ip()}, server.port());
    Start(true, std::string(while_sending ? 16'000'000 : 1, 'r'));
    TcpPeer peer = server.Accept();
    peer.ReadUntil("\r\n\r\nr");
    // Only the read wait can be recognised by its sleep. While sending, the peer's silence after
    // the first body byte is enough to hold the link.
    ASSERT_TRUE(while_sending || clock_.AwaitSleeper(HttpExchange::kReadTimeoutMs));
    expect_silent_end();
    EXPECT_TRUE(log_.Contains(while_sending ? "Send Request break" : "user cancel"));
  }
}

TEST_F(ShortLinkTest, QueuedCallbacksCanBeCancelledByTheirOwner) {
  const MessageQueue::HandlerGuard handler(MessageQueue::RegisterAsyncHandler(queue_));
  // Only the addresses matter here: each stands for one owner, under which its calls can be
  // cancelled.
  const int owners[2] = {};
  std::vector<std::string> calls;
  RunOn(queue_, [&] {
    for (const int& owner : owners) {
      CallbackHolder<void(const std::string&)> holder(&owner);
      // Nothing has been set yet, so this call must do nothing, and it is not made up for later.
      holder("unset");
      holder.Set([&](const std::string& text) { calls.push_back(text); }, handler.id());
      holder(&owner == owners ? "cancelled" : "kept");
    }
    // Runs within the same message as the calls above, so those are still in the queue and have
    // not run. It drops the calls of the first owner only, and the second owner's call stays
    // although its holder is gone.
    MessageQueue::CancelKind(handler.id(), MessageQueue::KindOf(owners));
  });
  Drain(queue_);
  EXPECT_THAT(calls, ElementsAre("kept"));
}

}  // namespace
}  // namespace norq::test

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "queue/message_queue.h"
#include "runtime/text.h"
#include "signalling/ap_lbs_client.h"
#include "signalling/client_fixture.h"
#include "support/bytes.h"
#include "support/lbs_server.h"
#include "support/log_capture.h"
#include "support/tcp_peer.h"
#include "support/test_environment.h"

namespace norq::test {
namespace {

using signalling::APLbsClient;
using vantry::protocol::aplbs::CLoginApLbsReq;
using vantry::protocol::aplbs::CLoginApLbsResp;
using vantry::protocol::aplbs::kLbsPort;

const std::vector<std::string> kAccessPoints = {"tcp://ap.test:80"};
constexpr char kFound[] = "0/0 ap.test|80";
constexpr uint64_t kLimitMs = 10'000;

/// Counts the library's posts to the main thread. The work stays queued until the test runs it.
class PostCounter {
 public:
  PostCounter() {
    base::setMainThreadDispatcher([count = count_](const std::function<void()>&) { ++*count; });
  }
  ~PostCounter() { base::setMainThreadDispatcher(nullptr); }
  PostCounter(const PostCounter&) = delete;
  PostCounter& operator=(const PostCounter&) = delete;

  size_t operator()() const { return *count_; }

 private:
  const std::shared_ptr<std::atomic<size_t>> count_ = std::make_shared<std::atomic<size_t>>(0);
};

class LbsClientTest : public ClientFixture {
 protected:
  void Start(const std::string& address) { Start(address, outcome_); }

  /// The result is written to `outcome`, which must outlive the client.
  void Start(const std::string& address, std::optional<std::string>& outcome) {
    outcome.reset();
    const auto record = [&outcome](const base::Result& result, const APLbsClient::ServerList& servers) {
      EXPECT_FALSE(outcome);
      outcome = Brief(result);
      for (const auto& server : servers) *outcome += " " + server.host + "|" + std::to_string(server.port);
    };
    client_->login(record, address);
  }

  std::string Outcome() {
    return RunUntil([&] { return outcome_.has_value(); }) ? *outcome_ : "none";
  }

  std::string Login(const std::string& address) {
    Start(address);
    return Outcome();
  }

  /// Lets the step that is the `nth` with a time limit run out of it.
  void ExpireStep(size_t nth) {
    ASSERT_TRUE(RunUntil([&] { return log_.Count("after:10000, seq") == nth; }));
    clock_.Advance(kLimitMs - 1);
    Drain(MessageQueue::SharedMessageQueue());
    EXPECT_FALSE(log_.Contains("OnAlarm"));
    clock_.Advance(1);
  }

  /// Makes look-ups hang until the result is destroyed.
  static std::promise<void> BlockLookUps() {
    std::promise<void> release;
    TestEnvironment::Change([&](auto& world) {
      world.before_resolve = [released = release.get_future().share()](const auto&) { released.wait(); };
    });
    return release;
  }

  std::string Cache() const { return platform::ReadFile(directory_ / "aplbs.ip").value_or("none"); }

  /// Starts a login and runs the main thread until the connect is over, and no further: the request waits for it.
  void StartAndConnect(const std::string& address) {
    Start(address);
    ASSERT_TRUE(RunUntil([&] { return log_.Contains("-- ip1="); }));
    ASSERT_TRUE(log_.Await("alarm cancel", 2));
  }

  /// An answer of the test's LBS that names the access point "answerN", N counting the requests from 1.
  static std::string NumberedAnswer(const LbsServer& lbs, const Packet& request) {
    return LbsServer::Answer(request, {"tcp://answer" + std::to_string(lbs.RequestCount()) + ":1"});
  }

  /// `pattern` with the seq in place of its '#', if it has one.
  static std::string ContextOf(std::string pattern, const std::string& seq) {
    if (const size_t at = pattern.find('#'); at != std::string::npos) pattern.replace(at, 1, seq);
    return pattern;
  }

  /// The test's LBS's answer to `request`, naming `access_point`, with the context that `pattern` makes of the seq.
  static std::string AnswerWithContext(const Packet& request, const std::string& access_point,
                                       const std::string& pattern) {
    auto answer = Packet{kAnswerUri, LbsServer::Answer(request, {access_point})}.As<CLoginApLbsResp>();
    answer.context = ContextOf(pattern, request.As<CLoginApLbsReq>().seq);
    return base::ProtoUtils::serialize(answer, kAnswerUri);
  }

  LogCapture log_;
  std::optional<std::string> outcome_;
  std::optional<std::string> earlier_outcome_;
  std::shared_ptr<APLbsClient> client_ = std::make_shared<APLbsClient>(&configure_);
};

TEST_F(LbsClientTest, SpeaksTheWireFormAndPrintsItWithoutTheCredentials) {
  LbsServer lbs({});
  lbs.SetScript([](Peer& peer, const Packet& packet) {
    const std::string context = packet.As<CLoginApLbsReq>().seq;
    peer.Send(static_cast<char>(44 + context.size()) + Bytes("000000 02030000 0000") +
              static_cast<char>(context.size()) + '\0' + context +
              Bytes("0000000000000000 00000000 0000  01000000 01 02 0a00'tcp://h:81'"));
    return true;
  });
  testing::internal::CaptureStdout();
  EXPECT_EQ(Login(lbs.ip()), "0/0 h|81");
  const std::string printed = testing::internal::GetCapturedStdout();

  const std::string sent = lbs.LastPacket(514);
  const auto request = lbs.Last<CLoginApLbsReq>();
  EXPECT_EQ(request.timestamp, TestEnvironment::Get().UnixMicros() / 1000);
  EXPECT_EQ(sent.substr(0, 14), static_cast<char>(sent.size()) + Bytes("000000 02020000 0000  07000000"));
  const std::string head = sent.substr(0, 14 + 2 + request.seq.size() + 8);
  EXPECT_EQ(sent, head + Bytes("0c00'loopback-key' 0500'linux' 0300'tag' 4000") + request.signature);

  std::string expected = "login aplbs debug buffer: ";
  for (const char byte : head + Bytes("0c00'************' 0500'linux' 0300'tag' 4000") + std::string(64, '*')) {
    expected += "0x" + bytes_to_hex_text(&byte, 1);
  }
  EXPECT_EQ(printed, expected + "\n");
}

TEST_F(LbsClientTest, SkipsTheEntriesThatNameNoAccessPoint) {
  const std::string longest(65535 - 8, 'h');
  const LbsServer lbs({"tcp://10.0.0.1:8000", "udp://x:1", "tcp://a:b:65535", "tcp://x:65536", "tcp://:1",
                       "tcp://x:", "tcp://x:+1", "tcp://x:1 ", "tcp://x\n:1", "tcp://1", "tcp://" + longest + ":1"});
  EXPECT_EQ(Login(lbs.ip()), "0/0 10.0.0.1|8000 a:b|65535 " + longest + "|1");
  EXPECT_EQ(log_.Count("not match tcp:ip:port("), 8);
}

TEST_F(LbsClientTest, CachesEveryAddressOfTheHostAndFallsBackOnThem) {
  LbsServer lbs(kAccessPoints);
  const std::string dead = UniqueLoopbackIp();
  TestEnvironment::Change([&](auto& world) { world.hosts[signalling::defaultLbsHost()] = {dead, lbs.ip(), "::1"}; });
  EXPECT_EQ(Login(""), kFound);
  const std::string cache = dead + ":10100\n" + lbs.ip() + ":10100\n::1:10100\n";
  EXPECT_EQ(Cache(), cache);

  for (const std::string& address : {std::string("unknown.test"), dead}) {
    client_ = std::make_shared<APLbsClient>(&configure_);
    EXPECT_EQ(Login(address), kFound);
    EXPECT_EQ(Cache(), cache);
  }
}

TEST_F(LbsClientTest, TheCacheIsReplacedByARename) {
  const LbsServer lbs(kAccessPoints);
  platform::ReplaceFile(directory_ / "aplbs.ip", "127.0.0.2:1\n");
  std::filesystem::create_hard_link(directory_ / "aplbs.ip", directory_ / "earlier");
  EXPECT_EQ(Login(lbs.ip()), kFound);
  EXPECT_EQ(Cache(), lbs.ip() + ":10100\n");
  EXPECT_EQ(platform::ReadFile(directory_ / "earlier"), "127.0.0.2:1\n");
}

TEST_F(LbsClientTest, WithoutADirectoryNothingIsCached) {
  configure_.cacheDir = "";
  LbsServer lbs(kAccessPoints);
  EXPECT_EQ(Login(lbs.ip()), kFound);
  EXPECT_FALSE(log_.Contains(" ip to file "));
}

TEST_F(LbsClientTest, FailsWithTheLastErrorThenStartsAfreshAndReachesABuiltInAddress) {
  EXPECT_EQ(Login("unknown.test"), "4/10061");
  const LbsServer last_port(kAccessPoints, {}, built_in_ip_, kLbsPort + 3);
  EXPECT_EQ(Login("unknown.test"), kFound);
  EXPECT_EQ(Cache(), "none");
}

TEST_F(LbsClientTest, TheBackupListIsTheSoundCacheLinesThenTheBuiltInAddresses) {
  const std::string cut = "127.0.0.5:" + std::string(38, '0') + "57";
  platform::ReplaceFile(directory_ / "aplbs.ip",
                        "127.0.0.2:443\n\n::1:1\nname:1\n127.0.0.3:65536\n127.0.0.4:4\n" + cut + "\n127.0.0.6:6\n");
  signalling::builtInLbsAddresses() = {"127.0.9.1", "127.0.9.2"};
  std::string list;
  for (const auto& endpoint : signalling::makeBackupIpList(directory_ / "aplbs.ip")) {
    list += socket_address(endpoint).url_text() + " ";
  }
  EXPECT_EQ(list,
            "127.0.0.2:443 127.0.0.4:4 127.0.0.5:5 127.0.9.1:10100 127.0.9.1:10101 127.0.9.1:10102 127.0.9.1:10103 "
            "127.0.9.2:10100 127.0.9.2:10101 127.0.9.2:10102 127.0.9.2:10103 ");
}

TEST_F(LbsClientTest, EveryBadAnswerGivesAResultAndLeavesNothingBehind) {
  const struct {
    const char* bytes;
    void (Peer::*then)();
    const char* outcome;
  } cases[] = {
      {"", &Peer::Close, "4/2"},
      {"", &Peer::Reset, "4/10054"},
      {"30000000 0203", &Peer::Close, "4/2"},
      {"09000000", nullptr, "7/-1111"},
      {"0b000040", nullptr, "7/-1111"},
      {"0b000000 02030000 0000 00  ffff", nullptr, "7/-1111"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.bytes);
    client_ = std::make_shared<APLbsClient>(&configure_);
    LbsServer lbs(kAccessPoints);
    lbs.SetScript([&](Peer& peer, const Packet&) {
      peer.Send(Bytes(test.bytes));
      if (test.then != nullptr) (peer.*test.then)();
      return true;
    });
    EXPECT_EQ(Login(lbs.ip()), test.outcome);
    EXPECT_TRUE(Eventually([&] { return lbs.OpenCount() == 0; }));
    lbs.SetScript(nullptr);
    EXPECT_EQ(Login(lbs.ip()), kFound);
    EXPECT_EQ(lbs.AcceptedCount(), 2);
  }
}

TEST_F(LbsClientTest, AFailedSendClosesTheSocket) {
  std::optional<TcpListener> listener(std::in_place, UniqueLoopbackIp(), kLbsPort);
  const std::string ip = listener->ip();
  StartAndConnect(ip);
  listener->Accept().Reset();
  EXPECT_EQ(Outcome(), "7/10054");

  listener.reset();
  const LbsServer lbs(kAccessPoints, {}, ip);
  EXPECT_EQ(Login(ip), kFound);
}

TEST_F(LbsClientTest, ARequestThatCannotBeMarshalledGivesAResult) {
  const LbsServer lbs(kAccessPoints);
  configure_.platformTag.resize(65536);
  EXPECT_EQ(Login(lbs.ip()), "7/-1110");
}

TEST_F(LbsClientTest, ALookUpIsGivenTenSeconds) {
  const LbsServer backup(kAccessPoints, {}, built_in_ip_);
  const std::promise<void> stuck = BlockLookUps();
  Start("stuck.test");
  ExpireStep(1);
  EXPECT_EQ(Outcome(), kFound);
}

TEST_F(LbsClientTest, EachConnectIsGivenTenSeconds) {
  const SilentAddress silent(UniqueLoopbackIp(), kLbsPort);
  const LbsServer lbs(kAccessPoints);
  TestEnvironment::Change([&](auto& world) { world.hosts["lbs.test"] = {silent.ip(), lbs.ip()}; });
  Start("lbs.test");
  ExpireStep(2);
  EXPECT_EQ(Outcome(), kFound);
}

TEST_F(LbsClientTest, AnAnswerIsGivenTenSeconds) {
  TcpListener mute(UniqueLoopbackIp(), kLbsPort);
  Start(mute.ip());
  ExpireStep(3);
  EXPECT_EQ(Outcome(), "4/10060");
  EXPECT_TRUE(mute.Accept().AwaitClose());
}

TEST_F(LbsClientTest, KeepsTheConnectionAndOpensItAgainOnce) {
  LbsServer lbs(kAccessPoints);
  EXPECT_EQ(Login(lbs.ip()), kFound);
  EXPECT_EQ(Login(lbs.ip()), kFound);
  EXPECT_EQ(lbs.AcceptedCount(), 1);

  lbs.CloseAll();
  EXPECT_EQ(Login(lbs.ip()), kFound);
  lbs.ResetAll();
  EXPECT_EQ(Login(lbs.ip()), kFound);

  lbs.SetScript([](Peer& peer, const Packet&) { return peer.Close(), true; });
  EXPECT_EQ(Login(lbs.ip()), "4/2");
  EXPECT_EQ(lbs.AcceptedCount(), 4);
}

TEST_F(LbsClientTest, ASecondLoginJoinsTheExchangeInFlight) {
  const LbsServer lbs(kAccessPoints);
  client_->login([](const auto&, const auto&) { ADD_FAILURE() << "replaced"; }, lbs.ip());
  EXPECT_EQ(Login(lbs.ip()), kFound);
  EXPECT_EQ(lbs.AcceptedCount(), 1);
  EXPECT_EQ(lbs.RequestCount(), 1);
}

TEST_F(LbsClientTest, TheRequestGoesWholeThroughASocketThatTakesAFewBytesAtATimeWhileASecondLoginJoins) {
  const Credentials credentials{.app_key = std::string(65535, 'k')};
  configure_.appKey = credentials.app_key;
  TcpListener listener(UniqueLoopbackIp(), kLbsPort);
  listener.ShrinkReceiveBuffer();
  testing::internal::CaptureStdout();
  StartAndConnect(listener.ip());
  TcpPeer lbs = listener.Accept();
  ASSERT_TRUE(ShrinkSendBufferOfConnectionTo(listener.address()));

  std::string request;
  ASSERT_TRUE(RunUntil([&] { return (request += lbs.ReadSome({})).size() >= base::ProtoUtils::kLengthFieldBytes; }));
  // The rest of the request is still to be written.
  Start(listener.ip());
  request += lbs.Read(base::ProtoUtils::deserializeHeader(request.data(), request.size()).length - request.size());
  lbs.Write(LbsServer::Answer({CLoginApLbsReq::kUri, request}, kAccessPoints, credentials));
  EXPECT_EQ(Outcome(), kFound);
  testing::internal::GetCapturedStdout();
}

TEST_F(LbsClientTest, ALoginJustAfterAnExchangeHasEndedGetsTheResultOfItsOwn) {
  LbsServer lbs({});
  lbs.SetScript([&](Peer& peer, const Packet& packet) { return peer.Send(NumberedAnswer(lbs, packet)), true; });
  EXPECT_EQ(Login(lbs.ip()), "0/0 answer1|1");

  const PostCounter posted;
  Start(lbs.ip(), earlier_outcome_);
  ASSERT_TRUE(Eventually([&] { return posted() == 1; }));
  // That is the answer, which posts the result; the next login comes before the result is delivered.
  ASSERT_EQ(base::runMainThreadTasks({}), 1U);
  Start(lbs.ip());
  EXPECT_EQ(Outcome(), "0/0 answer3|1");
  EXPECT_EQ(earlier_outcome_, "0/0 answer2|1");
}

TEST_F(LbsClientTest, ALoginTakesTheAnswerToItsOwnRequest) {
  const struct {
    const char* lbs_sends;
    bool first_twice;
    std::string behind_first;
    bool first_again;
  } cases[] = {
      {"its first answer twice at once", true, "", false},
      {"the start of a packet behind its first answer", false, Bytes("ff000000"), false},
      {"its first answer again, before the second", false, "", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.lbs_sends);
    client_ = std::make_shared<APLbsClient>(&configure_);
    std::string first;
    LbsServer lbs({});
    lbs.SetScript([&](Peer& peer, const Packet& packet) {
      const std::string own = NumberedAnswer(lbs, packet);
      if (first.empty()) {
        first = own;
        peer.Send(own + (test.first_twice ? own : test.behind_first));
      } else {
        peer.Send((test.first_again ? first : "") + own);
      }
      return true;
    });
    EXPECT_EQ(Login(lbs.ip()), "0/0 answer1|1");
    EXPECT_EQ(Login(lbs.ip()), "0/0 answer2|1");
  }
}

TEST_F(LbsClientTest, AnAnswerIsTheOneWhoseContextReadsAsTheSeq) {
  // As an input stream reads an unsigned number, and as the answers of an access point are read.
  const struct {
    const char* context;
    bool answers;
  } cases[] = {
      {"#", true},   {" #", true}, {"\t0#", true}, {"+#", true},  {"#x", true},  //
      {"#1", false}, {"", false},  {"x", false},   {"x#", false}, {"-#", false}, {"+ #", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string("context ") + test.context);
    client_ = std::make_shared<APLbsClient>(&configure_);
    log_.Clear();
    LbsServer lbs({});
    lbs.SetScript([&](Peer& peer, const Packet& packet) {
      peer.Send(AnswerWithContext(packet, "tcp://odd:1", test.context) + AnswerWithContext(packet, "tcp://own:1", "#"));
      return true;
    });
    EXPECT_EQ(Login(lbs.ip()), test.answers ? "0/0 odd|1" : "0/0 own|1");

    std::vector<std::string> skipped;
    for (const CapturedLine& line : log_.Lines("skip an aplbs answer")) skipped.push_back(line.text);
    const std::string seq = lbs.Last<CLoginApLbsReq>().seq;
    const std::string skip = "skip an aplbs answer to another request, context=" + ContextOf(test.context, seq);
    EXPECT_EQ(skipped, test.answers ? std::vector<std::string>{} : std::vector{skip + ", seq=" + seq});
  }
}

TEST_F(LbsClientTest, AnAnswerToAnotherRequestDoesNotCountAsHearingFromTheLbs) {
  const struct {
    const char* lbs_sends;
    const char* context;  ///< Of an answer that it sends, if any, before it closes.
    size_t cut;           ///< Bytes of that answer that it leaves out.
    const char* outcome;
    size_t accepted;
  } cases[] = {
      {"nothing", nullptr, 0, kFound, 2},
      {"an answer to another request", "x", 0, kFound, 2},
      {"the start of the answer", "#", 1, "4/2", 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.lbs_sends);
    client_ = std::make_shared<APLbsClient>(&configure_);
    LbsServer lbs(kAccessPoints);
    EXPECT_EQ(Login(lbs.ip()), kFound);
    // The LBS closes the kept connection as it takes the next request.
    bool closed = false;
    lbs.SetScript([&](Peer& peer, const Packet& packet) {
      if (std::exchange(closed, true)) return false;
      if (test.context != nullptr) {
        const std::string answer = AnswerWithContext(packet, kAccessPoints[0], test.context);
        peer.Send(answer.substr(0, answer.size() - test.cut));
      }
      peer.Close();
      return true;
    });
    EXPECT_EQ(Login(lbs.ip()), test.outcome);
    EXPECT_EQ(lbs.AcceptedCount(), test.accepted);
  }
}

TEST_F(LbsClientTest, DestructionEndsEveryStepAtOnce) {
  const SilentAddress silent(UniqueLoopbackIp(), kLbsPort);
  const TcpListener mute(UniqueLoopbackIp(), kLbsPort);
  const auto destroyIn = [&](const std::string& address, size_t step) {
    log_.Clear();
    Start(address);
    ASSERT_TRUE(RunUntil([&] { return log_.Count("after:10000, seq") == step; }));
    client_ = std::make_shared<APLbsClient>(&configure_);
    RunPending();
    EXPECT_FALSE(outcome_);
  };
  destroyIn(mute.ip(), 3);
  destroyIn(silent.ip(), 2);
  const std::promise<void> stuck = BlockLookUps();
  destroyIn("stuck.test", 1);
}

}  // namespace
}  // namespace norq::test

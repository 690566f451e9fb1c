#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "log/log_sink.h"
#include "signalling/hostile/dice.h"
#include "signalling/hostile/tracked_request.h"
#include "signalling/service_fixture.h"

namespace norq::test {
namespace {

namespace ap = vantry::protocol::ap;

/// Makes an access point misbehave. Its answers wait in an outbox, from which each `Step` lets some bytes go. The
/// server's thread uses the dice only while the test's thread waits for it.
class Mischief {
 public:
  Mischief(AccessPoint& server, Dice& dice) : server_(server), dice_(dice) {
    server_.SetScript([this](Peer& peer, const Packet& packet) {
      links_[peer.shared_from_this()].inbox.emplace_back(packet.uri, packet.bytes);
      return true;
    });
  }
  ~Mischief() { server_.SetScript(nullptr); }

  void Step() {
    server_.Run([this] {
      for (auto link = links_.begin(); link != links_.end();) {
        link = Serve(*link->first, link->second) ? std::next(link) : links_.erase(link);
      }
    });
  }

  /// No new harm is done from now on. A connection that is stalled or out of step stays so.
  void Calm() { calm_ = true; }

  /// Whether an answer to this payload was damaged, so that it may arrive as other bytes.
  bool Garbled(const std::string& payload) const { return garbled_.contains(payload); }
  /// Whether the latest message came over a connection on which a login was granted.
  bool sender_logged_in() const { return sender_logged_in_; }

 private:
  struct Link {
    std::vector<std::pair<uint32_t, std::string>> inbox;
    std::string outbox;
    size_t stalled_steps = 0;
    bool logged_in = false;
  };

  bool Misbehaves(size_t one_in) { return !calm_ && dice_.OneIn(one_in); }

  /// False once it has ended the connection.
  bool Serve(Peer& peer, Link& link) {
    for (const auto& [uri, bytes] : std::exchange(link.inbox, {})) Reply(link, {uri, bytes});
    if (Misbehaves(150)) link.stalled_steps = dice_.OfAnySize(9);
    if (link.stalled_steps > 0) return --link.stalled_steps, true;

    const size_t piece = Misbehaves(2) ? dice_.OfAnySize(8) : link.outbox.size();
    peer.Send(link.outbox.substr(0, piece));
    link.outbox.erase(0, piece);
    if (!Misbehaves(80)) return true;
    dice_.OneIn(2) ? peer.Reset() : peer.Close();
    return false;
  }

  void Reply(Link& link, const Packet& packet) {
    std::string answer = AccessPoint::Answer(packet);
    if (packet.uri == kLoginUri) link.logged_in = true;
    if (packet.uri == kMessageUri) sender_logged_in_ = link.logged_in;
    if (answer.empty() || Misbehaves(500)) return;

    if (Misbehaves(50)) link.outbox += previous_answer_;
    if (Misbehaves(50)) link.outbox += AccessPoint::Push(1, dice_.Garbage(dice_.OfAnySize(8)));
    if (Misbehaves(200)) link.outbox += AccessPoint::LoginKick(AccessPoint::kUid, "elsewhere");
    if (Misbehaves(300)) link.outbox += dice_.Garbage(dice_.OfAnySize(6));
    if (Misbehaves(50)) Garble(answer, packet);
    link.outbox += previous_answer_ = answer;
  }

  /// The protocol has no checksum, so an answer with another's number cannot be told from that one's own. The changed
  /// byte is therefore never a digit, and neither cuts the number short nor adds to it.
  void Garble(std::string& answer, const Packet& request) {
    const size_t digits = request.As<vantry::protocol::base::ApRequestBase>().seq.size();
    const size_t context_at = base::ProtoUtils::kHeaderBytes;
    const size_t at = dice_.Below(answer.size());
    if (at >= context_at && at < context_at + sizeof(uint16_t) + digits) return;
    answer[at] = dice_.Garbage(1)[0];
    if (request.uri == kMessageUri) garbled_.insert(request.As<ap::CServiceMsgApReq>().payload);
  }

  AccessPoint& server_;
  Dice& dice_;
  std::map<std::shared_ptr<Peer>, Link> links_;
  std::set<std::string> garbled_;
  std::string previous_answer_;
  bool calm_ = false;
  bool sender_logged_in_ = false;
};

class UnrulyPeerTest : public ServiceFixture {
 protected:
  UnrulyPeerTest() {
    // Every line takes the log's lock, which hides races from ThreadSanitizer.
    if (dice_.OneIn(2)) log_set_threshold(LogLevel::kFatal);
  }

  std::shared_ptr<TrackedRequest> Start(base::RequestOption option) {
    const std::string payload = std::to_string(requests_.size()) + std::string(dice_.OfAnySize(12), '.');
    requests_.push_back(std::make_shared<TrackedRequest>(payload, option));
    task_ids_.push_back(client().send(kServiceId, requests_.back())->taskId());
    return requests_.back();
  }

  void ActAsHost() {
    for (size_t count = dice_.OfAnySize(2); count > 0; --count) {
      Start({.retryCount = static_cast<int32_t>(dice_.OfAnySize(2)),
             .timeout = dice_.OneIn(40) ? static_cast<int32_t>(dice_.Below(30'000)) : 0,
             .sendOnly = dice_.OneIn(20)});
    }
    if (const size_t back = dice_.OfAnySize(6); dice_.OneIn(20) && back < task_ids_.size()) {
      client().cancel(task_ids_.rbegin()[static_cast<ptrdiff_t>(back)]);
    }
  }

  /// Lets the peer act and time pass. The host logs in only where that is its duty: after a kick, or a failure of the
  /// LBS.
  void Step() {
    mischief_.Step();
    base::runMainThreadTasks(std::chrono::milliseconds(1));
    for (const std::string& event : std::exchange(host_.events, {})) {
      if (event.starts_with("elsewhere") || event.starts_with("login alice null")) StartLogin();
    }
    const bool awaits_reconnect = client().connectStatus() == 2 && !client().isConnected();
    clock_.Advance(dice_.Below(awaits_reconnect ? 4000 : 400));
  }

  bool StepUntil(const std::function<bool()>& done) {
    return RunUntil([&] { return Step(), done(); });
  }

  void ExpectOneFittingEnd(const TrackedRequest& request) const {
    ASSERT_EQ(request.ends.size(), 1);
    const bool answered = request.ends[0].succeeded() && !request.options.sendOnly;
    ASSERT_EQ(request.answers.size(), answered ? 1 : 0);
    if (answered && !mischief_.Garbled(request.payload)) {
      EXPECT_EQ(request.answers[0], request.payload);
    }
  }

  Dice dice_;
  Mischief mischief_{*ap_, dice_};
  std::vector<std::shared_ptr<TrackedRequest>> requests_;
  std::vector<uint32_t> task_ids_;
};

TEST_F(UnrulyPeerTest, EachRequestEndsOnceWithItsOwnAnswerAndTheClientLogsInAgain) {
  constexpr size_t kConnections = 30;
  StartLogin();
  for (size_t connections = 1; connections <= kConnections; ++connections) {
    ASSERT_TRUE(StepUntil([&] { return ActAsHost(), ap_->AcceptedCount() >= connections; })) << "no reconnect";
  }

  mischief_.Calm();
  for (const auto& request : requests_) ASSERT_TRUE(StepUntil([&] { return request->ended(); })) << request->payload;
  std::shared_ptr<TrackedRequest> probe = Start({});
  ASSERT_TRUE(StepUntil([&] {
    if (!probe->ended()) return false;
    if (probe->echoed() && mischief_.sender_logged_in() && client().isConnected()) return true;
    probe = Start({});
    return false;
  }));

  for (size_t i = 0; i < requests_.size() && !HasFailure(); ++i) {
    SCOPED_TRACE(i);
    ExpectOneFittingEnd(*requests_[i]);
    EXPECT_EQ(requests_[i].use_count(), requests_[i] == probe ? 2 : 1);
  }
}

}  // namespace
}  // namespace norq::test

/*
 * Floods the client from both sides and then counts what came of it. The access point sends
 * 100,000 pushes as one block, and the host starts 20,000 requests before it runs the main loop
 * again. Both tests wait for each item in turn, then let things settle and compare totals, so that
 * a loss, a repeat or a late extra shows.
 */
#include <memory>
#include <string>
#include <vector>

#include "log/log_sink.h"
#include "signalling/hostile/tracked_request.h"
#include "signalling/service_fixture.h"

namespace norq::test {
namespace {

class FloodTest : public ServiceFixture {
 protected:
  FloodTest() {
    log_set_threshold(LogLevel::kFatal);  // Under a sanitizer the lines would take most of the time.
    LogIn();
  }
};

TEST_F(FloodTest, PushesAtFullSpeedAllArriveInOrder) {
  constexpr size_t kPushes = 100'000;
  std::string flood;
  for (size_t i = 0; i < kPushes; ++i) flood += AccessPoint::Push(1, std::to_string(i));
  ap_->SendToAll(flood);

  for (size_t i = 0; i < kPushes; ++i) {
    ASSERT_TRUE(RunUntil([&] { return host_.events.size() > i; })) << "only " << i << " arrived";
    ASSERT_EQ(host_.events[i], "push 1 " + std::to_string(i));
  }
  // The loop above cannot see a surplus push after the last one, but this total can. A single
  // accepted connection shows that the client did not drop the link and reconnect.
  EXPECT_EQ(Settle().size(), kPushes);
  EXPECT_EQ(ap_->AcceptedCount(), 1);
}

TEST_F(FloodTest, RequestsStartedInOneGoEachEndOnceAnsweredOrRefused) {
  constexpr size_t kRequests = 20'000;
  std::vector<std::shared_ptr<TrackedRequest>> requests;
  for (size_t i = 0; i < kRequests; ++i) {
    client().send(kServiceId, requests.emplace_back(std::make_shared<TrackedRequest>(std::to_string(i))));
  }
  for (const auto& request : requests) ASSERT_TRUE(RunUntil([&] { return request->ended(); })) << request->payload;
  EXPECT_THAT(Settle(), testing::IsEmpty());

  size_t answered = 0;
  for (const auto& request : requests) {
    ASSERT_EQ(request->ends.size(), 1) << request->payload;
    // Only the vector may still hold the request; a higher count means that the service kept a
    // reference after the end.
    ASSERT_EQ(request.use_count(), 1) << request->payload;
    if (request->echoed()) {
      ++answered;
    } else {
      ASSERT_EQ(Brief(request->ends[0]), "9/-3") << request->payload;
    }
  }
  EXPECT_GE(answered, 2'000) << "refused before the queue was full";  // Each may leave two notices there.
  EXPECT_EQ(ap_->MessageCount(), answered + 1) << "a refused request was sent, or an answered one sent twice";
  log_->Clear();  // A refusal is logged as an assertion.
}

}  // namespace
}  // namespace norq::test

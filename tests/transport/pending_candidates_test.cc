#include "transport/pending_candidates.h"

#include <vector>

#include <gtest/gtest.h>

#include "net/connect/background_race.h"

namespace norq::transport {
namespace {

/// Settles each candidate when its connect ends, as the links' observers do.
class Candidates final : public PendingCandidates {
 public:
  void OnConnected(int index, const socket_address& /*addr*/, platform::SocketHandle /*sock*/, int /*error*/,
                   int /*rtt_ms*/) override {
    Settle(index);
  }
};

TEST(PendingCandidates, AWinnerOvertakesTheCandidatesStillConnectingHoweverFarDownTheListTheyAre) {
  const test::ManualClock clock;  // No connect runs out of time.
  const test::RefusingAddress refusing;
  const test::SilentAddress silent;
  const test::TcpListener answering;
  // Two candidates that never answer, at the first places beyond a word of 32 bits and of 64, among refusing ones.
  constexpr int kWinner = 65;
  std::vector<socket_address> addresses;
  for (int index = 0; index < kWinner; ++index) {
    addresses.push_back(index == 32 || index == 64 ? silent.address() : refusing.address());
  }
  addresses.push_back(answering.address());

  ComplexConnect race(10'000, 0, 0, 3);
  Candidates candidates;
  ASSERT_TRUE(test::BackgroundRace(race, addresses, &candidates).Winner());
  EXPECT_EQ(race.Index(), kWinner);
  EXPECT_EQ(candidates.OvertakenBy(kWinner), (std::vector<int>{32, 64}));
}

}  // namespace
}  // namespace norq::transport

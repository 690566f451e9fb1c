/*
 * Races connects to several loopback addresses under a clock that only the tests move, so that
 * pauses, timeouts and costs can be checked to the millisecond. The table of schedules replays
 * expected journal events one moment at a time. The later tests go past the plain connect: the
 * verification that follows it, its time allowance, the reuse of a race object and the breaker.
 * The winner is asked for before the race's own figures are read.
 */
#include "net/connect/complex_connect.h"

#include <list>

#include <gtest/gtest.h>

#include "background_race.h"
#include "support/manual_clock.h"
#include "support/tcp_peer.h"

namespace norq::test {
namespace {

using Event = RaceJournal::Event;

/// An address for each letter: Answering, Refusing, Silent, or Invalid so that no socket can be made for it.
struct Field {
  explicit Field(std::string_view kinds) {
    for (const char kind : kinds) {
      addresses.push_back(kind == 'A'   ? answering.emplace_back().address()
                          : kind == 'R' ? refusing.emplace_back().address()
                          : kind == 'S' ? silent.emplace_back().address()
                                        : socket_address("no address", 80));
    }
  }

  // A list leaves its elements where they were built, so adding a peer does not move an earlier
  // one whose address has already been taken. A `Field` must outlive the race that uses its
  // addresses.
  std::list<TcpListener> answering;
  std::list<RefusingAddress> refusing;
  std::list<SilentAddress> silent;
  std::vector<socket_address> addresses;
};

// Events must be in order of time, since the clock cannot go back. `winner` is an index into
// `field`, or -1 for none, and `error` is that of the last attempt, 0 if there was none.
struct Schedule {
  const char* name;
  ComplexConnect race;
  std::string field;
  std::vector<Event> events;
  int winner;
  int error;
};

// The numbers of a race are the timeout of one attempt, the pause between starts, the pause after
// a failure and how many attempts may run at once. With {10000, 4000, 500, 3} and "RSA", the
// refusal at 0 lets address 1 start at 500, and address 2 follows a full pause later, at 4500.
// With {10000, 1000} and "SSSA", address 3 would be due at 3000 but has to wait until address 0
// times out at 10000. It wins at once, so addresses 1 and 2, due to time out at 11000 and 12000,
// get no end event.
const Schedule kSchedules[] = {
    {"TheFirstAnswers",
     {10000, 4000},
     "AA",
     {{0, "start 0"}, {0, "connect 0: error 0 after 0"}, {0, "end 0: error 0, checked in 0"}},
     0,
     0},
    {"EachSilentOneHasItsOwnTimeout",
     {10000, 4000},
     "SSS",
     {{0, "start 0"},
      {4000, "start 1"},
      {8000, "start 2"},
      {10000, "connect 0: error 10060 after 10000"},
      {10000, "end 0: error 10060, checked in 10000"},
      {14000, "connect 1: error 10060 after 10000"},
      {14000, "end 1: error 10060, checked in 10000"},
      {18000, "connect 2: error 10060 after 10000"},
      {18000, "end 2: error 10060, checked in 10000"}},
     -1,
     10060},
    {"AFourthWaitsForRoomAndTheOvertakenAreNotReported",
     {10000, 1000},
     "SSSA",
     {{0, "start 0"},
      {1000, "start 1"},
      {2000, "start 2"},
      {10000, "connect 0: error 10060 after 10000"},
      {10000, "end 0: error 10060, checked in 10000"},
      {10000, "start 3"},
      {10000, "connect 3: error 0 after 0"},
      {10000, "end 3: error 0, checked in 0"}},
     3,
     0},
    {"AFailureShortensOnlyTheNextPause",
     {10000, 4000, 500, 3},
     "RSA",
     {{0, "start 0"},
      {0, "connect 0: error 10061 after 0"},
      {0, "end 0: error 10061, checked in 0"},
      {500, "start 1"},
      {4500, "start 2"},
      {4500, "connect 2: error 0 after 0"},
      {4500, "end 2: error 0, checked in 0"}},
     2,
     0},
    {"TheErrorPauseCountsFromTheLastStart",
     {1000, 4000, 2500, 1},
     "SR",
     {{0, "start 0"},
      {1000, "connect 0: error 10060 after 1000"},
      {1000, "end 0: error 10060, checked in 1000"},
      {2000, ""},
      {2500, "start 1"},
      {2500, "connect 1: error 10061 after 0"},
      {2500, "end 1: error 10061, checked in 0"}},
     -1,
     10061},
    {"AnAddressWithoutASocketIsPassedOver",
     {10000, 4000},
     "IA",
     {{0, "end 0: error 10047, checked in 0"},
      {4000, "start 1"},
      {4000, "connect 1: error 0 after 0"},
      {4000, "end 1: error 0, checked in 0"}},
     1,
     0},
    {"NoAddress", {10000, 4000}, "", {}, -1, 0},
};

class RaceSchedule : public testing::TestWithParam<Schedule> {};

// The clock moves only to a moment at which the race has asked to be woken. An event without text is such a moment.
TEST_P(RaceSchedule, IsKept) {
  // Made first and destroyed last: the clock, the addresses, the race and the journal all have to
  // outlive `running`, which works with them.
  ManualClock clock;
  const Field field(GetParam().field);
  ComplexConnect race = GetParam().race;
  RaceJournal journal;
  BackgroundRace running(race, field.addresses, &journal);

  uint64_t now = 0;
  std::vector<Event> expected;
  for (const Event& event : GetParam().events) {
    if (event.at_ms != now) {
      // All that is due by `now` must be in the journal before the clock moves, or a slow event
      // would be recorded under a later time.
      ASSERT_TRUE(Eventually([&] { return journal.Events() == expected; })) << testing::PrintToString(journal.Events());
      ASSERT_TRUE(clock.AwaitSleeper(event.at_ms - now)) << event;
      // `std::exchange` gives the old `now` while storing the new one, so going from 8000 to 10000
      // advances the clock by 2000.
      clock.Advance(event.at_ms - std::exchange(now, event.at_ms));
    }
    if (!event.text.empty()) expected.push_back(event);
  }

  EXPECT_EQ(static_cast<bool>(running.Winner()), GetParam().winner >= 0);
  EXPECT_EQ(journal.Events(), expected);
  EXPECT_EQ(race.Index(), GetParam().winner);
  // Addresses are tried in order, so a winner at index 3 means four attempts. Without a winner
  // every address has been tried, also one for which no socket could be made.
  EXPECT_EQ(race.Attempts(), GetParam().winner >= 0 ? GetParam().winner + 1U : field.addresses.size());
  EXPECT_EQ(race.LastAttemptError(), GetParam().error);
  // The last event ends the race, so the cost is the sum of all the clock's moves: 18000 for
  // "SSS".
  EXPECT_EQ(race.TotalCost(), static_cast<int>(now));
}

INSTANTIATE_TEST_SUITE_P(, RaceSchedule, testing::ValuesIn(kSchedules), [](auto& test) { return test.param.name; });

/// Verifies, and lets every connect take `rtt_ms`.
struct SlowConnectJournal : RaceJournal {
  // `verify` belongs to the base, so it can only be set in the body, not in the initializer list.
  SlowConnectJournal(ManualClock& manual_clock, int rtt) : clock(manual_clock), rtt_ms(rtt) { verify = true; }
  // Loopback connects take no time on a manual clock. Moving it between the start and the result
  // makes the race measure exactly `rtt_ms`.
  void OnConnectStarted(int, const socket_address&, platform::SocketHandle) override { clock.Advance(rtt_ms); }

  ManualClock& clock;
  int rtt_ms;
};

// The allowance is six round trips, cut to what the connect left of the 10000, then raised to at
// least 3000. A round trip of 1000 gives 6000; 2000 would give 12000, but only 8000 are left; 9000
// leaves 1000, which is raised to 3000.
TEST(ComplexConnect, AVerificationGetsSixRoundTripsWithinTheTimeoutButAtLeastThreeSeconds) {
  for (const auto& [rtt, allowance] : {std::pair{10, 3000}, {1000, 6000}, {2000, 8000}, {9000, 3000}}) {
    ManualClock clock;
    TcpListener server;
    ComplexConnect race(10000, 4000, 4000, 1);
    SlowConnectJournal journal(clock, rtt);
    BackgroundRace running(race, {server.address()}, &journal);
    TcpPeer peer = server.Accept();
    ASSERT_EQ(peer.Read(4), "ping");
    // The server has read the question and stays silent, so the sleep seen here is the allowance
    // itself.
    ASSERT_TRUE(clock.AwaitSleeper(allowance)) << rtt;
    clock.Advance(allowance);

    EXPECT_FALSE(running.Winner());
    EXPECT_EQ(race.LastAttemptError(), 10060);
    EXPECT_EQ(journal.Events().at(1).text, FormatTypeSafe("check 0 late after %_", allowance));
  }
}

TEST(ComplexConnect, AVerificationAnsweredWhenItsTimeIsUpFails) {
  // The limit itself is already too late: an answer after 2999 wins, one after 3000 fails.
  for (const uint64_t answered_after_ms : {2999, 3000}) {
    ManualClock clock;
    TcpListener server;
    RaceJournal journal;
    journal.verify = true;
    SteppedAttempt attempt(std::make_unique<ConnectCheckFSM>(server.address(), 10000, 0, &journal));
    ASSERT_TRUE(attempt.Connect());
    TcpPeer peer = server.Accept();

    // All four bytes go out as one piece and are there to be read in both rounds, so only the time
    // decides.
    EXPECT_EQ(attempt.Trickle(peer, clock, "pong", 4, answered_after_ms), 4U);
    const bool late = answered_after_ms == 3000;
    EXPECT_EQ(attempt->HasWon(), !late) << answered_after_ms;
    EXPECT_EQ(attempt->LastError(), late ? 10060 : 0);
    EXPECT_EQ(journal.Events().back().text, late ? "check 0 late after 3000" : "connect 0: error 0 after 0");
  }
}

TEST(ComplexConnect, OnlyAVerifiedConnectionWinsAndTheOthersAreClosed) {
  ManualClock clock;
  TcpListener wrong, closing, mute, right;
  // Pauses of 0 and room for four let all the connects start without any move of the clock.
  ComplexConnect race(10000, 0, 0, 4);
  RaceJournal journal;
  journal.verify = true;
  BackgroundRace running(race, {wrong.address(), closing.address(), mute.address(), right.address()}, &journal);
  TcpPeer peers[] = {wrong.Accept(), closing.Accept(), mute.Accept(), right.Accept()};
  // All four must have been asked before one answers, or the race could be over before the others
  // take part.
  for (TcpPeer& peer : peers) ASSERT_EQ(peer.Read(4), "ping");

  peers[0].Write("what");
  peers[1].CloseWrite();
  ASSERT_TRUE(peers[0].AwaitClose() && peers[1].AwaitClose());
  clock.Advance(700);
  peers[3].Write("pong");

  const platform::Socket winner = running.Winner();
  EXPECT_EQ(race.Index(), 3);
  // The 700 passed during the verification, so they count in the total but not in the time of the
  // connect.
  EXPECT_EQ(race.ConnRtt(), 0);
  EXPECT_EQ(race.ConnTotalRtt(), 700);
  EXPECT_TRUE(peers[2].AwaitClose());
  platform::Send(winner.handle(), "open");
  EXPECT_EQ(peers[3].Read(4), "open");
}

TEST(ComplexConnect, AVerificationThatCannotBeWrittenFailsAndClearsEarlierResults) {
  const ManualClock clock;
  const TcpListener server;
  ComplexConnect race(10000, 4000);
  // This first race wins and leaves its results in `race`, so that the second one has something to
  // clear.
  ASSERT_TRUE(BackgroundRace(race, {server.address()}, nullptr).Winner());

  RaceJournal journal;
  journal.verify = true;
  journal.can_ask = false;
  EXPECT_FALSE(BackgroundRace(race, {server.address()}, &journal).Winner());
  EXPECT_EQ(race.Index(), -1);
  EXPECT_EQ(race.Attempts(), 1U);
  // No socket call failed and no time ran out, so the failure leaves no error code.
  EXPECT_EQ(race.LastAttemptError(), 0);
}

TEST(ComplexConnect, TheBreakerEndsTheRaceWithoutANotice) {
  ManualClock clock;
  const Field field("SA");
  ComplexConnect race(10000, 4000);
  RaceJournal journal;
  BackgroundRace running(race, field.addresses, &journal);
  // The race is now waiting for the moment to start address 1. As the clock never gets there, only
  // the breaker can end it.
  ASSERT_TRUE(clock.AwaitSleeper(4000));
  running.breaker.Trigger();

  EXPECT_FALSE(running.Winner());
  EXPECT_TRUE(running.breaker.IsTriggered());
  // Neither the abandoned attempt 0 nor the unstarted address 1 leaves an event behind.
  EXPECT_EQ(journal.Events(), (std::vector<Event>{{0, "start 0"}}));
}

}  // namespace
}  // namespace norq::test

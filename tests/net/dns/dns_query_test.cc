/*
 * Sends DNS queries to a UDP peer played by the test and checks the question's bytes, how answers
 * are parsed and what happens without a usable one. Most tests start the blocking query on another
 * thread, take the datagram it sends and turn that into the answer, since the id and the question
 * must match. The parser is also called directly with an answer cut at every length, and a real
 * name server confirms the format.
 */
#include "net/dns/dns_query.h"

#include <unistd.h>

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/dns/dns_message.h"
#include "net/socket/ip_text.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/real_server.h"
#include "support/udp_peer.h"

namespace norq {
namespace {

using namespace std::string_literals;
using Ips = std::vector<std::string>;

constexpr int kPatienceMs = std::chrono::milliseconds(test::kPatience).count();
// A compressed name: a pointer to offset 12, where the question's name starts right after the
// 12-byte header.
const std::string kQuestionName = "\xc0\x0c";

/// Empty on failure.
Ips Query(std::string_view host, std::string_view server, uint16_t port, int timeout_ms = kPatienceMs) {
  DnsIpList list;
  const int result = socket_gethostbyname(host, list, timeout_ms, server, port);
  // Success means at least one address; an answer without any has to be reported as -1.
  EXPECT_EQ(result, list.address_count() > 0 ? 0 : -1);
  Ips ips;
  for (const platform::Ipv4Bytes& address : list.addresses) ips.push_back(socket_inet_ntop(address));
  return ips;
}

// Owner, type, class 1, a lifetime of 60 seconds and the length of the data. Only the low byte of
// the length is set, so `data` may have at most 255 bytes.
std::string Record(char type, const std::string& data, const std::string& owner = kQuestionName) {
  return owner + '\0' + type + "\0\1\0\0\0\x3c\0"s + static_cast<char>(data.size()) + data;
}

std::string ARecord(char last_byte) { return Record(1, "\x7f\0\5"s + last_byte); }

// Works on a copy of the query, so the id and the question stay as they were sent. 0x81 is the
// query's own 0x01 with the response bit added, and byte 7 is the low byte of the number of
// answers.
std::string AnswerTo(std::string query, const std::vector<std::string>& records) {
  query[2] = '\x81';
  query[7] = static_cast<char>(records.size());
  for (const std::string& record : records) query += record;
  return query;
}

class DnsQueryTest : public testing::Test {
 protected:
  std::future<Ips> Start(const std::string& host, int timeout_ms = kPatienceMs) {
    return std::async(std::launch::async, Query, host, server_.ip(), server_.port(), timeout_ms);
  }

  // `value()` throws if no query came, which ends the test here instead of going on with an empty
  // one.
  std::string NextQuery() { return server_.Receive().value(); }

  test::LogCapture log_;
  test::UdpPeer server_;
};

TEST_F(DnsQueryTest, SendsOneStandardQuestion) {
  // The id is the low 16 bits of the process id with the low byte first: 0x1234 is sent as 0x34,
  // 0x12.
  const std::string id{static_cast<char>(getpid()), static_cast<char>(getpid() >> 8)};
  // A dot at the end of the name must not change the query.
  for (const char* host : {"ap.test", "ap.test."}) {
    auto ips = Start(host);
    const std::string query = NextQuery();
    EXPECT_EQ(query, id + "\1\0\0\1\0\0\0\0\0\0\2ap\4test\0\0\1\0\1"s);
    server_.Reply(AnswerTo(query, {ARecord(1)}));
    EXPECT_EQ(ips.get(), Ips{"127.0.5.1"});
  }
  EXPECT_EQ(log_.Lines("close fd in dnsquery").at(0).tag, "norq::netdiag");
}

// A record of another type or address length is skipped, but a malformed one ends the reading, and
// only the addresses before it count. The question for "ap.test" takes 12 + 9 + 4 = 25 bytes, so
// 0x19 is where the first record starts: an owner of \xc0\x19 there points to itself, and with
// "\1x" before it the loop runs through a label. An A record has 16 bytes, so cutting one to 15
// loses the last byte of its address.
TEST_F(DnsQueryTest, TakesTheARecordsUpToAMalformedOne) {
  const struct {
    const char* name;
    std::vector<std::string> records;
    Ips expected;
  } cases[] = {
      {"an alias first", {Record(5, "\1x" + kQuestionName), ARecord(1)}, {"127.0.5.1"}},
      {"data that is no name", {Record(28, std::string(16, '\0')), Record(16, "\xff\xff"), ARecord(1)}, {"127.0.5.1"}},
      {"only an alias", {Record(5, kQuestionName)}, {}},
      {"a spelled-out owner", {Record(1, "\x7f\0\5\1"s, "\2ap\4test\0"s), ARecord(2)}, {"127.0.5.1", "127.0.5.2"}},
      {"addresses of another length", {Record(1, "\x7f"), Record(1, "12345"), ARecord(2)}, {"127.0.5.2"}},
      {"a cut record", {ARecord(1), ARecord(2).substr(0, 15)}, {"127.0.5.1"}},
      {"a pointer to itself", {Record(1, "1234", "\xc0\x19"), ARecord(2)}, {}},
      {"a loop through a label", {Record(1, "1234", "\1x\xc0\x19")}, {}},
      {"a pointer past the end", {ARecord(1), Record(1, "1234", "\xff\xff")}, {"127.0.5.1"}},
      {"more than twenty", std::vector(25, ARecord(1)), Ips(20, "127.0.5.1")},
  };
  for (const auto& [name, records, expected] : cases) {
    // Each case looks for "unknown host." in its own lines only.
    log_.Clear();
    auto ips = Start("ap.test");
    server_.Reply(AnswerTo(NextQuery(), records));
    EXPECT_EQ(ips.get(), expected) << name;
    EXPECT_EQ(log_.Contains("unknown host."), expected.empty()) << name;
  }
}

TEST(DnsMessage, ReadsOnlyWholeRecordsWhereverTheAnswerIsCut) {
  const std::string query = BuildDnsQuery(7, "ap.test").value();
  const std::string first = Record(5, "\0"s, "\3www" + kQuestionName);
  const std::string answer = AnswerTo(query, {first, ARecord(1)});
  for (size_t size = 0; size <= answer.size(); ++size) {
    const std::vector<char> cut(answer.begin(), answer.begin() + size);  // Exactly sized, for the sanitizer.
    // Counts the records that fit completely. The query has 25 bytes, the first record 17 and the
    // second 16, so sizes up to 41 give none, 42 to 57 give one and 58 gives both. A cut inside
    // the query puts the start of the answers past the end, which must give none as well.
    const size_t whole = (size >= query.size() + first.size()) + (size == answer.size());
    EXPECT_EQ(ReadRecvAnswer({cut.data(), size}, query.size()).size(), whole) << size;
  }
  EXPECT_EQ(ReadRecvAnswer(answer, query.size()).at(0).owner_name, "www.ap.test");
}

TEST_F(DnsQueryTest, DropsDatagramsOfOtherSendersOrIds) {
  auto ips = Start("ap.test");
  const std::string query = NextQuery();
  // Each false answer differs in one respect and carries its own address: first another port, then
  // another IP with the right port, then another id. They all go out before the true one, so the
  // result would show which of them was taken.
  test::UdpPeer(server_.ip()).SendTo(server_.sender(), AnswerTo(query, {ARecord(2)}));
  test::UdpPeer(test::UniqueLoopbackIp(), server_.port()).SendTo(server_.sender(), AnswerTo(query, {ARecord(3)}));
  std::string other_id = query;
  other_id[1] ^= 1;
  server_.Reply(AnswerTo(other_id, {ARecord(4)}));
  server_.Reply("");
  server_.Reply(AnswerTo(query, {ARecord(1)}));
  EXPECT_EQ(ips.get(), Ips{"127.0.5.1"});
}

TEST_F(DnsQueryTest, GivesUpAtTheTimeout) {
  test::ManualClock clock;
  // A timeout of zero or less stands for the default of 3000.
  for (const auto& [given_ms, waited_ms] : {std::pair{500, 500}, {0, 3000}, {-1, 3000}}) {
    auto ips = Start("ap.test", given_ms);
    ASSERT_TRUE(clock.AwaitSleeper(waited_ms));
    clock.Advance(waited_ms);
    EXPECT_EQ(ips.get(), Ips{});
  }
  EXPECT_EQ(log_.Count("receive dns query error."), 3);
}

TEST_F(DnsQueryTest, AsksTheMachinesFirstServerUnlessGivenAnIpv4One) {
  EXPECT_EQ(Query("ap.test", "", server_.port()), Ips{});
  EXPECT_TRUE(log_.Contains("No dns servers error."));

  test::TestEnvironment::Change([&](auto& world) { world.dns_servers = {server_.ip(), "127.0.0.1"}; });
  // Neither an IPv6 address nor a name can be used as the server, so both fall back to the
  // machine's first one, like the empty text.
  for (const char* given : {"", "::1", "ns.test"}) {
    auto ips = std::async(std::launch::async, [&] { return Query("ap.test", given, server_.port()); });
    server_.Reply(AnswerTo(NextQuery(), {ARecord(1)}));
    EXPECT_EQ(ips.get(), Ips{"127.0.5.1"}) << given;
  }
}

TEST_F(DnsQueryTest, RefusesNamesThatNoQueryCanCarry) {
  const std::string label(63, 'a');
  // 63 + 63 + 63 + 61 letters and three dots make 253 characters. Encoded, each label has a length
  // byte and the name a final zero: 64 * 3 + 62 + 1 = 255, the most allowed. One more letter is
  // too many.
  const std::string longest = label + "." + label + "." + label + "." + std::string(61, 'a');
  EXPECT_EQ(EncodeDnsName(longest).value().size(), 255);
  for (const std::string& host : {""s, "a..test"s, label + "a.test", longest + "a"})
    EXPECT_EQ(Start(host).get(), Ips{});
  EXPECT_EQ(log_.Count("send dns query error."), 4);
  // The names must be refused before anything is sent.
  EXPECT_EQ(server_.Receive({}), std::nullopt);
}

TEST(DnsQuery, AsksARealServer) {
  const test::RealNameServer server({"--host-record=ap.test,127.0.5.1", "--host-record=ap.test,127.0.5.2",
                                     "--cname=alias.test,ap.test", "--local=/test/"});
  for (const char* host : {"ap.test", "alias.test."}) {
    // The server may give its two records in either order.
    EXPECT_THAT(Query(host, server.ip(), server.port()), testing::UnorderedElementsAre("127.0.5.1", "127.0.5.2"));
  }
  const test::LogCapture log;
  EXPECT_EQ(Query("unknown.test", server.ip(), server.port()), Ips{});
  EXPECT_TRUE(log.Contains("unknown host."));
}

}  // namespace
}  // namespace norq

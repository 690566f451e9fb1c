/*
 * Tests the cache that gathers log lines into one block inside a memory area, and the key handling
 * it rests on. A cache built over an area takes over a block left there, Write extends the block,
 * and Flush moves it out and zeroes the area. Tests that write lines compare what ParseLog reads
 * from the flushed block with the lines that were accepted.
 */
#include "logfile/log_cache_buffer.h"

#include <cstring>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/err.h>

#include "fixtures.h"
#include "logfile/cache_area.h"
#include "logfile/log_time.h"
#include "support/log_reader.h"
#include "support/manual_clock.h"

namespace norq::test {
namespace {

std::string Flushed(LogCacheBuffer& cache) {
  AutoBuffer out;
  cache.Flush(out);
  return std::string(out.View());
}

bool IsZero(std::string_view bytes) { return bytes.find_first_not_of('\0') == std::string_view::npos; }

TEST(LogCacheBuffer, PlainBlockByteForByte) {
  const ManualClock clock;
  const LogCacheBuffer cache({}, /*compress=*/true, "");
  AutoBuffer out;
  EXPECT_FALSE(cache.WritePlain("", out));
  EXPECT_TRUE(cache.WritePlain("abc", out));
  const char hour = static_cast<char>(LocalHourNow());
  // In order: magic 8, two zero bytes, the begin and end hour, the length 3 with its low byte
  // first, 64 zero bytes, the text, a closing zero. The empty text has added nothing.
  EXPECT_EQ(out.View(), (std::string{8, 0, 0, hour, hour, 3, 0, 0, 0} + std::string(64, '\0') + "abc" + '\0'));
}

TEST(LogCacheBuffer, SequenceNumbersGoRoundWithoutZero) {
  const LogCrypt crypt("");
  std::string block(kLogHeaderLength + kLogTailerLength, '\0');
  const auto next = [&]() -> int {
    crypt.WriteHeader(block.data(), LogCrypt::BlockKind::kCache);
    return LogCrypt::ReadHeader(block).value().sequence;
  };
  // 65535 steps make a full round, so the wrap is met whatever the first number: 65534 gives
  // 65535, and 65535 % 65535 + 1 gives 1.
  for (int i = 0, previous = next(); i < 65535; ++i) {
    const int expected = previous % 65535 + 1;
    previous = next();
    ASSERT_EQ(previous, expected);
  }
}

TEST(LogCacheBuffer, TakesOverOnlyABlockThatFitsItsArea) {
  // Header and tailer take 74 bytes, so a 200-byte area has room for a body of 126: a length of
  // 100 recovers 174 bytes, 126 all 200, and 127 nothing. 0xFFFFFFFF would pass a check whose
  // 32-bit sum wraps around.
  const struct {
    char magic;
    uint32_t body_length;
    size_t recovered;
  } kCases[] = {{9, 100, 174}, {6, 126, 200}, {9, 127, 0}, {9, 0xFFFFFFFF, 0}, {9, 0, 0}, {5, 100, 0}, {10, 100, 0}};
  for (const auto& [magic, body_length, recovered] : kCases) {
    std::string area(200, 'x');
    area[0] = magic;
    std::memcpy(&area[5], &body_length, sizeof body_length);
    LogCacheBuffer cache(area, /*compress=*/true, "");
    EXPECT_EQ(Flushed(cache).size(), recovered) << int{magic} << ' ' << body_length;

    ASSERT_TRUE(cache.Write("next\n"));
    EXPECT_EQ(ParseLog(Flushed(cache)).Text(), "next\n");
  }
}

TEST(LogCacheBuffer, ThreadsThatTakeTurnsWriteOneStream) {
  std::string area(BUFFER_BLOCK_LENTH, '\0');
  LogCacheBuffer cache(area, /*compress=*/true, "");
  std::string written;
  const auto write = [&](unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      // The same seven noises recur, so a line can shrink much only by referring to an earlier
      // one. The offset at its end makes it unique, so that a lost or swapped line shows.
      const std::string line = Noise(200, i % 7) + std::to_string(written.size()) + '\n';
      EXPECT_TRUE(cache.Write(line));
      written += line;
    }
  };
  // This thread misses a line, or several windows' worth; the others outnumber the deflaters, and repeat its lines.
  for (int block = 0; block < 2; ++block) {
    written.clear();
    for (const unsigned missed : {1, 7, 150, 2, 600, 3}) {
      write(5);
      std::thread(write, missed).join();
    }
    const std::string flushed = Flushed(cache);
    EXPECT_TRUE(ParseLog(flushed).Text() == written);
    // Some 790 lines make over 160 KB, and noise of 58 letters alone shrinks by only about a
    // quarter; references between lines bring it under this bound.
    EXPECT_LT(flushed.size(), 16'000) << "lines do not refer to those of other threads";
  }
}

class LogCacheBufferWithKey : public testing::TestWithParam<bool> {
 protected:
  static std::string_view key() { return GetParam() ? kServerPublicKey : ""; }
};

INSTANTIATE_TEST_SUITE_P(, LogCacheBufferWithKey, testing::Bool());

TEST_P(LogCacheBufferWithKey, TheAreaHoldsAReadableBlockAfterEveryLine) {
  ManualClock clock;
  const int begin_hour = LocalHourNow();
  std::string area(4096, '\0');
  LogCacheBuffer cache(area, /*compress=*/true, key());
  std::string written;
  for (unsigned length = 1; length <= 20; ++length) {
    const std::string line = Noise(length, length) + '\n';
    ASSERT_TRUE(cache.Write(line));
    written += line;

    // A copy, because the second cache takes the block over and its flush would wipe the area that
    // `cache` still writes to.
    std::string left_by_crash = area;
    LogCacheBuffer next_run(left_by_crash, /*compress=*/true, key());
    ASSERT_EQ(ParseLog(Flushed(next_run), kServerPrivateKey).Text(), written);
  }

  // The flush sets the end hour, so it moves even though no line follows.
  clock.ShiftWallClock(3 * 3600);
  const LogContent content = ParseLog(Flushed(cache), kServerPrivateKey);
  ASSERT_TRUE(content.Intact());
  ASSERT_EQ(content.blocks.size(), 1);
  EXPECT_EQ(content.blocks[0].magic, GetParam() ? 7 : 9);
  EXPECT_EQ(content.blocks[0].begin_hour, begin_hour);
  EXPECT_EQ(content.blocks[0].end_hour, LocalHourNow());
  EXPECT_TRUE(IsZero(area));
  EXPECT_EQ(Flushed(cache), "");
}

TEST_P(LogCacheBufferWithKey, ARefusedLineLeavesTheBlockReadable) {
  const std::string refused = Noise(1000, 1);
  // The last line repeats the refused one, to which it must not refer; the sizes run across its exact fit.
  const std::string last = refused.substr(0, 40) + '\n';
  int fitted = 0;
  for (size_t size = 120; size < 150; ++size) {
    std::string area(size, '\0');
    LogCacheBuffer cache(area, /*compress=*/true, key());
    ASSERT_TRUE(cache.Write("first\n"));
    ASSERT_FALSE(cache.Write(refused));
    const bool fits = cache.Write(last);
    fitted += fits;

    const LogContent content = ParseLog(Flushed(cache), kServerPrivateKey);
    EXPECT_TRUE(content.Intact());
    EXPECT_EQ(content.Text(), "first\n" + (fits ? last : ""));
    EXPECT_TRUE(IsZero(area));
  }
  // 0 or 30 would mean that the sizes missed the edge between refusing and fitting, leaving one of
  // the two cases untested.
  EXPECT_THAT(fitted, testing::AllOf(testing::Gt(0), testing::Lt(30)));
}

TEST_P(LogCacheBufferWithKey, WithoutCompressionItBuildsAPlainBlock) {
  // Room for 12 bytes: the first line takes 10 and the tailer 1, so "ab" would need 13 and is
  // refused, while "a" fills the area exactly.
  std::string area(kLogHeaderLength + 12, '\0');
  LogCacheBuffer cache(area, /*compress=*/false, key());
  EXPECT_TRUE(cache.Write("ten bytes\n"));
  EXPECT_FALSE(cache.Write("ab"));
  EXPECT_TRUE(cache.Write("a"));
  EXPECT_EQ(ParseLog(Flushed(cache)).Text(), "ten bytes\na");
}

TEST(LogCrypt, AFaultyKeyMeansNoEncryption) {
  const std::string good = kServerPublicKey;
  // Swapping the halves keeps the length and the digits valid, so only a check against the curve
  // itself can refuse this key.
  const std::string off_the_curve = good.substr(64) + good.substr(0, 64);
  for (const std::string& key : {std::string(), good.substr(1), good + "0", "g" + good.substr(1), good.substr(1) + "g",
                                 "-" + good.substr(1), off_the_curve, std::string(128, '0')}) {
    EXPECT_FALSE(LogCrypt(key).key_in_use()) << key;
  }
  // OpenSSL queues errors per thread; one left by a refused key could be mistaken for the failure
  // of a later call.
  EXPECT_EQ(ERR_peek_error(), 0);

  std::string upper_case = good;
  for (char& c : upper_case) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(LogCrypt(upper_case).key_in_use());
}

TEST(LogCrypt, SharedSecretIsTheBigEndianX) {
  EccPublicKey generator{};
  EccNumber private_key{};
  EccPublicKey public_key{};
  ASSERT_TRUE(
      LogCrypt::HexToBytes("79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
                           "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8",
                           generator));
  ASSERT_TRUE(LogCrypt::HexToBytes(kServerPrivateKey, private_key));
  ASSERT_TRUE(LogCrypt::HexToBytes(kServerPublicKey, public_key));

  // The generator times the private key is that key's own public point, so the expected secret is
  // the first half of the public key.
  EccNumber secret{};
  ASSERT_TRUE(ecc_shared_secret(generator, private_key, secret));
  EXPECT_THAT(secret, testing::ElementsAreArray(public_key.data(), secret.size()));
}

}  // namespace
}  // namespace norq::test

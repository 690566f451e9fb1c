/*
 * Tests reading and replacing whole files, and how writes fail once the process has a file size
 * limit. Each limit test hands the fixture one way to write, as a function that returns true when
 * the write failed as expected. The fixture calls it three times in a child process: with SIGXFSZ
 * unblocked, blocked, and already pending. The child keeps the limit and the signal settings away
 * from the other tests and answers through its exit code.
 */
#include "platform/file.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/reserved_file.h"
#include "support/temp_dir.h"

namespace norq::platform {
namespace {

TEST(File, ReadsBackWhatReplacedIt) {
  const test::TempDir dir;
  // Each content is shorter than the one before, 100000 bytes, then 16384, then none, so a tail
  // left over from the old file would show. The zero bytes show that the length is not taken from
  // a terminator.
  for (const std::string& content : {std::string(100'000, '\0'), std::string(16384, 'x'), std::string()}) {
    ASSERT_TRUE(ReplaceFile(dir / "file", content));
    EXPECT_EQ(ReadFile(dir / "file"), content);
  }
}

TEST(File, FailuresAreReportedAndLeaveNothingBehind) {
  const test::TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(ReadFile(dir / "missing"), std::nullopt);
  EXPECT_EQ(ReadFile(dir / "folder"), std::nullopt);
  EXPECT_FALSE(ReplaceFile(dir / "missing/file", "x"));
  EXPECT_FALSE(ReplaceFile(dir / "folder", "x"));
  // The one entry is the folder itself, so the failed replacements left no partial or temporary
  // file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

/// A host whose files may not outgrow a limit. Each write beyond it must fail as a value: it raises no SIGXFSZ, leaves
/// none pending when the host blocks it, keeps one that the host had pending, and leaves the thread's mask as it was.
class FileSizeLimitDeathTest : public testing::Test {
 protected:
  static constexpr rlim_t kLimitBytes = 1000;
  using Write = std::function<bool(const test::TempDir&)>;  ///< True when the write failed.

  static void ExpectEachWayToFailQuietly(const Write& write) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const test::TempDir dir;
    EXPECT_EXIT(RunUnderTheLimit(dir, write), testing::ExitedWithCode(0), "");
  }

 private:
  [[noreturn]] static void RunUnderTheLimit(const test::TempDir& dir, const Write& write) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = kLimitBytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The default action of SIGXFSZ ends the process, so a signal that gets through cannot go
    // unnoticed.
    std::signal(SIGXFSZ, SIG_DFL);
    sigset_t write_signals;
    sigemptyset(&write_signals);
    sigaddset(&write_signals, SIGXFSZ);
    sigaddset(&write_signals, SIGPIPE);
    // A signal mask is inherited from the parent process, so both signals are unblocked explicitly
    // to start from a known state.
    pthread_sigmask(SIG_UNBLOCK, &write_signals, nullptr);
    Require(write(dir) && !IsPending(), "an unblocked signal is held back");
    Require(!IsBlocked(SIGXFSZ) && !IsBlocked(SIGPIPE), "the write signals are unblocked again");

    sigset_t sigxfsz;
    sigemptyset(&sigxfsz);
    sigaddset(&sigxfsz, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &sigxfsz, nullptr);
    // With the signal blocked, the system's SIGXFSZ would stay pending after the write, so the
    // write has to take it away again.
    Require(write(dir) && !IsPending(), "a blocked signal is not left pending");
    // While blocked, the raised signal just stays pending. A standard signal is pending at most
    // once, so afterwards nothing tells the host's signal from one caused by the write.
    raise(SIGXFSZ);
    Require(write(dir) && IsPending(), "the host's pending signal stays");
    // std::signal returns the former handler, so this call reads the setting while it replaces the
    // default with itself.
    Require(IsBlocked(SIGXFSZ) && !IsBlocked(SIGPIPE) && std::signal(SIGXFSZ, SIG_DFL) == SIG_DFL,
            "the host's settings stay");
    // Leaving with SIGXFSZ still blocked means that the pending signal is never delivered.
    std::_Exit(0);
  }

  static bool IsBlocked(int signal) {
    sigset_t mask;
    // With a null set the call changes nothing, and its first argument is ignored.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
  }

  static bool IsPending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGXFSZ) == 1;
  }

  // Ends the child with code 1 at the first condition that does not hold, so the later rounds
  // never run on a broken state.
  static void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "not true: %s\n", what);
    std::_Exit(1);
  }
};

TEST_F(FileSizeLimitDeathTest, WritingBeyondTheLimitFails) {
  const std::string too_long(kLimitBytes + 1, 'x');
  ExpectEachWayToFailQuietly([&](const test::TempDir& dir) {
    // Append mode keeps what an earlier round wrote, so a later round may start with the file
    // already at the limit. A failed open gives false and cannot pass for the expected failure.
    const UniqueFile file = utf8_fopen(dir / "appended", "ab");
    return file && !WriteAll(*file, too_long);
  });
}

TEST_F(FileSizeLimitDeathTest, ExtendingBeyondTheLimitFails) {
  ExpectEachWayToFailQuietly([](const test::TempDir& dir) {
    const UniqueFile file = utf8_fopen(dir / "extended", "wb");
    return file && !TruncateFile(*file, kLimitBytes + 1);
  });
}

TEST_F(FileSizeLimitDeathTest, ReplacingBeyondTheLimitFails) {
  const std::string too_long(kLimitBytes + 1, 'x');
  ExpectEachWayToFailQuietly([&](const test::TempDir& dir) { return !ReplaceFile(dir / "replaced", too_long); });
}

TEST_F(FileSizeLimitDeathTest, ReservingBeyondTheLimitFails) {
  ExpectEachWayToFailQuietly([](const test::TempDir& dir) {
    // The cause must come through as well: file_too_large is EFBIG, the system's error for growth
    // beyond the limit.
    return ReservedFile(dir / "reserved", kLimitBytes + 1).error() == std::errc::file_too_large;
  });
}

TEST_F(FileSizeLimitDeathTest, StandardOutputIntoAFileBeyondTheLimitFails) {
  const std::string too_long(kLimitBytes + 1, 'x');
  ExpectEachWayToFailQuietly([&](const test::TempDir& dir) {
    const UniqueFile file = utf8_fopen(dir / "output", "wb");
    // Descriptor 1 now leads to the file, so standard output falls under the size limit.
    if (!file || dup2(fileno(file.get()), STDOUT_FILENO) < 0) return false;
    WriteStandardOutput(too_long);
    // A failed write can leave the error flag of stdout set, which would carry over into the next
    // round.
    std::clearerr(stdout);
    return true;
  });
}

}  // namespace
}  // namespace norq::platform

/*
 * Runs the real log appender against a temporary directory and reads back the files, cache and
 * dumps that it leaves there. The appender is process-wide: a test opens it, logs through the
 * macros or straight to the sink, and closes it before judging the stored text, while the fixture
 * closes it again in case a test stopped early. In async mode lines pass through a cache to a
 * writer thread, so tests either poll for them or close first. Time is manual, which makes file
 * names, flush intervals and clean-up delays exact. Several tests provoke failures of the disk,
 * the cache file or the directory, and one forks.
 */
#include "logfile/appender.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "log/log.h"
#include "logfile/cache_area.h"
#include "logfile/clean_up.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "runtime/no_destructor.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"
#include "support/log_reader.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#if defined(__SANITIZE_THREAD__)
// The child of a test here starts threads, as the child of a host that opens its log again does. ThreadSanitizer stops
// watching the child of a process with threads, and by default kills it when it starts one.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace norq::test {
namespace {

namespace fs = std::filesystem;
using testing::ContainsRegex;
using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

constexpr int64_t kDaySeconds = 86400;
// Stops before the length, which varies from run to run.
constexpr char kOverflowNote[] = "[F][ sg_buffer_async.Length() >= BUFFER_BLOCK_LENTH*4/5, len: ";

template <class Work>
std::string ConsoleOutputOf(Work work) {
  testing::internal::CaptureStderr();
  work();
  return testing::internal::GetCapturedStderr();
}

class Appender : public testing::Test {
 protected:
  /// Starts at noon, so that no test meets midnight by chance.
  Appender() { clock_.ShiftWallClock(kNoon - Now()); }
  // Runs before the members go, so the appender has let go of its files when `dir_` is removed.
  // The console switch is process-wide too and would otherwise carry over to the next test.
  ~Appender() override {
    log_close();
    log_enable_console_log(false);
  }

  static int64_t Now() { return get_unix_time_of_day().seconds; }
  void Open(LogMode mode = LogMode::kAsync, std::string_view key = "") { log_open(mode, dir_.path(), "app", key); }
  std::string Stored() const { return ReadLogDirectory(dir_.path()).Text(); }
  // Polls, because in async mode the writer thread stores the text some time after the logging
  // call has returned.
  bool AwaitStored(std::string_view text) const {
    return Eventually([&] { return Stored().find(text) != std::string::npos; });
  }
  std::string TextOf(std::string_view file) const { return ParseLog(platform::ReadFile(dir_ / file).value()).Text(); }

  /// Closes the appender, and returns the text of its files, which must be undamaged.
  std::string CloseAndRead() const {
    // Closing first brings the cached lines into the file; without it an async log could be read
    // before they arrive.
    log_close();
    const LogContent content = ReadLogDirectory(dir_.path());
    EXPECT_TRUE(content.Intact());
    return content.Text();
  }

  static constexpr int64_t kNoon = 1706702400;  // 2024-01-31 12:00:00 UTC
  // File names and stamps follow local time, so a fixed zone keeps them the same on every machine.
  const ScopedTimeZone zone_{"UTC0"};
  ManualClock clock_;
  const LogCapture restores_sink_and_threshold_;
  const TempDir dir_;
};

TEST_F(Appender, WritesItsBannersAroundTheLinesOfEachRun) {
  const std::string built = "[A-Z][a-z]{2} [ 0-9]{2} [0-9]{4}";
  const std::string stamp = "\\[[0-9]+,[0-9]+\\]\\[2024-01-31 \\+0000 12:00:00\\]\n";
  // Builds the pattern for one complete run, from the opening banner to the closing one. `mode` is
  // the printed number: 0 for async and 1 for sync.
  const auto run = [&](const std::string& mode) {
    return "\\^{10}" + built + "\\^{3}[0-9:]{8}\\^{10}" + stamp +
           "get mmap time: 0\nNORQ_URL: [^\n]*\nNORQ_PATH: [^\n]*\nNORQ_REVISION: [^\n]*\n"
           "NORQ_BUILD_TIME: [^\n]+\nNORQ_BUILD_JOB: [^\n]*\nlog appender mode:" +
           mode +
           ", use mmap:1\n"
           "log dir space info, capacity:[0-9]+ free:[0-9]+ available:[0-9]+\n"
           "\\[I\\]\\[2024-01-31 \\+0.0 12:00:00\\.[0-9]{3}\\]\\[[0-9]+, [0-9]+\\*\\]\\[norq::comm\\]"
           "\\[appender_test.cc, [^\n]*TestBody, [0-9]+\\]\\[while open\n"
           "\\${10}" +
           built + "\\${3}[0-9:]{8}\\${10}" + stamp;
  };
  for (const LogMode mode : {LogMode::kAsync, LogMode::kSync}) {
    log_open(mode, dir_ / "new/folder", "app", "");
    NORQ_LOG_INFO("while open");
    log_close();
    // A repeated close adds no second closing banner, which the pattern would reject.
    log_close();
    NORQ_LOG_INFO("while closed");
    // After each close the cache file keeps its full length but holds zeros, so the next open
    // finds no lines to recover.
    EXPECT_EQ(platform::ReadFile(dir_ / "new/folder/app.mmap3"), std::string(BUFFER_BLOCK_LENTH, '\0'));
  }
  EXPECT_THAT(TextOf("new/folder/app_20240131.nqlog"), MatchesRegex(run("0") + run("1")));
}

TEST_F(Appender, ASecondOpenOnlyLeavesANote) {
  Open();
  log_open(LogMode::kSync, dir_ / "other", "100%s", "");
  NORQ_LOG_INFO("cached");
  // The note is stored at once, although the first open's banner and "cached" are still waiting in
  // the cache. Its prefix contains "%s", which must not be taken for a format.
  EXPECT_EQ(Stored(), "appender has already been opened. _dir:" + dir_ / "other" + " _nameprefix:100%s");
  EXPECT_THAT(CloseAndRead(), HasSubstr("[cached\n"));
  EXPECT_FALSE(fs::exists(dir_ / "other"));
}

TEST_F(Appender, StoresAfterFifteenMinutesAtAFatalLineAndAtAThirdOfTheCache) {
  Open();
  NORQ_LOG_ERROR("patient");
  // The clock may move once the writer is asleep for its 900'000 ms; moving it earlier would start
  // the wait from the later time.
  ASSERT_TRUE(clock_.AwaitSleeper(900'000));
  EXPECT_EQ(Stored(), "");
  clock_.Advance(900'000);
  EXPECT_TRUE(AwaitStored("patient"));

  NORQ_LOG_FATAL("urgent");
  EXPECT_TRUE(AwaitStored("urgent"));

  // Neither time nor a fatal line helps here: the 80,000 characters of noise alone have to bring
  // the cache to the point where it is written.
  for (unsigned i = 0; i < 80; ++i) NORQ_LOG_INFO("bulk %_", Noise(1000, i));
  EXPECT_TRUE(AwaitStored("bulk"));
}

TEST_F(Appender, EveryLineThatThreadsLoggedBeforeTheCloseIsStoredInOrder) {
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;  // Several times the cache, all told.
  Open();
  std::array<std::atomic<int>, kThreads> logged{};
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) {
    threads.emplace_back([&, id] {
      // The counter moves after the logging call returns, so it counts finished lines. A line
      // still in progress at the snapshot is not demanded of the file.
      for (int i = 0; i < kLines; logged[id] = ++i) NORQ_LOG_INFO("<%_:%_> %_", id, i, Noise(100, id * kLines + i));
    });
  }
  EXPECT_TRUE(Eventually([&] { return logged[0] >= kLines / 2; }));
  // Taken before the close, while the threads go on logging. Lines that they finish later may or
  // may not be stored, so the check below stops at these counts.
  const std::vector<int> before_close(logged.begin(), logged.end());
  const std::string text = CloseAndRead();
  for (std::thread& thread : threads) thread.join();

  for (int id = 0; id < kThreads; ++id) {
    size_t position = 0;
    for (int i = 0; i < before_close[id]; ++i) {
      // Each search starts where the previous line was found, which checks the order as well as
      // the presence. The closing bracket keeps "<0:1>" from matching "<0:10>".
      position = text.find(FormatTypeSafe("<%_:%_>", id, i), position);
      ASSERT_NE(position, std::string::npos) << id << ':' << i;
    }
  }
}

TEST_F(Appender, AStalledDiskBlocksNobodyAndCostsLinesOnlyBeyondTheBacklog) {
  // The writer cannot open a pipe until somebody reads it.
  ASSERT_EQ(::mkfifo((dir_ / "app_20240131.nqlog").c_str(), 0600), 0);
  Open();
  // About 4 MB of text with the writer stuck in its open. That the loop ends at all shows that
  // logging does not wait for the disk.
  for (unsigned i = 0; i < 4000; ++i) NORQ_LOG_INFO("<%_> %_", i, Noise(1000, i));

  // Frees the log's name, so that after the pipe has been opened a later open by that name creates
  // a regular file.
  fs::rename(dir_ / "app_20240131.nqlog", dir_ / "pipe");
  // Opening the read end releases the writer. `O_NONBLOCK` keeps this call from waiting in its
  // turn, and the descriptor stays open during the close, since writing to a pipe without a reader
  // fails.
  const int reader = ::open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const std::string text = CloseAndRead();
  ::close(reader);

  // The first block went to the pipe.
  for (int i = 200; i < 1200; ++i) ASSERT_NE(text.find(FormatTypeSafe("<%_>", i)), std::string::npos) << i;
  // The backlog has a limit, and the lines dropped beyond it are accounted for by at least one
  // note.
  EXPECT_GT(CountOf(text, kOverflowNote), 0);
}

TEST_F(Appender, AnEncryptedLogNeedsTheServersPrivateKey) {
  for (int run = 0; run < 2; ++run) {
    Open(LogMode::kAsync, kServerPublicKey);
    // The second open is there for its note, which is stored at once as a block of its own, ahead
    // of the cached lines.
    Open();
    NORQ_LOG_INFO("confidential");
    log_close();
  }
  const LogContent content = ReadLogDirectory(dir_.path(), kServerPrivateKey);
  EXPECT_TRUE(content.Intact());
  EXPECT_EQ(CountOf(content.Text(), "[confidential\n"), 2);
  // Two runs of two blocks: the note, then the cached lines. The differing client keys of blocks 1
  // and 3 show that each run makes a new key.
  ASSERT_EQ(content.blocks.size(), 4);
  EXPECT_EQ(content.blocks[0].magic, 6);
  EXPECT_EQ(content.blocks[1].magic, 7);
  EXPECT_NE(content.blocks[1].client_public_key, content.blocks[3].client_public_key);

  const std::string with_wrong_key = ReadLogDirectory(dir_.path(), std::string(64, '1')).Text();
  // The note is readable even with a key that does not fit, so it is stored unencrypted, unlike
  // the cached lines.
  EXPECT_THAT(with_wrong_key, HasSubstr("already been opened"));
  EXPECT_THAT(with_wrong_key, Not(HasSubstr("confidential")));
}

TEST_F(Appender, FollowsTheDateButNotAClockThatWasSetBack) {
  // From noon, 43'199 seconds lead to 23:59:59. The next steps reach 00:05:00 on 1 February, then
  // the same time on 31 January, where "set back" still goes to the February file.
  clock_.ShiftWallClock(kDaySeconds / 2 - 1);
  Open(LogMode::kSync);
  NORQ_LOG_INFO("before midnight");
  clock_.Advance(1000);
  clock_.ShiftWallClock(300);
  NORQ_LOG_INFO("after midnight");
  clock_.ShiftWallClock(-kDaySeconds);
  NORQ_LOG_INFO("set back");
  clock_.Advance(2000);
  clock_.ShiftWallClock(3 * kDaySeconds);
  NORQ_LOG_INFO("set forward");

  EXPECT_THAT(TextOf("app_20240131.nqlog"), EndsWith("[before midnight\n"));
  EXPECT_THAT(TextOf("app_20240201.nqlog"), MatchesRegex("\\[I\\][^\n]*after midnight\n[^\n]*set back\n"));
  // The wall clock went from 1 February 00:05:00 to 3 February 00:05:02, which is 2 * 86'400 + 2 =
  // 172'802 seconds. The tick clock moved by 2000 ms, and a gap between the two is what the note
  // records.
  EXPECT_THAT(TextOf("app_20240203.nqlog"),
              testing::StartsWith("[F][ last log file:" + dir_ / "app_20240201.nqlog" +
                                  " from 2024-02-01 +0000 00:05:00 to 2024-02-03 +0000 00:05:02, time_diff:172802, "
                                  "tick_diff:2000\n[I]"));

  log_close();
  // 2 February is earlier than the last file's date, but a new open takes its date from the clock
  // as it stands.
  clock_.ShiftWallClock(-kDaySeconds);
  log_open(LogMode::kSync, dir_.path(), "other", "");
  EXPECT_TRUE(fs::exists(dir_ / "other_20240202.nqlog"));
}

TEST_F(Appender, AFullDiskCostsWholeBlocksOnly) {
  Open(LogMode::kSync);
  // Lets the log file grow by no more than `bytes` while one line is written. The limit ends with
  // the lambda, so "room again" can be stored.
  const auto log_with_room_for = [&](size_t bytes) {
    const ScopedFileSizeLimit full(fs::file_size(dir_ / "app_20240131.nqlog") + bytes);
    NORQ_LOG_INFO("lost %_", std::string(1000, 'x'));
  };
  const std::string console = ConsoleOutputOf([&] {
    // The line of over 1000 characters does not fit into 500 bytes, but the short error note does.
    log_with_room_for(500);
    log_with_room_for(50);  // Not even the note fits.
  });
  NORQ_LOG_INFO("room again");

  EXPECT_EQ(console, "[V][][, , 0][write file error:1\n[V][][, , 0][write file error:1\n");
  // One note in the file against two on the console. It directly follows the opening lines, so no
  // part of a lost line has remained.
  EXPECT_THAT(CloseAndRead(), ContainsRegex("available:[0-9]+\n\nwrite file error:1\n[^\n]*room again\n"));
}

TEST_F(Appender, TakesTheHeapWhenTheDiskHasNoRoomForTheCache) {
  {
    // One byte short of what the cache file needs. The inner block lifts the limit after the open,
    // so the log file itself can still be written.
    const ScopedFileSizeLimit full(BUFFER_BLOCK_LENTH - 1);
    Open();
  }
  NORQ_LOG_INFO("on the heap");
  EXPECT_THAT(CloseAndRead(), ContainsRegex("use mmap:0\n.*log cache error:.*on the heap\n"));
}

TEST_F(Appender, TakesTheHeapWhenTheCacheFileCannotBeMapped) {
  // A memory file that is sealed against writing can be locked and allocated, but not mapped for writing.
  const int sealed = memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(sealed, 0);
  ASSERT_EQ(ftruncate(sealed, BUFFER_BLOCK_LENTH), 0);
  // The seal makes a later shared, writable mapping fail, while opening and locking the file still
  // work.
  ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_WRITE), 0);
  // Leads the appender to the sealed file by the name of its own cache. The link resolves through
  // this process's descriptor, which therefore stays open until the log has been read.
  fs::create_symlink("/proc/self/fd/" + std::to_string(sealed), dir_ / "app.mmap3");
  Open();
  NORQ_LOG_INFO("on the heap");
  EXPECT_THAT(CloseAndRead(), ContainsRegex("use mmap:0\n.*\\[boost exception:.*on the heap\n"));
  close(sealed);
}

TEST_F(Appender, AllocatesTheCacheFileOnDiskWhole) {
  const std::string path = dir_ / "app.mmap3";
  const auto allocated_bytes = [&] {
    // `st_blocks` counts units of 512 bytes whatever the file system's block size. It reveals
    // holes, which the file's length does not.
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_blocks * 512 : -1;
  };
  for (const bool left_sparse : {false, true}) {
    SCOPED_TRACE(left_sparse ? "a sparse file of the cache's length" : "no file");
    fs::remove(path);
    // A sparse file already has the right length, so checking the length would not be enough.
    // Writing to a mapped hole when the disk is full kills the process with SIGBUS; allocated
    // blocks prevent that.
    if (left_sparse) {
      ASSERT_TRUE(platform::ReplaceFile(path, ""));
      fs::resize_file(path, BUFFER_BLOCK_LENTH);
      ASSERT_EQ(allocated_bytes(), 0);
    }
    Open();
    EXPECT_GE(allocated_bytes(), BUFFER_BLOCK_LENTH);
    log_close();
  }
}

TEST_F(Appender, MendsATruncatedOrGarbledCacheFile) {
  // No bytes, two bytes, and 200'000 bytes of noise. Each must end in a mapped cache, and none may
  // leave a damaged block in the log.
  for (const std::string& content : {std::string(), std::string("\x09\x01"), Noise(200'000, 1)}) {
    ASSERT_TRUE(platform::ReplaceFile(dir_ / "app.mmap3", content));
    Open();
    log_close();
  }
  EXPECT_EQ(CountOf(CloseAndRead(), "use mmap:1\n"), 3);
}

TEST_F(Appender, AnUnusableDirectoryHarmsNobodyAndIsTriedAgain) {
  ASSERT_TRUE(platform::ReplaceFile(dir_ / "logs", "a file in the way"));
  const std::string console = ConsoleOutputOf([&] {
    log_open(LogMode::kSync, dir_ / "logs", "app", "");
    // A value that the failing file calls would not set themselves, so finding it afterwards shows
    // that logging and dumping restore the caller's `errno`.
    errno = EDOM;
    NORQ_LOG_INFO("lost");
    EXPECT_STREQ(log_dump_memory("x", 1), "");
    EXPECT_EQ(errno, EDOM);
  });
  EXPECT_THAT(console, HasSubstr("open file error:20 Not a directory, path:" + dir_ / "logs/app_20240131.nqlog\n"));

  fs::remove(dir_ / "logs");
  fs::create_directory(dir_ / "logs");
  // No new open is needed: the appender tries the file again for this line.
  NORQ_LOG_INFO("kept");
  EXPECT_THAT(TextOf("logs/app_20240131.nqlog"), EndsWith("[kept\n"));
}

TEST_F(Appender, WithoutADirectoryItOnlyFeedsTheConsole) {
  // The site has a path and a full signature, which the console line shortens to "a.cc" and "Bar".
  const auto log = [] { LogRecord(LogLevel::kWarn, "tag", {"dir/a.cc", "void Foo::Bar(int)", 42})("text"); };
  log_open(LogMode::kAsync, "", "norq_test_without_directory", "");
  EXPECT_EQ(ConsoleOutputOf(log), "");
  log_enable_console_log(true);
  EXPECT_EQ(ConsoleOutputOf(log), "[W][tag][a.cc, Bar, 42][text\n");
  EXPECT_STREQ(log_dump_memory("x", 1), "");
  // Without the right to write to the root, an attempt shows on the console instead.
  EXPECT_EQ(ConsoleOutputOf(log_close), "");
  // The console switch is still on, so it is the close that silences the output.
  EXPECT_EQ(ConsoleOutputOf(log), "");
  // An empty directory joined to the prefix with a slash would name a file in the root, which is
  // where a stray attempt would show.
  EXPECT_FALSE(fs::exists("/norq_test_without_directory.mmap3"));
  EXPECT_FALSE(fs::exists("/norq_test_without_directory_20240131.nqlog"));
}

TEST_F(Appender, ItsDescriptorsAreCloseOnExecAndGoAtTheClose) {
  const auto descriptor_flags = [&] {
    std::vector<int> flags;
    for (const auto& link : fs::directory_iterator("/proc/self/fd")) {
      // The links show resolved paths, so the directory is made canonical before comparing. The
      // iterator's own descriptor points into /proc and drops out here.
      if (fs::read_symlink(link).parent_path() != fs::canonical(dir_.path())) continue;
      flags.push_back(::fcntl(std::stoi(link.path().filename()), F_GETFD));
    }
    return flags;
  };
  Open(LogMode::kSync);
  // The check for emptiness matters, because `Each` holds for an empty list.
  EXPECT_THAT(descriptor_flags(), testing::AllOf(Not(testing::IsEmpty()), testing::Each(FD_CLOEXEC)));
  log_close();
  EXPECT_THAT(descriptor_flags(), testing::IsEmpty());
}

/// Logs, and tries to close the appender, from inside the appender's own look at the wall clock.
class IntrudingEnvironment final : public platform::Environment {
 public:
  /// For the calling thread's next look.
  static void Arm() { armed_ = true; }
  uint64_t TickMs() override { return TestEnvironment::Get().TickMs(); }
  int64_t UnixMicros() override {
    // Disarmed before the calls below, so that a look at the clock from inside them does not start
    // the intrusion again.
    if (std::exchange(armed_, false)) {
      log_dispatch(nullptr, "first intruder");
      log_dispatch(nullptr, "second intruder");
      log_close();
    }
    return TestEnvironment::Get().UnixMicros();
  }

 private:
  // Thread-local, so that a look by another thread, such as a waiting clean-up, does not set it
  // off.
  static inline thread_local bool armed_ = false;
};

TEST_F(Appender, ARecordFromInsideTheSinkWaitsForTheNextLine) {
  Open(LogMode::kSync);
  // Not destroyed at exit, since another thread may still be using the environment at that time.
  static NoDestructor<IntrudingEnvironment> intruding;
  IntrudingEnvironment::Arm();
  platform::InstallEnvironment(*intruding);
  const std::string console = ConsoleOutputOf([] { log_dispatch(nullptr, "outer"); });
  platform::InstallEnvironment(TestEnvironment::Get());
  // The held-back report goes out ahead of this line, and not again before "last". That this line
  // is stored at all shows that the close from inside the sink did not take effect.
  log_dispatch(nullptr, "next");
  log_dispatch(nullptr, "last");

  // The report counts both intruders but quotes the text of the first.
  EXPECT_THAT(console, MatchesRegex("\\[F\\].*\\[ERROR!!! log_appender Recursive calls!!!, count:2\nfirst intruder"));
  EXPECT_THAT(Stored(), EndsWith("\nouter\n" + console + "next\nlast\n"));
}

TEST_F(Appender, DumpsAllBytesAndShowsTheFirst512) {
  Open();
  // Dumps work after the close too, and still go to the directory of the last open.
  log_close();
  EXPECT_STREQ(log_dump_memory("x", 0), "");
  EXPECT_STREQ(log_dump_memory(nullptr, 1), "");
  // Neither an empty nor a null dump creates the day's folder.
  EXPECT_FALSE(fs::exists(dir_ / "20240131"));

  const std::string big = Noise(1000, 1);
  // 512 bytes make 32 rows of 16, each with a hex line and a text line. The leading break and the
  // header add two, for 66 line breaks. The file still receives all 1000 bytes.
  EXPECT_EQ(CountOf(log_dump_memory(big.data(), big.size()), "\n"), 2 + 2 * 32);
  EXPECT_EQ(platform::ReadFile(dir_ / "20240131/20240131120000_1000.dump"), big);

  // The 20 bytes split into rows of 16 and 4. The text line pads each character to the width of
  // its hex pair and leaves a blank for the zero byte and 0xFF.
  EXPECT_EQ(log_dump_memory("0123456789abcdef \0~\xFF", 20), "\n dump file to " +
                                                                 dir_ / "20240131/20240131120000_20.dump" +
                                                                 " :\n"
                                                                 "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 \n"
                                                                 "0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f  \n"
                                                                 "20 00 7e ff \n"
                                                                 "      ~     \n");

  const LogCapture log;
  // The name consists of the time and the length, so it is known in advance. A directory of that
  // name makes opening the file fail with error 21.
  fs::create_directory(dir_ / "20240131/20240131120000_1.dump");
  EXPECT_STREQ(log_dump_memory("x", 1), "");
  EXPECT_THAT(log.Fatals(), testing::ElementsAre("[ASSERT(NULL != fileid)]" + dir_ / "20240131/20240131120000_1.dump" +
                                                 ", errno:(21, Is a directory)"));
}

TEST_F(Appender, RemovesExpiredLogsAndDumpsTwoMinutesAfterTheOpen) {
  // Ages are in seconds. An entry exactly ten days old stays, and one second more condemns it.
  constexpr int64_t kMaxAge = 10 * kDaySeconds;
  const struct {
    std::string name;
    int64_t age;
    bool removed;
  } kEntries[] = {
      {"old.nqlog", kMaxAge + 1, true},   {"20200101/", kMaxAge + 1, true},      {"limit.nqlog", kMaxAge, false},
      {"20200102/", kMaxAge, false},      {"future.nqlog", -2 * kMaxAge, false}, {"old.mmap3", kMaxAge + 1, false},
      {"2020010/", kMaxAge + 1, false},   {"2020010a/", kMaxAge + 1, false},     {"20200103", kMaxAge + 1, false},
      {"dir.nqlog/", kMaxAge + 1, false},
  };
  for (const auto& [name, age, removed] : kEntries) {
    const bool is_folder = name.ends_with('/');
    if (is_folder) fs::create_directory(dir_ / name);
    ASSERT_TRUE(platform::ReplaceFile(dir_ / (is_folder ? name + "a.dump" : name), "x"));
    // Comes after the file inside has been made, which would otherwise renew the folder's time.
    // The 120 seconds are the wait before the clean-up, so `age` is the entry's age when the
    // clean-up looks at it.
    fs::last_write_time(dir_ / name,
                        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(Now() + 120 - age)));
  }
  Open();
  // The close does not cancel the clean-up that the open has scheduled.
  log_close();
  ASSERT_TRUE(clock_.AwaitSleeper(120'000));
  EXPECT_TRUE(fs::exists(dir_ / "old.nqlog"));
  clock_.Advance(120'000);
  EXPECT_TRUE(Eventually([&] { return !fs::exists(dir_ / "old.nqlog") && !fs::exists(dir_ / "20200101"); }));

  log_remove_expired(dir_.path());  // Unlike the thread, this has seen every entry when it returns.
  for (const auto& [name, age, removed] : kEntries) EXPECT_NE(fs::exists(dir_ / name), removed) << name;
}

TEST_F(Appender, ADirectoryHasOneCleanUpAtATime) {
  // A thread is listed from the moment that it was made.
  const auto living_threads = [] { return platform::Env().LivingThreads().value().size(); };
  ScheduleLogCleanUp(dir_.path());
  ASSERT_TRUE(clock_.AwaitSleeper(120'000));
  const size_t with_one = living_threads();
  // Five more requests for a directory whose clean-up still waits start no thread, so the count
  // stays the same.
  for (int round = 0; round < 5; ++round) ScheduleLogCleanUp(dir_.path());
  EXPECT_EQ(living_threads(), with_one);
  const TempDir other;
  ScheduleLogCleanUp(other.path());
  EXPECT_EQ(living_threads(), with_one + 1);

  clock_.Advance(120'000);
  // `with_one` included the first clean-up, so one less means that both directories' threads have
  // ended.
  ASSERT_TRUE(Eventually([&] { return living_threads() == with_one - 1; }));
  ScheduleLogCleanUp(dir_.path());
  EXPECT_TRUE(clock_.AwaitSleeper(120'000)) << "the next may start once the last has ended";
}

TEST_F(Appender, AForkedChildCleansUpAlthoughItsParentsCleanUpWaits) {
  const std::string expired = dir_ / "old.nqlog";
  ASSERT_TRUE(platform::ReplaceFile(expired, "x"));
  fs::last_write_time(
      expired, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(Now() - 11 * kDaySeconds)));
  Open();
  log_close();
  // Once the parent's clean-up sleeps, no thread but this one holds a lock that the child needs.
  ASSERT_TRUE(clock_.AwaitSleeper(120'000));

  // Fork copies the memory but just the calling thread. The child inherits the record of a waiting
  // clean-up without the thread behind it, and has to start its own.
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);  // A child that hangs must not outlive the test.
    Open();
    log_close();
    // The parent does not advance its clock, so its own clean-up keeps waiting and cannot be what
    // removes the file.
    clock_.Advance(120'000);
    // `_exit` skips the exit handlers and the rest of the test run copied from the parent. The
    // status carries the verdict: 0 if the file has gone, and nonzero also if the alarm ends the
    // child.
    _exit(Eventually([&] { return !fs::exists(expired); }) ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0) << "the child's clean-up did not run";
}

}  // namespace
}  // namespace norq::test

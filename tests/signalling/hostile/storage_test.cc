/*
 * Puts the service through missing directories, size limits and damaged files, and expects it to
 * log in and answer requests regardless. The fixture's own service is stopped at once, so that a
 * test can first change the configuration or the files. Most tests then call
 * `ExpectAWorkingService`, which goes through two starts and a malformed answer and ends with the
 * service destroyed. The damage test first collects a set of real files to spoil.
 */
#include <filesystem>
#include <map>
#include <string>

#include "platform/file.h"
#include "signalling/hostile/dice.h"
#include "signalling/service_fixture.h"
#include "support/file_size_limit.h"

namespace norq::test {
namespace {

namespace fs = std::filesystem;

class StorageTest : public ServiceFixture {
 protected:
  using Files = std::map<std::string, std::string>;

  StorageTest() { Stop(); }

  void Start() {
    Create();
    log_.reset();
  }

  void Stop() {
    log_.reset();
    Service::destroy();
  }

  /// A life of the service that reads and writes every kind of file.
  void ExpectAWorkingService() {
    Start();
    service().setLBSDebugAddr("unknown.test");  // Makes it read the LBS cache.
    // A fatal assertion leaves only the function it stands in, so each call of a helper is wrapped
    // to stop the caller as well.
    ASSERT_NO_FATAL_FAILURE(LogInAndAsk());
    Start();
    ASSERT_NO_FATAL_FAILURE(LogInAndAsk());

    Answer(kMessageUri, [](const Packet&) { return std::string(20, '\0'); });  // Makes it write a dump.
    Send("hi");
    Until("end 6/-10504");
    // The access point outlives the service, so a script left in place would give the next life's
    // "hi" the zero bytes too.
    ap_->SetScript(nullptr);
    Stop();
  }

  void LogInAndAsk() {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    Send("hi");
    ASSERT_THAT(Until("end 0/0"), testing::ElementsAre("answer hi", "end 0/0"));
  }

  /// What a service that is killed in its second life leaves behind.
  Files StoredFiles() {
    ExpectAWorkingService();
    Start();
    LogInAndAsk();
    Files files;
    // Read before `Stop`, so the files are as a running service has them, without what an orderly
    // end would still change.
    for (const auto& entry : fs::recursive_directory_iterator(directory_.path())) {
      if (entry.is_regular_file()) files[entry.path()] = platform::ReadFile(entry.path()).value_or("");
    }
    Stop();
    return files;
  }

  LbsServer built_in_lbs_{{ap_->url()}, {}, built_in_ip_};
};

TEST_F(StorageTest, DirectoriesMayBeMissingOrUnwritable) {
  platform::ReplaceFile(directory_ / "file", "");
  // A link to itself never resolves. The 5,000 letters below exceed the system's limits for a name
  // and for a path.
  fs::create_directory_symlink(directory_ / "loop", directory_ / "loop");
  // Permissions would not bind root. Nobody can make a file in /proc.
  for (const std::string& path : {directory_ / "not/there", directory_ / "file", directory_ / "file/below",
                                  directory_ / "loop", directory_ / std::string(5000, 'x'), std::string("/proc")}) {
    SCOPED_TRACE(path.substr(0, 100));
    configure_.logDir = path;
    configure_.cacheDir = path + "/cache";
    ASSERT_NO_FATAL_FAILURE(ExpectAWorkingService());
  }
}

TEST_F(StorageTest, DirectoriesMayVanishUnderARunningService) {
  Start();
  fs::remove_all(directory_.path());
  LogInAndAsk();
}

TEST_F(StorageTest, TheDiskMayBeFull) {
  for (const rlim_t bytes : {0, 10, 2000}) {
    SCOPED_TRACE(bytes);
    // The limit applies to the size of each file, so the logs of the round before are removed to
    // let this one start from nothing.
    fs::remove_all(configure_.logDir);
    const ScopedFileSizeLimit limit(bytes);
    ASSERT_NO_FATAL_FAILURE(ExpectAWorkingService());
  }
  for (const auto& entry : fs::recursive_directory_iterator(directory_.path())) {
    // A replacement that fails halfway must not leave its temporary file behind.
    EXPECT_NE(entry.path().extension(), ".tmp");
  }
}

TEST_F(StorageTest, EachStoredFileMayBeTruncatedOrGarbage) {
  Dice dice;
  const Files files = StoredFiles();
  ASSERT_GE(files.size(), 5) << "the log, its cache, a dump, the address history and the LBS cache";

  for (const auto& [path, content] : files) {
    const std::string head = content.substr(0, dice.OfAnySize(10) % content.size());
    const std::string garbage = dice.Garbage(content.size());
    // With 100 bytes of content these are 0, at most 99, 99, 100, 100 to 199 and 100 bytes long.
    // All are made from the contents read at the start, whatever the lives in between have
    // written.
    for (const std::string& damaged : {std::string(), head, content.substr(0, content.size() - 1), garbage,
                                       head + garbage, std::string(content.size(), '\xff')}) {
      SCOPED_TRACE(path + " as " + testing::PrintToString(damaged.substr(0, 200)));
      ASSERT_TRUE(platform::ReplaceFile(path, damaged));
      ASSERT_NO_FATAL_FAILURE(ExpectAWorkingService());
    }
  }

  // A directory under a file's name can be neither opened for writing nor replaced by renaming a
  // file over it. Here all the paths are blocked at once.
  for (const auto& [path, content] : files) {
    fs::remove(path);
    fs::create_directory(path);
  }
  ExpectAWorkingService();
}

}  // namespace
}  // namespace norq::test

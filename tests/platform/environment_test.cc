/*
 * Tests the platform layer against the running system: timed waits, address lookup, the list of
 * living threads, ids across a fork and text conversion. The environment tests use a subclass that
 * overrides nothing. The tests about a broken pipe and about fork do their work in a child
 * process, which answers through its exit code.
 */
#include "platform/environment.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "platform/process.h"
#include "support/wait.h"

namespace norq::platform {
namespace {

// The operating system's answers, which the other tests replace.
class System final : public Environment {};

TEST(SystemEnvironment, AWaitOutlastsEarlyReturnsAndEndsAtItsDeadline) {
  System system;
  const uint64_t deadline = system.TickMs() + 5;
  // The callback returns false at once, like a wait that ends early, so WaitUntil has to call it
  // again until the deadline is reached.
  EXPECT_FALSE(system.WaitUntil(deadline, [](auto) { return false; }));
  EXPECT_GE(system.TickMs(), deadline);

  EXPECT_TRUE(system.WaitUntil(0, [](auto span) { return span.count() == 0; })) << "a late wait still looks once";
  // Without a deadline the span must still be positive, so its computation may not wrap around.
  EXPECT_TRUE(system.WaitUntil(kNoDeadline, [](auto span) { return span.count() > 0; }));
}

TEST(SystemEnvironment, ResolvesAddressLiteralsWithTheirPort) {
  System system;
  EXPECT_THAT(system.Resolve({.node = "127.0.3.4", .service = "10100", .stream_only = true}).endpoints,
              testing::ElementsAre(Endpoint{.family = AddressFamily::kIPv4, .ipv4 = {127, 0, 3, 4}, .port = 10100}));
  // An IPv6 literal asked for as IPv4 is reported as an error, not as an empty success.
  EXPECT_EQ(system.Resolve({.node = "::1", .family = AddressFamily::kIPv4}).error, kHostNotFound);
}

TEST(SystemEnvironment, ListsLivingThreadsOnly) {
  System system;
  int64_t id = 0;
  std::thread([&] {
    id = current_thread_id();
    EXPECT_THAT(system.LivingThreads().value(), testing::IsSupersetOf({id, main_thread_id()}));
  }).join();
  // The system may still list a thread for a moment after join() has returned.
  EXPECT_TRUE(test::Eventually([&] { return !system.LivingThreads()->contains(id); }));
}

TEST(ProcessDeathTest, WritingToAPipeThatNobodyReadsKillsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto write_to_broken_pipe = [] {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) std::_Exit(1);
    // With the only read end closed, a write raises SIGPIPE, whose default action ends the
    // process. Exit code 0 therefore shows that the write returned.
    close(ends[0]);
    WriteStandardOutput("lost\n");
    std::_Exit(0);
  };
  EXPECT_EXIT(write_to_broken_pipe(), testing::ExitedWithCode(0), "");
}

/// Forks on the calling thread and says whether the child found the ids of its own process and thread, and whether it
/// took its one thread for the loading thread.
testing::AssertionResult ForkSeesItsOwnIds(bool forked_by_loading_thread) {
  // All three ids are asked for before the fork. A value cached here would be copied into the
  // child and be wrong there.
  const int64_t parent_main = main_thread_id();
  current_process_id();
  current_thread_id();
  const pid_t child = fork();
  if (child == 0) {
    const bool own_ids = current_process_id() == getpid() && current_thread_id() == gettid();
    // The child's only thread is a copy of the one that forked. If that was not the loading
    // thread, main_thread_id() must match neither this thread nor the parent's old id.
    const bool loading = main_thread_id() == gettid();
    // _exit skips the exit handlers and the unflushed output copied from the parent.
    _exit(own_ids && loading == forked_by_loading_thread && main_thread_id() != parent_main ? 0 : 1);
  }
  int status = -1;
  if (child < 0 || waitpid(child, &status, 0) != child) return testing::AssertionFailure() << "no child";
  // The raw status is 0 only after a normal exit with code 0, so a child ended by a signal fails
  // here too.
  if (status != 0) return testing::AssertionFailure() << "status " << status;
  return testing::AssertionSuccess();
}

TEST(Process, AForkedChildHasIdsOfItsOwn) {
  EXPECT_TRUE(ForkSeesItsOwnIds(/*forked_by_loading_thread=*/true));
  std::thread([] { EXPECT_TRUE(ForkSeesItsOwnIds(/*forked_by_loading_thread=*/false)); }).join();
  EXPECT_EQ(current_process_id(), getpid());
  EXPECT_EQ(current_thread_id(), gettid());
}

TEST(CodePage, ConvertsValidTextOnly) {
  // E4 BB BB is the three-byte UTF-8 form of U+4EFB.
  EXPECT_EQ(multibyte_to_wide("a\xE4\xBB\xBB", kUtf8CodePage), L"a\u4EFB");
  EXPECT_EQ(multibyte_to_wide("\x80", 1252), L"\u20AC");
  // A cut-off sequence empties the whole result, and even the valid letter before it is dropped.
  // An unknown code page does the same below.
  EXPECT_EQ(multibyte_to_wide("a\xE4", kUtf8CodePage), L"");
  EXPECT_EQ(multibyte_to_wide("a", 7), L"");
}

}  // namespace
}  // namespace norq::platform

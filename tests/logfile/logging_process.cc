// The child of process_test.cc:  logging_process SCENARIO DIRECTORY [PUBLIC KEY]

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "log/log.h"
#include "logfile/appender.h"
#include "queue/message_queue.h"
#include "queue/message_queue_creater.h"

namespace norq {
namespace {

void LogNumbered(int first, int count) {
  for (int i = first; i < first + count; ++i) NORQ_LOG_INFO("<%_>", i);
}

/// Returns when the test closes the pipe, or dies.
void SayReadyAndWait() {
  std::cout << "ready" << std::endl;
  std::cin.get();
}

void Flood() {
  constexpr int kLinesBeforeReady = 30'000;
  constexpr int kLinesAtMost = 5'000'000;
  LogNumbered(0, kLinesBeforeReady);
  std::cout << "ready" << std::endl;
  LogNumbered(kLinesBeforeReady, kLinesAtMost);
  std::cin.get();
}

void KeepBusy(MessageQueue::QueueId_t queue) {
  NORQ_LOG_INFO("busy");
  MessageQueue::PostNamedCall(
      MessageQueue::QueueInvokeHandler(queue), [queue] { KeepBusy(queue); }, 0, "KeepBusy");
}

void StartBusyQueues() {
  static auto* const own_queue = new MessageQueue::MessageQueueCreater(/*start_now=*/true, "busy");
  for (const auto queue : {own_queue->GetMessageQueue(), MessageQueue::SharedMessageQueue()}) {
    KeepBusy(queue);
    MessageQueue::AwaitPost(MessageQueue::PostNamedCall(
        MessageQueue::QueueInvokeHandler(queue), [] {}, 0, "Probe"));
  }
}

/// Forks children that log and leave through the exit handlers. True when all of them ended well.
bool ForkChildren() {
  for (int i = 0; i < 5; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::alarm(60);  // A child that hangs must not outlive the test.
      log_dispatch(nullptr, "from the child");
      std::exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || status != 0) return false;
  }
  return true;
}

int Run(const std::string& scenario, const std::string& directory, const std::string& key) {
  // Runs after the appender's exit handler, and before the sanitizers', which are not made for a forked child.
  if (scenario == "fork") std::atexit([] { ::_exit(0); });
  log_set_threshold(LogLevel::kDebug);
  log_open(LogMode::kAsync, directory, "app", key);
  if (scenario == "flood") {
    Flood();
    return 0;
  }
  LogNumbered(0, 100);
  if (scenario == "fork" && !ForkChildren()) return 1;
  scenario == "return" ? StartBusyQueues() : SayReadyAndWait();
  return 0;
}

}  // namespace
}  // namespace norq

int main(int argc, char** argv) { return argc < 3 ? 2 : norq::Run(argv[1], argv[2], argc > 3 ? argv[3] : ""); }

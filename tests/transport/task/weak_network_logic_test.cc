/*
 * Feeds single events to a `WeakNetworkLogic` and reads its reaction from the log: a line with the
 * cause when a weak period starts, "weak network end" when it ends, and nothing otherwise. Events
 * are stored as functions, so that one table row can be played to a logic in its normal state and
 * to one already in a weak period. The fixture puts the app in the foreground, since no period
 * starts in the background.
 */
#include "transport/health/weak_network_logic.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/active_logic.h"
#include "runtime/shared_singleton.h"
#include "support/log_capture.h"
#include "support/wait.h"
#include "transport/task/queued_task.h"

namespace norq::transport {
namespace {

using Event = std::function<void(WeakNetworkLogic&)>;

Event Connect(bool success, int rtt_ms, int index) {
  return [=](WeakNetworkLogic& logic) { logic.OnConnectEvent(success, rtt_ms, index); };
}

Event Gap(int span_ms) {
  return [=](WeakNetworkLogic& logic) { logic.OnPkgEvent(false, span_ms); };
}

Event TaskEnd(ErrCmdType type, uint64_t duration_ms, int index) {
  return [=](WeakNetworkLogic& logic) {
    QueuedTask record{Task(1)};
    record.end_err_type = type;
    // The duration is set through the ticks, so the test needs no waiting and no clock of its own.
    record.end_tick = record.start_tick + duration_ms;
    record.attempt.profile = std::make_shared<ConnectProfile>(ConnectProfile{.index = index});
    logic.OnTaskEvent(record);
  };
}

void SetForeground(bool foreground) {
  SharedSingleton<ActiveLogic>::Get()->OnForeground(foreground);
  // Work that the change posts to the shared queue is finished before the next event is sent.
  test::Drain(MessageQueue::SharedMessageQueue());
}

class WeakNetworkLogicTest : public testing::Test {
 protected:
  WeakNetworkLogicTest() { SetForeground(true); }
  // `ActiveLogic` is shared by the whole process, so the state is put back for the tests that
  // follow.
  ~WeakNetworkLogicTest() override { SetForeground(false); }

  std::string LoggedBy(const Event& event, WeakNetworkLogic& logic) {
    log_.Clear();
    event(logic);
    std::string text;
    // Lines are joined without a separator, so an unexpected second line also makes the comparison
    // fail.
    for (const test::CapturedLine& line : log_.Lines("weak network")) text += line.text;
    return text;
  }

  test::LogCapture log_;
};

TEST_F(WeakNetworkLogicTest, EachEventStartsAPeriodEndsOneOrDoesNeither) {
  const struct {
    Event event;
    std::string start_line;
    // Whether the event ends a period that is already running. Without one it logs nothing, and an
    // event that could start a period logs nothing during one.
    bool ends;
  } kCases[] = {
      {Connect(true, 2000, 0), "", false},
      {Connect(true, 2001, 0), "weak network rtt:2001, index:0", false},
      {Connect(true, 5, 1), "weak network rtt:5, index:1", false},
      {Connect(false, 9000, 1), "", true},
      {Gap(2000), "", false},
      {Gap(2001), "weak network span:2001", false},
      {TaskEnd(kEctOK, 599, 1), "", true},
      {TaskEnd(kEctOK, 600, 1), "", false},
      {TaskEnd(kEctOK, 4999, 1), "", false},
      {TaskEnd(kEctOK, 5000, 0), "weak network errtype:0", false},
      {TaskEnd(kEctTransport, 10, 1), "weak network errtype:4", false},
      {TaskEnd(kEctTransport, 9000, 0), "", false},
      {TaskEnd(kEctCodec, 10, 1), "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(&c - kCases);
    WeakNetworkLogic normal;
    EXPECT_EQ(LoggedBy(c.event, normal), c.start_line);
    WeakNetworkLogic weak;
    // A gap of 9000 is over the limit of 2000, so this logic is in a weak period before the event
    // arrives.
    Gap(9000)(weak);
    EXPECT_EQ(LoggedBy(c.event, weak), c.ends ? "weak network end" : "");
  }
}

TEST_F(WeakNetworkLogicTest, TheBackgroundEndsAPeriodAndStartsNone) {
  WeakNetworkLogic logic;
  Gap(9000)(logic);
  // The event ignores its argument: the logic has to learn of the change from `ActiveLogic` by
  // itself.
  EXPECT_EQ(LoggedBy([](auto&) { SetForeground(false); }, logic), "weak network end");
  for (const Event& event : {Gap(9000), Connect(true, 9000, 1), TaskEnd(kEctOK, 9000, 0)}) {
    EXPECT_EQ(LoggedBy(event, logic), "");
  }
}

}  // namespace
}  // namespace norq::transport

#include "app/active_logic.h"

#include "app/base_event.h"
#include "runtime/shared_singleton.h"

namespace norq {
namespace {

namespace mq = MessageQueue;

[[maybe_unused]] const bool connected_at_load =
    baseevent::ForegroundSignal().connect(ActiveLogic::OnForegroundSignal).connected();

}  // namespace

ActiveLogic::ActiveLogic() : m_alarm([this] { __OnInActive(); }, false, kLogTag) {
  NORQ_SCOPE_LOG_AS(LogLevel::kInfo, "ActiveLogic::ActiveLogic");
  if (!m_alarm.Start(kInactiveTimeoutMs)) NORQ_LOG_ERROR("m_alarm.Start false");
}

ActiveLogic::~ActiveLogic() {
  NORQ_SCOPE_LOG_AS(LogLevel::kInfo, "ActiveLogic::~ActiveLogic");
  const mq::HandlerId_t handler = mq::QueueInvokeHandler(mq::SharedMessageQueue());
  mq::CancelKind(handler, mq::KindOf(this));
  mq::WaitHandlerIdle(handler);
}

void ActiveLogic::OnForegroundSignal(bool foreground) { SharedSingleton<ActiveLogic>::Get()->OnForeground(foreground); }

void ActiveLogic::OnForeground(bool foreground) {
  if (const mq::QueueId_t queue = mq::SharedMessageQueue(); mq::CurrentThreadMessageQueue() != queue) {
    mq::PostNamedCall(
        mq::QueueInvokeHandler(queue), [this, foreground] { OnForeground(foreground); }, mq::KindOf(this),
        "ActiveLogic::OnForeground");
    return;
  }

  LogRecord group = NORQ_LOG_GROUP();
  NORQ_LOG_INTO(group, LogLevel::kInfo, "OnForeground:%0, change:%1, ", foreground, foreground != foreground_);
  if (foreground == foreground_) return;

  const bool was_active = active_.exchange(true);
  foreground_change_tick_ = CurrentTickMs();
  foreground_ = foreground;
  m_alarm.Cancel();
  if (!foreground && !m_alarm.Start(kInactiveTimeoutMs)) NORQ_LOG_INTO(group, LogLevel::kError, "m_alarm.Start false");

  ForegroundChanged(foreground);
  if (!was_active) {
    NORQ_LOG_INTO(group, LogLevel::kInfo, "active change:%0", true);
    ActiveChanged(true);
  }
}

void ActiveLogic::__OnInActive() {
  NORQ_SCOPE_LOG_AS(LogLevel::kDebug, "ActiveLogic::__OnInActive");
  if (!foreground_) active_ = false;
  NORQ_LOG_INFO("active change:%0", ActiveFlag());
  ActiveChanged(ActiveFlag());
}

}  // namespace norq

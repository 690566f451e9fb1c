#include "signalling/ap_task.h"

#include <utility>

#include "transport/transport_logic.h"

namespace norq::signalling {

ApTask::ApTask(std::shared_ptr<base::IRequestContext> context, uint32_t uri, uint32_t id)
    : transport::Task(id), context_(std::move(context)) {
  const base::RequestOption& option = context_->option();
  cmdid = uri;
  channel_select = transport::kChannelLong;
  network_status_sensitive = true;
  retrycount = option.retryCount;
  total_timetout = option.timeout;
  send_only = option.sendOnly;
  task_context = this;
}

void ApTask::stop() { transport::StopTask(taskid); }

}  // namespace norq::signalling

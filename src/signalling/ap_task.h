#pragma once

#include <cstdint>
#include <memory>

#include <norq/request.h>

#include "transport/task_record.h"

namespace norq::signalling {

/// One request to the access point: the host's handle, the record that the transport copies, and the context.
class ApTask final : public base::RequestTask, public transport::Task, public std::enable_shared_from_this<ApTask> {
 public:
  ApTask(std::shared_ptr<base::IRequestContext> context, uint32_t uri, uint32_t id);

  uint32_t taskId() const override { return taskid; }
  void stop() override;

  base::IRequestContext& context() const { return *context_; }

 private:
  const std::shared_ptr<base::IRequestContext> context_;
};

}  // namespace norq::signalling

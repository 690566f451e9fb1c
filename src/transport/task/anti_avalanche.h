#pragma once

#include "transport/task/flow_limit.h"
#include "transport/task/frequency_limit.h"
#include "transport/task_record.h"

namespace norq::transport {

/// Keeps a client from flooding the server: by repeating one request, or by volume on a mobile network. Not locked.
class AntiAvalanche {
 public:
  explicit AntiAvalanche(bool active) : flow_limit_(active) {}

  /// True when the task may be sent with these bytes. A refusal is logged and reported to `TaskRefusedReport`.
  bool Check(const Task& task, const void* buffer, int length);
  void SetActive(bool active) { flow_limit_.Active(active); }

 private:
  FrequencyLimit frequency_limit_;
  FlowLimit flow_limit_;
};

}  // namespace norq::transport

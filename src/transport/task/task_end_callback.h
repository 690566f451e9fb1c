#pragma once

#include <cstdint>
#include <functional>

#include "transport/error_codes.h"
#include "transport/task_record.h"

namespace norq::transport {

/// Takes the end of a task, and returns what the application answered to it. `fail_handle` is a `TaskFailHandle`.
using TaskEndCallback =
    std::function<int(ErrCmdType type, int code, int fail_handle, const Task& task, uint32_t cost_ms)>;

}  // namespace norq::transport

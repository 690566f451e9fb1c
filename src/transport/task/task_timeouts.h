#pragma once

// How long a task, and each step of an attempt, may take. All values are milliseconds, and those of an attempt are
// longer on a mobile network.

#include <cstddef>
#include <cstdint>

#include "transport/task/dynamic_timeout.h"
#include "transport/task_record.h"

namespace norq::transport {

/// For the whole task, with all its retries.
uint64_t WholeTaskTimeout(const Task& task);

/// From the request's first byte to the response's. `init` is the server's expected time, if above 0; `send_count` is
/// the number of requests ahead of this one.
uint64_t __FirstPkgTimeout(int64_t init, uint32_t send_length, size_t send_count, DynamicTimeoutStatus status);

/// From the request's first byte to the response's last.
uint64_t __ReadWriteTimeoutFromFirstPkg(uint64_t first_pkg_timeout);

/// Between two pieces of a response.
uint64_t PkgPkgTimeout();
/// The least that `PkgPkgTimeout` answers on any network.
inline constexpr uint64_t kShortestPkgPkgTimeoutMs = 8000;

}  // namespace norq::transport

/*
 * Works out time-outs from a task's own limits and the pace of the current network. The network is
 * looked up on each call, so values of one attempt can follow different paces if it changes in
 * between. The first-package time-out is the input of the read-write one and has to be computed
 * before it; the budget of a whole task uses no network figure.
 */
#include "transport/task/task_timeouts.h"

#include <algorithm>

#include "app/network_info.h"
#include "log/log.h"

namespace norq::transport {
namespace {

constexpr uint64_t kReadWriteAllowanceMs = 15'000;
constexpr uint64_t kConnectAllowanceMs = 5000;
constexpr int64_t kMaxServerCostMs = 3'600'000;
constexpr uint64_t kAssumedResponseBytes = 65'536;

/// What is expected of one kind of network.
struct NetworkPace {
  uint64_t bytes_per_second;
  uint64_t delay_per_task_ms;
  uint64_t good_first_pkg_ms;
  uint64_t base_first_pkg_ms;
  uint64_t max_first_pkg_ms;
  uint64_t pkg_pkg_ms;

  // Rounds down: 1000 bytes at 4096 per second give 244 ms. The product is formed in 64 bits, so
  // no 32-bit length overflows it.
  uint64_t TransferMs(uint64_t bytes) const { return bytes * 1000 / bytes_per_second; }
};

constexpr NetworkPace kMobilePace = {.bytes_per_second = 4096,
                                     .delay_per_task_ms = 3000,
                                     .good_first_pkg_ms = 10'000,
                                     .base_first_pkg_ms = 15'000,
                                     .max_first_pkg_ms = 30'000,
                                     .pkg_pkg_ms = 12'000};
constexpr NetworkPace kUsualPace = {.bytes_per_second = 12'288,
                                    .delay_per_task_ms = 1500,
                                    .good_first_pkg_ms = 7000,
                                    .base_first_pkg_ms = 12'000,
                                    .max_first_pkg_ms = 22'000,
                                    .pkg_pkg_ms = kShortestPkgPkgTimeoutMs};

// Whatever is not kMobile, a missing network included, gets the usual pace.
const NetworkPace& CurrentPace() { return getNetInfo() == kMobile ? kMobilePace : kUsualPace; }

}  // namespace

uint64_t WholeTaskTimeout(const Task& task) {
  // Negative settings count as 0 before they become unsigned, where -1 would turn into a huge
  // number. With a server time of 5000 and 2 retries the budget is 25,000 * 3 = 75,000 ms, which a
  // total_timetout of 60,000 cuts to 60,000.
  const uint64_t server_ms = std::max(task.server_process_cost, 0);
  const uint64_t retries = std::max(task.retrycount, 0);
  const uint64_t budget_ms = (server_ms + kReadWriteAllowanceMs + kConnectAllowanceMs) * (retries + 1);
  return task.total_timetout > 0 ? std::min<uint64_t>(budget_ms, task.total_timetout) : budget_ms;
}

uint64_t __FirstPkgTimeout(int64_t init, uint32_t send_length, size_t send_count, DynamicTimeoutStatus status) {
  if (init > kMaxServerCostMs) NORQ_ASSERT_FAILED("3600 * 1000 >= _init_first_pkg_timeout", "server_cost:%_ ", init);

  const NetworkPace& pace = CurrentPace();
  const uint64_t queueing_ms = send_count * pace.delay_per_task_ms;
  // A good status leaves out the size of the request: on a mobile network with 2 requests ahead
  // the answer is 10,000 + 2 * 3000 = 16,000 ms.
  if (status == kDynTimeoutGood && init == 0) return pace.good_first_pkg_ms + queueing_ms;

  const uint64_t transfer_ms = pace.TransferMs(send_length);
  if (init > 0) return static_cast<uint64_t>(init) + transfer_ms + queueing_ms;
  // The cap applies before the queueing time is added. On a mobile network 81,920 bytes need
  // 20,000 ms, so 35,000 is cut to 30,000, and each request ahead still adds 3000.
  return std::min(pace.base_first_pkg_ms + transfer_ms, pace.max_first_pkg_ms) + queueing_ms;
}

uint64_t __ReadWriteTimeoutFromFirstPkg(uint64_t first_pkg_timeout) {
  return first_pkg_timeout + CurrentPace().TransferMs(kAssumedResponseBytes);
}

uint64_t PkgPkgTimeout() { return CurrentPace().pkg_pkg_ms; }

}  // namespace norq::transport

/*
 * Draws default task ids from an atomic counter; relaxed order suffices, since the increment
 * guards no other data.
 */
#include "transport/task_record.h"

#include <atomic>

namespace norq::transport {
namespace {

constinit std::atomic<uint32_t> TaskIdCounter{1};

}  // namespace

Task::Task() : Task(TaskIdCounter.fetch_add(1, std::memory_order_relaxed)) {}

}  // namespace norq::transport

#include "transport/task/frequency_limit.h"

#include <algorithm>
#include <utility>

#include <zlib.h>

#include "log/log.h"

namespace norq::transport {
namespace {

constexpr size_t kMaxRecords = 30;
constexpr int64_t kMaxRepeats = 105;

constexpr uint64_t kPurgeIntervalMs = 3'600'000;
// A request that was repeated heavily just before a purge stays close to the limit.
constexpr uint64_t kSurvivorMaxAgeMs = 600'000;
constexpr int64_t kSurvivorMinCount = 75;
constexpr int64_t kSurvivorMaxCount = 99;

uint32_t HashOf(std::string_view request) {
  return static_cast<uint32_t>(adler32_z(0, reinterpret_cast<const Bytef*>(request.data()), request.size()));
}

}  // namespace

bool FrequencyLimit::Check(const Task& task, std::string_view request, uint32_t& span_ms) {
  if (!task.limit_repeat) return true;

  const uint64_t now = CurrentTickMs();
  if (const uint64_t interval = now - itime_record_clear_; interval >= kPurgeIntervalMs) {
    NORQ_LOG_DEBUG("__ClearRecord interval=%0, timeCur=%1, itimeRecordClear=%2", interval, now, itime_record_clear_);
    itime_record_clear_ = now;
    __ClearRecord(now);
  }

  const uint32_t hash = HashOf(request);
  const auto record = std::ranges::find(iarr_record_, hash, &Record::hash);
  if (record == iarr_record_.end()) {
    NORQ_LOG_DEBUG("InsertRecord Task Info: ptr=%0, cmdid=%1, need_authed=%2, cgi:%3, channel_select=%4, limit_flow=%5",
                   &task, task.cmdid, task.need_authed, task.cgi, task.channel_select, task.limit_flow);
    __InsertRecord(hash, now);
    return true;
  }

  span_ms = static_cast<uint32_t>(now - std::exchange(record->time_last_update_, now));
  ++record->count;
  if (__CheckRecord(*record)) return true;

  NORQ_LOG_ERROR(
      "Anti-Avalanche had Catch Task, Task Info: ptr=%0, cmdid=%1, need_authed=%2, cgi:%3, channel_select=%4, "
      "limit_flow=%5",
      &task, task.cmdid, task.need_authed, task.cgi, task.channel_select, task.limit_flow);
  NORQ_LOG_ERROR("apBuffer Len=%0, Hash=%1, Count=%2, timeLastUpdate=%3", request.size(), hash, record->count, now);
  NORQ_ASSERT_FAILED("false");
  return false;
}

bool FrequencyLimit::__CheckRecord(const Record& record) { return record.count <= kMaxRepeats; }

void FrequencyLimit::__ClearRecord(uint64_t now) {
  NORQ_LOG_DEBUG("iarrRecord size=%0", iarr_record_.size());
  std::erase_if(iarr_record_, [now](const Record& record) {
    return now - record.time_last_update_ > kSurvivorMaxAgeMs || record.count < kSurvivorMinCount;
  });
  for (Record& record : iarr_record_) {
    const int64_t old_count = std::exchange(record.count, std::min(record.count, kSurvivorMaxCount));
    NORQ_LOG_WARN("timeCur:%_,  first->timeLastUpdate:%_, interval:%_, Hash:%_, oldcount:%_, Count:%_", now,
                  record.time_last_update_, now - record.time_last_update_, record.hash, old_count, record.count);
  }
}

void FrequencyLimit::__InsertRecord(uint32_t hash, uint64_t now) {
  if (iarr_record_.size() == kMaxRecords) {
    iarr_record_.erase(std::ranges::min_element(iarr_record_, {}, &Record::time_last_update_));
  }
  iarr_record_.push_back({.hash = hash, .count = 1, .time_last_update_ = now});
}

}  // namespace norq::transport

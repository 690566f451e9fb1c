#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/tick.h"
#include "transport/task_record.h"

namespace norq::transport {

/// Refuses a request whose bytes have been sent too often lately. Not locked.
class FrequencyLimit {
 public:
  /// True when the request may be sent. When its bytes were seen before, `span_ms` is set to how long ago.
  bool Check(const Task& task, std::string_view request, uint32_t& span_ms);

 private:
  struct Record {
    uint32_t hash;
    int64_t count;  ///< Refused sendings count too.
    uint64_t time_last_update_;
  };

  static bool __CheckRecord(const Record& record);
  void __ClearRecord(uint64_t now);
  void __InsertRecord(uint32_t hash, uint64_t now);

  std::vector<Record> iarr_record_;
  uint64_t itime_record_clear_ = CurrentTickMs();
};

}  // namespace norq::transport

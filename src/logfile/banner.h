#pragma once

// The lines with which the appender marks the start and the end of a run.

#include <cstdint>
#include <string>
#include <vector>

#include "logfile/appender.h"

namespace norq {

/// "[process id,thread id][local time]", for the calling thread and now.
std::string log_stamp_text();

struct OpenFacts {
  std::string stamp;
  int64_t open_time_ms = 0;
  LogMode mode = LogMode::kAsync;
  bool cache_is_mapped = false;
  std::string directory;
};

std::vector<std::string> OpeningBanner(const OpenFacts& facts);
std::string ClosingBanner();

}  // namespace norq

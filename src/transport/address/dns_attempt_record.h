#pragma once

#include <cstdint>
#include <string>

#include "runtime/tick.h"
#include "transport/error_codes.h"

namespace norq::transport {

enum class ResolverKind : int32_t { kApplication = 1, kSystem = 2 };

/// One look-up of one host with one resolver, as `ReportDnsAttempt` gets it.
struct DnsAttemptRecord {
  void Restart() { *this = {}; }

  uint64_t start_tick = CurrentTickMs();
  uint64_t end_tick = 0;
  std::string host;
  ErrCmdType error_kind = kEctOK;
  int32_t error_code = 0;
  ResolverKind resolver = ResolverKind::kApplication;
};

}  // namespace norq::transport

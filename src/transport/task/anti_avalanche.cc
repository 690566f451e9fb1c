#include "transport/task/anti_avalanche.h"

#include <string_view>

#include "app/network_info.h"
#include "log/log.h"
#include "transport/transport_logic.h"

namespace norq::transport {

bool AntiAvalanche::Check(const Task& task, const void* buffer, int length) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  const std::string_view request(static_cast<const char*>(buffer), static_cast<size_t>(length));

  if (uint32_t span_ms = 0; !frequency_limit_.Check(task, request, span_ms)) {
    TaskRefusedReport(kRefusedByFrequency, task, span_ms);
    return false;
  }
  if (getNetInfo() == kMobile && !flow_limit_.Check(task, request.size())) {
    auto refused_bytes = static_cast<uint32_t>(length);
    TaskRefusedReport(kRefusedByFlow, task, refused_bytes);
    return false;
  }
  return true;
}

}  // namespace norq::transport

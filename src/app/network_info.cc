#include "app/network_info.h"

#include <array>

#include "log/log.h"

namespace norq {

bool queryInternetConnectedState() { return platform::Env().Network() != kNoNet; }

NetworkKind getNetInfo() {
  NORQ_SCOPE_LOG_AS(LogLevel::kVerbose, "getNetInfo");
  return platform::Env().Network();
}

NetworkKind currentNetworkKey(std::string& key) {
  const NetworkKind kind = getNetInfo();
  key = kind == kNoNet ? "" : "no_ssid_wifi";
  return kind;
}

bool getCurRadioAccessNetworkInfo(RadioAccessNetworkInfo& /*info*/) {
  NORQ_SCOPE_LOG_AS(LogLevel::kVerbose, "getCurRadioAccessNetworkInfo");
  return false;
}

uint32_t getSignal(bool /*is_wifi*/) {
  NORQ_SCOPE_LOG_AS(LogLevel::kVerbose, "getSignal");
  return 0;
}

ELocalIPStack detectLocalIPStack() { return platform::Env().LocalIpStack(); }

ELocalIPStack detectLocalIPStackWithLog(std::string& log) {
  log = "no implement";
  return detectLocalIPStack();
}

std::string_view LocalIPStackText(ELocalIPStack stack) {
  constexpr std::array<std::string_view, 4> kTexts = {"ELocalIPStack_None", "ELocalIPStack_IPv4", "ELocalIPStack_IPv6",
                                                      "ELocalIPStack_Dual"};
  return kTexts[stack];
}

}  // namespace norq

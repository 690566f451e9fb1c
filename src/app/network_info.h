#pragma once

// What kind of network the machine is on. Only "connected or not" has a real answer here: every connection counts as
// Wi-Fi, and nothing is known about its name, a SIM, the radio or the signal.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace norq {

struct WifiInfo {
  std::string ssid;
  std::string bssid;
};

struct SimInfo {
  std::string isp_code;
  std::string isp_name;
};

struct RadioAccessNetworkInfo {
  std::string radio_access_network;
};

bool queryInternetConnectedState();
inline bool hasNetworkConnection() { return queryInternetConnectedState(); }
NetworkKind getNetInfo();
/// Stores the key under which records of this network are filed: empty without a network.
NetworkKind currentNetworkKey(std::string& key);

inline WifiInfo getCurWifiInfo() { return {}; }
inline SimInfo getCurSimInfo() { return {}; }
bool getCurRadioAccessNetworkInfo(RadioAccessNetworkInfo& info);
uint32_t getSignal(bool is_wifi);

ELocalIPStack detectLocalIPStack();
ELocalIPStack detectLocalIPStackWithLog(std::string& log);
std::string_view LocalIPStackText(ELocalIPStack stack);

}  // namespace norq

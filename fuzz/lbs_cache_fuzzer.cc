// The LBS address cache gives IPv4 endpoints only, and at most one for each line.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signalling/lbs_addresses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto endpoints = norq::signalling::parseIpCache(content);
  if (std::ssize(endpoints) > std::count(content.begin(), content.end(), '\n') + 1) std::abort();
  for (const auto& endpoint : endpoints) {
    if (endpoint.family != norq::platform::AddressFamily::kIPv4) std::abort();
  }
  return 0;
}

#include "transport/connect_profile.h"

#include <array>
#include <utility>

namespace norq::transport {

std::string_view IpSourceText(IpSourceKind kind) {
  static constexpr std::array kTexts = {"NullIP", "DebugIP", "DNSIP", "NewDNSIP", "ProxyIP", "BackupIP"};
  const auto index = static_cast<size_t>(kind);
  return kTexts[index < kTexts.size() ? index : 0];
}

void ConnectProfile::Reset() {
  *this = {.profile_extension = std::move(profile_extension), .proxy_info = std::move(proxy_info)};
  if (profile_extension) profile_extension->Reset();
}

}  // namespace norq::transport

#include "signalling/lbs_addresses.h"

#include <charconv>

#include "log/log.h"
#include "net/socket/socket_address.h"
#include "platform/file.h"
#include "protocol/lbs_records.h"
#include "runtime/no_destructor.h"
#include "runtime/text.h"
#include "signalling/log_tags.h"

namespace norq::signalling {
namespace {

using vantry::protocol::aplbs::kLbsPort;

constexpr auto& kLogTag = kLbsLogTag;

/// The built-in addresses are tried on this many ports, from the LBS port up.
constexpr uint16_t kBuiltInPortCount = 4;
/// A longer line is cut, and is the last to be read: the file is not one of ours.
constexpr size_t kMaxCacheLineChars = 49;

bool readPort(std::string_view digits, uint16_t& port) {
  const char* end = digits.data() + digits.size();
  const auto parsed = std::from_chars(digits.data(), end, port);
  return parsed.ec == std::errc() && parsed.ptr == end;
}

void appendIfIpv4(const std::string& ip, uint16_t port, std::vector<platform::Endpoint>& endpoints) {
  const socket_address address(ip, port);
  if (address.family() == platform::AddressFamily::kIPv4) endpoints.push_back(address.native_address());
}

}  // namespace

const char* defaultLbsHost() { return NORQ_LBS_HOST; }

std::vector<std::string>& builtInLbsAddresses() {
  static const NoDestructor<std::vector<std::string>> addresses([] {
    std::vector<std::string> configured;
    return split_by_delimiters(NORQ_LBS_BACKUP_IPS, ",", configured);
  }());
  return *addresses;
}

bool splitIPPort(std::string_view scheme, std::string_view text, std::string& host, uint16_t& port) {
  const size_t colon = text.rfind(':');
  const bool hasHost = text.starts_with(scheme) && colon != std::string_view::npos && colon > scheme.size();
  if (!hasHost || text.find_first_of("\r\n") != std::string_view::npos || !readPort(text.substr(colon + 1), port)) {
    NORQ_LOG_WARN("not match tcp:ip:port(%_)", text);
    return false;
  }
  host = text.substr(scheme.size(), colon - scheme.size());
  return true;
}

std::vector<platform::Endpoint> parseIpCache(std::string_view content) {
  std::vector<platform::Endpoint> endpoints;
  while (true) {
    const std::string_view line = content.substr(0, content.find('\n'));
    std::string ip;
    uint16_t port = 0;
    if (splitIPPort("", line.substr(0, kMaxCacheLineChars), ip, port)) appendIfIpv4(ip, port, endpoints);
    if (line.size() > kMaxCacheLineChars || line.size() == content.size()) return endpoints;
    content.remove_prefix(line.size() + 1);
  }
}

void cacheIpList(const std::string& path, const std::vector<platform::Endpoint>& endpoints) {
  if (path.empty()) return;
  std::string content;
  for (const platform::Endpoint& endpoint : endpoints) {
    content += socket_address(endpoint).raw_ip() + ':' + std::to_string(endpoint.port) + '\n';
  }
  platform::ReplaceFile(path, content);
  NORQ_LOG_INFO("cache %_ ip to file %_", endpoints.size(), path);
}

std::vector<platform::Endpoint> makeBackupIpList(const std::string& path) {
  std::vector<platform::Endpoint> endpoints;
  if (const std::optional<std::string> content = platform::ReadFile(path)) endpoints = parseIpCache(*content);
  for (const std::string& ip : builtInLbsAddresses()) {
    for (uint16_t offset = 0; offset < kBuiltInPortCount; ++offset) appendIfIpv4(ip, kLbsPort + offset, endpoints);
  }
  return endpoints;
}

}  // namespace norq::signalling

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/address.h"

// Where the LBS is found: its host name, the cache of that name's addresses, and the built-in addresses.

namespace norq::signalling {

/// The build's NORQ_LBS_HOST.
const char* defaultLbsHost();

/// The IPv4 addresses of last resort, at first the build's NORQ_LBS_BACKUP_IPS. Tests put their own here, since they
/// would share the ports of these. Main thread.
std::vector<std::string>& builtInLbsAddresses();

/// Splits `scheme` + host + ":" + port at the last colon. False, with a warning in the log, for any other text and for
/// a port above 65535.
bool splitIPPort(std::string_view scheme, std::string_view text, std::string& host, uint16_t& port);

/// The IPv4 endpoints among the lines of a cache file, in order.
std::vector<platform::Endpoint> parseIpCache(std::string_view content);

/// Replaces the cache file, unless `path` is empty. One that cannot be written stays as it is.
void cacheIpList(const std::string& path, const std::vector<platform::Endpoint>& endpoints);

/// What to try when the LBS host fails: the cached endpoints, then each built-in address on each of its ports.
std::vector<platform::Endpoint> makeBackupIpList(const std::string& path);

}  // namespace norq::signalling

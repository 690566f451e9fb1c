#pragma once

#include <cstdint>
#include <string>

#include <norq/abi.h>

namespace norq::signalling {

/// What `Service::create` is given. A text that is sent holds at most 65535 bytes; a longer one fails the login with
/// type 7 and code -1110. An empty directory name, or a directory that cannot be written, costs its files and no more.
struct Configure {
  /// A directory of the library's own, for the log files and the address history. Two minutes after each `create`,
  /// every `*.nqlog` file in it, and every folder named by eight digits with all it holds, that is older than ten days
  /// is removed, whoever wrote it.
  std::string logDir{};
  std::string cacheDir{};     ///< An existing directory, for the LBS address cache.
  int32_t appId = 0;          ///< Sent in every request.
  std::string appKey{};       ///< Sent and signed in every login.
  std::string platformTag{};  ///< Sent in every login after the platform's name; not signed.
  std::string deviceName{};   ///< Stays in the process.
  std::string loginText1{};   ///< Sent unchanged in every login.
  std::string loginText2{};   ///< Sent unchanged in every login.
  std::string signSecret{};   ///< Signs the logins; never sent, logged or stored.
};

}  // namespace norq::signalling

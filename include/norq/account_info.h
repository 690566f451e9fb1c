#pragma once

#include <cstdint>
#include <string>

#include <norq/export.h>

namespace norq::signalling {

/// The account as the access point described it in the last successful login; zero and empty before the first.
///
/// The service owns the one record and overwrites it at every login, so a pointer to it is valid until the service is
/// destroyed. Main thread only.
class NORQ_EXPORT AccountInfo {
 public:
  virtual ~AccountInfo() = default;

  /// Goes back to 0 when a logout fails or the link has failed ten times in a row.
  [[nodiscard]] virtual int64_t uid() const = 0;
  [[nodiscard]] virtual const std::string& account() const = 0;
  /// The meaning of these two is the service's own.
  [[nodiscard]] virtual const std::string& extraText() const = 0;
  [[nodiscard]] virtual uint32_t extraValue() const = 0;
};

}  // namespace norq::signalling

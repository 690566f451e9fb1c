#pragma once

#include <string>

namespace norq {

/// Describes the machine's network configuration in several lines, for the log.
std::string GetDetailNetInfo();

}  // namespace norq

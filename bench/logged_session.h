#pragma once

#include <functional>
#include <string>

#include "session.h"

namespace norq::bench {

/// Runs `work` in a session of its own, once that is warmed up, and returns the lines that were logged meanwhile, as
/// the log file has them. Throws when the log has lost any.
std::string LinesLoggedBy(const std::string& lbs_address, const std::function<void(Session&)>& work);

}  // namespace norq::bench

#pragma once

#include <string>

namespace norq {

/// Removes the log files and dump folders in `directory` that were last written more than ten days ago.
void log_remove_expired(const std::string& directory);

/// Runs `log_remove_expired` in two minutes, away from the host's start, on a thread that nobody waits for; nothing
/// while such a run still waits or works for the same directory.
void ScheduleLogCleanUp(const std::string& directory);

}  // namespace norq

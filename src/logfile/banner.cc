/*
 * Builds the marker lines as text and writes nothing itself. The opening comes back as one string
 * per line, without line ends, and takes its stamp from the caller's facts; the closing brings its
 * own line end and is stamped by the calling thread at that moment.
 */
#include "logfile/banner.h"

#include <filesystem>
#include <system_error>

#include "log/log.h"
#include "logfile/log_time.h"
#include "platform/process.h"

namespace norq {
namespace {

/// The figures are -1 for a directory that cannot be examined.
std::string SpaceLine(const std::string& directory) {
  std::error_code ignored;
  // This overload does not throw: on failure it sets all three figures to the largest unsigned
  // value, which the casts turn into -1.
  const std::filesystem::space_info space = std::filesystem::space(directory, ignored);
  return FormatTypeSafe("log dir space info, capacity:%_ free:%_ available:%_", static_cast<int64_t>(space.capacity),
                        static_cast<int64_t>(space.free), static_cast<int64_t>(space.available));
}

}  // namespace

std::string log_stamp_text() {
  return FormatTypeSafe("[%_,%_][%_]", current_process_id(), current_thread_id(),
                        NoteTimeText(get_unix_time_of_day().seconds));
}

std::vector<std::string> OpeningBanner(const OpenFacts& facts) {
  // The compiler fixes __DATE__ and __TIME__, so they date the build; only the stamp can tell the
  // time of the run.
  return {
      "^^^^^^^^^^" __DATE__ "^^^" __TIME__ "^^^^^^^^^^" + facts.stamp,
      FormatTypeSafe("get mmap time: %_", facts.open_time_ms),
      FormatTypeSafe("NORQ_URL: %_", NORQ_BUILD_URL),
      FormatTypeSafe("NORQ_PATH: %_", NORQ_BUILD_TAG),
      FormatTypeSafe("NORQ_REVISION: %_", NORQ_BUILD_REVISION),
      FormatTypeSafe("NORQ_BUILD_TIME: %_ %_", __DATE__, __TIME__),
      FormatTypeSafe("NORQ_BUILD_JOB: %_", NORQ_BUILD_JOB),
      FormatTypeSafe("log appender mode:%_, use mmap:%_", facts.mode, facts.cache_is_mapped ? 1 : 0),
      SpaceLine(facts.directory),
  };
}

std::string ClosingBanner() { return "$$$$$$$$$$" __DATE__ "$$$" __TIME__ "$$$$$$$$$$" + log_stamp_text() + "\n"; }

}  // namespace norq

/*
 * Writes a mark to the log before and after the work, and returns what the log holds between the
 * two.
 */
#include "logged_session.h"

#include <stdexcept>
#include <string_view>

#include "log/log.h"
#include "support/log_reader.h"
#include "support/temp_dir.h"

namespace norq::bench {
namespace {

constexpr size_t kWarmUpRequests = 200;
constexpr std::string_view kMark = "-- measured work --\n";
constexpr std::string_view kOverflowNote = "[F][ sg_buffer_async";

void LogMark() { log_dispatch(nullptr, kMark); }

std::string BetweenMarks(const test::LogContent& log) {
  const std::string text = log.Text();
  const size_t first = text.find(kMark);
  // With a single mark both searches find the same place, and with none both give npos, so `first
  // == last` covers either case.
  const size_t last = text.rfind(kMark);
  if (!log.Intact() || first == last || text.find(kOverflowNote) != std::string::npos) {
    throw std::runtime_error("the log has lost lines");
  }
  // The mark is 20 characters long, so marks at 100 and 500 give the text from 120 up to 500.
  const size_t start = first + kMark.size();
  return text.substr(start, last - start);
}

}  // namespace

std::string LinesLoggedBy(const std::string& lbs_address, const std::function<void(Session&)>& work) {
  const test::TempDir directory;
  {
    // The session must end, and the service with it, before the log directory is read below.
    Session session(lbs_address, directory.path());
    session.Echo(kWarmUpRequests, 1);
    LogMark();
    work(session);
    LogMark();
  }
  return BetweenMarks(test::ReadLogDirectory(directory.path()));
}

}  // namespace norq::bench

/*
 * Swaps the global log sink for one that copies records into a store, which tests search by
 * fragments of text. The store belongs to no single capture; a LogCapture object holds just the
 * sink and threshold that it must put back. A mutex guards the lines, as threads may log while a
 * test reads.
 */
#include "support/log_capture.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "log/type_safe_format.h"
#include "platform/process.h"
#include "runtime/no_destructor.h"
#include "support/wait.h"

namespace norq::test {
namespace {

// Outlives every capture: a thread may have read the sink just before it was replaced.
struct Store {
  std::mutex mutex;
  std::vector<CapturedLine> lines;
};

Store& store() {
  static NoDestructor<Store> store;
  return *store;
}

// Read once at startup, so a later change of the environment has no effect.
const bool echo_asked = std::getenv("NORQ_TEST_LOG") != nullptr;

void Echo(const LogRecordInfo* info, std::string_view text) {
  if (!echo_asked || info == nullptr) return;
  const std::string_view level = std::string_view("VDIWEF").substr(static_cast<size_t>(info->level), 1);
  platform::WriteDebugOutput(
      FormatTypeSafe("[%_][%_][%_:%_] %_\n", level, info->tid, info->site.file, info->site.line, text));
}

void Capture(const LogRecordInfo* info, std::string_view text) {
  Echo(info, text);
  // A record that comes without info is kept with the defaults of LogRecordInfo.
  const LogRecordInfo head = info != nullptr ? *info : LogRecordInfo{};
  const std::lock_guard lock(store().mutex);
  store().lines.push_back({head.level, std::string(head.tag), std::string(head.site.function), std::string(text)});
}

}  // namespace

LogCapture::LogCapture(LogLevel threshold) : previous_threshold_(detail::log_threshold) {
  // Clearing after the sink is installed could lose new records.
  Clear();
  previous_sink_ = log_install_sink(Capture);
  log_set_threshold(threshold);
}

LogCapture::~LogCapture() {
  log_set_threshold(previous_threshold_);
  log_install_sink(previous_sink_);
}

std::vector<CapturedLine> LogCapture::Lines(std::string_view fragment) const {
  std::vector<CapturedLine> found;
  const std::lock_guard lock(store().mutex);
  std::ranges::copy_if(store().lines, std::back_inserter(found),
                       [&](const CapturedLine& line) { return line.text.find(fragment) != std::string::npos; });
  return found;
}

bool LogCapture::Await(std::string_view fragment, size_t count) const {
  return Eventually([&] { return Count(fragment) >= count; });
}

std::vector<std::string> LogCapture::Fatals() const {
  std::vector<std::string> texts;
  // Lines returns copies, so moving the texts out leaves the store whole.
  for (CapturedLine& line : Lines()) {
    if (line.level == LogLevel::kFatal) texts.push_back(std::move(line.text));
  }
  return texts;
}

void LogCapture::Clear() {
  const std::lock_guard lock(store().mutex);
  store().lines.clear();
}

void EchoLogIfAsked() {
  if (!echo_asked) return;
  // Echo prints and stores nothing. A later LogCapture replaces it, but Capture calls Echo too, so
  // printing goes on.
  log_install_sink(Echo);
  log_set_threshold(LogLevel::kDebug);
}

}  // namespace norq::test

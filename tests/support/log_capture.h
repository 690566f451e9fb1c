#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "log/log_sink.h"

namespace norq::test {

struct CapturedLine {
  LogLevel level;
  std::string tag;
  std::string function;
  std::string text;
};

/// Replaces the log sink for its lifetime and keeps every record at or above `threshold`. One at a time.
class LogCapture {
 public:
  explicit LogCapture(LogLevel threshold = LogLevel::kDebug);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// The records so far whose text contains `fragment`.
  std::vector<CapturedLine> Lines(std::string_view fragment = "") const;
  size_t Count(std::string_view fragment) const { return Lines(fragment).size(); }
  bool Contains(std::string_view fragment) const { return Count(fragment) != 0; }
  /// Waits until `count` records contain `fragment`.
  [[nodiscard]] bool Await(std::string_view fragment, size_t count = 1) const;
  /// The texts of the fatal records, assertions among them.
  std::vector<std::string> Fatals() const;
  void Clear();

 private:
  LogSink previous_sink_;
  LogLevel previous_threshold_;
};

/// With NORQ_TEST_LOG set in the environment, prints the log to standard error, captured or not.
void EchoLogIfAsked();

}  // namespace norq::test

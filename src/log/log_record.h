#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "log/log_sink.h"
#include "log/type_safe_format.h"

namespace norq {

/// Selects the printf form of `LogRecord::operator()`.
inline constexpr struct PrintfStyle {
} kPrintfStyle;

/// One record being built. Its destructor writes it, unless it is empty. Statements use the macros of log.h.
class LogRecord {
 public:
  LogRecord(LogLevel level, std::string_view tag, const SourceSite& site);
  ~LogRecord();
  LogRecord(const LogRecord&) = delete;
  LogRecord& operator=(const LogRecord&) = delete;

  template <class... Args>
  LogRecord& operator()(CheckedFormat<sizeof...(Args)> format, const Args&... args) {
    DoTypeSafeFormat(format.text, std::array<TypeSafeArg, sizeof...(Args)>{TypeSafeArg(args)...});
    return *this;
  }
  [[gnu::format(printf, 3, 4)]] LogRecord& operator()(PrintfStyle, const char* _format, ...);

  /// A faulty format or argument leaves a note in the message and makes the record fatal.
  void DoTypeSafeFormat(std::string_view format, TypeSafeArgs _args);
  LogRecord& AppendText(std::string_view text);

  /// Makes this the record of a failed assertion. `expression` is a literal.
  LogRecord& MarkAssertion(const char* expression);
  /// Raises the level to at least `level`.
  LogRecord& Raise(LogLevel level);

  /// Moves the other's message to the end of this one, which takes the higher of the two levels.
  void MergeFrom(LogRecord& other);
  void MergeInto(LogRecord& group) { group.MergeFrom(*this); }

  bool empty() const { return message_.empty(); }
  LogLevel level() const { return info_.level; }

 private:
  void AppendNote(std::string_view note);

  LogRecordInfo info_;
  std::string message_;
  const char* expression_ = nullptr;  ///< Set in an assertion only.
};

namespace detail {

inline constexpr size_t kLongestPrintfText = 4095;

/// vsnprintf, cut to `kLongestPrintfText`.
std::string FormatPrintf(const char* format, va_list arguments);

}  // namespace detail
}  // namespace norq

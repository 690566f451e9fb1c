#include "log/log_record.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "log/assertion.h"

namespace norq {
namespace {

// Most records grow no further.
constexpr size_t kInitialCapacity = 512;

}  // namespace

std::string detail::FormatPrintf(const char* format, va_list arguments) {
  std::array<char, kLongestPrintfText + 1> text;
  return std::vsnprintf(text.data(), text.size(), format, arguments) >= 0 ? text.data() : "";
}

LogRecord::LogRecord(LogLevel level, std::string_view tag, const SourceSite& site) : info_{level, tag, site} {}

LogRecord::~LogRecord() {
  if (expression_ != nullptr) {
    log_report_assert(info_, expression_, message_);
  } else if (!message_.empty()) {
    info_.time = get_unix_time_of_day();
    log_dispatch(&info_, message_);
  }
}

LogRecord& LogRecord::operator()(PrintfStyle, const char* _format, ...) {
  if (_format == nullptr) {
    AppendNote("LogRecord& LogRecord::operator()(const char* _format, ...): _format == NULL");
    return *this;
  }
  va_list arguments;
  va_start(arguments, _format);
  message_ += detail::FormatPrintf(_format, arguments);
  va_end(arguments);
  return *this;
}

void LogRecord::DoTypeSafeFormat(std::string_view format, TypeSafeArgs _args) {
  const auto append_argument = [&](size_t slot) {
    if (slot >= _args.size()) {
      AppendNote(FormatTypeSafe("void LogRecord::DoTypeSafeFormat: _args[%_] == NULL", slot));
    } else if (_args[slot].str().data() == nullptr) {
      AppendNote(FormatTypeSafe("void LogRecord::DoTypeSafeFormat: _args[%_]->str() == NULL", slot));
    } else {
      message_ += _args[slot].str();
    }
  };
  const auto note_stray = [&](std::string_view mode) {
    AppendNote(FormatTypeSafe("void LogRecord::DoTypeSafeFormat: %%%_ not fit mode", mode));
  };
  message_.reserve(kInitialCapacity);
  detail::ScanFormat(
      format, [&](std::string_view text) { message_ += text; }, append_argument, note_stray);
}

LogRecord& LogRecord::AppendText(std::string_view text) {
  message_ += text;
  return *this;
}

LogRecord& LogRecord::MarkAssertion(const char* expression) {
  expression_ = expression;
  return Raise(LogLevel::kFatal);
}

LogRecord& LogRecord::Raise(LogLevel level) {
  info_.level = std::max(info_.level, level);
  return *this;
}

void LogRecord::MergeFrom(LogRecord& other) {
  const char* const expression = std::exchange(other.expression_, nullptr);
  if (other.info_.level > info_.level) {
    info_.level = other.info_.level;
    expression_ = expression;
  }
  message_ += other.message_;
  other.message_.clear();
}

void LogRecord::AppendNote(std::string_view note) {
  Raise(LogLevel::kFatal).AppendText("{!!! ").AppendText(note).AppendText(" !!!}");
}

}  // namespace norq

/*
 * Builds the text of a record piece by piece in fixed-size buffers. For the file, the room in the
 * output is checked first, then the head is made in a buffer of its own, and the body is cut to
 * what remains. The console line leaves out time and ids but shares the code for the rest of the
 * head. A file line that finds too little room is only counted, and a later note reports the
 * count.
 */
#include "logfile/log_line.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

#include "log/log.h"
#include "logfile/log_time.h"
#include "platform/process.h"

namespace norq {
namespace {

constexpr size_t kLongestHead = 1023;
constexpr size_t kLongestFunctionName = 127;
constexpr size_t kLongestBody = 65535;
constexpr size_t kRoomKeptBehindBody = 130;
// Keeps the subtraction in log_format_line from wrapping below zero. With 5121 bytes free, the
// longest head leaves 4098, and 130 kept back still leaves 3968 for the body.
constexpr size_t kTooLittleRoom = 5120;

size_t RoomIn(const PtrBuffer& out) { return out.MaxLength() - out.Length(); }

std::string_view LevelLetter(LogLevel level) {
  // The letters follow the order of the levels, and a level outside the range gets the nearest
  // letter.
  constexpr std::string_view kLetters = "VDIWEF";
  return kLetters.substr(static_cast<size_t>(std::clamp(level, LogLevel::kVerbose, LogLevel::kFatal)), 1);
}

template <class... Pieces>
void WritePieces(PtrBuffer& out, const Pieces&... pieces) {
  (out.Write(TypeSafeArg(pieces).str()), ...);
}

void WriteTime(const UnixTime& time, PtrBuffer& out) {
  // A record without a time keeps its brackets, but they stay empty.
  if (time.seconds == 0) return;
  const int milliseconds = time.microseconds / 1000;
  // The digits are written one by one to keep leading zeros: 7045 microseconds are 7 milliseconds,
  // written as "007".
  WritePieces(out, LineTimeText(time.seconds), ".", milliseconds / 100, milliseconds / 10 % 10, milliseconds % 10);
}

/// The end of the head, which file and console share.
void WriteOrigin(const LogRecordInfo& info, PtrBuffer& out) {
  WritePieces(out, "][", info.tag, "][", log_base_name(info.site.file), ", ",
              log_short_function_name(info.site.function), ", ", info.site.line, "][");
}

void WriteHead(const LogRecordInfo& info, LogLevel level, PtrBuffer& out) {
  std::array<char, kLongestHead> storage;
  // A separate buffer bounds the head, however long the tag or the file name is.
  PtrBuffer head(storage.data(), 0, storage.size());
  WritePieces(head, "[", LevelLetter(level), "][");
  WriteTime(info.time, head);
  WritePieces(head, "][", info.pid, ", ", info.tid, info.tid == info.main_tid ? "*" : "");
  WriteOrigin(info, head);
  out.Write(head.View());
}

/// Counts a line for which there is no room, and says how many there were as soon as that much fits.
void NoteDroppedLine(size_t body_length, PtrBuffer& out) {
  constexpr size_t kRoomForNote = 128;
  constexpr size_t kLongestCountedBody = 1024 * 1024;
  static constinit std::atomic<int> dropped_count{0};
  ++dropped_count;
  if (RoomIn(out) < kRoomForNote) return;
  // Reading and resetting in one step loses no line that another thread drops meanwhile. If one
  // line is dropped with 100 bytes free and the next with 2000, the only note reports 2.
  out.Write(FormatTypeSafe("[F]log_size <= 5*1024, err(%_, %_)\n", dropped_count.exchange(0),
                           std::min(body_length, kLongestCountedBody)));
}

}  // namespace

void log_format_line(const LogRecordInfo* info, std::string_view body, PtrBuffer& out) {
  if (RoomIn(out) <= kTooLittleRoom) {
    NoteDroppedLine(body.size(), out);
    return;
  }
  // A null body is an error and makes the line fatal; an empty body with a valid pointer is an
  // ordinary line.
  const bool has_body = body.data() != nullptr;
  if (info != nullptr) WriteHead(*info, has_body ? info->level : LogLevel::kFatal, out);
  out.Write(has_body ? body.substr(0, std::min(RoomIn(out) - kRoomKeptBehindBody, kLongestBody))
                     : "error!! NULL==_logbody");
  if (!out.View().ends_with('\n')) out.Write("\n");
}

void log_console_line(const LogRecordInfo* info, std::string_view text) {
  if (info == nullptr || text.data() == nullptr) return;
  std::array<char, kLogLineCapacity - 1> storage;
  PtrBuffer line(storage.data(), 0, storage.size());
  WritePieces(line, "[", LevelLetter(info->level));
  WriteOrigin(*info, line);
  // One byte is kept for the line feed, and the max stops the subtraction from wrapping when the
  // buffer is already full.
  WritePieces(line, text.substr(0, std::max<size_t>(RoomIn(line), 1) - 1), "\n");
  platform::WriteDebugOutput(line.View());
}

void log_console_printf(std::string_view note) {
  const LogRecordInfo empty_record;
  log_console_line(&empty_record, note.substr(0, detail::kLongestPrintfText));
}

// Scans once and moves the bounds inward. In "int norq::Foo::Run(int)" the space sets start to 4,
// the two "::" move it to 10 and then 15, and the parenthesis sets end to 18, which gives "Run".
// In "-[Foo bar:]" the single colon ends the name "bar".
std::string_view log_short_function_name(std::string_view name) {
  constexpr size_t kNoEnd = std::string_view::npos;
  size_t start = 0;
  size_t end = kNoEnd;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == ' ' && end == kNoEnd) {
      start = i + 1;
    } else if (c == ':' && name.substr(i).starts_with("::")) {
      // Steps over the second colon too, which would otherwise count as a single colon and end the
      // name.
      start = ++i + 1;
    } else if (c == '(') {
      end = i;
    } else if (c == ':' || c == ']') {
      end = i;
      break;
    }
  }
  if (end != kNoEnd && start + 1 < end) name = name.substr(start, end - start);
  return name.substr(0, kLongestFunctionName);
}

}  // namespace norq

/*
 * Saves a piece of memory to a file of its own, in a folder for the local date, and returns a
 * readable excerpt headed by the path. The file gets all the bytes; the excerpt gets whole rows
 * from the front, until the row limit or the longest thread text is reached. A failure is reported
 * as an assertion and yields an empty string.
 */
#include "logfile/dump_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "log/log.h"
#include "logfile/log_time.h"
#include "logfile/thread_text.h"
#include "platform/file.h"
#include "runtime/no_destructor.h"
#include "runtime/text.h"

namespace norq {
namespace {

constexpr size_t kBytesPerRow = 16;
// At most 32 * 16 = 512 bytes are shown.
constexpr size_t kMaxRows = 32;

std::string DumpText(const std::string& path, std::string_view bytes) {
  std::string text = FormatTypeSafe("\n dump file to %_ :\n", path);
  bytes = bytes.substr(0, kMaxRows * kBytesPerRow);
  for (size_t offset = 0; offset < bytes.size(); offset += kBytesPerRow) {
    const std::string row = log_hex_dump_text(bytes.substr(offset, kBytesPerRow)) + '\n';
    if (text.size() + row.size() > ThreadText::kLongest) break;
    text += row;
  }
  return text;
}

}  // namespace

const char* WriteDumpFile(const std::string& directory, std::string_view bytes) {
  const int64_t now = get_unix_time_of_day().seconds;
  const std::string folder = FormatTypeSafe("%_/%_/", directory, LocalDateDigits(now));
  const std::string path = FormatTypeSafe("%_%__%_.dump", folder, LocalDateTimeDigits(now), bytes.size());
  std::error_code error;
  std::filesystem::create_directory(folder, error);  // A failure shows when the file is opened.

  const platform::UniqueFile file = platform::utf8_fopen(path, "wb");
  if (!file || !platform::WriteAll(*file, bytes)) {
    error.assign(errno, std::generic_category());
    NORQ_ASSERT_FAILED(file ? "bytes written" : "NULL != fileid", "%_, errno:(%_, %_)", path, error.value(),
                       error.message());
    return "";
  }
  // The caller gets a bare pointer, so the text must outlive this call.
  static NoDestructor<ThreadText> sg_tss_dumpfile;
  return sg_tss_dumpfile->Set(DumpText(path, bytes));
}

std::string log_hex_dump_text(std::string_view bytes) {
  std::string digits;
  std::string characters;
  for (const char c : bytes) {
    digits += bytes_to_hex_text(&c, 1) + ' ';
    // Pads each character to the three columns of its digits: byte 0x41 gives "41 " above "A" and
    // two blanks. Control characters and bytes from 0x7F up show as blanks.
    characters += {c > ' ' && c <= '~' ? c : ' ', ' ', ' '};
  }
  return digits + '\n' + characters;
}

}  // namespace norq

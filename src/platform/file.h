#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace norq::platform {

struct FileCloser {
  void operator()(std::FILE* file) const;
};

/// A C stream that closes itself.
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

/// Opens a file by its UTF-8 path, close-on-exec and unbuffered, so that a write fails where it is made. Null on
/// failure, with the reason in errno.
UniqueFile utf8_fopen(const std::string& path, std::string_view mode);

/// Writes all of `bytes`; false when the file took only some or none. Neither a broken pipe nor the process's file-size
/// limit raises a signal: they fail the write.
bool WriteAll(std::FILE& file, std::string_view bytes);

/// Cuts the file to `length` bytes; a length beyond the process's file-size limit fails, without a signal.
bool TruncateFile(std::FILE& file, int64_t length);

/// The whole content of a file; nothing when it cannot be opened or read.
std::optional<std::string> ReadFile(const std::string& path);

/// Gives `path` the new content in one step, so that a reader, also after a crash, finds the old content or the new.
/// False, with the old file untouched, when the directory is missing, unwritable or full.
bool ReplaceFile(const std::string& path, std::string_view content);

}  // namespace norq::platform

#pragma once

// Reads what the appender writes. It goes by docs/log-format.md and not by the appender's own types, so that a change
// of the format shows in the tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norq::test {

struct LogBlock {
  int magic = 0;
  int sequence = 0;
  int begin_hour = 0;
  int end_hour = 0;
  std::string client_public_key;
  std::string body;       ///< As stored.
  std::string text;       ///< As far as the body could be decrypted and inflated.
  bool readable = false;  ///< Whether that was all of it.
};

struct LogContent {
  std::vector<LogBlock> blocks;
  size_t skipped_bytes = 0;  ///< Those that belong to no block.

  std::string Text() const;
  /// No byte was skipped, and every block is readable.
  bool Intact() const;
};

/// Reads the bytes of a log file. `private_key` is the server's, as 64 hexadecimal digits.
LogContent ParseLog(std::string_view bytes, std::string_view private_key = "");

/// Reads the block at the start of a cache file as the next open takes it: as far as its header's length goes, whatever
/// a write that was cut short left behind that.
LogContent ParseCache(std::string_view bytes, std::string_view private_key = "");

/// Reads the log files of a directory in the order of their names. What is still in the cache is not among it.
LogContent ReadLogDirectory(const std::string& directory, std::string_view private_key = "");

/// Reads the log files of a directory, then what its cache files still hold, which is newer than all of those.
LogContent ReadLogDirectoryWithCaches(const std::string& directory, std::string_view private_key = "");

}  // namespace norq::test

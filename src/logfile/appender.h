#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The appender is the sink of the log: it writes every record into one file per day, by way of a cache that survives a
// crash. docs/log-format.md describes the files. All functions may be called on any thread.

namespace norq {

enum class LogMode : int32_t {
  kAsync = 0,  ///< Lines are compressed into the cache, and a writer thread moves them to the file.
  kSync = 1,   ///< Each line is written to the file at once, uncompressed.
};

/// Installs the appender as the log's sink and writes what the last run left in the cache. `public_key` is the server's
/// secp256k1 key as 128 hexadecimal digits; any other text means no encryption. While the appender is open, a call only
/// leaves a note. A directory that cannot be made or written costs the log and nothing else.
///
/// A forked child starts with a closed appender, and leaves its parent's files alone.
void log_open(LogMode mode, const std::string& dir, const std::string& name_prefix, std::string_view public_key);

/// Writes every line accepted so far and ends the writer thread. Does nothing when closed; also runs at process exit.
void log_close();

/// Whether the open appender copies each line to the console.
void log_enable_console_log(bool enabled);

/// Writes the bytes to a file of their own below the log directory, and returns a text for a log line that names the
/// file and shows the first 512 bytes. The text is valid on the calling thread until its next dump. It is empty for no
/// bytes, before the first `log_open`, and when the file cannot be written.
const char* log_dump_memory(const void* data, size_t length);

}  // namespace norq

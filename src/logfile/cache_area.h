#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <boost/iostreams/device/mapped_file.hpp>

#include "platform/reserved_file.h"

namespace norq {

inline constexpr size_t BUFFER_BLOCK_LENTH = 153600;

/// The memory of the log cache: the mapped cache file, with whatever the last run left in it, or else zeroed heap.
class CacheArea {
 public:
  /// Takes the heap when `path` is empty, or when the file is in use or cannot be made, allocated or mapped.
  explicit CacheArea(std::string path);
  /// Leaves the file zeroed.
  ~CacheArea() { log_close_mapped_file(); }
  CacheArea(const CacheArea&) = delete;
  CacheArea& operator=(const CacheArea&) = delete;

  bool is_mapped() const { return mapping_.is_open(); }
  std::span<char> bytes();

  /// Logs why the file could not be used, if so. The constructor cannot: the log is not open yet.
  void LogFailure() const;

 private:
  bool log_open_mapped_file();
  void log_close_mapped_file();

  const std::string path_;
  std::optional<platform::ReservedFile> reservation_;
  boost::iostreams::mapped_file mapping_;
  std::vector<char> heap_;
  std::error_code file_error_;
  std::string boost_error_;
};

}  // namespace norq

#pragma once

#include <cstddef>
#include <string>
#include <system_error>

namespace norq::platform {

/// Makes a file safe to map, for as long as the object lives: no other `ReservedFile`, in any process, can have it, and
/// its disk space is allocated, so that writing through the mapping cannot fault on a full disk.
class ReservedFile {
 public:
  /// Creates the file, or extends it with zeros, to hold `size` bytes. Never waits for another owner. A size beyond the
  /// process's file-size limit is an error, not a signal.
  ReservedFile(const std::string& path, size_t size);
  ~ReservedFile();
  ReservedFile(const ReservedFile&) = delete;
  ReservedFile& operator=(const ReservedFile&) = delete;

  /// Why the file could not be reserved, if so.
  std::error_code error() const { return error_; }

  /// For a library that opens the file by its path and hides the descriptor: finds that and makes it close-on-exec.
  void MakeForeignDescriptorCloseOnExec() const;

 private:
  int fd_;
  std::error_code error_;
};

}  // namespace norq::platform

#include "platform/reserved_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/write_signals.h"

namespace norq::platform {
namespace {

constexpr mode_t kModeBeforeUmask = 0666;

/// Returns 0 or an errno value.
int LockAndAllocate(int fd, size_t size) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;
  int result = 0;
  WriteWithoutSignals([&] {
    do {
      result = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (result == EINTR);
    return result == 0;
  });
  return result;
}

}  // namespace

ReservedFile::ReservedFile(const std::string& path, size_t size)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kModeBeforeUmask)),
      error_(fd_ < 0 ? errno : LockAndAllocate(fd_, size), std::generic_category()) {}

ReservedFile::~ReservedFile() {
  if (fd_ < 0) return;
  // Closing alone would leave the lock with any child that the host has forked since.
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

void ReservedFile::MakeForeignDescriptorCloseOnExec() const {
  struct stat own {};
  if (::fstat(fd_, &own) != 0) return;
  // By name, because the other descriptors belong to threads that may be closing them: none but ours is ever used.
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
       entry.increment(error)) {
    struct stat other {};
    if (::stat(entry->path().c_str(), &other) == 0 && other.st_dev == own.st_dev && other.st_ino == own.st_ino) {
      ::fcntl(std::stoi(entry->path().filename()), F_SETFD, FD_CLOEXEC);
    }
  }
}

}  // namespace norq::platform

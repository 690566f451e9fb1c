/*
 * Chooses the cache's memory once, in the constructor, and gives out the same length whichever
 * kind it is. The mapped path stops at the first failure and leaves the cause in a member, for
 * LogFailure to log later.
 */
#include "logfile/cache_area.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "log/log.h"

namespace norq {

CacheArea::CacheArea(std::string path) : path_(std::move(path)) {
  if (log_open_mapped_file()) return;
  // When only the mapping failed, the file is still reserved; this lets go of it.
  reservation_.reset();
  heap_.resize(BUFFER_BLOCK_LENTH);
}

std::span<char> CacheArea::bytes() { return {is_mapped() ? mapping_.data() : heap_.data(), BUFFER_BLOCK_LENTH}; }

void CacheArea::LogFailure() const {
  if (file_error_) NORQ_LOG_ERROR("log cache error:%_ %_, path:%_", file_error_.value(), file_error_.message(), path_);
  if (!boost_error_.empty()) NORQ_LOG_FATAL("boost exception:%_", boost_error_);
}

bool CacheArea::log_open_mapped_file() {
  if (path_.empty()) return false;
  // Reserving comes first, because a write to a mapped page with no disk space behind it raises a
  // signal instead of returning an error.
  file_error_ = reservation_.emplace(path_, BUFFER_BLOCK_LENTH).error();
  if (file_error_) return false;
  try {
    mapping_.open(path_, boost::iostreams::mapped_file::readwrite, BUFFER_BLOCK_LENTH);
  } catch (const std::exception& error) {
    boost_error_ = error.what();
    return false;
  }
  reservation_->MakeForeignDescriptorCloseOnExec();
  return true;
}

void CacheArea::log_close_mapped_file() {
  // The members' destructors unmap the file and then unlock it; `mapped_file::close` could throw.
  if (is_mapped()) std::fill_n(mapping_.data(), BUFFER_BLOCK_LENTH, '\0');
}

}  // namespace norq

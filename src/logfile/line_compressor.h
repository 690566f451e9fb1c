#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "logfile/deflater.h"
#include "platform/process.h"

namespace norq {

/// One raw deflate stream that is flushed after every line, so that its output can be read up to any line's end. Not
/// locked.
///
/// Threads log in turns, and moving a deflater's tables from one processor's cache to another's costs twice as much as
/// compressing the line. So each of the busiest threads has a deflater of its own, which first skips the lines that the
/// others have added since. The output is that of a single deflater.
class LineCompressor {
 public:
  /// Begins a new stream.
  void Restart();

  /// Returns the number of bytes put into `out`, which is less than its size. Nothing when the line needs more, or zlib
  /// has no memory: then `out` holds scrap, and the stream goes on as if the line had never been offered.
  std::optional<size_t> Compress(std::string_view line, std::span<char> out);

 private:
  /// For the main thread, the transport's queue and the link.
  static constexpr size_t kSeatCount = 3;

  /// Kept apart, so that no two threads write to one cache line.
  struct alignas(platform::kCacheLineBytes) Seat {
    Deflater deflater;
    /// How much of the stream's text the deflater knows; nothing while it has to be started.
    std::optional<uint64_t> known_bytes;
  };

  Seat& SeatOfThisThread();
  bool CatchUp(Seat& seat) const;
  void Remember(std::string_view line);

  std::array<Seat, kSeatCount> seats_;
  alignas(platform::kCacheLineBytes) std::array<int64_t, kSeatCount> seated_threads_{};
  alignas(platform::kCacheLineBytes) uint64_t text_bytes_ = 0;
  std::string recent_text_;  ///< The end of the stream's text: all of it, or at least a window's worth.
};

}  // namespace norq

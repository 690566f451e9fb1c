#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <zlib.h>

namespace norq {

/// One raw deflate stream that is flushed after every line, so that its output can be read up to any line's end.
class LineCompressor {
 public:
  LineCompressor();
  ~LineCompressor();
  LineCompressor(const LineCompressor&) = delete;
  LineCompressor& operator=(const LineCompressor&) = delete;

  /// False when zlib had no memory for the stream.
  bool ok() const { return ok_; }

  /// Returns the number of bytes put into `out`, which is less than its size. Nothing when the line needs more: then
  /// `out` holds scrap, and the stream goes on as if the line had never been offered.
  std::optional<size_t> Compress(std::string_view line, std::span<char> out);

 private:
  void Tune();

  z_stream stream_{};
  bool ok_;
};

}  // namespace norq

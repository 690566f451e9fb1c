#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <zlib.h>

namespace norq {

/// zlib's raw deflate with the log's settings, flushed after every line.
class Deflater {
 public:
  /// How far back the output can refer.
  static constexpr size_t kWindowBytes = size_t{1} << MAX_WBITS;

  Deflater() = default;
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  /// Begins, or begins again, with nothing to refer back to. False when zlib has no memory.
  [[nodiscard]] bool Start();

  /// Takes `text` as if it had been compressed, without output.
  [[nodiscard]] bool Skip(std::string_view text);

  /// Returns the number of bytes put into `out`, which is less than its size. Nothing when the line needs more; only
  /// `Start` may follow then.
  std::optional<size_t> Compress(std::string_view line, std::span<char> out);

 private:
  z_stream stream_{};
  bool initialised_ = false;
};

}  // namespace norq

#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "logfile/line_compressor.h"
#include "logfile/log_crypt.h"
#include "runtime/auto_buffer.h"
#include "runtime/ptr_buffer.h"

namespace norq {

/// Builds one block at a time in an area that may outlive the process. Whenever the process dies, the area's header
/// describes whole lines only. Not thread-safe, but for `WritePlain`.
class LogCacheBuffer {
 public:
  /// `area` must outlive the buffer. If it holds a block from an earlier run, `Flush` that before the first `Write`.
  LogCacheBuffer(std::span<char> area, bool compress, std::string_view public_key);

  /// The block so far: its header and body.
  const PtrBuffer& View() const { return view_; }

  /// Adds a line to the block. False, with the block as it was, when the line is empty or does not fit whole.
  bool Write(std::string_view line);

  /// Appends `text` to `out` as a block of its own; the area is not involved. False for an empty text.
  bool WritePlain(std::string_view text, AutoBuffer& out) const;

  /// Finishes the block, writes it to `out` unless it is empty, and empties the area.
  void Flush(AutoBuffer& out);

 private:
  bool StartBlock();
  /// Puts the line into `room`, keeping a byte for the tailer, and returns the number of bytes that it took.
  std::optional<size_t> Encode(std::string_view line, std::span<char> room);
  void EncryptUpTo(size_t end);
  void Clear();

  PtrBuffer view_;
  const bool compress_;
  LineCompressor compressor_;
  bool block_started_ = false;  ///< By this object, unlike a block from an earlier run.
  const LogCrypt crypt_;
  size_t unencrypted_tail_ = 0;
  AutoBuffer encrypted_;  ///< Scratch space, kept from line to line.
};

}  // namespace norq

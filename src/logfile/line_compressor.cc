#include "logfile/line_compressor.h"

namespace norq {
namespace {

constexpr int kRawWindowBits = -MAX_WBITS;

}  // namespace

LineCompressor::LineCompressor()
    : ok_(deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, kRawWindowBits, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) ==
          Z_OK) {
  Tune();
}

LineCompressor::~LineCompressor() { deflateEnd(&stream_); }

std::optional<size_t> LineCompressor::Compress(std::string_view line, std::span<char> out) {
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(line.data()));
  stream_.avail_in = static_cast<uInt>(line.size());
  stream_.next_out = reinterpret_cast<Bytef*>(out.data());
  stream_.avail_out = static_cast<uInt>(out.size());
  // Only room left over proves that the flush is complete.
  if (deflate(&stream_, Z_SYNC_FLUSH) == Z_OK && stream_.avail_out != 0) return out.size() - stream_.avail_out;

  // Later lines must not refer back to this one. A stream without history is a valid continuation after a flush.
  deflateReset(&stream_);
  Tune();
  return std::nullopt;
}

/// Log lines resemble each other, so level 9's search through 4096 earlier matches costs much and finds little.
void LineCompressor::Tune() {
  constexpr int kGoodLength = 32;
  constexpr int kLongestMatch = 258;
  constexpr int kLongestChain = 48;
  deflateTune(&stream_, kGoodLength, kLongestMatch, kLongestMatch, kLongestChain);
}

}  // namespace norq

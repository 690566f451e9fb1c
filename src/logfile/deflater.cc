#include "logfile/deflater.h"

namespace norq {
namespace {

constexpr int kRawWindowBits = -MAX_WBITS;

// Log lines resemble each other, so level 9's search through 4096 earlier matches costs much and finds little.
constexpr int kLongestChain = 32;
constexpr int kGoodLength = 32;
constexpr int kLongestMatch = 258;

}  // namespace

Deflater::~Deflater() {
  if (initialised_) deflateEnd(&stream_);
}

bool Deflater::Start() {
  if (!initialised_) {
    initialised_ = deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, kRawWindowBits, MAX_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY) == Z_OK;
  }
  return initialised_ && deflateReset(&stream_) == Z_OK &&
         deflateTune(&stream_, kGoodLength, kLongestMatch, kLongestMatch, kLongestChain) == Z_OK;
}

bool Deflater::Skip(std::string_view text) {
  return text.empty() || deflateSetDictionary(&stream_, reinterpret_cast<const Bytef*>(text.data()),
                                              static_cast<uInt>(text.size())) == Z_OK;
}

std::optional<size_t> Deflater::Compress(std::string_view line, std::span<char> out) {
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(line.data()));
  stream_.avail_in = static_cast<uInt>(line.size());
  stream_.next_out = reinterpret_cast<Bytef*>(out.data());
  stream_.avail_out = static_cast<uInt>(out.size());
  // Only room left over proves that the flush is complete.
  if (deflate(&stream_, Z_SYNC_FLUSH) != Z_OK || stream_.avail_out == 0) return std::nullopt;
  return out.size() - stream_.avail_out;
}

}  // namespace norq

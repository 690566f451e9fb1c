/*
 * Turns the bytes of log and cache files back into blocks and text. Frame checks a block's header
 * and tailer, then Decode fills in its text, through Decrypt and Inflate where the magic asks for
 * them. ParseLog tries this at one offset after another, while ParseCache looks at a single block
 * at the start. Damage in a log does not throw: it shows as an unreadable block or in
 * skipped_bytes.
 */
#include "support/log_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include <zlib.h>

#include "logfile/ecc.h"
#include "logfile/log_crypt.h"
#include "platform/file.h"

namespace norq::test {
namespace {

constexpr size_t kHeaderLength = 73;
constexpr int kPlainWithKey = 6;
constexpr int kCacheWithKey = 7;
constexpr int kPlain = 8;
constexpr int kCache = 9;
constexpr int kLastHour = 23;

// Copies with memcpy because the offset need not be aligned, and takes the bytes in the machine's
// own order. The caller makes sure that the whole value lies within `bytes`.
template <class Value>
Value Load(std::string_view bytes, size_t offset) {
  Value value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

/// The block at the start of `bytes`, if there is a complete one.
std::optional<LogBlock> Frame(std::string_view bytes) {
  // A block has a tailer byte after its header, so the smallest is 74 bytes long, with an empty
  // body.
  if (bytes.size() <= kHeaderLength) return std::nullopt;
  LogBlock block{.magic = Load<uint8_t>(bytes, 0),
                 .sequence = Load<uint16_t>(bytes, 1),
                 .begin_hour = Load<uint8_t>(bytes, 3),
                 .end_hour = Load<uint8_t>(bytes, 4)};
  // A body of 100 bytes puts the tailer at offset 173.
  const size_t tailer = kHeaderLength + Load<uint32_t>(bytes, 5);
  // ParseLog calls this at offsets where no block may start, so these checks are what turns chance
  // matches away.
  if (block.magic < kPlainWithKey || block.magic > kCache || std::max(block.begin_hour, block.end_hour) > kLastHour ||
      tailer >= bytes.size() || bytes[tailer] != 0) {
    return std::nullopt;
  }
  block.client_public_key = bytes.substr(9, sizeof(EccPublicKey));
  block.body = bytes.substr(kHeaderLength, tailer - kHeaderLength);
  return block;
}

std::optional<std::string> Decrypt(const LogBlock& block, std::string_view private_key_text) {
  EccNumber private_key{};
  EccNumber secret{};
  if (!LogCrypt::HexToBytes(private_key_text, private_key) ||
      !ecc_shared_secret(Load<EccPublicKey>(block.client_public_key, 0), private_key, secret)) {
    return std::nullopt;
  }
  std::array<uint32_t, 4> key{};
  std::memcpy(key.data(), secret.data(), sizeof key);

  constexpr uint32_t kDelta = 0x9E3779B9;
  std::string body = block.body;
  // Bytes after the last full group of 8 are kept as stored: of 20 bytes, 16 are decrypted.
  for (size_t offset = 0; offset + 8 <= body.size(); offset += 8) {
    auto words = Load<std::array<uint32_t, 2>>(body, offset);
    auto& [y, z] = words;
    // TEA run backwards. The product wraps at 32 bits, as do the subtractions, so sum reaches 0
    // after exactly 16 rounds.
    for (uint32_t sum = kDelta * 16; sum != 0; sum -= kDelta) {
      z -= ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
      y -= ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
    }
    std::memcpy(body.data() + offset, words.data(), sizeof words);
  }
  return body;
}

/// False when `deflated` is damaged or does not end where a flush ended.
bool Inflate(std::string deflated, std::string& text) {
  z_stream stream{};
  // Negative window bits mean raw deflate data, without a zlib header or checksum.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(deflated.data());
  stream.avail_in = static_cast<uInt>(deflated.size());
  int result = Z_OK;
  while (result == Z_OK) {
    std::array<char, 16384> chunk;
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = chunk.size();
    result = inflate(&stream, Z_SYNC_FLUSH);
    // Appended before the result is looked at, so a damaged body still yields the text ahead of
    // the damage.
    text.append(chunk.data(), chunk.size() - stream.avail_out);
  }
  inflateEnd(&stream);
  // The stream is flushed and not finished, so the good outcome is Z_BUF_ERROR, when the input has
  // run out, and not Z_STREAM_END. The marker needs its length of 4, since it begins with a zero
  // byte.
  return result == Z_BUF_ERROR && deflated.ends_with(std::string_view("\0\0\xFF\xFF", 4));
}

// Both plain kinds are taken as stored, even the one with a key. If decryption fails, the text
// stays empty and the block unreadable.
void Decode(LogBlock& block, std::string_view private_key) {
  if (block.magic == kPlain || block.magic == kPlainWithKey) {
    block.text = block.body;
    block.readable = true;
  } else if (const auto deflated = block.magic == kCacheWithKey ? Decrypt(block, private_key) : block.body) {
    block.readable = Inflate(*deflated, block.text);
  }
}

/// The paths of the regular files in `directory` that have `extension`, in the order of their names.
std::set<std::string> FilesOf(const std::string& directory, std::string_view extension) {
  std::set<std::string> paths;
  // Given an error code, the iterator does not throw for a missing directory, and the result is
  // empty.
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(directory, missing)) {
    if (entry.path().extension() == extension && entry.is_regular_file()) paths.insert(entry.path());
  }
  return paths;
}

}  // namespace

std::string LogContent::Text() const {
  std::string text;
  for (const LogBlock& block : blocks) text += block.text;
  return text;
}

bool LogContent::Intact() const {
  // Content with no blocks and no skipped bytes counts as intact.
  return skipped_bytes == 0 && std::all_of(blocks.begin(), blocks.end(), [](auto& block) { return block.readable; });
}

LogContent ParseLog(std::string_view bytes, std::string_view private_key) {
  LogContent content;
  // A process killed in mid-write leaves a torn block, whose length reaches into the blocks of the next run. So the
  // search goes on inside a block that cannot be read.
  size_t explained = 0;
  for (size_t offset = 0; offset < bytes.size();) {
    size_t step = 1;
    if (std::optional<LogBlock> block = Frame(bytes.substr(offset))) {
      Decode(*block, private_key);
      const size_t length = kHeaderLength + block->body.size() + 1;
      if (block->readable) step = length;
      // `explained` is where the last kept block ends. Say an unreadable block at 0 claims 200
      // bytes: it is kept, and the search moves on by 1. A readable block of 100 bytes at 120 is
      // kept too, and the search jumps to 220. Another unreadable match before 200 would be
      // dropped as part of the first.
      if (block->readable || offset >= explained) {
        explained = offset + length;
        content.blocks.push_back(std::move(*block));
      }
    }
    if (offset >= explained) ++content.skipped_bytes;
    offset += step;
  }
  return content;
}

LogContent ParseCache(std::string_view bytes, std::string_view private_key) {
  if (bytes.size() <= kHeaderLength) return {};
  const size_t tailer = kHeaderLength + Load<uint32_t>(bytes, 5);
  if (tailer >= bytes.size()) return {};
  std::string framed(bytes.substr(0, tailer));
  // Frame insists on a zero tailer, which the cache need not hold yet, so one is put right after
  // the body.
  framed += '\0';
  std::optional<LogBlock> block = Frame(framed);
  if (!block) return {};
  Decode(*block, private_key);
  return {.blocks = {std::move(*block)}};
}

LogContent ReadLogDirectory(const std::string& directory, std::string_view private_key) {
  std::string bytes;
  // The files are joined before parsing, so the search through a torn block at the end of one runs
  // on into the next. A file that cannot be read adds nothing.
  for (const std::string& path : FilesOf(directory, ".nqlog")) bytes += platform::ReadFile(path).value_or("");
  return ParseLog(bytes, private_key);
}

LogContent ReadLogDirectoryWithCaches(const std::string& directory, std::string_view private_key) {
  LogContent content = ReadLogDirectory(directory, private_key);
  for (const std::string& path : FilesOf(directory, ".mmap3")) {
    for (LogBlock& block : ParseCache(platform::ReadFile(path).value_or(""), private_key).blocks) {
      content.blocks.push_back(std::move(block));
    }
  }
  return content;
}

}  // namespace norq::test

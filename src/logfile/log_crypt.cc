/*
 * Agrees on a key once, in the constructor, and from then on lays out log blocks in raw memory. A
 * block takes its header first, then body bytes whose count is added to the header, then the
 * tailer; PackPlain does all of this in one call. Only bytes that pass through EncryptCacheBytes
 * are ever encrypted. Header fields are copied with memcpy because a block may start at an
 * unaligned address.
 */
#include "logfile/log_crypt.h"

#include <atomic>
#include <charconv>
#include <cstring>

#include <openssl/crypto.h>

#include "logfile/log_time.h"

namespace norq {
namespace {

constexpr size_t kPieceLength = 8;

/// TEA, with half its usual rounds.
void EncryptPiece(char* piece, const std::array<uint32_t, 4>& key) {
  constexpr int kRounds = 16;
  constexpr uint32_t kDelta = 0x9E3779B9;
  std::array<uint32_t, 2> words{};
  std::memcpy(words.data(), piece, kPieceLength);
  auto& [y, z] = words;
  uint32_t sum = 0;
  for (int round = 0; round < kRounds; ++round) {
    sum += kDelta;
    y += ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
    z += ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
  }
  std::memcpy(piece, words.data(), kPieceLength);
}

/// 1 to 65535, and round again: 0 marks a plain block.
uint16_t NextSequence() {
  static constinit std::atomic<uint16_t> counter{0};
  const uint16_t sequence = ++counter;
  // The increment after 65535 wraps to 0, and the second one then gives 1, or more if another
  // thread came between.
  return sequence != 0 ? sequence : ++counter;
}

}  // namespace

LogCrypt::LogCrypt(std::string_view key_text) {
  EccPublicKey server_key{};
  EccNumber private_key{};
  EccNumber secret{};
  // The first failure ends the chain and leaves tea_key_ empty. The key is the first 16 bytes of
  // the shared secret.
  if (HexToBytes(key_text, server_key) && ecc_make_key(client_public_key_, private_key) &&
      ecc_shared_secret(server_key, private_key, secret)) {
    std::memcpy(tea_key_.emplace().data(), secret.data(), sizeof(TeaKey));
  }
  // Both are wiped on failure too. An ordinary memset of variables about to go out of scope could
  // be optimized away.
  OPENSSL_cleanse(private_key.data(), private_key.size());
  OPENSSL_cleanse(secret.data(), secret.size());
}

void LogCrypt::EncryptCacheBytes(std::string_view data, AutoBuffer& out, size_t& tail) const {
  out.SetRange(0, 0);
  out.WriteAndAdvance(data);
  tail = 0;
  if (!tea_key_) return;
  // For 21 bytes the tail is 5 and the pieces at 0 and 8 are encrypted; at 16 the loop stops,
  // because 16 + 5 is not below 21. LogCacheBuffer passes the tail in again, in front of the next
  // line's bytes.
  tail = out.Length() % kPieceLength;
  for (size_t offset = 0; offset + tail < out.Length(); offset += kPieceLength) {
    EncryptPiece(out.DataAt(offset), *tea_key_);
  }
}

void LogCrypt::PackPlain(std::string_view text, AutoBuffer& out) const {
  const size_t block_length = kLogHeaderLength + text.size() + kLogTailerLength;
  out.MovePosition(0, AutoBuffer::kFromEnd);
  if (!out.ReserveAtPos(block_length, /*raise_length=*/true)) return;
  char* const block = out.CurrentPtr();
  WriteHeader(block, BlockKind::kPlain);
  AddBodyLength(block, text.copy(block + kLogHeaderLength, text.size()));
  WriteTailer(block + kLogHeaderLength + text.size());
  out.MovePosition(0, AutoBuffer::kFromEnd);
}

void LogCrypt::WriteHeader(char* block, BlockKind kind) const {
  const uint8_t hour = LocalHourNow();
  LogBlockHeader header{.begin_hour = hour, .end_hour = hour, .client_public_key = client_public_key_};
  if (kind == BlockKind::kCache) {
    header.magic = key_in_use() ? LogBlockMagic::kCacheWithKey : LogBlockMagic::kCache;
    header.sequence = NextSequence();
  } else {
    header.magic = key_in_use() ? LogBlockMagic::kPlainWithKey : LogBlockMagic::kPlain;
  }
  std::memcpy(block, &header, sizeof header);
}

std::optional<LogBlockHeader> LogCrypt::ReadHeader(std::string_view area) {
  LogBlockHeader header{};
  if (area.size() < sizeof header) return std::nullopt;
  std::memcpy(&header, area.data(), sizeof header);
  // This range test relies on the order of the enumerators: a new magic must lie between these two
  // to be accepted.
  if (header.magic < LogBlockMagic::kPlainWithKey || header.magic > LogBlockMagic::kCache) return std::nullopt;
  // A block that passes may end exactly at the area's end. LogCacheBuffer uses the body length as
  // an offset without a further test.
  if (kLogHeaderLength + header.body_length + kLogTailerLength > area.size()) return std::nullopt;
  return header;
}

void LogCrypt::AddBodyLength(char* block, size_t count) {
  char* const field = block + offsetof(LogBlockHeader, body_length);
  uint32_t length = 0;
  std::memcpy(&length, field, sizeof length);
  length += static_cast<uint32_t>(count);
  std::memcpy(field, &length, sizeof length);
}

void LogCrypt::SetEndHour(char* block) {
  block[offsetof(LogBlockHeader, end_hour)] = static_cast<char>(LocalHourNow());
}

bool LogCrypt::HexToBytes(std::string_view text, std::span<uint8_t> out) {
  if (text.size() != 2 * out.size()) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    const char* const pair = text.data() + 2 * i;
    // Both characters must be consumed: "1g" stops after one and fails. The bytes before a bad
    // pair are already in `out` by then.
    if (std::from_chars(pair, pair + 2, out[i], 16).ptr != pair + 2) return false;
  }
  return true;
}

}  // namespace norq

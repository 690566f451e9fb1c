#include "runtime/digest.h"

#include <array>

// libcrypto's newer interface goes through process-wide state that its exit handler frees, under any thread of ours
// that is still running. The older one has no such state.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <openssl/sha.h>

#include "runtime/text.h"

namespace norq {

std::string Md5Hex(std::string_view bytes) {
  std::array<unsigned char, MD5_DIGEST_LENGTH> digest{};
  MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return bytes_to_hex_text(digest.data(), digest.size());
}

std::string Sha256Hex(std::string_view bytes) {
  // The one-step `SHA256` belongs to the newer interface.
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256_CTX context;
  SHA256_Init(&context);
  SHA256_Update(&context, bytes.data(), bytes.size());
  SHA256_Final(digest.data(), &context);
  return bytes_to_hex_text(digest.data(), digest.size());
}

}  // namespace norq

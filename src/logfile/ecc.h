#pragma once

// Elliptic-curve Diffie-Hellman on secp256k1. All numbers are big-endian.

#include <array>
#include <cstdint>

namespace norq {

using EccNumber = std::array<uint8_t, 32>;
using EccPublicKey = std::array<uint8_t, 64>;  ///< X, then Y.

/// Draws a fresh key pair. False when the random source fails.
bool ecc_make_key(EccPublicKey& public_key, EccNumber& private_key);

/// The X coordinate of the shared point. False when `public_key` is no point of the curve.
bool ecc_shared_secret(const EccPublicKey& public_key, const EccNumber& private_key, EccNumber& secret);

}  // namespace norq

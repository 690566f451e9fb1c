/*
 * Makes key pairs and shared secrets with libcrypto, keeping no state between calls. Each call
 * builds its own curve, numbers and points, and the latter two are wiped as they are freed. The
 * steps are joined by &&, so the first failure ends the chain before a result is handed out.
 */
#include "logfile/ecc.h"

#include <algorithm>
#include <memory>
#include <tuple>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

namespace norq {
namespace {

using Number = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
using Point = std::unique_ptr<EC_POINT, decltype(&EC_POINT_clear_free)>;

/// A public key behind the prefix byte that libcrypto's encoding has.
using EncodedPoint = std::array<uint8_t, 1 + std::tuple_size_v<EccPublicKey>>;

constexpr int kNumberLength = std::tuple_size_v<EccNumber>;

/// The curve, for one operation. It takes its errors with it, so that the host finds none in libcrypto's queue.
class Secp256k1 {
 public:
  Secp256k1() {
    // The destructor removes the errors queued after this mark, while those the host had before it
    // stay.
    ERR_set_mark();
    group_ = EC_GROUP_new_by_curve_name(NID_secp256k1);
  }
  ~Secp256k1() {
    EC_GROUP_free(group_);
    ERR_pop_to_mark();
  }
  Secp256k1(const Secp256k1&) = delete;
  Secp256k1& operator=(const Secp256k1&) = delete;

  /// Null where libcrypto lacks the curve.
  const EC_GROUP* group() const { return group_; }
  // A missing group makes a null point, so the callers' test of the point covers the group too.
  Point NewPoint() const { return {group_ != nullptr ? EC_POINT_new(group_) : nullptr, EC_POINT_clear_free}; }

 private:
  EC_GROUP* group_;
};

Number NewNumber() { return {BN_new(), BN_clear_free}; }

}  // namespace

bool ecc_make_key(EccPublicKey& public_key, EccNumber& private_key) {
  // Declared first and so destroyed last, when the points are already freed and no step can queue
  // another error.
  const Secp256k1 curve;
  const Number scalar = NewNumber();
  const Point point = curve.NewPoint();
  EncodedPoint encoded{};
  // A scalar of 0 gives the point at infinity, whose encoding is shorter.
  const bool made = scalar && point && BN_priv_rand_range(scalar.get(), EC_GROUP_get0_order(curve.group())) == 1 &&
                    EC_POINT_mul(curve.group(), point.get(), scalar.get(), nullptr, nullptr, nullptr) == 1 &&
                    EC_POINT_point2oct(curve.group(), point.get(), POINT_CONVERSION_UNCOMPRESSED, encoded.data(),
                                       encoded.size(), nullptr) == encoded.size() &&
                    BN_bn2binpad(scalar.get(), private_key.data(), kNumberLength) == kNumberLength;
  // Drops the prefix byte, so 65 bytes become 64. On failure public_key keeps its old content.
  if (made) std::copy(encoded.begin() + 1, encoded.end(), public_key.begin());
  return made;
}

bool ecc_shared_secret(const EccPublicKey& public_key, const EccNumber& private_key, EccNumber& secret) {
  // Puts back the prefix that EccPublicKey leaves out.
  EncodedPoint encoded{POINT_CONVERSION_UNCOMPRESSED};
  std::copy(public_key.begin(), public_key.end(), encoded.begin() + 1);

  const Secp256k1 curve;
  const Number scalar(BN_bin2bn(private_key.data(), kNumberLength, nullptr), BN_clear_free);
  const Number x = NewNumber();
  const Point peer = curve.NewPoint();
  const Point shared = curve.NewPoint();
  // Decoding rejects coordinates that are off the curve. A private key of 0 leads to the point at
  // infinity, which has no X, so that fails as well. A short X is padded in front: 31 significant
  // bytes get one leading zero.
  return scalar && x && peer && shared &&
         EC_POINT_oct2point(curve.group(), peer.get(), encoded.data(), encoded.size(), nullptr) == 1 &&
         EC_POINT_mul(curve.group(), shared.get(), nullptr, peer.get(), scalar.get(), nullptr) == 1 &&
         EC_POINT_get_affine_coordinates(curve.group(), shared.get(), x.get(), nullptr, nullptr) == 1 &&
         BN_bn2binpad(x.get(), secret.data(), kNumberLength) == kNumberLength;
}

}  // namespace norq

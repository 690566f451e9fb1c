/*
 * Checks that the digest functions still give the known values for "abc" after libcrypto has been
 * shut down.
 */
#include "runtime/digest.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <openssl/crypto.h>

namespace norq {
namespace {

TEST(DigestDeathTest, WorksAfterLibcryptosExitHandlerHasRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto digests_are_right = [] {
    return Md5Hex("abc") == "900150983cd24fb0d6963f7d28e17f72" &&
           Sha256Hex("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  };
  const auto before_and_after_cleanup = [&] {
    const bool before = digests_are_right();
    OPENSSL_cleanup();
    // Skips the exit handlers, so the child's status depends on the two comparisons alone.
    std::_Exit(before && digests_are_right() ? 0 : 1);
  };
  EXPECT_EXIT(before_and_after_cleanup(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace norq

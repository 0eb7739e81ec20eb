/*
 * Checks digests and encodings against fixed known values, and random bytes only by size and
 * difference.
 */
#include "support/crypto.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

TEST(CryptoTest, DigestAndEncodings) {
  EXPECT_EQ(toHex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(base64({}), "");
  EXPECT_EQ(base64({'f'}), "Zg==");
  EXPECT_EQ(base64({'f', 'o'}), "Zm8=");
  EXPECT_EQ(base64({'f', 'o', 'o'}), "Zm9v");
  // The URL form uses - and _ and leaves out the = padding.
  EXPECT_EQ(base64Url({0xfb, 0xff}), "-_8");
  auto a = randomBytes(32), b = randomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace tovi

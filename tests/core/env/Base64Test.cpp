/*
 * Checks that Base64 round-trips every length modulo three, including empty input and NUL or high
 * bytes, into padded text whose length is a multiple of four.
 */
#include "core/env/Base64.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(Base64Test, RoundTripsEveryPaddingLength) {
    const std::string cases[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\n", 3)};
    for (const std::string& bytes : cases) {
        const std::string text = Base64::encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(Base64::decode(text), bytes) << text;
    }
    EXPECT_EQ(Base64::encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(Base64::encode("fo"), "Zm8=");
}

TEST(Base64Test, RejectsAnythingButTheStandardForm) {
    // Missing padding, whitespace, misplaced or excess padding, joined blocks and URL-safe or
    // foreign characters must all give nullopt.
    for (const char* text : {"Zm8", "Zm8=\n", " Zm8=", "Zm=8", "Z===", "Zm8=Zm8=", "Zm-_", "Zm8*"}) {
        EXPECT_EQ(Base64::decode(text), std::nullopt) << text;
    }
}

} // namespace
} // namespace tb

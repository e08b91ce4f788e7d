/*
 * Checks that CopyLatin1Lowered lowers ASCII and accented capitals, leaves other bytes alone and
 * ends its output after the given length.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/latin1.h"

namespace {

std::string Lowered(const std::string& text, std::int64_t length) {
    // The fill makes a missing terminator visible: the result would then keep trailing x
    // characters.
    std::string out(text.size() + 1, 'x');
    CopyLatin1Lowered(out.data(), text.data(), length);
    return out.substr(0, out.find('\0'));
}

TEST(CopyLatin1Lowered, LowersCapitalsOfBothHalvesAndNothingElse) {
    EXPECT_EQ(Lowered("AZaz@[`{09", 10), "azaz@[`{09");
    // The accented capitals move up; the multiplication sign and sharp s stay.
    EXPECT_EQ(Lowered("\xC0\xD6\xD7\xD8\xDE\xDF\xFF", 7), "\xE0\xF6\xD7\xF8\xFE\xDF\xFF");
}

TEST(CopyLatin1Lowered, CopiesOnlyTheGivenLengthAndEnds) {
    EXPECT_EQ(Lowered("ABCD", 2), "ab");
    EXPECT_EQ(Lowered("ABCD", 0), "");
    EXPECT_EQ(Lowered("ABCD", -3), "");
}

}  // namespace

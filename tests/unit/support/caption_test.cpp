/*
 * Checks that caption comparison is exact: a difference in case, a longer text with the same
 * beginning and an empty text do not match.
 */
#include <gtest/gtest.h>

#include "support/caption.h"

namespace {

TEST(LocalizedTextEqualsTest, OnlyTheSameCaptionMatches) {
    EXPECT_TRUE(LocalizedTextEquals("Vorlane X Server", "Vorlane X Server"));
    EXPECT_FALSE(LocalizedTextEquals("vorlane x server", "Vorlane X Server"));
    EXPECT_FALSE(LocalizedTextEquals("Vorlane X Server - other", "Vorlane X Server"));
    EXPECT_FALSE(LocalizedTextEquals("", "Trevo"));
}

}  // namespace

/*
 * Pins down how substitute fonts are scored against a requested name, down to exact totals. Most
 * scoring cases go through Score, which parses both names into records and hands them, with a set
 * of per-slot rules, to ScoreSubstituteCandidate. The tests then change single rules or name
 * fields, so a changed total points to one slot. Name parsing, the two matchers and the bounded
 * candidate list are also exercised directly, without the scorer.
 */
#include <gtest/gtest.h>

#include "winfonts/substitute_scoring.h"

namespace {

/// The default rules with the weight rule exact.
SubstitutionRules DefaultRules() {
    // Slots not set here stay uncompared. Slant needs no rule: an equal slant adds 300 anyway.
    SubstitutionRules rules;
    rules[WeightSlot].type = SubstitutionRuleType::Exact;
    rules[PointSizeSlot] = {SubstitutionRuleType::Exact, 50, {}};
    rules[PixelSizeSlot] = {SubstitutionRuleType::Exact, 5, {}};
    rules[FamilySlot].type = SubstitutionRuleType::Exact;
    rules[CharsetSlot].type = SubstitutionRuleType::Exact;
    return rules;
}

/// The candidate's total, or -1 when it is not kept.
int Score(const SubstitutionRules& rules, const std::string& request,
          const std::string& candidate) {
    SubstitutionNameRecord wanted;
    SubstitutionNameRecord offered;
    // EXPECT is needed because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(ParseSubstitutionName(request, wanted)) << request;
    EXPECT_TRUE(ParseSubstitutionName(candidate, offered)) << candidate;
    // The scorer leaves the total in the candidate's record, which is read only if the candidate
    // was kept.
    return ScoreSubstituteCandidate(rules, wanted, offered) ? offered.total : -1;
}

constexpr char Helvetica[] = "-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1";

TEST(SubstituteScoringTest, ScoresBySlotRules) {
    const std::string candidate =
        "-bitstream-helvetica-bold-r-normal--12-120-100-100-p-70-iso8859-1";
    SubstitutionRules rules = DefaultRules();
    // Slant, weight, family and charset bring 2500 of this, so the two exact sizes bring 1300
    // together. The differing foundry and resolutions cost nothing.
    EXPECT_EQ(Score(rules, Helvetica, candidate), 3800);
    // An unequal slant loses its 300 but does not reject the candidate, unlike the weight mismatch
    // further down.
    EXPECT_EQ(
        Score(rules, "-adobe-helvetica-bold-o-normal--12-120-75-75-p-70-iso8859-1", candidate),
        3500);
    // A star pixel size passes an exact rule.
    EXPECT_EQ(Score(rules, "-adobe-helvetica-bold-r-normal--*-120-75-75-p-70-iso8859-1", candidate),
              3800);
    EXPECT_EQ(
        Score(rules, Helvetica, "-b-helvetica-medium-r-normal--12-120-100-100-p-70-iso8859-1"), -1);

    // Near, margin 5: 14 pixels score 280 - 2, 140 points 240 - 20; 18 pixels are too far.
    rules[PointSizeSlot] = {SubstitutionRuleType::Near, 50, {}};
    rules[PixelSizeSlot] = {SubstitutionRuleType::Near, 5, {}};
    EXPECT_EQ(Score(rules, Helvetica, "-b-helvetica-bold-r-normal--14-140-75-75-p-70-iso8859-1"),
              300 + 500 + 220 + 278 + 800 + 900);
    // The point size is still within its margin of 50, so the rejection comes from the pixel size
    // alone: 18 - 12 = 6, over the margin of 5.
    EXPECT_EQ(Score(rules, Helvetica, "-b-helvetica-bold-r-normal--18-140-75-75-p-70-iso8859-1"),
              -1);
    rules[PointSizeSlot] = {SubstitutionRuleType::AtMost, 0, {}};
    rules[PixelSizeSlot] = {SubstitutionRuleType::AtLeast, 2, {}};
    // These rules take nothing off for distance: 110 points against 120 still earn the full 240.
    // With 2 as its number, AtLeast accepts 14 pixels for a requested 12 and rejects 13.
    EXPECT_EQ(Score(rules, Helvetica, "-b-helvetica-bold-r-normal--14-110-75-75-p-70-iso8859-1"),
              300 + 500 + 240 + 280 + 800 + 900);
    EXPECT_EQ(Score(rules, Helvetica, "-b-helvetica-bold-r-normal--13-110-75-75-p-70-iso8859-1"),
              -1);
}

TEST(SubstituteScoringTest, FamiliesAndCharsetsByTheirRules) {
    SubstitutionRules rules = DefaultRules();
    const std::string candidate = "-b-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1";
    rules[FamilySlot].type = SubstitutionRuleType::Partial;
    // "helv" is only part of "helvetica", so the family earns 320 in place of 800.
    EXPECT_EQ(Score(rules, "-a-helv-bold-r-normal--12-120-75-75-p-70-iso8859-1", candidate),
              3800 - 800 + 320);
    rules[FamilySlot].type = SubstitutionRuleType::Exact;
    // The star in the request lets an exact rule accept the longer family at the full 800; without
    // it the same prefix is rejected.
    EXPECT_EQ(Score(rules, "-a-helv*-bold-r-normal--12-120-75-75-p-70-iso8859-1", candidate), 3800);
    EXPECT_EQ(Score(rules, "-a-helv-bold-r-normal--12-120-75-75-p-70-iso8859-1", candidate), -1);
    // A list with nothing in it rejects every candidate.
    rules[CharsetSlot] = {SubstitutionRuleType::List, 0, {}};
    EXPECT_EQ(Score(rules, Helvetica, candidate), -1);
    // One matching entry is enough, wherever it stands in the list, and it scores the same as an
    // exact match.
    rules[CharsetSlot].accepted = {"ISO8859-15", "iso8859-1"};
    EXPECT_EQ(Score(rules, Helvetica, candidate), 3800);
}

TEST(SubstituteScoringTest, TheThresholdIs360) {
    SubstitutionRules rules;  // nothing compared: only an equal slant scores (300)
    const std::string request = "-a-x-bold-r-normal--12-120-75-75-p-70-iso8859-1";
    // The slant's 300 alone is below the threshold, so the candidate is dropped although no rule
    // rejected it.
    EXPECT_EQ(Score(rules, request, "-b-y-light-r-normal--9-90-75-75-c-50-koi8-r"), -1);
    rules[FixedPitchSlot].type = SubstitutionRuleType::Exact;  // equal spacing: 200 more
    EXPECT_EQ(Score(rules, request, "-b-y-light-r-normal--9-90-75-75-p-50-koi8-r"), 500);
    EXPECT_EQ(Score(rules, request, "-b-y-light-r-normal--9-90-75-75-m-50-koi8-r"), -1);
    // 300 for the slant and 240 less the distance of the point size.
    rules[FixedPitchSlot].type = SubstitutionRuleType::NotCompared;
    rules[PointSizeSlot] = {SubstitutionRuleType::Near, 200, {}};
    // The distance is 300 - 120 = 180, leaving 240 - 180 = 60 and a total of exactly 360, which is
    // kept. At 301 the total is 359: still inside the margin of 200, but under the threshold.
    EXPECT_EQ(Score(rules, request, "-b-y-light-r-normal--9-300-75-75-p-50-koi8-r"), 360);
    EXPECT_EQ(Score(rules, request, "-b-y-light-r-normal--9-301-75-75-p-50-koi8-r"), -1);
}

TEST(SubstituteScoringTest, ParsingRefusesWhatIsNoXlfdName) {
    SubstitutionNameRecord record;
    record.total = 7;
    // In turn: no fields at all, 13 fields instead of 14, a pixel size that is not a number, and
    // 15 fields.
    for (const char* name : {"courier", "-a-b-c-d-e-f-g-h-i-j-k-l-m", "-a-b-c-d-e--x-1-1-1-p-1-r-e",
                             "-a-b-c-d-e--1-1-1-1-p-1-r-e-f"}) {
        EXPECT_FALSE(ParseSubstitutionName(name, record)) << name;
    }
    // A refused parse must not touch the total already in the record.
    EXPECT_EQ(record.total, 7);
    ASSERT_TRUE(ParseSubstitutionName(
        "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1", record));
    // Slots hold converted values: spacing "c" becomes 1, "medium" becomes 500, and the charset
    // joins the last two fields.
    EXPECT_EQ(record.slots[FixedPitchSlot].number, 1);
    EXPECT_EQ(record.slots[WeightSlot].number, 500);
    EXPECT_EQ(record.slots[CharsetSlot].text, "iso8859-1");
}

TEST(SubstituteScoringTest, MatchersFollowTheirRules) {
    EXPECT_TRUE(MatchNameExact("Helv*", "helvetica"));
    EXPECT_TRUE(MatchNameExact("HELVETICA", "helvetica"));
    EXPECT_FALSE(MatchNameExact("helv", "helvetica"));
    EXPECT_FALSE(MatchNameExact("helvetica", "helv"));

    // Not ordinary globbing, so a stock glob routine cannot replace it. A leading star may match
    // nothing, yet "xcourier", which ends right after the word, is refused, and so is "abcabc" for
    // "*abc". Case counts here, unlike in MatchNameExact.
    EXPECT_TRUE(MatchWildcard("*courier*", "courier10"));
    EXPECT_TRUE(MatchWildcard("*courier*", "-misc-courier-medium-r-normal"));
    EXPECT_FALSE(MatchWildcard("*courier*", "xcourier"));
    EXPECT_FALSE(MatchWildcard("*abc", "abcabc"));
    EXPECT_TRUE(MatchWildcard("a?c", "abc"));
    EXPECT_TRUE(MatchWildcard("a?*c", "abc"));  // "?*" is one "?"
    EXPECT_FALSE(MatchWildcard("A?c", "abc"));
}

TEST(SubstituteScoringTest, TheCandidateListKeepsItsBound) {
    struct ListCase {
        int bound;
        bool keepBest;
        std::vector<int> scores;
        std::vector<std::string> names;
        CandidateAnswer lastAnswer;
    };
    // Names come out from highest score to lowest, with equal scores in order of arrival. With
    // keepBest off, a full list answers Stop to a lower score, but a higher one goes in beyond the
    // bound, and in the second case 300 then follows it. With keepBest on the bound holds: 350
    // displaces 300, and 200 is refused.
    const ListCase cases[] = {
        {1, false, {400, 300}, {"s400"}, CandidateAnswer::Stop},
        {1, false, {400, 500, 300}, {"s500", "s400", "s300"}, CandidateAnswer::Added},
        {2, true, {400, 300, 350, 200}, {"s400", "s350"}, CandidateAnswer::Refused},
        {3, false, {200, 200, 300}, {"s300", "s200", "s200b"}, CandidateAnswer::Added},
    };
    for (const ListCase& test : cases) {
        SubstituteCandidateList list(test.bound, test.keepBest);
        CandidateAnswer answer = CandidateAnswer::Added;
        bool seen200 = false;
        for (int score : test.scores) {
            std::string name = "s" + std::to_string(score);
            // The second 200 needs a name of its own, since the list refuses a name it already
            // holds.
            if (score == 200 && seen200) name += "b";
            seen200 = seen200 || score == 200;
            answer = list.Add(name, score);
            if (answer == CandidateAnswer::Stop) break;
        }
        EXPECT_EQ(list.Names(), test.names);
        EXPECT_EQ(answer, test.lastAnswer);
    }
    SubstituteCandidateList list(4, false);
    EXPECT_EQ(list.Add("Fixed", 400), CandidateAnswer::Added);
    // Names are compared without regard to case, and a better score does not replace the earlier
    // entry.
    EXPECT_EQ(list.Add("FIXED", 900), CandidateAnswer::Refused);
}

}  // namespace

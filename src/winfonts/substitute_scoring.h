#pragma once
// The scoring of substitute fonts: a requested XLFD name and each candidate name are parsed
// into nine slots, every slot is scored under its rule, and the best candidates are kept in
// a bounded list, best first. Pure text work; the search over the font path is the
// substitution element's.

#include <array>
#include <string>
#include <string_view>
#include <vector>

/// How a slot of a candidate is compared with the request's.
enum class SubstitutionRuleType : int {
    NotCompared = 0,  // not compared (slot 2 still rewards an equal slant)
    Exact = 1,
    Partial = 2,  // texts: one a prefix of the other
    List = 3,     // texts: one of the accepted values
    AtMost = 4,   // numbers: candidate + margin <= request
    AtLeast = 5,  // numbers: candidate >= request + margin
    Near = 6,     // numbers: within the margin
    Unscored = 7,
};

struct SubstitutionRule {
    SubstitutionRuleType type = SubstitutionRuleType::NotCompared;
    int margin = 0;
    std::vector<std::string> accepted;
};

/// The slots of a parsed name, in scoring order.
enum SubstitutionSlotIndex : int {
    FoundrySlot = 0,
    FixedPitchSlot = 1,
    ItalicSlot = 2,
    AverageWidthSlot = 3,
    WeightSlot = 4,
    PointSizeSlot = 5,
    PixelSizeSlot = 6,
    FamilySlot = 7,
    CharsetSlot = 8,
    SubstitutionSlotCount = 9,
};

using SubstitutionRules = std::array<SubstitutionRule, SubstitutionSlotCount>;

struct SubstitutionSlot {
    int number = 0;
    std::string text;
    int score = 0;
};

struct SubstitutionNameRecord {
    std::array<SubstitutionSlot, SubstitutionSlotCount> slots;
    std::array<bool, SubstitutionSlotCount> isText{};
    int total = 0;
};

/// A candidate is kept from this total on.
inline constexpr int SubstituteThreshold = 360;
/// Names of more characters are not scored.
inline constexpr std::size_t SubstitutionNameLimit = 1023;

/// Parses an XLFD name into its slots; false (the record unchanged) when it is not one.
bool ParseSubstitutionName(std::string_view name, SubstitutionNameRecord& record);

/// Scores the candidate against the request into its total; true when it is kept.
bool ScoreSubstituteCandidate(const SubstitutionRules& rules, const SubstitutionNameRecord& request,
                              SubstitutionNameRecord& candidate);

/// The request matches when both texts are equal upper-cased, or when the request has "*"
/// where they first differ or where the candidate ends.
bool MatchNameExact(std::string_view request, std::string_view candidate);

/// "*" stands for any run, "?" for one character; no backtracking, and a final "*" needs
/// one more character of the name. Literals compare with case.
bool MatchWildcard(std::string_view pattern, std::string_view name);

/// What adding a candidate answered.
enum class CandidateAnswer : int {
    Added = 0,
    Stop = 1,     // the list is full and the search should end
    Refused = 2,  // already there, or no room while the best are kept
};

/// The candidates of one choice, best first; equal scores in order of arrival.
class SubstituteCandidateList {
public:
    SubstituteCandidateList(int bound, bool keepBest) : bound_(bound), keepBest_(keepBest) {}

    CandidateAnswer Add(std::string_view name, int score);
    const std::vector<std::string>& Names() const { return names_; }
    bool Empty() const { return names_.empty(); }

private:
    int bound_;
    bool keepBest_;
    std::vector<std::string> names_;
    std::vector<int> scores_;
};

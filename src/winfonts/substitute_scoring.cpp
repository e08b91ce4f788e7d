#include <cctype>
#include <cstdlib>

#include "winfonts/substitute_scoring.h"
#include "winfonts/windows_xlfd.h"

namespace {

bool StartsWithLetter(std::string_view text, char first, char second) {
    return !text.empty() && (UpperLetter(text[0]) == first || UpperLetter(text[0]) == second);
}

int ScoreText(const SubstitutionRule& rule, std::string_view request, std::string_view candidate,
              int weight, bool* rejected) {
    switch (rule.type) {
    case SubstitutionRuleType::Exact:
        if (MatchNameExact(request, candidate)) return 100 * weight;
        break;
    case SubstitutionRuleType::Partial:
        if (SameWithoutCase(request, candidate)) return 100 * weight;
        if (MatchNamePrefix(candidate, request)) return 40 * weight;
        break;
    case SubstitutionRuleType::List:
        for (const std::string& accepted : rule.accepted) {
            if (SameWithoutCase(accepted, candidate)) return 100 * weight;
        }
        break;
    default:
        return 0;
    }
    *rejected = true;
    return 0;
}

int ScoreNumber(const SubstitutionRule& rule, int slot, std::int64_t request,
                std::int64_t candidate, int weight, bool* rejected) {
    const std::int64_t margin = rule.margin;
    switch (rule.type) {
    case SubstitutionRuleType::Exact:
        if (candidate == request || request == -1) return 100 * weight;
        break;
    case SubstitutionRuleType::AtMost:
        if (candidate + margin <= request) return 40 * weight;
        break;
    case SubstitutionRuleType::AtLeast:
        if (candidate >= request + margin) return 40 * weight;
        break;
    case SubstitutionRuleType::Near:
        if (request - margin <= candidate && candidate <= request + margin) {
            return static_cast<int>(40 * weight - std::llabs(request - candidate));
        }
        break;
    case SubstitutionRuleType::NotCompared:
    case SubstitutionRuleType::Unscored:
        return slot == ItalicSlot && candidate == request ? 100 * weight : 0;
    default:
        return 0;
    }
    *rejected = true;
    return 0;
}

}  // namespace

bool ParseSubstitutionName(std::string_view name, SubstitutionNameRecord& record) {
    if (name.size() > SubstitutionNameLimit || name.empty() || name[0] != '-') return false;
    std::array<std::string_view, 14> fields;
    std::size_t start = 1;
    for (std::size_t i = 0; i < 13; ++i) {
        const std::size_t dash = name.find('-', start);
        if (dash == std::string_view::npos) return false;
        fields[i] = name.substr(start, dash - start);
        start = dash + 1;
    }
    fields[13] = name.substr(start);
    if (fields[13].find('-') != std::string_view::npos) return false;
    for (std::size_t numeric : {6u, 7u, 8u, 9u, 11u}) {
        const std::string_view field = fields[numeric];
        if (field.empty() ||
            (field != "*" && !std::isdigit(static_cast<unsigned char>(field[0])))) {
            return false;
        }
    }

    SubstitutionNameRecord parsed;
    parsed.slots[FoundrySlot].text = fields[0];
    parsed.slots[FixedPitchSlot].number = StartsWithLetter(fields[10], 'M', 'C') ? 1 : 0;
    parsed.slots[ItalicSlot].number = StartsWithLetter(fields[3], 'I', 'O') ? 1 : 0;
    parsed.slots[AverageWidthSlot].number = ParseXlfdNumber(fields[11]);
    parsed.slots[WeightSlot].number = WeightFromName(fields[2]);
    parsed.slots[PointSizeSlot].number = ParseXlfdNumber(fields[7]);
    parsed.slots[PixelSizeSlot].number = ParseXlfdNumber(fields[6]);
    parsed.slots[FamilySlot].text = fields[1];
    parsed.slots[CharsetSlot].text = std::string(fields[12]) + "-" + std::string(fields[13]);
    parsed.isText[FoundrySlot] = parsed.isText[FamilySlot] = parsed.isText[CharsetSlot] = true;
    record = std::move(parsed);
    return true;
}

bool ScoreSubstituteCandidate(const SubstitutionRules& rules, const SubstitutionNameRecord& request,
                              SubstitutionNameRecord& candidate) {
    candidate.total = 0;
    int total = 0;
    for (int slot = 0; slot < SubstitutionSlotCount; ++slot) {
        const SubstitutionRule& rule = rules[static_cast<std::size_t>(slot)];
        const SubstitutionSlot& wanted = request.slots[static_cast<std::size_t>(slot)];
        SubstitutionSlot& offered = candidate.slots[static_cast<std::size_t>(slot)];
        bool rejected = false;
        if (candidate.isText[static_cast<std::size_t>(slot)]) {
            // The foundry is never compared.
            offered.score = slot == FoundrySlot
                                ? 0
                                : ScoreText(rule, wanted.text, offered.text, slot + 1, &rejected);
        } else {
            offered.score =
                ScoreNumber(rule, slot, wanted.number, offered.number, slot + 1, &rejected);
        }
        if (rejected) return false;
        total += offered.score;
    }
    candidate.total = total;
    return total >= SubstituteThreshold;
}

bool MatchNameExact(std::string_view request, std::string_view candidate) {
    std::size_t i = 0;
    while (i < request.size() && i < candidate.size() &&
           UpperLetter(request[i]) == UpperLetter(candidate[i])) {
        ++i;
    }
    if (i == request.size() && i == candidate.size()) return true;
    return i < request.size() && request[i] == '*';
}

bool MatchWildcard(std::string_view rawPattern, std::string_view name) {
    // A run of wildcards means what its first one means.
    std::string pattern;
    for (char c : rawPattern) {
        const bool wild = c == '*' || c == '?';
        if (wild && !pattern.empty() && (pattern.back() == '*' || pattern.back() == '?')) continue;
        pattern += c;
    }
    std::size_t p = 0;
    std::size_t n = 0;
    while (p < pattern.size() && n < name.size()) {
        if (pattern[p] == '*') {
            if (p + 1 == pattern.size()) return true;
            const std::size_t runEnd = pattern.find_first_of("*?", p + 1);
            const std::string_view run = std::string_view(pattern).substr(
                p + 1, (runEnd == std::string::npos ? pattern.size() : runEnd) - p - 1);
            const std::size_t found = name.find(run, n);
            if (found == std::string_view::npos) return false;
            n = found + run.size();
            p += 1 + run.size();
        } else if (pattern[p] == '?') {
            ++p;
            ++n;
        } else {
            while (p < pattern.size() && n < name.size() && pattern[p] != '*' &&
                   pattern[p] != '?') {
                if (pattern[p] != name[n]) return false;
                ++p;
                ++n;
            }
        }
    }
    return p == pattern.size() && n == name.size();
}

CandidateAnswer SubstituteCandidateList::Add(std::string_view name, int score) {
    std::size_t insertAt = names_.size();
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (SameWithoutCase(names_[i], name)) return CandidateAnswer::Refused;
        if (insertAt == names_.size() && scores_[i] < score) insertAt = i;
    }
    if (insertAt == names_.size() && static_cast<int>(names_.size()) == bound_) {
        return keepBest_ ? CandidateAnswer::Refused : CandidateAnswer::Stop;
    }
    names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::string(name));
    scores_.insert(scores_.begin() + static_cast<std::ptrdiff_t>(insertAt), score);
    if (keepBest_ && static_cast<int>(names_.size()) > bound_) {
        names_.pop_back();
        scores_.pop_back();
    }
    return CandidateAnswer::Added;
}

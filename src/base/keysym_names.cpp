#include <algorithm>
#include <array>
#include <string_view>

#include "base/keysym_names.h"

namespace {

struct KeysymName {
    std::string_view name;
    std::uint32_t keysym;
};

constexpr KeysymName unsortedNames[] = {
#include "keysym_names.inc"
};

// Sorted by name once, so that a map file of a few hundred names is read quickly.
const auto& SortedNames() {
    static const auto sorted = [] {
        std::array<KeysymName, std::size(unsortedNames)> names{};
        std::copy(std::begin(unsortedNames), std::end(unsortedNames), names.begin());
        // Stable, so that the header's first spelling of a name wins over a later alias.
        std::stable_sort(names.begin(), names.end(),
                         [](const KeysymName& a, const KeysymName& b) { return a.name < b.name; });
        return names;
    }();
    return sorted;
}

}  // namespace

std::optional<std::uint32_t> KeysymFromName(std::string_view name) {
    const auto& names = SortedNames();
    const auto found = std::lower_bound(
        names.begin(), names.end(), name,
        [](const KeysymName& entry, std::string_view wanted) { return entry.name < wanted; });
    if (found == names.end() || found->name != name) return std::nullopt;
    return found->keysym;
}

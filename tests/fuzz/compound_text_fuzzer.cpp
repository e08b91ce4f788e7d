// The clipboard's text conversions both ways: the input is taken as COMPOUND_TEXT and as
// ANSI text of either code page, and every encoder runs its counting pass and its writing
// pass, which must agree and end the text where they said.
#include <vector>

#include "base/compound_text.h"
#include "base/wire.h"
#include "fuzz/fuzz_target.h"

namespace {

// Code page 932's lead bytes.
bool ShiftJisLead(std::uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
constexpr AnsiCodePage kJapanese{true, ShiftJisLead};
constexpr AnsiCodePage kWestern{};

/// The counting pass, then the writing pass into exactly that room and a terminator.
template <class Convert>
void TwoPasses(Convert convert) {
    const std::size_t count = convert(std::span<std::uint8_t>{});
    std::vector<std::uint8_t> out(count + 1, 0xEE);
    FUZZ_CHECK(convert(std::span(out)) == count);
    FUZZ_CHECK(out[count] == 0);
    // A short room is counted the same and never written past.
    if (count > 0) {
        std::vector<std::uint8_t> shorter(count / 2);
        FUZZ_CHECK(convert(std::span(shorter)) == count);
    }
}

void EncodeEveryWay(std::span<const TaggedUnit> units) {
    TwoPasses([&](std::span<std::uint8_t> out) { return TaggedToCompoundText(units, out); });
    TwoPasses([&](std::span<std::uint8_t> out) { return TaggedToShiftJis(units, out, kJapanese); });
    TwoPasses([&](std::span<std::uint8_t> out) { return TaggedToShiftJis(units, out, kWestern); });
    TwoPasses(
        [&](std::span<std::uint8_t> out) { return EncodeTaggedIso2022(units, out, nullptr); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);

    const std::int64_t count = CompoundTextToTagged(bytes, {});
    if (count >= 0) {
        std::vector<TaggedUnit> units(static_cast<std::size_t>(count) + 1, TaggedUnit{0xEE, 0xEE});
        FUZZ_CHECK(CompoundTextToTagged(bytes, units) == count);
        FUZZ_CHECK(units.back().byte == 0);
        EncodeEveryWay(std::span(units).first(static_cast<std::size_t>(count)));
    }

    for (const AnsiCodePage* page : {&kJapanese, &kWestern}) {
        const TaggedText units = ShiftJisToTagged(bytes, *page);
        FUZZ_CHECK(!units.empty() && units.back().byte == 0);
        EncodeEveryWay(std::span(units).first(units.size() - 1));
    }

    if (size >= 2) {
        const JisPair jis = ShiftJisPairToJis(data[0], data[1]);
        JisPairToShiftJis(jis.first, jis.second);
    }
    return 0;
}

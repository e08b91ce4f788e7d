// .fon files as a font folder may hold them: the first byte picks the read and the glyph
// pad, the rest is the file.
#include <string>

#include "fuzz/fuzz_target.h"
#include "winfonts/fon_file.h"

namespace {

/// What every accepted image promises its readers.
void CheckImage(const FonImage& image, bool withGlyphs) {
    FUZZ_CHECK(image.inkMetrics.empty() || image.inkMetrics.size() == image.metrics.size());
    const FonEncoding& encoding = image.encoding;
    FUZZ_CHECK(encoding.firstColumn <= encoding.lastColumn);
    FUZZ_CHECK(encoding.firstRow <= encoding.lastRow);
    const auto codes = static_cast<std::size_t>(encoding.lastColumn - encoding.firstColumn + 1) *
                       static_cast<std::size_t>(encoding.lastRow - encoding.firstRow + 1);
    FUZZ_CHECK(encoding.indices.size() == codes);
    if (!withGlyphs) return;
    for (const std::uint16_t index : encoding.indices) {
        FUZZ_CHECK(index == FonNoGlyph || index < image.metrics.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool withGlyphs = (data[0] & 1) != 0;
    const int glyphPad = 1 << ((data[0] >> 1) & 3);
    const std::optional<FonImage> image = ParseFonFile(Bytes(data + 1, size - 1), withGlyphs);
    if (!image) return 0;
    CheckImage(*image, withGlyphs);
    FonFileNameOfFace(image->face.faceName);
    if (!withGlyphs) return 0;

    std::vector<std::int64_t> offsets;
    const auto glyphs = ConvertFntGlyphs(*image, glyphPad, &offsets);
    if (!glyphs) return 0;
    FUZZ_CHECK(offsets.size() == image->metrics.size());
    for (const std::int64_t offset : offsets) {
        FUZZ_CHECK(offset >= -1 && offset <= static_cast<std::int64_t>(glyphs->size()));
    }
    return 0;
}

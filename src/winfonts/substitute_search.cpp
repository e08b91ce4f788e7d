// The search for substitutes over the fixed-size fonts of libXfont's bitmap sources: local
// font directories and WINDOWS elements.
#include <cstring>
#include <string>

#include "winfonts/substitution.h"
#include "winfonts/windows_path.h"
#include "winfonts/windows_xlfd.h"
#include "winfonts/xfont_files.h"

namespace {

/// An XLFD name with room for libXfont to rewrite its fields in place.
std::string Rewritable(std::string_view name) {
    std::string text(name);
    // Pads with NULs up to the limit, so a rewritten field may grow in place; a name longer than
    // the limit is cut to it.
    text.resize(WindowsFontNameLimit);
    return text;
}

// Drops the padding that Rewritable added, by cutting at the first NUL. Without it the NULs would
// count as part of the name when it is parsed, kept or written.
void Trim(std::string& text) {
    text.resize(std::strlen(text.c_str()));
}

// Without a list every source is searched, while a list that is present but empty admits none.
// Paths compare without regard to case.
bool IsSubstitutionPath(FontPathElementPtr element, const SubstitutionSettings& settings) {
    if (!settings.paths) return true;
    for (const std::string& path : *settings.paths) {
        if (_stricmp(path.c_str(), element->name) == 0) return true;
    }
    return false;
}

// Only for these kinds may u.scalable be read; the entries of other kinds use a different member
// of the union.
bool HasScalableExtra(const FontEntryRec& entry) {
    return entry.type == FONT_ENTRY_SCALABLE || entry.type == VectorFontKind ||
           entry.type == TrueTypeFontKind;
}

/// Offers every kept candidate of the table; true when the list asks to stop.
bool ScanFontTableForSubstitutes(const SubstitutionSettings& settings,
                                 const SubstitutionNameRecord& request, const FontTableRec& table,
                                 bool scalable, bool windows, SubstituteCandidateList& candidates) {
    for (int i = 0; i < table.used; ++i) {
        const FontEntryRec& entry = table.entries[i];
        std::string name(entry.name.name, static_cast<std::size_t>(entry.name.length));
        if (scalable) {
            // The extra holds the defaults that complete a size, so an entry without one has
            // nothing to be scored with.
            if (!HasScalableExtra(entry) || !entry.u.scalable.extra) continue;
            // A scalable entry's own name has zeroed sizes, so it is scored under the name it
            // would have at the requested size.
            FontScalableRec values{};
            const int pixels = request.slots[PixelSizeSlot].number;
            const int points = request.slots[PointSizeSlot].number;
            if (pixels > 0) {
                values.values_supplied |= PIXELSIZE_SCALAR;
                values.pixel_matrix[0] = values.pixel_matrix[3] = pixels;
            }
            if (points > 0) {
                values.values_supplied |= POINTSIZE_SCALAR;
                // The slot counts tenths of a point and the matrix whole points: 120 gives 12.0
                // here, while values.point keeps 120.
                values.point_matrix[0] = values.point_matrix[3] = points / 10.0;
            }
            values.pixel = pixels;
            values.point = points;
            // WINDOWS entries are taken at 75 dpi and are not completed below. For other sources
            // the zero resolutions are left for FontFileCompleteXLFD to fill from the entry's
            // defaults.
            values.x = windows ? 75 : 0;
            values.y = windows ? 75 : 0;
            values.width = request.slots[AverageWidthSlot].number;
            if (!windows && !FontFileCompleteXLFD(&values, &entry.u.scalable.extra->defaults)) {
                continue;
            }
            name = Rewritable(name);
            if (!FontParseXLFDName(name.data(), &values, FONT_XLFD_REPLACE_VALUE)) continue;
            Trim(name);
        }
        // From here both kinds of table go the same way: a name that does not parse or scores too
        // low is passed over, and only the list's Stop ends the scan early.
        SubstitutionNameRecord candidate;
        if (!ParseSubstitutionName(name, candidate)) continue;
        if (!ScoreSubstituteCandidate(settings.rules, request, candidate)) continue;
        if (candidates.Add(name, candidate.total) == CandidateAnswer::Stop) return true;
    }
    return false;
}

// Calls visit for each admitted source in registration order until it returns true.
template <class Visit>
void ForEachSearchedSource(FontPathElementPtr self, const SubstitutionSettings& settings,
                           Visit visit) {
    for (int i = 0; i < FontFileBitmapSources.count; ++i) {
        FontPathElementPtr element = FontFileBitmapSources.fpe[i];
        // The asking element is left out, so that it cannot answer with itself, and a source
        // without a directory has no tables to read.
        if (element == self || !IsSubstitutionPath(element, settings) || !element->fpe_private) {
            continue;
        }
        if (visit(element, static_cast<FontDirectoryPtr>(element->fpe_private))) return;
    }
}

// The way for names that are not full XLFDs: the name may stand anywhere in a candidate. Each
// match enters with score 0, so nothing ranks one above another.
void SearchSubstitutesByPattern(const std::string& name, FontPathElementPtr self,
                                const SubstitutionSettings& settings,
                                SubstituteCandidateList& candidates) {
    const std::string pattern = "*" + name + "*";
    ForEachSearchedSource(self, settings, [&](FontPathElementPtr, FontDirectoryPtr dir) {
        for (const FontTableRec* table : {&dir->scalable, &dir->nonScalable}) {
            for (int i = 0; i < table->used; ++i) {
                const FontNameRec& entry = table->entries[i].name;
                const std::string_view candidate(entry.name,
                                                 static_cast<std::size_t>(entry.length));
                if (MatchWildcard(pattern, candidate)) candidates.Add(candidate, 0);
            }
        }
        return false;
    });
}

}  // namespace

// An XLFD request is scored slot by slot and any other name is searched as a pattern. Afterwards
// either the dialog or the best candidate settles the substitute, and a choice left without one
// answers AllocError.
int ChooseSubstitute(FontPathElementPtr element, SubstituteRequest& choice, bool interactive) {
    const SubstitutionSettings& settings = CurrentSubstitutionSettings();
    choice.candidates = SubstituteCandidateList(settings.suggestionCount, settings.fit);
    std::string working = Rewritable(choice.name);
    FontScalableRec values{};
    // Fourteen dashes mark a full XLFD. The parse rewrites working with zeroed sizes and leaves
    // the requested sizes in values, which are needed again below.
    const bool xlfd =
        FontFileCountDashes(choice.name.data(), static_cast<int>(choice.name.size())) == 14 &&
        FontParseXLFDName(working.data(), &values, FONT_XLFD_REPLACE_ZERO);
    if (xlfd) {
        Trim(working);
        // Two records are needed: fixed-size names are scored against the sizes as requested,
        // scalable entries against the zeroed form.
        SubstitutionNameRecord requested;
        SubstitutionNameRecord zeroed;
        if (ParseSubstitutionName(choice.name, requested) &&
            ParseSubstitutionName(working, zeroed)) {
            // Zeroing also cleared the average width, which the scalable scan copies into
            // values.width, so it is put back from the request.
            zeroed.slots[AverageWidthSlot].number = requested.slots[AverageWidthSlot].number;
            ForEachSearchedSource(
                element, settings, [&](FontPathElementPtr source, FontDirectoryPtr dir) {
                    const bool windows = IsWindowsPathName(source->name);
                    // The fixed-size table goes first; when the list asks to stop there, neither
                    // the scalable table nor any further source is read.
                    return ScanFontTableForSubstitutes(settings, requested, dir->nonScalable, false,
                                                       windows, choice.candidates) ||
                           ScanFontTableForSubstitutes(settings, zeroed, dir->scalable, true,
                                                       windows, choice.candidates);
                });
        }
        // The values of the first parse are written back into the zeroed name, so the name used
        // from here on carries its sizes in libXfont's spelling. If that fails, the name as
        // requested is used.
        working = Rewritable(working);
        if (FontParseXLFDName(working.data(), &values, FONT_XLFD_REPLACE_VALUE)) {
            Trim(working);
        } else {
            working = choice.name;
        }
    } else {
        working = choice.name;
        SearchSubstitutesByPattern(working, element, settings, choice.candidates);
    }

    if (interactive) {
        // Without a dialog, or when it reports failure, an earlier substitute must not survive as
        // if the user had chosen it.
        if (!substitutionPlatform.runDialog || !substitutionPlatform.runDialog(choice)) {
            choice.substitute.reset();
        }
    } else {
        // With no candidate the answer is "fixed", so the automatic mode ends with a substitute
        // every time.
        choice.substitute =
            choice.candidates.Empty() ? std::string("fixed") : choice.candidates.Names().front();
        // Only the automatic choice is written here.
        AppendAliasLine(SessionAliasPath(), working, *choice.substitute);
    }
    // The substitute is a string of its own, so the candidates can be dropped; the caller gets the
    // choice back with an empty list.
    choice.candidates = SubstituteCandidateList(settings.suggestionCount, settings.fit);
    return choice.substitute ? Successful : AllocError;
}

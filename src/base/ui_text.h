#pragma once
// Language texts: the program names each text of its user interface by number; the
// language module holds the words.

enum class UiText : int {
    RootTileFailed = 16,
    ServerIdsExhausted = 17,
    FreeUnknownResourceBefore = 19,
    FreeUnknownResourceAfter = 20,
    ClientNotOnEventList = 25,
    AtomTableFailed = 27,
};

/// The text of that number, valid until five more texts have been loaded; empty when the
/// language module lacks it.
const char* LoadUiText(UiText text);

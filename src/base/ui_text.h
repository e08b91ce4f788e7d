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
    ColourDatabaseMissing = 67,
    DepthChangeIntro = 116,
    DepthChangeDepth = 117,
    DepthChangeVisual = 118,
    DisplayChangeQuestion = 119,
    RestartIntro = 120,
    RestartQuestion = 121,
    RestartCaption = 122,
    VisualChangeIntro = 126,
    VisualChangeVisual = 127,
};

/// The text of that number, valid until five more texts have been loaded; empty when the
/// language module lacks it.
const char* LoadUiText(UiText text);

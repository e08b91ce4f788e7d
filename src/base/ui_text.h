#pragma once
// Language texts: the program names each text of its user interface by number; the
// language module holds the words.

enum class UiText : int {
    ServerIdsExhausted = 17,
    FreeUnknownResourceBefore = 19,
    FreeUnknownResourceAfter = 20,
    AtomTableFailed = 27,
    QuitRequested = 1,
    NoConnections = 42,
    TraceFileFailed = 68,
    ListenSocketFailed = 73,
    ListenBindFailed = 74,
    ListenLingerFailed = 75,
    ListenFailed = 77,
    ClientNotAuthorized = 78,
    HostFileCaption = 81,
    NoListener = 123,
    TraceFilesFailed = 698,
};

/// The text of that number, valid until five more texts have been loaded; empty when the
/// language module lacks it.
const char* LoadUiText(UiText text);

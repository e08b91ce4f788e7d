#pragma once
// Control ids of the dialog templates in dialogs.rc; the dialog procedures find their
// controls by these numbers. IDOK (1) and IDCANCEL (2) keep their Windows meaning.

/// "ABOUTX": the values that the about box fills in.
enum AboutControl : int {
    AboutReleaseText = 916,
    AboutDepthText = 910,
    AboutVisualText = 909,
    AboutRootSizeText = 911,
};

/// "XDMSELECT": the XDMCP host chooser.
enum ChooserControl : int {
    ChooserQueryAgain = 4,
    ChooserHostList = 913,  // list view in report view: host, address, status
    ChooserHelp = 914,
    ChooserCancel = 915,  // leaves the chooser and ends the server
};

/// "RFONTSUBSTITUTE": the font substitution dialog.
enum SubstituteControl : int {
    SubstituteRequestedName = 901,
    SubstituteChoice = 902,
    SubstituteRememberNowhere = 903,
    SubstituteRememberForGood = 904,
    SubstituteRememberForSession = 905,
    SubstituteClientMode = 906,
    SubstituteGlobalMode = 907,
    SubstituteHelp = 912,
};

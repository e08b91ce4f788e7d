#pragma once
// The settings variables. Each key of the "XSettings" and "TREVO" sections is bound to
// one of these; the configuration module reads and writes them, the other modules read.

#include <string>

// Section "XSettings".
extern int cfgSaveOnExit;
extern int cfgDesktop;
extern int cfgFastZero;
extern int cfgDraftMode;
extern int cfgWindowLeft;
extern int cfgWindowTop;
extern int cfgWindowRight;
extern int cfgWindowBottom;
extern int cfgShowCommand;
extern int cfgDepth;
extern int cfgVisualClass;  // 0 StaticGray, 1 GrayScale, 2 StaticColor, 3 PseudoColor, 4 TrueColor
extern int cfgLocalWindowManager;
extern int cfgIconX;
extern int cfgIconY;
extern int cfgReset;
extern int cfgCloseDown;
extern int cfgNoBackingStore;  // stored inverted: the key "bstore" is 0
extern int cfgNoSaveUnders;    // stored inverted: the key "sunders" is 0
extern int cfgAutoCopy;
extern int cfgAutoPaste;
extern std::string cfgSelectionName;
extern int cfgR3Bugs;
extern int cfgAllowAllHosts;
extern int cfgXdmMethod;  // 0 none, 1 query, 2 indirect, 3 broadcast
extern std::string cfgXdmHostName;
extern int cfgXdmOnce;
extern int cfgXdmFirst;
extern int cfgXdmBroadcastList;
extern int cfgAltKeyMap;
extern int cfgModifyHosts;
extern int cfgEnablePanning;
extern int cfgPanIncrementX;
extern int cfgPanIncrementY;
extern int cfgPanSpeedThumbPosn;
extern int cfgPaintFrequency;
extern int cfgPaintFreqThumbPosn;
extern int cfgRootWidth;
extern int cfgRootHeight;
extern int cfgShowScrollBar;
extern int cfgRootXOrigin;
extern int cfgRootYOrigin;

// Section "TREVO", shared with the trace viewer.
extern int cfgTraceScope;
extern int cfgTraceFileCount;
extern int cfgTraceFilters;
extern int cfgTraceRequestGroups;
extern int cfgSystemLog;

// Read apart from the tables.
extern std::string cfgInstalledPath;  // the X11 folder: fonts, keyboards, colour names, logs
extern std::string cfgIniFilePath;

// Derived when the settings are read.
extern bool hostAccessEnabled;  // "AllowAllHosts" is 0
extern std::string colourDatabasePath;

/// Exactly one holds on the platform it names; on another platform none.
struct PlatformFlags {
    bool isWin95 = false;
    bool isNT = false;
    bool isNT4 = false;
    bool isWin32s = false;
};
extern PlatformFlags platformFlags;

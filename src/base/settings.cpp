// The settings variables with the defaults of their keys. The two inverted ones hold
// what their keys' defaults ("bstore" 0, "sunders" 0) give after the inversion.
#include "base/settings.h"

int cfgSaveOnExit = 1;
int cfgDesktop = 0;
int cfgFastZero = 0;
int cfgDraftMode = 0;
int cfgWindowLeft = 0;
int cfgWindowTop = 0;
int cfgWindowRight = 0;
int cfgWindowBottom = 0;
int cfgShowCommand = 1;
int cfgDepth = 8;
int cfgVisualClass = 3;
int cfgLocalWindowManager = 0;
int cfgIconX = -100;
int cfgIconY = -100;
int cfgReset = 1;
int cfgCloseDown = 0;
int cfgNoBackingStore = 1;
int cfgNoSaveUnders = 1;
int cfgAutoCopy = 1;
int cfgAutoPaste = 1;
std::string cfgSelectionName = "PRIMARY";
int cfgR3Bugs = 0;
int cfgAllowAllHosts = 1;
int cfgXdmMethod = 0;
std::string cfgXdmHostName;
int cfgXdmOnce = 0;
int cfgXdmFirst = 0;
int cfgXdmBroadcastList = 0;
int cfgAltKeyMap = 0;
int cfgModifyHosts = 0;
int cfgEnablePanning = 0;
int cfgPanIncrementX = 0;
int cfgPanIncrementY = 0;
int cfgPanSpeedThumbPosn = 0;
int cfgPaintFrequency = 0;
int cfgPaintFreqThumbPosn = 0;
int cfgRootWidth = 0;
int cfgRootHeight = 0;
int cfgShowScrollBar = 0;
int cfgRootXOrigin = 0;
int cfgRootYOrigin = 0;

int cfgTraceScope = 0;
int cfgTraceFileCount = 1;
int cfgTraceFilters = 0;
int cfgTraceRequestGroups = 0;
int cfgSystemLog = 0;

std::string cfgInstalledPath;
std::string cfgIniFilePath;

bool hostAccessEnabled = false;
std::string colourDatabasePath;

PlatformFlags platformFlags;

#pragma once
// The Windows display as the server's one X screen, made at every generation.

struct ScreenRecord;
struct ScreenTableRecord;

/// Called by the server main at every generation: the pixmap formats, the screen, the
/// empty block and wakeup pair, and the local window manager's palette window.
void InitScreenOutput(ScreenTableRecord& table, int argc, char** argv);
/// The screen's initialisation procedure.
bool InitWindowsScreen(int index, ScreenRecord& screen, int argc, char** argv);
bool GdiScreenInit(ScreenRecord& screen, void* bits, int width, int height, int dpiX, int dpiY,
                   int lineWidth);
bool GdiSetupScreen(ScreenRecord& screen);
/// With none given (or both -1) the indices come from the GC layer and are written back.
bool GdiReservePrivates(ScreenRecord& screen, int* windowIndex, int* gcIndex);
/// After the font layer's set-up: -1 when no default path could be built, else the
/// result of installing it (0 on success).
int SetupDefaultFontPath();
/// Just before dispatching starts: the server windows are painted and, the first time,
/// the start is logged.
void AnnounceServerReady();

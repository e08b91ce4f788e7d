#pragma once
// The display layer's part of making the X screen: the screen slots this layer fills,
// the rest of the screen's set-up once the visuals stand, and its end.

struct FontRecord;
struct ScreenRecord;
struct SocketMask;
struct WaitTime;

/// The window, colormap and font slots of the screen.
void FillDisplayScreenSlots(ScreenRecord& screen);

/// The visual built for this generation gets a new id; the default colormap an id too.
void AssignScreenIds(ScreenRecord& screen);

/// The generic set-up with the display's depths and visual, then the Close slot and,
/// outside local-window-manager mode, backing store (whose Close wrapper wraps ours).
bool GdiFinishScreenInit(ScreenRecord& screen, void* bits, int width, int height, int dpiX,
                         int dpiY, int lineWidth);
bool GdiCloseScreen(int index, ScreenRecord& screen);

bool GdiPrepareFontNoop(ScreenRecord& screen, FontRecord* font);
bool GdiUnprepareFontNoop(ScreenRecord& screen, FontRecord* font);

/// In local-window-manager mode: the hidden child of the main window through which
/// palettes are realized, made again at every generation.
void MakeLwmChildWindow();

/// The screen's own block and wakeup pair, which have nothing to do.
void EmptyBlockHandler(void* data, WaitTime** waitTime, SocketMask* readySet);
void EmptyWakeupHandler(void* data, int result, SocketMask* readySet);

#pragma once
// What a server generation asks of the layers below the core: the display's GDI caches,
// screens and devices, the default font path, the in-process client and the main windows.

struct ScreenTableRecord;

void InitGdiResources(bool localWindowManager);
void ReleaseGdiResources();
/// Declares the pixmap formats and registers the screens.
void InitScreenOutput(ScreenTableRecord& table, int argc, char** argv);
void InitInputDevices();
void EmptyInputHook();
/// Non-zero when the configured path could not be set; the generation goes on.
int SetupDefaultFontPath();
/// The banner, the trace record and the paste window once the generation serves.
void AnnounceServerReady();
/// The in-process client connects; it is accepted later, in the dispatch loop.
void StartWindowManager();
void StopWindowManager();
/// Gives the system palette back to the main window before the screens go.
void ReleaseMainWindowPalette();
/// The screen is going: its installed colormap is forgotten.
void ForgetInstalledColormap(int screenIndex);
void CloseMainWindows();

#pragma once
// Mapping and unmapping, the realized and viewable state of subtrees, save sets,
// VisibilityNotify and the core screen saver.

#include <array>
#include <cstdint>

#include "core/resources.h"
#include "core/xerror.h"

struct ClientRecord;
struct ScreenRecord;
struct WindowRecord;

XError MapWindowOrRedirect(WindowRecord& window, ClientRecord& client);
void MapWindowUnredirected(WindowRecord& window, ClientRecord& client);
void MapAllSubwindows(WindowRecord& parent, ClientRecord& client);
void UnmapXWindow(WindowRecord& window, bool fromConfigure);
void UnmapAllSubwindows(WindowRecord& window);
void RealizeSubtree(WindowRecord& window);
void UnrealizeSubtree(WindowRecord& window, bool fromConfigure);
/// At client close: the windows of the client's save set go back to a window of another
/// client, mapped.
void RestoreSaveSet(ClientRecord& client);
void DeliverVisibilityNotify(WindowRecord& window);

/// The count of viewable windows with save-under, and the change not yet counted.
extern int saveUnderWindowCount;
extern int pendingSaveUnderChange;

// The screen saver.

enum class SaverBlank : std::uint8_t {
    BlankedByScreen = 0,
    NotSaved = 1,
    TiledWindow = 2,  // a window with the root's background and a logo
    BlackWindow = 3,
};
using ExternalSaverHook = bool (*)(ScreenRecord& screen, int operation, bool forced);

struct ScreenSaverRecord {
    WindowRecord* window = nullptr;
    ResourceId windowId = 0;
    SaverBlank blanked = SaverBlank::NotSaved;
    ExternalSaverHook externalSaver = nullptr;
};
extern std::array<ScreenSaverRecord, 3> screenSaverRecords;

enum class SaverState : int { On = 0, Off = 1, Forced = 2, Cycle = 3 };
extern SaverState screenSaverState;

struct ScreenSaverSettings {
    std::int64_t timeoutMs = 600000;
    std::int64_t intervalMs = 600000;
    int preferBlanking = 1;
    int allowExposures = 1;
    bool logo = true;
};
extern ScreenSaverSettings screenSaverSettings;
void ResetScreenSaverSettings();

/// `on` is On, Off or Forced; `mode` is the ForceScreenSaver mode when forced.
void SetScreenSaverState(SaverState on, int mode);
bool MakeSaverWindow(int screenIndex, SaverBlank kind);
void DrawSaverLogo(WindowRecord& window);
/// The saver window of a screen is going: the saver record forgets it.
void ForgetSaverWindow(WindowRecord& window);

XError HandleSetScreenSaver(ClientRecord& client);
XError HandleGetScreenSaver(ClientRecord& client);
XError HandleForceScreenSaver(ClientRecord& client);

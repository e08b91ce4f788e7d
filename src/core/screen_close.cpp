#include "core/gc.h"
#include "core/host/generation.h"
#include "core/screen.h"
#include "core/server_main.h"
#include "core/window.h"

void CloseScreens() {
    for (int index = screenTable.screenCount - 1; index >= 0; --index) {
        ScreenRecord*& screen = screenTable.screens[static_cast<std::size_t>(index)];
        FreeScratchGcs(*screen);
        FreeDefaultStipple(*screen);
        ForgetInstalledColormap(index);
        // The layers that wrapped the screen free what they keep for it on the way down
        // their Close chain; without it every generation would leave them behind.
        if (screen->procs.Close) screen->procs.Close(index, *screen);
        FreeScreenRecord(screen);
        screen = nullptr;
        screenTable.screenCount = index;
    }
    RootWindowTable = {};
}

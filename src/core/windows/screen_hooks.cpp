// The screens' own block and wakeup hooks, which the wait loop runs around each wait.
#include "core/block_wakeup.h"
#include "core/screen.h"

void RunScreenBlockHooks(WaitTime** waitTime, SocketMask* readySet) {
    for (int i = 0; i < screenTable.screenCount; ++i) {
        ScreenRecord* screen = screenTable.screens[static_cast<std::size_t>(i)];
        if (screen && screen->procs.BeforeWait) {
            screen->procs.BeforeWait(i, screen->beforeWaitData, waitTime, readySet);
        }
    }
}

void RunScreenWakeupHooks(int result, SocketMask* readySet) {
    for (int i = 0; i < screenTable.screenCount; ++i) {
        ScreenRecord* screen = screenTable.screens[static_cast<std::size_t>(i)];
        if (screen && screen->procs.AfterWait) {
            screen->procs.AfterWait(i, screen->afterWaitData, result, readySet);
        }
    }
}

#pragma once
// What the replaced calls of shell_seams.cpp saw.

#include <X11/Xwinsock.h>

struct ShutdownSteps {
    int dispatchFinished = 0;
    int tornDown = 0;
    int listenerStopped = 0;
    SOCKET notedSocket = INVALID_SOCKET;
    LPARAM notedEvent = 0;
};
extern ShutdownSteps shutdownSteps;

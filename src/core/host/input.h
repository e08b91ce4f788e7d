#pragma once
// What the core asks of the input layers below it.

/// True while queued input waits to be processed (the dispatcher's input check words differ).
bool InputIsPending();

/// Drains the input event queue into the devices' processing.
void ProcessQueuedInput();

/// Where the host's pointer is, in root coordinates, when a generation starts.
void GetHostPointerPosition(int& x, int& y);

#pragma once
// The window-tree operations of the screen: each marks the windows that a change touches,
// has the tree validated, moves what bits it can and has the exposures delivered.

#include "core/validation.h"

struct ScreenRecord;
struct WindowRecord;

/// A width or height of 0 reaches the window's right or bottom edge.
void ClearWindowArea(WindowRecord& window, int x, int y, int width, int height, bool exposures);
bool RecheckSaveUnders(WindowRecord& window, WindowRecord* first);
void CommitSaveUnderChanges(WindowRecord& window, WindowRecord* first);
void MarkWindowForValidation(WindowRecord& window);
bool MarkOverlappedSiblings(WindowRecord& window, WindowRecord* first, WindowRecord** layer);
void DeliverValidationExposures(WindowRecord& window);
void RelocateWindow(WindowRecord& window, int x, int y, WindowRecord* nextSibling,
                    ValidationKind kind);
void MoveAndResizeWindow(WindowRecord& window, int x, int y, unsigned width, unsigned height,
                         WindowRecord* nextSibling);
WindowRecord* LayerWindowOf(WindowRecord& window);
void ApplyWindowShape(WindowRecord& window);
void ResizeWindowBorder(WindowRecord& window, unsigned width);
void ClearUnrealizedClips(WindowRecord& child, WindowRecord& window, bool fromConfigure);

/// Fills the screen's window-tree slots with the procedures above.
void InstallWindowTreeProcedures(ScreenRecord& screen);

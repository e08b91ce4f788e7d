#pragma once
// Routines of the core that the pointer layer calls. Each is declared here until its own
// area's header carries it.

struct ScreenRecord;

extern int serverGeneration;
/// A new index in every screen's private array, or -1.
int NewScreenPrivateSlot();

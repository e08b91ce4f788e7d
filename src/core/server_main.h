#pragma once
// The server's generations: each builds every piece of server state, runs the dispatch loop
// until a reset or terminate is requested, and tears the state down again.

/// Cleared by the fatal-error path: no further generation starts and the loops stop.
extern bool serverRunning;
/// Set from the end of a generation's set-up until the generation ends.
extern bool serverReady;
/// Counts the generations; the first is 1.
extern int serverGeneration;

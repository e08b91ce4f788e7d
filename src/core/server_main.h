#pragma once
// The server's generations: each builds every piece of server state, runs the dispatch loop
// until a reset or terminate is requested, and tears the state down again. Also the screens'
// registration, which the display layer calls for each screen it offers.

#include <array>
#include <cstdint>

struct ScreenRecord;

/// Cleared by the fatal-error path: no further generation starts and the loops stop.
extern bool serverRunning;
/// Set from the end of a generation's set-up until the generation ends.
extern bool serverReady;
/// Counts the generations; the first is 1.
extern int serverGeneration;

/// How scanlines of a depth are padded: pixels per pad unit less 1, and the logarithms of
/// the pixels and the bytes per pad unit.
struct DepthPadding {
    std::uint8_t roundUp = 0;
    std::uint8_t pixelsLog2 = 0;
    std::uint8_t bytesLog2 = 0;
};
/// By depth, 0 to 32; filled from the pixmap formats when a screen registers.
extern std::array<DepthPadding, 33> DepthPaddingTable;
/// Depth 1 is always 1 bit per pixel with a 32-bit pad.
void SetBitmapDepthPadding();

/// Fills a newly registered screen; false when it cannot be used.
using ScreenInitProcedure = bool (*)(int index, ScreenRecord& screen, int argc, char** argv);
/// Registers a screen with the pixmap formats of the screen table: its index, or -1 when
/// three are registered already, memory runs out or the initialisation fails.
int RegisterScreen(ScreenInitProcedure initialise, int argc, char** argv);
void FreeScreenRecord(ScreenRecord* screen);
/// Frees every screen, last first, and empties the root table: the scratch GCs, the default
/// stipple, the installed colormap and what the wrapping layers keep through the Close chain.
void CloseScreens();

/// The body of the server: runs generations until the server terminates, then closes the
/// main windows; 0. Called once per process, by the program's start-up.
int ServerMain(int argc, char** argv);
/// The end of a generation: frees every piece of the generation's server state.
void TearDownServerState();

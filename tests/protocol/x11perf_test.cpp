// The whole server under a real drawing load: x11perf runs a few tests of each of its
// families, from dots to window operations, and each one must finish with its result line,
// without an X error, and leave a server that still answers and wrote no crash to its log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "protocol/support/harness.h"

namespace {

struct PerfTest {
    const char* option;
    const char* label;  // the end of its result line
};

// One or more of each family. The tests that draw through the rendering extension are
// missing, as the server has none.
constexpr PerfTest kTests[] = {
    {"-dot", "Dot"},
    {"-rect10", "10x10 rectangle"},
    {"-tilerect10", "10x10 tiled rectangle (4x4 tile)"},
    {"-oddosrect10", "10x10 opaque stippled rectangle (17x15 stipple)"},
    {"-seg100", "100-pixel line segment"},
    {"-dseg100", "100-pixel dashed segment"},
    {"-hseg100", "100-pixel horizontal line segment"},
    {"-wline100", "100x10 wide line"},
    {"-wddline100", "100x10 wide double-dashed line"},
    {"-orect100", "100x100 rectangle outline"},
    {"-circle100", "100-pixel circle"},
    {"-wdcircle100", "100-pixel wide dashed circle"},
    {"-fspellipse100", "100-pixel fill slice partial ellipse"},
    {"-triangle10", "Fill 10x10 equivalent triangle"},
    {"-trap10", "Fill 10x10 trapezoid"},
    {"-eschertiletrap10", "Fill 10x10 tiled trapezoid (216x208 tile)"},
    {"-complex100", "Fill 100x100 equivalent complex polygons"},
    {"-64poly10complex", "Fill 10x10 64-gon (Complex)"},
    {"-ftext", "Char in 80-char line (6x13)"},
    {"-f14text16", "Char16 in 40-char line (k14)"},
    {"-polytext", "Char in 20/40/20 line (6x13, TR 10)"},
    {"-tr10itext", "Char in 80-char image line (TR 10)"},
    {"-aa10text", "Char in 80-char aa line (Charter 10)"},
    {"-scroll100", "Scroll 100x100 pixels"},
    {"-copywinpix100", "Copy 100x100 from window to pixmap"},
    {"-copypixpix10", "Copy 10x10 from pixmap to pixmap"},
    {"-copyplane100", "Copy 100x100 1-bit deep plane"},
    {"-deepcopyplane10", "Copy 10x10 n-bit deep plane"},
    {"-putimagexy10", "PutImage XY 10x10 square"},
    {"-getimage100", "GetImage 100x100 square"},
    {"-getimagexy10", "GetImage XY 10x10 square"},
    {"-noop", "X protocol NoOperation"},
    {"-pointer", "QueryPointer"},
    {"-prop", "GetProperty"},
    {"-gc", "Change graphics context"},
    {"-create", "Create and map subwindows (4 kids)"},
    {"-ucreate", "Create unmapped window (4 kids)"},
    {"-map", "Map window via parent (4 kids)"},
    {"-unmap", "Unmap window via parent (4 kids)"},
    {"-destroy", "Destroy window via parent (4 kids)"},
    {"-popup", "Hide/expose window via popup (4 kids)"},
    {"-move", "Move window (4 kids)"},
    {"-umove", "Moved unmapped window (4 kids)"},
    {"-movetree", "Move window via parent (4 kids)"},
    {"-resize", "Resize window (4 kids)"},
    {"-uresize", "Resize unmapped window (4 kids)"},
    {"-circulate", "Circulate window (4 kids)"},
    {"-ucirculate", "Circulate Unmapped window (4 kids)"},
};

std::string ServerLog() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (!prefix) return "";
    std::string path = prefix;
    path = path.substr(0, path.find_last_of('/')) + "/server.log";
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(X11perf, EveryFamilyRunsToItsEnd) {
    ASSERT_NE(std::getenv("WINEPREFIX"), nullptr) << "runs under with-server";
    // A fixed count of repetitions instead of the timed calibration keeps the run short;
    // the window tests make four children only.
    std::string command = "timeout 240 x11perf -repeat 1 -reps 200 -subs 4";
    for (const PerfTest& test : kTests) command += std::string(" ") + test.option;
    const protocol_test::CommandResult run = protocol_test::RunCommand(command + " 2>&1");

    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("X Error"), std::string::npos) << run.output;
    for (const PerfTest& test : kTests) {
        // "      200 reps @   0.0002 msec (5040000.0/sec): Dot"
        const std::string ending = std::string("/sec): ") + test.label + "\n";
        EXPECT_NE(run.output.find(ending), std::string::npos) << test.option << "\n" << run.output;
    }
    EXPECT_TRUE(protocol_test::ServerServes());
    const std::string log = ServerLog();
    EXPECT_EQ(log.find("Unhandled"), std::string::npos) << log;
    EXPECT_EQ(log.find("exception"), std::string::npos) << log;
}

}  // namespace

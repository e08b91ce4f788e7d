#pragma once
// A screen for the GC, drawing and colormap tests: its procedures and the display layer's
// GC procedures record what the core asks of them; pixmaps are plain heap records. The
// fonts, the stipple cache and the colour database are the test host's.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/colormap.h"
#include "core/gc.h"
#include "core/screen.h"
#include "core/window.h"
#include "support/host_graphics.h"
#include "support/test_client.h"

/// The font library's record stays opaque to the core; the tests only need objects of it.
struct FontRecord {
    int unused = 0;
};

namespace graphics {

// Resource ids of the fixture's server-side objects.
constexpr ResourceId RootId = 0x100;
constexpr ResourceId OtherScreenRootId = 0x101;
constexpr std::uint32_t PseudoVisual = 0x21;
constexpr std::uint32_t TrueVisual = 0x22;
constexpr std::uint32_t StaticVisual = 0x23;
constexpr std::uint32_t DirectVisual = 0x24;

/// What the recording procedures saw, one line per call.
extern std::vector<std::string> calls;
/// The colour items of every StoreColors call, in order.
extern std::vector<xColorItem> storedColors;
/// Cleared, GetImage reads nothing, as a display that cannot have its bitmaps; set again
/// at every SetUp.
extern bool getImageReads;

/// Two screens (depths 1, 8 and 24; the second has only 8) with a root window each, the
/// server and one client with their resource tables, and the resource types' procedures.
class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ResourceId Id(ResourceId n) { return client.record().idBase | n; }
    /// A pixmap made through CreatePixmap as the client's resource.
    PixmapRecord* MakePixmap(ResourceId id, int depth, int width = 8, int height = 8,
                             ResourceId drawable = RootId);
    /// A GC made through CreateGC with the given attributes.
    GcRecord* MakeGc(ResourceId id, ResourceId drawable = RootId, std::uint32_t mask = 0,
                     std::vector<std::uint32_t> values = {});
    /// The calls recorded since the last take.
    std::vector<std::string> TakeCalls();

    TestClient server{0};
    TestClient client{1};
    ScreenRecord& screen();
    ScreenRecord& otherScreen();
    WindowRecord& root();
    FontRecord defaultFontRecord;
};

std::string Describe(const xColorItem& item);

}  // namespace graphics

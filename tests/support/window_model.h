#pragma once
// A screen for the window tests: the generic set-up with display procedures that only
// record what they were asked (exposures, painted borders, copies), the server and two
// clients, and the root window. The areas of the core that the window code calls but that
// are not part of these tests are answered here in the simplest way that keeps the window
// code honest (see window_model.cpp).

#include <cstdint>
#include <map>
#include <vector>

#include "base/region.h"
#include "core/events.h"
#include "core/screen.h"
#include "core/window.h"
#include "support/test_client.h"

struct CursorRecord;
struct FontRecord;

/// A region value that frees its boxes.
struct OwnedRegion {
    Region region{EmptyBox, &EmptyRegionData};
    OwnedRegion() = default;
    explicit OwnedRegion(const Box& box) { ResetRegionToBox(&region, &box); }
    OwnedRegion(const OwnedRegion& other) { CopyRegion(&region, &other.region); }
    OwnedRegion& operator=(const OwnedRegion& other) {
        CopyRegion(&region, &other.region);
        return *this;
    }
    ~OwnedRegion() { FreeRegionData(&region); }
    Region* get() { return &region; }
    const Region* get() const { return &region; }
    bool Empty() const { return !RegionHasRects(&region); }
};

/// What the stand-in of the clock answers; the input tests set it.
extern std::uint32_t modelClock;  // 1000 unless a test sets it
/// The font that StartOpenFont opens under any name (none: BadName), the number of
/// ReleaseFont calls, and the characters of the last PolyText16.
extern FontRecord* modelFont;
extern int modelFontReleases;
extern std::vector<std::uint8_t> modelText16;

bool SameRegion(const Region& a, const Region& b);
/// True when every pixel of `part` lies in `whole`.
bool RegionWithin(const Region& part, const Region& whole);

class WindowModel {
public:
    static constexpr int Width = 200;
    static constexpr int Height = 150;
    static constexpr std::uint32_t VisualId = 0x21;

    WindowModel();
    ~WindowModel();
    WindowModel(const WindowModel&) = delete;
    WindowModel& operator=(const WindowModel&) = delete;

    ScreenRecord screen;
    TestClient server{0};
    TestClient client{1};
    TestClient other{2};
    WindowRecord* root = nullptr;

    /// What the display procedures were asked since the last Clear.
    std::map<ResourceId, OwnedRegion> exposed;
    std::map<ResourceId, OwnedRegion> borderPainted;
    int copies = 0;
    std::vector<ResourceId> invalidated;
    bool desktopCovers = false;  // another program covers the whole screen
    /// When set, the part of the screen that no other program covers.
    Region* desktopUncovered = nullptr;
    void ClearRecords();

    /// The 32-byte events queued for a client since the last call.
    static std::vector<WireEvent> EventsOf(TestClient& client);

    static WindowModel* current;
};

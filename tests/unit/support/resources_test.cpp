// A program that carries vorlane.exe's resources finds its icons, version and manifest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/resources/resource_ids.h"

#include <windows.h>

namespace {

// The returned length leaves out the terminator, so resizing to it cuts the string right after the
// path.
std::string OwnPath() {
    std::string path(MAX_PATH, '\0');
    path.resize(GetModuleFileNameA(nullptr, path.data(), MAX_PATH));
    return path;
}

// Looks up one string of the version block and gives an empty one when the name is absent. The
// eight hex digits of the query are a language and a code page, and they must match the table in
// the resource exactly. The reported length includes the terminating null, which is taken off
// here.
std::string VersionString(const std::vector<char>& block, const char* name) {
    char* value = nullptr;
    UINT length = 0;
    const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
        return {};
    }
    return std::string(value, length > 0 ? length - 1 : 0);
}

TEST(Resources, VersionInformationNamesTheProgramAndItsVersion) {
    const std::string path = OwnPath();
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    // VerQueryValueA hands out pointers into this block rather than copies, so it has to outlive
    // every use of them, `fixed` below included.
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

    EXPECT_EQ(VersionString(block, "ProductName"), "Vorlane");
    EXPECT_EQ(VersionString(block, "OriginalFilename"), "vorlane.exe");
    EXPECT_EQ(VersionString(block, "FileVersion"), VORLANE_VERSION);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The major number sits in the high 16 bits and the minor in the low 16: version 2.5 would
    // read 0x00020005.
    EXPECT_EQ(fixed->dwFileVersionMS,
              static_cast<DWORD>(VORLANE_VERSION_MAJOR << 16 | VORLANE_VERSION_MINOR));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// Each icon comes in the sizes of the small and the large icon, with an alpha channel.
TEST(Resources, IconsLoadAtTheSmallAndLargeSizes) {
    for (const int id : {VORLANE_ICON_PROGRAM, VORLANE_ICON_CLIENT}) {
        for (const int size : {16, 32, 48}) {
            // Adds the icon and size to the message of a failure inside the loops, which would
            // otherwise not tell the rounds apart.
            SCOPED_TRACE(testing::Message() << "icon " << id << " at " << size);
            // Loaded without LR_SHARED, so the icon belongs to the test and must be destroyed at
            // the end of the round.
            HICON icon =
                static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id),
                                              IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
            ASSERT_NE(icon, nullptr);
            ICONINFO info{};
            // GetIconInfo creates new colour and mask bitmaps for the caller; both need deleting,
            // separately from the icon.
            ASSERT_TRUE(GetIconInfo(icon, &info));
            BITMAP colour{};
            ASSERT_NE(GetObjectA(info.hbmColor, sizeof colour, &colour), 0);
            EXPECT_EQ(colour.bmWidth, size);
            EXPECT_EQ(colour.bmHeight, size);
            // 32 bits a pixel leave a byte for alpha beside the three colours.
            EXPECT_EQ(colour.bmBitsPixel, 32);
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            DestroyIcon(icon);
        }
    }
}

// The icon's middle is opaque and its corner clear: the art was drawn, not left empty.
TEST(Resources, ProgramIconHasDrawnPixels) {
    HICON icon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr),
                                               MAKEINTRESOURCEA(VORLANE_ICON_PROGRAM), IMAGE_ICON,
                                               32, 32, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = 32;
    header.bmiHeader.biHeight = -32;  // top row first
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    // One DWORD for each pixel, with no row padding at this depth. The alpha is the top byte,
    // which the shift by 24 isolates; the middle pixel is entry 16 * 32 + 16 = 528.
    std::vector<DWORD> pixels(32 * 32);
    HDC screen = GetDC(nullptr);
    // The result is the number of rows copied, so anything but 32 means an incomplete read. The
    // bitmap may not be selected into a device context during this call.
    ASSERT_EQ(GetDIBits(screen, info.hbmColor, 0, 32, pixels.data(), &header, DIB_RGB_COLORS), 32);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(pixels[0] >> 24, 0u) << "corner";
    EXPECT_EQ(pixels[16 * 32 + 16] >> 24, 0xFFu) << "middle";
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

TEST(Resources, ManifestAsksForCommonControlsDpiAwarenessAndNoElevation) {
    // Id 1 is the one under which Windows looks for the manifest of an executable when it creates
    // the process.
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    // Resource data carries no terminating null, so the string takes its length from the resource
    // size. The memory belongs to the loaded module and needs no release.
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    const std::string manifest(bytes, SizeofResource(nullptr, found));
    // These are plain text searches, not XML parsing: reordering the attributes or changing the
    // spacing in the manifest fails the test even when its meaning stays the same.
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
              std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor<"), std::string::npos);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
}

}  // namespace

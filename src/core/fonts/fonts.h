#pragma once
// The device-independent font layer: the font path (an ordered list of path elements, each
// driven by the procedures of its path type), opening fonts by name, the font requests and
// the services that libXfont asks of the server. Work that a path element cannot finish
// at once (a font server must be asked) puts the client to sleep and resumes from its
// saved state when the element signals the client.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/client.h"
#include "core/fonts/font_calls.h"
#include "core/fonts/font_names.h"
#include "core/fonts/xfont.h"
#include "core/resources.h"

/// The procedures of one path type, in the order the font layer calls them.
struct FontPathTypeProcedures {
    NameCheckFunc NameCheck = nullptr;
    InitFpeFunc InitElement = nullptr;
    ResetFpeFunc ResetElement = nullptr;  // Successful keeps the element
    FreeFpeFunc FreeElement = nullptr;
    OpenFontFunc OpenFont = nullptr;
    CloseFontFunc CloseFont = nullptr;
    ListFontsFunc ListFonts = nullptr;
    StartLaFunc StartListWithAliases = nullptr;
    NextLaFunc NextFontOrAlias = nullptr;
    StartLfwiFunc StartListWithInfo = nullptr;
    NextLfwiFunc NextFontWithInfo = nullptr;
    WakeupFpe Wakeup = nullptr;
    ClientDiedFunc ClientDied = nullptr;
    LoadGlyphsFunc LoadGlyphs = nullptr;
    SetPathFunc SetPathHook = nullptr;
};

/// The registered path types by index: 0 font directories, 1 font servers, then the
/// Windows fonts' types in the order they register.
extern std::vector<FontPathTypeProcedures, HeapAllocator<FontPathTypeProcedures>> fontPathTypes;

/// Appends a path type (the procedures in libXfont's registration order) and answers its
/// index, or -1 when the table cannot grow.
int RegisterFontPathType(NameCheckFunc nameCheck, InitFpeFunc init, FreeFpeFunc free,
                         ResetFpeFunc reset, OpenFontFunc open, CloseFontFunc close,
                         ListFontsFunc list, StartLfwiFunc startWithInfo, NextLfwiFunc nextWithInfo,
                         WakeupFpe wakeup, ClientDiedFunc clientDied, LoadGlyphsFunc loadGlyphs,
                         StartLaFunc startWithAliases, NextLaFunc nextOrAlias,
                         SetPathFunc setPathHook);

/// The registrations that run at every generation after libXfont's own, each answering its
/// type index. The Windows fonts' WINDOWS and AUXILIARY types fill these when they are in
/// the program; an empty slot registers nothing.
struct FontPathTypeRegistrars {
    int (*windows)() = nullptr;
    int (*auxiliary)() = nullptr;
};
extern FontPathTypeRegistrars fontPathTypeRegistrars;

/// Replaces the initialisation of the font-server path type when libXfont registers it;
/// the replacement may call the library's own, which `libXfontServerInit` then holds.
extern InitFpeFunc fontServerInitOverride;
extern InitFpeFunc libXfontServerInit;

/// Gives the font resource type its delete procedure; once, before the server's
/// resource table is first made.
void RegisterFontResourceType();
/// Makes the name cache and registers the path types; libXfont is initialised once per
/// process. At every generation before the default font path is installed.
void InitFonts();
/// Frees the name cache and the path (forcibly) and forgets the path types.
void FreeFonts();

/// Installs the path of `names`; on an error the old path stays and `*badIndex` names the
/// failing name.
XError SetFontPathElements(const NameList& names, int* badIndex);
/// A non-empty list as above; an empty one installs the default font path again.
XError SetFontPathOrDefault(const NameList& names, int* badIndex);
/// Installs a comma-separated path and keeps it as the default font path. While it is
/// installed, `InstallingDefaultFontPath` is true (a font server's prompt asks only then).
XError InstallDefaultFontPath(std::string_view text);
bool InstallingDefaultFontPath();
/// The current path's names.
NameList GetFontPathData();

/// Opens the server's default font; false when no element has it.
bool SetDefaultFont(std::string_view name);

XError StartListFonts(ClientRecord& client, std::string_view pattern, int maxNames);
XError StartListFontsWithInfo(ClientRecord& client, std::string_view pattern, int maxNames);

/// Loads the glyphs of `count` characters of `itemSize` bytes through the font's element
/// (Successful when its type has no loader); Suspended when the client must wait.
int LoadFontGlyphs(ClientRecord& client, FontPtr font, int count, int itemSize,
                   const std::uint8_t* characters);

/// A client went away: its element work is told.
void NotifyFontClientDied(ClientRecord& client);

/// The font-server connections' handlers in the wait loop.
int InstallFontServerHandlers(FontPathElementPtr element, FontBlockHandlerProcPtr blockHandler);
void RemoveFontServerHandlers(FontPathElementPtr element, FontBlockHandlerProcPtr blockHandler,
                              bool all);

void UsePathElement(FontPathElementPtr element);
void ReleasePathElement(FontPathElementPtr element);

/// Resolutions that libXfont scales fonts for: from screen 0, or 75 dpi without one.
FontResolutionPtr GetFontResolutions(int* count);
constexpr int DefaultPointSize = 120;

XError HandleOpenFont(ClientRecord& client);
XError HandleCloseFont(ClientRecord& client);
XError HandleQueryFont(ClientRecord& client);
XError HandleQueryTextExtents(ClientRecord& client);
XError HandleListFonts(ClientRecord& client);
XError HandleListFontsWithInfo(ClientRecord& client);
XError HandleSetFontPath(ClientRecord& client);
XError HandleGetFontPath(ClientRecord& client);

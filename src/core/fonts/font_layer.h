#pragma once
// What the font layer's files share among themselves.

#include <span>
#include <vector>

#include "core/client_work.h"
#include "core/fonts/fonts.h"

using ElementList = std::vector<FontPathElementPtr, HeapAllocator<FontPathElementPtr>>;

/// The glyph format asked of every open: MSB-first bytes and bits, minimal image
/// rectangles, rows padded to 32 bits, 8-bit scan units.
constexpr fsBitmapFormat FontGlyphFormat = 0x203;
constexpr fsBitmapFormatMask FontGlyphFormatMask = 0x1F;

/// How many alias steps an open or a listing follows before it gives up.
constexpr int MaxAliasSteps = 20;

/// The current path's elements, each used once more for the caller; may throw
/// std::bad_alloc.
ElementList CurrentPathElements();
/// The current path's elements, for a walk that takes no reference.
std::span<const FontPathElementPtr> CurrentPathView();
/// Initialises libXfont with the server's callbacks; it registers its path types.
void InitLibXfont();
/// Releases each element; `force` first corrects each count to the element's listings.
void FreeFontPath(std::span<const FontPathElementPtr> elements, bool force);
void FreeCurrentFontPath();
void ForgetDefaultFontPath();
void ForgetFontWakeups();
void EmptyFontNameCache();

/// libXfont's wait-time and socket services for its font-server client. A font server's
/// socket takes a socket slot (at most 64 font servers); the wait loop reports its input,
/// and the font wakeups read it.
void AdjustFontServerWait(void* waitTime, unsigned long milliseconds);
bool AddFontServerSocket(int socket, FontFdHandlerProcPtr handler, void* data);
void RemoveFontServerSocket(int socket);

/// Puts the client to sleep with `restart`, or keeps it asleep for one more signal.
bool SleepFontClient(ClientRecord& client, ClientWorkProcedure restart, void* closure);

/// Sends an error for the client's request after it slept (a direct answer returns it).
void SendFontError(ClientRecord& client, std::uint8_t majorOpcode, std::uint32_t badValue,
                   XError error);

/// The screens' font slots: every screen prepares a font at its first reference.
bool PrepareFontOnScreens(FontPtr font);
void UnprepareFontOnScreens(FontPtr font);

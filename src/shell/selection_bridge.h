#pragma once
// The selection bridge joins one X selection, named by the "selection" setting, to the
// Windows clipboard. It lives in the in-process client: towards X clients it owns the
// selection with a window of its own and answers conversions from the clipboard data it
// took; towards Windows it asks the selection's owner for text and puts the answer on the
// clipboard or into a file. A name that begins with "CUT_BUFFER" is a root property
// instead of a selection. It receives INCR transfers and never sends them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/compound_text.h"
#include "base/heap.h"

#include <X11/Xwinsock.h>

using HeapBytes = std::vector<std::uint8_t, HeapAllocator<std::uint8_t>>;

/// The InputOnly window that owns the selection and receives the conversions asked for.
extern std::uint32_t bridgeOwnerWindow;
extern std::uint32_t bridgeRootWindow;
/// The server time of the last claim, 0 when none since new data was taken.
extern std::uint32_t bridgeOwnTime;
/// The time of the SelectionClear that ended the claim, 0 when none came since.
extern std::uint32_t bridgeLostTime;
/// Held data: the clipboard's text without CR bytes, its COMPOUND_TEXT form, and a pixmap.
extern HeapBytes bridgeText;
extern HeapBytes bridgeCompoundText;
extern std::uint32_t bridgePixmap;

/// The window whose handle opens the clipboard for the pending copy.
extern HWND copyWindow;
/// The pending conversion goes to this file instead of the clipboard.
extern bool saveToFileMode;
extern std::string saveFilePath;
/// The next change of the cut buffer is the bridge's own.
extern bool cutBufferSetByBridge;
/// The program itself is writing the clipboard.
extern bool clipboardBusy;
/// The hidden window in the clipboard-viewer chain, and the next one of the chain.
extern HWND pasteWindow;
extern HWND nextClipboardViewer;

/// Whether the selection's name is a root property of the cut buffers.
inline bool IsCutBufferName(std::string_view name) {
    return name.starts_with("CUT_BUFFER");
}

enum class ConversionMode : int { String = 1, Pixmap = 2, Multiple = 3 };

/// Once the in-process client is set up: atoms, the owner window; an X error code.
int InitSelectionBridge(HINSTANCE instance, std::uint32_t root);
/// Every event that the window manager does not handle itself: true when taken.
bool HandleBridgeEvent(std::span<const std::uint8_t> message);
/// After every accepted SetSelectionOwner.
void AutoCopySelection(std::uint32_t selection, std::uint32_t ownerWindow);
void RequestSelectionConversion(const std::string& selectionName, ConversionMode mode);
/// The clipboard's text (or a loaded one, which is taken and freed) becomes the held data,
/// and the bridge claims the selection when it holds any.
void TakeClipboardAsSelection(HWND window, const std::string& selectionName, HGLOBAL loadedText);
void ClaimSelection(const std::string& selectionName);

/// The root's STRING property of that name: whole, or appended to.
void StoreRootStringProperty(const std::string& name, std::span<const std::uint8_t> bytes,
                             bool append);
/// The root's STRING property of that name; false when there is none.
bool ReadRootStringProperty(const std::string& name, HeapBytes& bytes);

/// A pixmap of that depth (24 for any above 8) and size on the first screen, made by the
/// core's own handler as the in-process client; 0 when it could not be made.
std::uint32_t CreatePixmapDirect(int depth, int width, int height);
/// A bitmap compatible with the window's DC holding a copy of the pixmap; none when the id
/// names no pixmap or the copy fails.
HBITMAP PixmapToBitmap(HWND window, std::uint32_t pixmap);
/// The open clipboard's bitmap, or else its DIB (bottom-up or top-down, with bit fields or
/// a colour table), in a new pixmap of the display's depth; 0 when neither gives one.
std::uint32_t ClipboardBitmapToPixmap(HWND window);
void SendFreePixmap(std::uint32_t pixmap);

void CreatePasteWindow();
void DestroyPasteWindow();
LRESULT CALLBACK PasteWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// The ANSI code page's form for the text conversions.
AnsiCodePage SystemCodePage();

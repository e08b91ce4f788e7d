/*
 * Carries text and bitmaps between X selections and the Windows clipboard, acting as an X client
 * of the server it runs in. Towards Windows, RequestSelectionConversion notes one pending
 * conversion, HandleBridgeEvent receives the answer, and the handlers read the SELPROP properties
 * and deliver to the clipboard or a save file. Towards X, TakeClipboardAsSelection fills the held
 * text, compound text and pixmap, claims the selection, and later SelectionRequest events are
 * answered from that data. InitSelectionBridge has to come first, since the atoms and the owner
 * window it makes are used on both ways.
 */
#include "shell/selection_bridge.h"
// The core's headers bring the X protocol headers, which must follow the Windows ones.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/compound_text.h"
#include "base/settings.h"
#include "base/wire.h"
#include "core/atoms.h"
#include "core/client.h"
#include "core/drawable.h"
#include "core/properties.h"
#include "core/resources.h"
#include "core/selections.h"
#include "core/server_time.h"
#include "oslayer/wait_loop.h"
#include "shell/bridge_peers.h"
#include "shell/inproc_client.h"
#include "shell/server_windows.h"

#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>

// The window that stands for the bridge in X: it owns the claimed selection, is the requestor of
// conversions and holds the SELPROP properties. While it is 0, RequestSelectionConversion does
// nothing.
std::uint32_t bridgeOwnerWindow = 0;
std::uint32_t bridgeRootWindow = 0;
// The time of the last claim: the lower bound that WithinOwnership tests, and the answer to a
// TIMESTAMP request.
std::uint32_t bridgeOwnTime = 0;
// The time of the SelectionClear event; 0 means that the selection has not been lost since the
// last claim.
std::uint32_t bridgeLostTime = 0;
// The held text without carriage returns and without a terminator; empty means that STRING is
// refused.
HeapBytes bridgeText;
HeapBytes bridgeCompoundText;
// The bridge's own pixmap made from the clipboard's bitmap, or 0. It is freed when
// TakeClipboardAsSelection next replaces the held data.
std::uint32_t bridgePixmap = 0;
HWND copyWindow = nullptr;
// Holds for one delivery: DeliverText clears it after writing the file, and a refused conversion
// clears it too, so that a later copy does not land in the file.
bool saveToFileMode = false;
std::string saveFilePath;
// Marks a root property change as the bridge's own, so that OnPropertyNotify does not copy it back
// to the clipboard. One notification uses it up.
bool cutBufferSetByBridge = false;
// While this is set, the paste window does not turn a clipboard change into a selection; it still
// passes the message along the viewer chain.
bool clipboardBusy = false;
HWND pasteWindow = nullptr;
HWND nextClipboardViewer = nullptr;

namespace {

constexpr std::uint32_t kEventTypeMask = 0x7F;  // without the SendEvent flag
// A whole property in one read: the property store's limit in 4-byte units.
constexpr std::uint32_t kWholeProperty = 0x3FFFFFFF;

/// The bridge's atoms, made at its start.
struct BridgeAtoms {
    Atom compoundText = None;
    Atom text = None;
    Atom selpropString = None;
    Atom selpropPixmap = None;
    Atom selpropColormap = None;
    Atom selpropMultiple = None;
    Atom selpropCompound = None;
    Atom multiple = None;
    Atom incr = None;
    Atom timestamp = None;
    Atom targets = None;
};
// All None until InitSelectionBridge fills them. A missing property also has type None, which is
// why the handlers test a type against None before comparing it with one of these.
BridgeAtoms atoms;

/// The conversion that the bridge asked for and not yet had answered: only its answer is
/// taken, so that no other client can hand the bridge data or a file to write.
struct PendingConversion {
    Atom selection = None;
    Atom property = None;
};
// There is one slot, so a new request replaces the old one, and a late answer that differs in
// selection or property no longer matches.
PendingConversion pending;

/// An INCR transfer being received into SELPROP_STRING.
bool incrActive = false;
// Chunks are joined here and delivered as one text at the end, because each clipboard or file
// write takes a complete text.
HeapBytes incrBuffer;
/// The property that the chunks come in: SELPROP_STRING, or SELPROP_MULTIPLE from an owner
/// that answered the list with its text.
Atom incrProperty = None;

std::uint32_t ServerTimeNow() {
    UpdateServerTimeIfNoInput();
    return currentServerTime.milliseconds;
}

WindowRecord* WindowById(std::uint32_t id) {
    return WindowOf(static_cast<DrawableHeader*>(LookupResourceByType(id, WindowResourceType)));
}

/// A property as the store holds it: read whole, its type checked against `type` unless
/// that is AnyPropertyType. A missing property reads as type None; a mismatch as its type
/// with no data.
struct PropertyContents {
    Atom type = None;
    int format = 0;
    std::uint32_t items = 0;
    Bytes data;
};

// Fills a GetProperty request but hands it straight to the property code instead of sending it, so
// the result is there on return. The data is a view and not a copy: callers have to finish with it
// before they delete or replace the property.
PropertyContents ReadBridgeProperty(std::uint32_t window, Atom property, Atom type) {
    xGetPropertyReq request{};
    request.reqType = X_GetProperty;
    request.length = 6;
    request.window = window;
    request.property = property;
    request.type = type;
    request.longOffset = 0;
    request.longLength = kWholeProperty;
    PropertyReplyHead head{};
    const std::uint8_t* data = nullptr;
    PropertyContents contents;
    if (ReadWindowProperty(request, head, data) != XError::NoError) return contents;
    contents.type = head.propertyType;
    contents.format = head.format;
    contents.items = head.items;
    if (data && head.format != 0) {
        // Items are counted in units of the format: 3 items of format 32 give 3 * 32 / 8 = 12
        // bytes.
        contents.data =
            Bytes(data, std::size_t{head.items} * static_cast<std::size_t>(head.format) / 8);
    }
    return contents;
}

PropertyContents ReadStringProperty(std::uint32_t window, Atom property) {
    return ReadBridgeProperty(window, property, XA_STRING);
}

// The count passed on is in units of the format: 8 bytes of format 32 make 8 / 4 = 2 items. The
// format must be 8, 16 or 32, as a smaller one would divide by zero.
void WriteProperty(std::uint32_t window, Atom property, Atom type, int format,
                   std::span<const std::uint8_t> bytes) {
    const auto count =
        static_cast<std::uint32_t>(bytes.size() / static_cast<std::size_t>(format / 8));
    SetWindowProperty(WindowById(window), property, type, format, PropertyMode::Replace, count,
                      bytes.data(), true);
}

void DeleteBridgeProperty(std::uint32_t window, Atom property) {
    if (WindowRecord* record = WindowById(window)) DeleteWindowProperty(*record, property);
}

// Sends a fixed-size request as raw protocol bytes. The caller must have set its length field to
// the size in 4-byte units; nothing is worked out here.
template <class Request>
void SendRequest(const Request& request) {
    std::array<std::uint8_t, sizeof(Request)> bytes{};
    std::memcpy(bytes.data(), &request, sizeof request);
    SendWmRequest(bytes);
}

void SendSelectionNotify(std::uint32_t requestor, const xEvent& event) {
    xSendEventReq request{};
    request.reqType = X_SendEvent;
    request.propagate = xFalse;
    request.length = sizeof(xSendEventReq) / 4;
    request.destination = requestor;
    // With an empty mask the X protocol delivers the event to the client that created the
    // destination window, whatever events that client selected.
    request.eventMask = NoEventMask;
    request.event = event;
    SendRequest(request);
}

/// Whether a request of that time falls in the bridge's ownership. CurrentTime is now.
bool WithinOwnership(std::uint32_t time) {
    // With ownership from 1000 and a loss at 5000, times 1000 to 5000 pass while 900 and 6000
    // fail. CurrentTime is 0, so it needs its own test here or it would count as older than the
    // claim; after a loss it is refused.
    if (time != CurrentTime && time < bridgeOwnTime) return false;
    if (bridgeLostTime != 0 && (time == CurrentTime || bridgeLostTime < time)) return false;
    return true;
}

/// The targets that the bridge can supply now.
std::vector<Atom> HeldTargets() {
    // The first three do not depend on the held data. Compound text is offered under the name
    // TEXT.
    std::vector<Atom> list{atoms.targets, atoms.multiple, atoms.timestamp};
    if (!bridgeText.empty()) list.push_back(XA_STRING);
    if (!bridgeCompoundText.empty()) list.push_back(atoms.text);
    if (bridgePixmap) list.push_back(XA_PIXMAP);
    return list;
}

// A view of the vector's own storage, so the vector must live until the call that takes the bytes
// has returned.
std::span<const std::uint8_t> BytesOf(const std::vector<Atom>& list) {
    return {reinterpret_cast<const std::uint8_t*>(list.data()), list.size() * sizeof(Atom)};
}

/// Writes each pair's conversion and the list back; false when the list is not a list of
/// atom pairs.
bool AnswerMultiple(std::uint32_t requestor, Atom property) {
    // The type is not tested, only the shape: 4 items of format 32 must come with 16 bytes and
    // make two pairs.
    const PropertyContents list = ReadBridgeProperty(requestor, property, AnyPropertyType);
    if (list.format != 32 || list.items == 0 || list.items % 2 != 0 ||
        list.data.size() != std::size_t{list.items} * 4) {
        return false;
    }
    // Copied out because refused entries are changed in the list before it is written back.
    std::vector<Atom> pairs(list.items);
    std::memcpy(pairs.data(), list.data.data(), list.data.size());
    for (std::size_t at = 0; at < pairs.size(); at += 2) {
        const Atom target = pairs[at];
        Atom& into = pairs[at + 1];
        if (target == XA_PIXMAP && bridgePixmap && into != None) {
            WriteProperty(requestor, into, XA_PIXMAP, 32,
                          Bytes(reinterpret_cast<const std::uint8_t*>(&bridgePixmap), 4));
        } else if (target == XA_STRING && !bridgeText.empty() && into != None) {
            WriteProperty(requestor, into, XA_STRING, 8, bridgeText);
        } else {
            // None in the property's place tells the requestor that this pair was refused. Within
            // a list only PIXMAP and STRING are supplied, and only while their data is held.
            into = None;
        }
    }
    WriteProperty(requestor, property, XA_ATOM, 32, BytesOf(pairs));
    return true;
}

/// Writes the conversion into the requestor's property; false when it cannot be supplied.
bool Convert(std::uint32_t requestor, Atom target, Atom property) {
    if (target == XA_STRING) {
        if (bridgeText.empty()) return false;
        WriteProperty(requestor, property, XA_STRING, 8, bridgeText);
    } else if (target == XA_PIXMAP) {
        if (!bridgePixmap) return false;
        WriteProperty(requestor, property, XA_PIXMAP, 32,
                      Bytes(reinterpret_cast<const std::uint8_t*>(&bridgePixmap), 4));
    } else if (target == atoms.multiple) {
        return AnswerMultiple(requestor, property);
    } else if (target == atoms.timestamp) {
        WriteProperty(requestor, property, XA_INTEGER, 32,
                      Bytes(reinterpret_cast<const std::uint8_t*>(&bridgeOwnTime), 4));
    } else if (target == atoms.text) {
        if (bridgeCompoundText.empty()) return false;
        // The property's type is COMPOUND_TEXT although the target was TEXT: the requestor learns
        // the real encoding from the type.
        WriteProperty(requestor, property, atoms.compoundText, 8, bridgeCompoundText);
    } else if (target == atoms.targets || target == None) {
        // A target of None is treated like TARGETS. The temporary list lives until the write has
        // returned.
        WriteProperty(requestor, property, XA_ATOM, 32, BytesOf(HeldTargets()));
    } else {
        return false;
    }
    return true;
}

// Sends an answer in each case, so that the requestor is not left waiting; property None in it
// means refusal.
void AnswerSelectionRequest(const xEvent& request) {
    const auto& asked = request.u.selectionRequest;
    xEvent answer{};
    answer.u.u.type = SelectionNotify;
    answer.u.selectionNotify.time = asked.time;
    answer.u.selectionNotify.requestor = asked.requestor;
    answer.u.selectionNotify.selection = asked.selection;
    answer.u.selectionNotify.target = asked.target;
    answer.u.selectionNotify.property = asked.property;
    // The order of the tests matters: Convert writes into the requestor's window, so it runs only
    // when there is a property to write to and the time falls within the ownership. The data is in
    // place before the notification goes out.
    if (asked.property == None || !WithinOwnership(asked.time) ||
        !Convert(asked.requestor, asked.target, asked.property)) {
        answer.u.selectionNotify.property = None;
    }
    SendSelectionNotify(asked.requestor, answer);
}

void EndFileMode() {
    saveToFileMode = false;
    saveFilePath.clear();
}

/// The converted text goes to the save file or, with CR LF line ends, to the clipboard;
/// true when it went to the clipboard.
bool DeliverText(Bytes text) {
    if (saveToFileMode) {
        // Each line ends CR LF once, however the owner ended it; no terminator is written.
        HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        if (copyWindow) SetCapture(copyWindow);
        WriteTextFile(saveFilePath, text);  // a file that cannot be written drops the text
        ReleaseCapture();
        SetCursor(previous);
        EndFileMode();
        return false;
    }
    // The property's bytes carry no terminator, and the call below takes a C string, hence the
    // copy.
    std::string copy(text.begin(), text.end());
    std::size_t length = copy.size();
    char* withReturns = AddCarriageReturns(copy.c_str(), length);
    if (!withReturns) return false;
    // The clipboard takes a handle and not a pointer, so the block's handle is looked up from the
    // pointer and unlocked before it is handed over.
    HGLOBAL handle = GlobalHandle(withReturns);
    GlobalUnlock(handle);
    SetClipboardContents(copyWindow, handle, ClipboardKind::Text);
    return true;
}

/// True when a text went to the clipboard.
bool OnStringConverted() {
    const PropertyContents contents =
        ReadBridgeProperty(bridgeOwnerWindow, atoms.selpropString, AnyPropertyType);
    bool delivered = false;
    if (contents.type == XA_STRING ||
        (contents.type != None && contents.type == atoms.compoundText)) {
        delivered = DeliverText(contents.data);
        DeleteBridgeProperty(bridgeOwnerWindow, atoms.selpropString);
    } else if (contents.type != None && contents.type == atoms.incr) {
        // The state is set before the deletion, because a chunk's PropertyNotify is taken only
        // while incrActive is set and the property matches. The result stays false, as no text has
        // been delivered yet.
        incrActive = true;
        incrProperty = atoms.selpropString;
        incrBuffer.clear();
        // The deletion asks the sender for the first chunk.
        DeleteBridgeProperty(bridgeOwnerWindow, atoms.selpropString);
    } else {
        // Neither text nor INCR: file mode ends here, so that the next copied text does not go to
        // the file.
        EndFileMode();
    }
    return delivered;
}

bool OnCompoundTextConverted() {
    const PropertyContents contents =
        ReadBridgeProperty(bridgeOwnerWindow, atoms.selpropCompound, AnyPropertyType);
    bool delivered = false;
    if (contents.type != None && contents.type == atoms.compoundText && !contents.data.empty()) {
        // The first call, without an output buffer, only counts the units; a negative count means
        // that the text cannot be converted, and nothing is delivered.
        const std::int64_t count = CompoundTextToTagged(contents.data, {});
        if (count >= 0) {
            TaggedText units(static_cast<std::size_t>(count) + 1);
            CompoundTextToTagged(contents.data, units);
            const AnsiCodePage page = SystemCodePage();
            // Sized one byte above the counted length, then cut to the length that the real
            // conversion returns: for 5 bytes the buffer is 6 and ends as 5.
            HeapBytes text(TaggedToShiftJis(units, {}, page) + 1);
            text.resize(TaggedToShiftJis(units, text, page));
            delivered = DeliverText(text);
        }
    }
    DeleteBridgeProperty(bridgeOwnerWindow, atoms.selpropCompound);
    return delivered;
}

/// The owner's pixmap onto the clipboard as a bitmap: alone, or joining a text that the
/// same answer brought.
void OnPixmapConverted(ClipboardWrite write) {
    const PropertyContents contents =
        ReadBridgeProperty(bridgeOwnerWindow, atoms.selpropPixmap, AnyPropertyType);
    if (contents.format == 32 && contents.data.size() >= 4) {
        // The property's first 4 bytes are the pixmap's id. The pixmap belongs to the selection's
        // owner, so it is copied into a bitmap and not freed; without a bitmap the clipboard stays
        // as it was.
        if (HBITMAP bitmap = PixmapToBitmap(copyWindow, LoadAt<std::uint32_t>(contents.data, 0))) {
            SetClipboardContents(copyWindow, bitmap, ClipboardKind::Bitmap, write);
        }
    }
    DeleteBridgeProperty(bridgeOwnerWindow, atoms.selpropPixmap);
}

/// False when the answer is neither a list of atom pairs nor a text.
bool OnMultipleConverted() {
    const PropertyContents list =
        ReadBridgeProperty(bridgeOwnerWindow, atoms.selpropMultiple, AnyPropertyType);
    if (list.type == XA_STRING && list.format == 8) {
        // An owner that serves every target with its text.
        DeliverText(list.data);
        DeleteBridgeProperty(bridgeOwnerWindow, atoms.selpropMultiple);
        return true;
    }
    if (list.type != None && list.type == atoms.incr) {
        incrActive = true;
        incrProperty = atoms.selpropMultiple;
        incrBuffer.clear();
        DeleteBridgeProperty(bridgeOwnerWindow, atoms.selpropMultiple);
        return true;
    }
    // A missing property has format 0 and so returns false here, which makes the caller ask for
    // the text alone.
    if (list.format != 32 || list.items % 2 != 0) return false;
    // The list as the bridge wrote it: each pair's property, None when refused.
    const auto propertyOf = [&list](Atom target) -> Atom {
        if (list.format != 32) return None;
        // Items are 4 bytes: the second pair (at = 2) has its target at byte 8 and its property at
        // byte 12.
        for (std::size_t at = 0; at + 1 < list.items; at += 2) {
            if (LoadAt<Atom>(list.data, at * 4) == target)
                return LoadAt<Atom>(list.data, at * 4 + 4);
        }
        return None;
    };
    bool text = false;
    // Compound text is preferred to STRING, and just one of them is read. If the list came back
    // with COMPOUND_TEXT set to None and STRING still naming its property, the STRING is taken.
    if (propertyOf(atoms.compoundText) != None) {
        text = OnCompoundTextConverted();
    } else if (propertyOf(XA_STRING) != None) {
        text = OnStringConverted();
    }
    // Emptying the clipboard for the bitmap would lose the text.
    if (propertyOf(XA_PIXMAP) != None) {
        OnPixmapConverted(text ? ClipboardWrite::Add : ClipboardWrite::Replace);
    }
    return true;
}

/// Many owners serve no MULTIPLE: their text is then asked for on its own.
void AskForTextAlone(Atom selection) {
    if (const char* name = AtomName(selection)) {
        // This cannot go round in circles: the new request is for SELPROP_STRING, and a refusal of
        // that one does not lead back here.
        RequestSelectionConversion(name, ConversionMode::String);
    }
}

// Takes one chunk per PropertyNotify. Chunks of 4000, 4000 and 1200 bytes followed by an empty one
// deliver a single text of 9200 bytes.
void OnIncrChunk() {
    const PropertyContents chunk =
        ReadBridgeProperty(bridgeOwnerWindow, incrProperty, AnyPropertyType);
    if (!chunk.data.empty()) {
        // A property that exists but is empty ends the transfer. One that is missing has type None
        // and neither adds data nor ends it.
        incrBuffer.insert(incrBuffer.end(), chunk.data.begin(), chunk.data.end());
    } else if (chunk.type != None) {
        incrActive = false;
        DeliverText(incrBuffer);
        incrBuffer.clear();
        incrBuffer.shrink_to_fit();
    }
    // Deleting the property tells the sender that the chunk was taken and the next may be written.
    DeleteBridgeProperty(bridgeOwnerWindow, incrProperty);
}

void OnPropertyNotify(const xEvent& event) {
    const auto& change = event.u.property;
    // The bridge's own deletions also raise PropertyNotify, with the state PropertyDelete; they
    // must not be read as new data.
    if (change.state != PropertyNewValue) return;
    if (change.window == bridgeRootWindow) {
        const char* name = AtomName(change.atom);
        if (cfgAutoCopy && name && IsCutBufferName(name) && cfgSelectionName == name) {
            if (cutBufferSetByBridge) {
                cutBufferSetByBridge = false;
            } else {
                CopySelectionToClipboard(mainWindow);
            }
        }
    } else if (change.window == bridgeOwnerWindow && incrActive && change.atom == incrProperty) {
        OnIncrChunk();
    }
}

bool OnSelectionNotify(const xEvent& event) {
    const auto& notify = event.u.selectionNotify;
    if (notify.property == None) {
        if (notify.selection != pending.selection) return false;
        // Read before the slot is cleared, since it decides whether to fall back to a plain text
        // request.
        const bool multiple = pending.property == atoms.selpropMultiple;
        pending = {};
        EndFileMode();
        if (multiple) AskForTextAlone(notify.selection);
        return false;
    }
    // An answer to something other than the pending conversion counts as handled, but its data is
    // left unread.
    if (notify.selection != pending.selection || notify.property != pending.property) return true;
    // Cleared before the handlers run: AskForTextAlone may start a new conversion that fills the
    // slot again, and clearing it afterwards would lose that one.
    pending = {};
    if (notify.property == atoms.selpropMultiple) {
        if (!OnMultipleConverted()) AskForTextAlone(notify.selection);
    } else if (notify.property == atoms.selpropString) {
        OnStringConverted();
    } else if (notify.property == atoms.selpropPixmap) {
        OnPixmapConverted(ClipboardWrite::Replace);
    }
    return true;
}

Atom MakeAtom(const char* name) {
    return FindOrMakeAtom(name, true);
}

// An InputOnly window has to have depth 0 and no border, and X refuses a width or height of 0,
// hence 1 by 1. It is not mapped here, as it serves only for ownership, properties and events.
void CreateOwnerWindow(std::uint32_t root) {
    xCreateWindowReq request{};
    request.reqType = X_CreateWindow;
    request.depth = 0;
    request.length = sizeof(xCreateWindowReq) / 4;
    request.wid = NewWmResourceId();
    request.parent = root;
    request.width = 1;
    request.height = 1;
    request.c_class = InputOnly;
    request.visual = CopyFromParent;
    SendRequest(request);
    bridgeOwnerWindow = request.wid;
}

void AutoCopyHook(Atom selection, ResourceId owner) {
    AutoCopySelection(selection, owner);
}

}  // namespace

AnsiCodePage SystemCodePage() {
    // Code page 932 is the Japanese Shift-JIS page; the lead byte test follows the system's
    // current ANSI page.
    return {GetACP() == 932, [](std::uint8_t byte) { return IsDBCSLeadByte(byte) != 0; }};
}

int InitSelectionBridge(HINSTANCE, std::uint32_t root) {
    bridgeRootWindow = root;
    // Made now because RequestSelectionConversion and ClaimSelection look names up without
    // creating them and give up on an unknown one.
    MakeAtom("CLIPBOARD");
    const std::array<std::pair<Atom*, const char*>, 11> names{{
        {&atoms.compoundText, "COMPOUND_TEXT"},
        {&atoms.text, "TEXT"},
        {&atoms.selpropString, "SELPROP_STRING"},
        {&atoms.selpropPixmap, "SELPROP_PIXMAP"},
        {&atoms.selpropColormap, "SELPROP_COLORMAP"},
        {&atoms.selpropMultiple, "SELPROP_MULTIPLE"},
        {&atoms.selpropCompound, "SELPROP_COMPOUND"},
        {&atoms.multiple, "MULTIPLE"},
        {&atoms.incr, "INCR"},
        {&atoms.timestamp, "TIMESTAMP"},
        {&atoms.targets, "TARGETS"},
    }};
    for (const auto& [atom, name] : names) {
        *atom = MakeAtom(name);
        if (*atom == None) return BadAlloc;
    }
    if (MakeAtom("SELPROP_TEXT") == None) return BadAlloc;
    CreateOwnerWindow(root);
    // Without this the chunks of an INCR transfer would arrive unnoticed.
    SelectWindowEvents(bridgeOwnerWindow, PropertyChangeMask);
    pending = {};
    incrActive = false;
    selectionOwnerChanged = AutoCopyHook;
    return Success;
}

bool HandleBridgeEvent(std::span<const std::uint8_t> message) {
    // Anything shorter than one X event is refused before the bytes are read as an event.
    if (message.size() < sizeof(xEvent)) return false;
    const auto event = LoadAt<xEvent>(message, 0);
    // Selection owners answer through SendEvent, which sets the top bit: SelectionNotify, 31,
    // arrives as 159, and 159 & 0x7F is 31 again.
    switch (event.u.u.type & kEventTypeMask) {
    case PropertyNotify:
        if (event.u.property.window != bridgeRootWindow &&
            event.u.property.window != bridgeOwnerWindow) {
            return false;
        }
        OnPropertyNotify(event);
        return true;
    case SelectionClear:
        if (event.u.selectionClear.window != bridgeOwnerWindow) return false;
        // Only the time is noted. The held data stays, so that a request timed before the loss can
        // still be answered.
        bridgeLostTime = event.u.selectionClear.time;
        return true;
    case SelectionRequest: {
        if (event.u.selectionRequest.owner != bridgeOwnerWindow) return false;
        const char* name = AtomName(event.u.selectionRequest.selection);
        if (!name || cfgSelectionName != name) return false;
        AnswerSelectionRequest(event);
        return true;
    }
    case SelectionNotify:
        if (event.u.selectionNotify.requestor != bridgeOwnerWindow) return false;
        return OnSelectionNotify(event);
    default:
        return false;
    }
}

void AutoCopySelection(std::uint32_t selection, std::uint32_t ownerWindow) {
    // The bridge's own claim also counts as a change of owner; copying it would send the
    // clipboard's contents back to where they came from.
    if (ownerWindow == bridgeOwnerWindow || !cfgAutoCopy) return;
    const char* name = AtomName(selection);
    // A clipboard opened without a window cannot be written after it is emptied.
    if (!name || cfgSelectionName == name) CopySelectionToClipboard(mainWindow);
}

void RequestSelectionConversion(const std::string& selectionName, ConversionMode mode) {
    // Looked up without creating it: a selection whose name has no atom yet cannot have an owner.
    const Atom selection = FindOrMakeAtom(selectionName, false);
    if (selection == None || !bridgeOwnerWindow) return;
    xConvertSelectionReq request{};
    request.reqType = X_ConvertSelection;
    request.length = sizeof(xConvertSelectionReq) / 4;
    request.requestor = bridgeOwnerWindow;
    request.selection = selection;
    switch (mode) {
    case ConversionMode::String:
        request.target = XA_STRING;
        request.property = atoms.selpropString;
        break;
    case ConversionMode::Pixmap:
        request.target = XA_PIXMAP;
        request.property = atoms.selpropPixmap;
        break;
    default: {
        const std::vector<Atom> list{
            XA_STRING,   atoms.selpropString,   XA_PIXMAP,          atoms.selpropPixmap,
            XA_COLORMAP, atoms.selpropColormap, atoms.compoundText, atoms.selpropCompound};
        // The list of pairs has to be in the property before the request goes out, as the owner
        // reads it from there. Its 8 atoms ask for four conversions, each into its own property.
        WriteProperty(bridgeOwnerWindow, atoms.selpropMultiple, XA_ATOM, 32, BytesOf(list));
        request.target = atoms.multiple;
        request.property = atoms.selpropMultiple;
        break;
    }
    }
    request.time = ServerTimeNow();
    // Noted before sending, since the answer is matched against it; for a selection without an
    // owner the server itself answers with property None.
    pending = {selection, request.property};
    // A transfer whose sender went away in mid-course ends here: its chunks would take
    // this conversion's answer.
    incrActive = false;
    incrBuffer.clear();
    SendRequest(request);
}

void ClaimSelection(const std::string& selectionName) {
    const Atom selection = FindOrMakeAtom(selectionName, false);
    if (selection == None) return;
    // The same real time goes into the claim and into the TIMESTAMP answer, and it must be set
    // before the request is built. Resetting the loss time lets WithinOwnership accept requests
    // again.
    bridgeOwnTime = ServerTimeNow();
    bridgeLostTime = 0;
    xSetSelectionOwnerReq request{};
    request.reqType = X_SetSelectionOwner;
    request.length = sizeof(xSetSelectionOwnerReq) / 4;
    request.window = bridgeOwnerWindow;
    request.selection = selection;
    request.time = bridgeOwnTime;
    SendRequest(request);
}

void SendFreePixmap(std::uint32_t pixmap) {
    xResourceReq request{};
    request.reqType = X_FreePixmap;
    request.length = sizeof(xResourceReq) / 4;
    request.id = pixmap;
    SendRequest(request);
}

// Takes its text either from a loaded memory block, which it frees, or from the clipboard. A
// loaded block supplies STRING only; the clipboard may also supply compound text and a pixmap.
void TakeClipboardAsSelection(HWND window, const std::string& selectionName, HGLOBAL loadedText) {
    // A clipboard that cannot be opened leaves the held data and the claim as they were.
    if (!loadedText && !OpenClipboard(window)) return;
    bridgeText.clear();
    bridgeCompoundText.clear();
    // Freed before the id is overwritten; otherwise nothing would be left to free it by.
    if (bridgePixmap) SendFreePixmap(bridgePixmap);
    bridgePixmap = 0;
    bridgeLostTime = 0;
    bridgeOwnTime = 0;

    // Stops at the terminator or at the block's size, whichever comes first, as a block can be
    // larger than its text. Carriage returns are dropped, so "a\r\nb" is held as "a\nb".
    const auto takeText = [](const char* text, std::size_t limit) {
        for (std::size_t at = 0; at < limit && text[at] != 0; ++at) {
            if (text[at] != '\r') bridgeText.push_back(static_cast<std::uint8_t>(text[at]));
        }
    };
    if (loadedText) {
        if (const auto* text = static_cast<const char*>(GlobalLock(loadedText))) {
            takeText(text, GlobalSize(loadedText));
            GlobalUnlock(loadedText);
        }
        GlobalFree(loadedText);
    } else {
        if (HANDLE handle = GetClipboardData(CF_TEXT)) {
            if (const auto* text = static_cast<const char*>(GlobalLock(handle))) {
                takeText(text, GlobalSize(handle));
                GlobalUnlock(handle);
            }
            const TaggedText units = ShiftJisToTagged(bridgeText, SystemCodePage());
            // Counted first without a buffer, then converted with one byte to spare and cut to the
            // returned length.
            bridgeCompoundText.resize(TaggedToCompoundText(units, {}) + 1);
            bridgeCompoundText.resize(TaggedToCompoundText(units, bridgeCompoundText));
        }
        if (IsClipboardFormatAvailable(CF_BITMAP) || IsClipboardFormatAvailable(CF_DIB)) {
            bridgePixmap = ClipboardBitmapToPixmap(window);
        }
        CloseClipboard();
    }
    // With nothing held there is no claim, and the selection's present owner keeps it.
    if (!bridgeText.empty() || !bridgeCompoundText.empty() || bridgePixmap) {
        ClaimSelection(selectionName);
    }
}

void StoreRootStringProperty(const std::string& name, std::span<const std::uint8_t> bytes,
                             bool append) {
    const Atom property = FindOrMakeAtom(name, true);
    if (property == None) return;
    // Set before the write, so that the flag is already there when the change is notified.
    cutBufferSetByBridge = true;
    SetWindowProperty(WindowById(bridgeRootWindow), property, XA_STRING, 8,
                      append ? PropertyMode::Append : PropertyMode::Replace,
                      static_cast<std::uint32_t>(bytes.size()), bytes.data(), true);
}

bool ReadRootStringProperty(const std::string& name, HeapBytes& bytes) {
    const Atom property = FindOrMakeAtom(name, false);
    if (property == None) return false;
    const PropertyContents contents = ReadStringProperty(bridgeRootWindow, property);
    // A property that is missing or not a STRING returns false and leaves the caller's bytes
    // untouched.
    if (contents.type != XA_STRING) return false;
    bytes.assign(contents.data.begin(), contents.data.end());
    return true;
}

LRESULT CALLBACK PasteWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DRAWCLIPBOARD:
        // The in-process client, whatever its index: one may connect before it.
        if (!clipboardBusy && privateClient &&
            (IsClipboardFormatAvailable(CF_TEXT) || IsClipboardFormatAvailable(CF_BITMAP) ||
             IsClipboardFormatAvailable(CF_DIB))) {
            PasteClipboardToSelection(window);
        }
        if (nextClipboardViewer) SendMessageA(nextClipboardViewer, message, wParam, lParam);
        return 0;
    case WM_CHANGECBCHAIN:
        // wParam is the window leaving the chain and lParam the one after it. If the leaving
        // window is the next one, it is skipped from now on; otherwise the message is passed on to
        // whoever precedes it.
        if (reinterpret_cast<HWND>(wParam) == nextClipboardViewer) {
            nextClipboardViewer = reinterpret_cast<HWND>(lParam);
            return 0;
        }
        if (nextClipboardViewer) SendMessageA(nextClipboardViewer, message, wParam, lParam);
        return 0;
    case WM_DESTROY:
        // Leaves the chain while the window handle is still valid, so that the viewer before it is
        // linked to the one after it.
        ChangeClipboardChain(window, nextClipboardViewer);
        nextClipboardViewer = nullptr;
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void CreatePasteWindow() {
    // A second call keeps the existing window; joining the viewer chain again would overwrite the
    // stored neighbour.
    if (pasteWindow) return;
    pasteWindow = CreateWindowExA(0, kPasteWindowClass, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (pasteWindow) nextClipboardViewer = SetClipboardViewer(pasteWindow);
}

void DestroyPasteWindow() {
    if (!pasteWindow) return;
    // DestroyWindow sends WM_DESTROY before it returns, and that message takes the window out of
    // the viewer chain.
    DestroyWindow(pasteWindow);
    pasteWindow = nullptr;
}

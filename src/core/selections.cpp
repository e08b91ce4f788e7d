#include <algorithm>
#include <vector>

#include "base/heap.h"
#include "core/atoms.h"
#include "core/events.h"
#include "core/reply.h"
#include "core/selections.h"
#include "core/server_time.h"
#include "core/window.h"
#include "core/window_lookup.h"

#include <X11/Xproto.h>

void (*selectionOwnerChanged)(Atom selection, ResourceId ownerWindow) = nullptr;

namespace {

struct SelectionRecord {
    Atom selection = None;
    TimeStamp lastChange;
    ResourceId ownerWindowId = None;
    WindowRecord* ownerWindow = nullptr;
    ClientRecord* ownerClient = nullptr;

    void ClearOwner() {
        ownerWindowId = None;
        ownerWindow = nullptr;
        ownerClient = nullptr;
    }
};

std::vector<SelectionRecord, HeapAllocator<SelectionRecord>> selections;

SelectionRecord* FindSelection(Atom selection) {
    const auto found =
        std::find_if(selections.begin(), selections.end(),
                     [selection](const auto& s) { return s.selection == selection; });
    return found == selections.end() ? nullptr : &*found;
}

/// Writes one event to one client; true when it was written.
bool SendOne(ClientRecord* client, WireEvent& event) {
    return SendEventsToClient(client, {&event, 1}, 0, 0, nullptr) == SendResult::Sent;
}

}  // namespace

void ClearSelections() {
    decltype(selections) none;
    selections.swap(none);
}

void ForgetWindowSelections(WindowRecord& window) {
    for (SelectionRecord& s : selections) {
        if (s.ownerWindow == &window) s.ClearOwner();
    }
}

void ForgetClientSelections(ClientRecord& client) {
    for (SelectionRecord& s : selections) {
        if (s.ownerClient == &client) s.ClearOwner();
    }
}

XError HandleSetSelectionOwner(ClientRecord& client) {
    const auto request = ReadRequest<xSetSelectionOwnerReq>(client);
    if (!request.IsExactly()) return XError::Length;
    UpdateServerTime();
    const TimeStamp time = ClientTimeToTimeStamp(request->time);
    if (OrderTimeStamps(time, currentServerTime) == 1) return XError::NoError;
    WindowRecord* window = nullptr;
    if (request->window != None) {
        window = LookupWindowForClient(request->window, client);
        if (!window) return XError::Window;
    }
    if (!IsValidAtom(request->selection)) return client.Reject(XError::Atom, request->selection);

    SelectionRecord* record = FindSelection(request->selection);
    if (record) {
        if (OrderTimeStamps(time, record->lastChange) == -1) return XError::NoError;
        if (record->ownerClient && (!window || record->ownerClient != &client)) {
            WireEvent clear{};
            clear.u.u.type = SelectionClear;
            clear.u.selectionClear.time = time.milliseconds;
            clear.u.selectionClear.window = record->ownerWindowId;
            clear.u.selectionClear.atom = request->selection;
            SendOne(record->ownerClient, clear);
        }
    } else {
        try {
            selections.emplace_back();
        } catch (const std::bad_alloc&) {
            return XError::Alloc;
        }
        record = &selections.back();
        record->selection = request->selection;
    }
    record->lastChange = time;
    record->ownerWindowId = request->window;
    record->ownerWindow = window;
    record->ownerClient = window ? &client : nullptr;
    if (selectionOwnerChanged) selectionOwnerChanged(request->selection, request->window);
    return client.exceptionCode;
}

XError HandleGetSelectionOwner(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (!IsValidAtom(request->id)) return client.Reject(XError::Atom, request->id);
    xGetSelectionOwnerReply reply{};
    if (const SelectionRecord* record = FindSelection(request->id))
        reply.owner = record->ownerWindowId;
    return SendReply(client, reply);
}

XError HandleConvertSelection(ClientRecord& client) {
    const auto request = ReadRequest<xConvertSelectionReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (!LookupWindowForClient(request->requestor, client)) return XError::Window;
    if (!IsValidAtom(request->selection)) return client.Reject(XError::Atom, request->selection);
    if (!IsValidAtom(request->target)) return client.Reject(XError::Atom, request->target);
    if (request->property != None && !IsValidAtom(request->property)) {
        return client.Reject(XError::Atom, request->property);
    }

    const SelectionRecord* record = FindSelection(request->selection);
    if (record && record->ownerWindowId != None) {
        WireEvent ask{};
        ask.u.u.type = SelectionRequest;
        ask.u.selectionRequest.time = request->time;
        ask.u.selectionRequest.owner = record->ownerWindowId;
        ask.u.selectionRequest.requestor = request->requestor;
        ask.u.selectionRequest.selection = request->selection;
        ask.u.selectionRequest.target = request->target;
        ask.u.selectionRequest.property = request->property;
        if (SendOne(record->ownerClient, ask)) return client.exceptionCode;
    }
    WireEvent notify{};
    notify.u.u.type = SelectionNotify;
    notify.u.selectionNotify.time = request->time;
    notify.u.selectionNotify.requestor = request->requestor;
    notify.u.selectionNotify.selection = request->selection;
    notify.u.selectionNotify.target = request->target;
    notify.u.selectionNotify.property = None;
    SendOne(&client, notify);
    return client.exceptionCode;
}

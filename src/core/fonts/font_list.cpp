// ListFonts and ListFontsWithInfo: a walk over the path's elements that may sleep while an
// element (a font server) answers, and that resolves aliases by listing their targets.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/client_work.h"
#include "core/fonts/font_layer.h"
#include "core/fonts/font_replies.h"
#include "core/fonts/fonts.h"
#include "core/reply.h"

#include <X11/Xproto.h>

namespace {

using HeapText = std::vector<char, HeapAllocator<char>>;

/// Names of 256 bytes or more cannot be counted in a reply and are left out.
constexpr int MaxReplyNameLength = 255;
constexpr int InitialNameRoom = 100;

/// Where a listing stands on the path: the element and, once started, its listing.
struct ListPosition {
    // A copy, because the walk can go on after the request's handler has returned.
    HeapText pattern;
    std::size_t current = 0;
    bool started = false;
    // Belongs to the element's type and has a meaning only while `started` is true.
    void* listing = nullptr;
};

/// A listing in progress. While an alias is being resolved, `position` lists its target
/// and `outer` keeps where the listing of the alias stood.
struct ListRecord {
    // StartListing makes the record and FinishListing frees it. Between them a sleeping client's
    // restart may hold it, so everything the walk needs is kept here.
    ClientRecord* client = nullptr;
    bool withInfo = false;
    // The references taken by CurrentPathElements keep the elements usable across a sleep, even if
    // the font path changes meanwhile. FinishListing releases them.
    ElementList elements;
    int maxNames = 0;
    FontNamesPtr names = nullptr;  // ListFonts
    int sent = 0;                  // ListFontsWithInfo: replies sent
    ListPosition position;
    ListPosition outer;
    bool resolving = false;
    HeapText aliasName;
    // Counts the further aliases met after the first one, so that aliases that lead in a circle
    // come to an end.
    int aliasSteps = 0;
    bool slept = false;
};

/// Room for the info that a listing reads from a font file; the element either fills it
/// (with properties that the library allocated) or points elsewhere, at an open font's.
class ListedInfo {
public:
    ListedInfo() : pointer_(&storage_) {}
    // If the element redirected the pointer, the properties belong to an open font and must not be
    // freed here.
    ~ListedInfo() {
        if (pointer_ != &storage_) return;
        std::free(storage_.props);
        std::free(storage_.isStringProp);
    }
    // A copy's pointer would still refer to the other object's storage, and both would free the
    // same properties.
    ListedInfo(const ListedInfo&) = delete;
    ListedInfo& operator=(const ListedInfo&) = delete;
    FontInfoPtr* Slot() { return &pointer_; }
    const FontInfoRec* Get() const { return pointer_; }

private:
    FontInfoRec storage_{};
    FontInfoPtr pointer_;
};

const FontPathTypeProcedures& TypeOf(FontPathElementPtr element) {
    return fontPathTypes[static_cast<std::size_t>(element->type)];
}

/// Runs an element's started listing to its end, so that it frees what it holds.
void DrainListing(ListRecord& record, ListPosition& position) {
    if (!position.started) return;
    // Cleared before the loop, so that a second drain of the same position does nothing.
    position.started = false;
    FontPathElementPtr element = record.elements[position.current];
    const FontPathTypeProcedures& type = TypeOf(element);
    // The results are thrown away. Any status but success or an alias ends the loop, such as
    // BadFontName at the end of the listing.
    for (int status = Successful; status == Successful || status == FontNameAlias;) {
        char* name = nullptr;
        int length = 0;
        if (record.withInfo) {
            // Made anew in every round, so that the properties of each listed font are freed
            // before the next is read.
            ListedInfo info;
            int left = 0;
            status = type.NextFontWithInfo(record.client, element, &name, &length, info.Slot(),
                                           &left, position.listing);
        } else {
            char* resolved = nullptr;
            int resolvedLength = 0;
            status = type.NextFontOrAlias(record.client, element, &name, &length, &resolved,
                                          &resolvedLength, position.listing);
        }
    }
}

/// Ends the resolution of an alias: the listing of the alias goes on where it stood.
void EndResolution(ListRecord& record) {
    // The target's listing must be drained before `position` is overwritten, or its handle would
    // be lost.
    DrainListing(record, record.position);
    record.position = std::move(record.outer);
    record.outer = {};
    record.resolving = false;
}

/// Starts listing the target of an alias from the first element.
bool StartResolution(ListRecord& record, std::string_view alias, std::string_view target) {
    // Only the first alias saves the outer position and its name. An alias that leads to another
    // alias replaces the target alone, so the client still sees the name that matched its pattern.
    if (!record.resolving) {
        record.aliasName.assign(alias.begin(), alias.end());
        record.outer = std::move(record.position);
        record.position = {};
        record.resolving = true;
        record.aliasSteps = 0;
    } else {
        DrainListing(record, record.position);
        // With a limit of 20, the first alias and 19 further ones are followed; the next answers
        // false and the caller gives the alias up.
        if (++record.aliasSteps >= MaxAliasSteps) return false;
    }
    record.position.pattern.assign(target.begin(), target.end());
    record.position.current = 0;
    record.position.started = false;
    return true;
}

// Without info the reply carries no properties; WalkListing sends it that way, with an empty name,
// to mark the end of the series.
void SendFontInfoReply(ClientRecord& client, std::string_view name, const FontInfoRec* info,
                       int fontsLeft) {
    xListFontsWithInfoReply reply{};
    const auto properties = info ? FontPropertiesBytes(*info)
                                 : std::vector<std::uint8_t, HeapAllocator<std::uint8_t>>{};
    if (info) FillFontInfoReply(*info, reply);
    reply.nameLength = static_cast<CARD8>(name.size());
    reply.nReplies = static_cast<CARD32>(std::max(fontsLeft, 0));
    // Counts what exceeds the first 32 bytes, in 4-byte units. The 60-byte reply gives 28; with 16
    // bytes of properties and a 5-byte name padded to 8, that is 52 bytes, or 13.
    reply.length =
        static_cast<CARD32>((sizeof reply - 32 + properties.size() + Pad4(name.size())) / 4);
    SendReplyAndLists(
        client, reply,
        {properties, {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()}});
}

XError SendFontNames(ClientRecord& client, FontNamesPtr names) {
    NameList kept;
    for (int i = 0; i < names->nnames; ++i) {
        // Names are left out after the walk has stopped at its maximum, so a reply can hold fewer
        // names than were asked for although more would match.
        if (names->length[i] > MaxReplyNameLength) continue;
        kept.emplace_back(names->names[i], static_cast<std::size_t>(names->length[i]));
    }
    return SendCountedNames(client, kept, &xListFontsReply::nFonts);
}

/// One step of the walk. Answers Successful to go on, Suspended to sleep, BadFontName
/// when the walk is over and any other status for an error.
int StepListing(ListRecord& record) {
    ListPosition& at = record.position;
    // While an alias is resolved, the end of the path ends only the target's search; the outer
    // listing then goes on.
    if (at.current >= record.elements.size()) {
        if (!record.resolving) return BadFontName;
        EndResolution(record);  // the target is nowhere: the alias is not listed
        return Successful;
    }
    // The maximum is tested only outside a resolution, when `position` is the client's own
    // listing. Draining first lets the element free what it holds for the names not wanted.
    if (!record.resolving && !record.withInfo && record.names->nnames >= record.maxNames) {
        DrainListing(record, at);
        return BadFontName;
    }
    if (!record.resolving && record.withInfo && record.sent >= record.maxNames) {
        DrainListing(record, at);
        return BadFontName;
    }
    FontPathElementPtr element = record.elements[at.current];
    const FontPathTypeProcedures& type = TypeOf(element);
    // One match is enough for an alias target. Otherwise only the rest is asked for: with a
    // maximum of 10 and 4 names so far, 6.
    const int room = record.resolving
                         ? 1
                         : record.maxNames - (record.withInfo ? record.sent : record.names->nnames);
    const int patternLength = static_cast<int>(at.pattern.size());

    if (!record.withInfo && (!type.StartListWithAliases || !type.NextFontOrAlias)) {
        // A type without alias listing lists plain names.
        FontNamesPtr names = record.resolving ? xfont2_make_font_names_record(1) : record.names;
        if (!names) return AllocError;
        const int status =
            type.ListFonts(record.client, element, at.pattern.data(), patternLength, room, names);
        // Read before the temporary record is freed. The target's own name is not needed, only
        // that it exists.
        const bool found = record.resolving && names->nnames > 0;
        if (record.resolving) xfont2_free_font_names(names);
        // Nothing has moved on yet, so after the sleep the same call is made again for the same
        // element.
        if (status == Suspended) return Suspended;
        if (status != Successful && status != BadFontName) return status;
        if (found) {
            // The alias is listed under its own name once its target is known to exist.
            if (!xfont2_add_font_names_name(record.names, record.aliasName.data(),
                                            static_cast<int>(record.aliasName.size()))) {
                return AllocError;
            }
            EndResolution(record);
            return Successful;
        }
        // This type lists all its names in one call, so the element is finished whether or not it
        // had a match.
        ++at.current;
        return Successful;
    }

    if (record.withInfo && (!type.StartListWithInfo || !type.NextFontWithInfo)) {
        ++at.current;  // a type that cannot list with info has nothing to add
        return Successful;
    }
    // A started listing is continued, not started again, when the walk comes back to this element
    // in a later step or after a sleep.
    if (!at.started) {
        const int status =
            record.withInfo ? type.StartListWithInfo(record.client, element, at.pattern.data(),
                                                     patternLength, room, &at.listing)
                            : type.StartListWithAliases(record.client, element, at.pattern.data(),
                                                        patternLength, room, &at.listing);
        if (status == Suspended) return Suspended;
        // No match in this element is no error: the walk moves on, and `started` stays false, so
        // nothing is drained.
        if (status == BadFontName) {
            ++at.current;
            return Successful;
        }
        if (status != Successful) return status;
        at.started = true;
    }

    char* name = nullptr;
    int length = 0;
    char* resolved = nullptr;
    int resolvedLength = 0;
    // Lives until the end of this step, long enough for the reply below to read it.
    ListedInfo info;
    int fontsLeft = 0;
    const int status = record.withInfo
                           ? type.NextFontWithInfo(record.client, element, &name, &length,
                                                   info.Slot(), &fontsLeft, at.listing)
                           : type.NextFontOrAlias(record.client, element, &name, &length, &resolved,
                                                  &resolvedLength, at.listing);
    switch (status) {
    // `started` stays true, so the restarted walk asks the same listing for its next name.
    case Suspended:
        return Suspended;
    case BadFontName:  // this element's listing is over
        // The type has ended its listing itself, so it must not be drained later.
        at.started = false;
        ++at.current;
        return Successful;
    case FontNameAlias: {
        // The listing with info gives only the target; the listing of names both.
        const std::string_view target =
            record.withInfo ? std::string_view(name, static_cast<std::size_t>(length))
                            : std::string_view(resolved, static_cast<std::size_t>(resolvedLength));
        const std::string_view alias(name, static_cast<std::size_t>(length));
        // During a resolution the alias name is not used, so an empty one is passed. On failure
        // the outer listing continues after this alias, which is left out.
        if (!StartResolution(record, record.resolving ? std::string_view{} : alias, target)) {
            EndResolution(record);
        }
        return Successful;
    }
    case Successful:
        break;
    default:
        return status;
    }
    std::string_view found(name, static_cast<std::size_t>(length));
    // The client gets the alias as the name, but the info is that of the font found for it.
    if (record.resolving) found = {record.aliasName.data(), record.aliasName.size()};
    if (record.withInfo) {
        SendFontInfoReply(*record.client, found, info.Get(), fontsLeft);
        ++record.sent;
    } else if (!xfont2_add_font_names_name(record.names, const_cast<char*>(found.data()),
                                           static_cast<int>(found.size()))) {
        return AllocError;
    }
    // The first match settles the alias, so it is listed once even when its target is a pattern
    // that matches several fonts.
    if (record.resolving) EndResolution(record);
    return Successful;
}

bool RestartListing(ClientRecord* client, void* closure);

// The drains come first because they call into the elements, which FreeFontPath releases. It also
// serves a record that is only partly set up: listings not started and absent names are skipped.
void FinishListing(ListRecord* record) {
    DrainListing(*record, record->position);
    if (record->resolving) DrainListing(*record, record->outer);
    if (record->names) xfont2_free_font_names(record->names);
    // Only a client that was put to sleep is woken; a listing finished within its request never
    // slept.
    if (record->slept) WakeSleepingClient(*record->client);
    FreeFontPath(record->elements, false);
    HeapDelete(record);
}

/// Walks until the listing ends or sleeps; answers the error of a failed listing.
XError WalkListing(ListRecord* record, bool* suspended) {
    *suspended = false;
    int status = Successful;
    try {
        // The work is done in the condition. Each step leaves the record in a state from which the
        // next one, or a restart, can go on.
        while ((status = StepListing(*record)) == Successful) {
        }
    } catch (const std::bad_alloc&) {
        status = AllocError;
    }
    if (status == Suspended) {
        // If the client cannot sleep, the record stays with the caller, which finishes it and
        // reports the error.
        if (!SleepFontClient(*record->client, RestartListing, record)) return XError::Alloc;
        record->slept = true;
        *suspended = true;
        return XError::NoError;
    }
    // BadFontName is the normal end of the walk, also when nothing matched; the reply is then sent
    // with what there is.
    if (status != BadFontName) return FontStatusToXError(status);
    try {
        if (record->withInfo) {
            // ListFontsWithInfo has sent its fonts one by one during the walk, so only the closing
            // reply remains.
            SendFontInfoReply(*record->client, {}, nullptr, 0);
        } else {
            SendFontNames(*record->client, record->names);
        }
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    return XError::NoError;
}

// Called when the sleeping client is signalled or gone; the closure is the listing's record.
bool RestartListing(ClientRecord*, void* closure) {
    auto* record = static_cast<ListRecord*>(closure);
    // A gone client gets no reply. The current element is told first, while the record still holds
    // its reference to it.
    if (record->client->gone) {
        if (record->position.current < record->elements.size()) {
            FontPathElementPtr element = record->elements[record->position.current];
            if (auto died = TypeOf(element).ClientDied) died(record->client, element);
        }
        record->position.started = false;  // the element forgot the listing with the client
        record->resolving = false;
        FinishListing(record);
        return true;
    }
    bool suspended = false;
    const XError error = WalkListing(record, &suspended);
    // Asleep again: the record is still in use and must not be finished.
    if (suspended) return true;
    if (error != XError::NoError) {
        // The handler returned when the client first slept, so an error can no longer be its
        // result and is sent here.
        SendFontError(*record->client, record->withInfo ? X_ListFontsWithInfo : X_ListFonts, 0,
                      error);
    }
    FinishListing(record);
    return true;
}

XError StartListing(ClientRecord& client, std::string_view pattern, int maxNames, bool withInfo) {
    auto* record = HeapNew<ListRecord>();
    if (!record) return XError::Alloc;
    record->client = &client;
    record->withInfo = withInfo;
    record->maxNames = maxNames;
    try {
        record->position.pattern.assign(pattern.begin(), pattern.end());
        record->elements = CurrentPathElements();
    } catch (const std::bad_alloc&) {
        // `names` is still null and no listing has started, so this frees just the record and any
        // elements it holds.
        FinishListing(record);
        return XError::Alloc;
    }
    if (!withInfo) {
        // The room is a starting size, not the limit: a request for 65535 names begins with room
        // for 100, one for 5 with room for 5.
        record->names = xfont2_make_font_names_record(
            static_cast<unsigned>(std::min(maxNames, InitialNameRoom)));
        if (!record->names) {
            FinishListing(record);
            return XError::Alloc;
        }
    }
    bool suspended = false;
    const XError error = WalkListing(record, &suspended);
    // The record now belongs to the sleeping client's restart, which will finish it; to the
    // handler the request counts as accepted.
    if (suspended) return XError::NoError;
    FinishListing(record);
    return error;
}

}  // namespace

XError StartListFonts(ClientRecord& client, std::string_view pattern, int maxNames) {
    return StartListing(client, pattern, maxNames, false);
}

XError StartListFontsWithInfo(ClientRecord& client, std::string_view pattern, int maxNames) {
    return StartListing(client, pattern, maxNames, true);
}

XError HandleListFonts(ClientRecord& client) {
    const auto request = ReadRequest<xListFontsReq>(client);
    if (!request || !ListRequestLengthFits(client.requestLength, request->nbytes)) {
        return XError::Length;
    }
    const XError error =
        StartListFonts(client, request.TailText(request->nbytes), request->maxNames);
    // Success also covers a listing that sleeps, whose reply comes later.
    return error == XError::NoError ? client.exceptionCode : error;
}

XError HandleListFontsWithInfo(ClientRecord& client) {
    const auto request = ReadRequest<xListFontsWithInfoReq>(client);
    if (!request || !ListRequestLengthFits(client.requestLength, request->nbytes)) {
        return XError::Length;
    }
    // Replies may already have gone out when this returns an error, since each font is sent as it
    // is found.
    const XError error =
        StartListFontsWithInfo(client, request.TailText(request->nbytes), request->maxNames);
    return error == XError::NoError ? client.exceptionCode : error;
}

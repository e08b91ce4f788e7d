/*
 * Takes a client from an accepted connection to a freed record. AcceptNewClient queues a made-up
 * request whose handler learns the byte order and turns that same request into a second, longer
 * one; the handler of the second checks version and authorization and lets SendConnectionSetup
 * answer. Success installs the normal request vector and counts the client as running, a refusal
 * marks it broken. CloseClient works in two stages, first giving up connection and grabs, then
 * resources and record, and the second stage may come in a later call. Both ends keep allClients,
 * clientSlotCount and nextFreeClientIndex in step.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/heap.h"
#include "base/settings.h"
#include "base/wire.h"
#include "core/client_lifecycle.h"
#include "core/client_work.h"
#include "core/connection_setup.h"
#include "core/dispatch.h"
#include "core/host/connection.h"
#include "core/host/output.h"
#include "core/input/grabs.h"
#include "core/private_client.h"
#include "core/resources.h"
#include "core/selections.h"
#include "core/swap_request.h"
#include "core/swap_setup.h"
#include "core/window_lookup.h"
#if defined(_WIN32)
#include "core/fonts/fonts.h"
#endif

#include <X11/Xproto.h>

// The protocol header names the close-down modes as macros; CloseDownMode's are meant.
#undef Destroy
#undef RetainPermanent
#undef RetainTemporary

int clientSlotCount = 0;
// Index 0 is the server's own, so the search for a free index starts at 1.
int nextFreeClientIndex = 1;
int runningClientCount = 0;

namespace {

constexpr std::uint8_t FakePrefixOpcode = 1;
constexpr std::uint8_t FakeSetupOpcode = 2;
constexpr std::size_t FakeHeaderSize = 4;
// The protocol's own names for these (and for AllTemporary) come from a header whose macros
// clash with the close-down modes' names.
constexpr std::uint16_t ProtocolMajor = 11;
constexpr std::uint16_t ProtocolMinor = 0;
constexpr std::uint32_t AllTemporaryClients = 0;

constexpr std::string_view VersionMismatch = "Protocol version mismatch";

// Set while FinishDispatch closes every client: the generation is ending, and the
// last-client rule must not undo the exception that ended it.
bool closingAllClients = false;

bool HostIsBigEndian() {
    return std::endian::native == std::endian::big;
}

std::size_t SlotOf(const ClientRecord& client) {
    return static_cast<std::size_t>(client.index);
}

// Empties the slot along with the record, so that allClients keeps no pointer to freed memory.
// Resources are not released here; a caller that has set them up does that first.
void FreeClientRecord(ClientRecord& client) {
    allClients[SlotOf(client)] = nullptr;
    HeapDelete(&client);
}

/// The last-client rule: when one running client (normally the in-process client) is left
/// after a running client closed for good, the settings decide whether the server ends,
/// resets or goes on.
void ApplyLastClientRule() {
    // CloseClient has already taken the closing client out of the count, so 1 means that one other
    // client is still running.
    if (closingAllClients || runningClientCount != 1) return;
    // Ending the server takes precedence: cfgReset is looked at only when cfgCloseDown is off.
    if (cfgCloseDown) {
        dispatchException |= TerminateRequested;
    } else if (cfgReset == 0) {
        dispatchException |= ResetRequested;
    } else {
        // An assignment, not a bit operation: going on also drops whatever exception was already
        // pending.
        dispatchException = 0;
    }
}

bool IsPrivateName(Bytes name) {
    // The sizes must be compared first, because this form of std::equal reads as many bytes from
    // the second range as the first one has.
    return name.size() == PrivateAuthorizationName.size() &&
           std::equal(name.begin(), name.end(), PrivateAuthorizationName.begin());
}

}  // namespace

void InitClientRecord(ClientRecord& client, int index, ConnectionRecord* connection) {
    client.index = index;
    client.sequence = 0;
    // Each index owns a range of 2^22 ids: index 3 gives the base 0xC00000, and the low 22 bits
    // are left for the client's own numbering.
    client.idBase = static_cast<std::uint32_t>(index) << ClientIdShift;
    client.gone = false;
    client.closeDownMode = index == 0 ? CloseDownMode::RetainPermanent : CloseDownMode::Destroy;
    if (index == 0) {
        client.lastDrawable = nullptr;
        client.lastDrawableId = 0;
    } else {
        PointCacheAtScreenRoot(client);
    }
    // Until the set-up succeeds the client's requests go through the handshake vector;
    // SendConnectionSetup replaces it.
    client.requestVector = ConnectionSetupVector;
    client.lastGc = nullptr;
    client.lastGcId = 0;
    client.saveSet.clear();
    client.exceptionCode = XError::NoError;
    client.connection = connection;
    client.swapped = false;
    client.bigRequests = false;
    client.priority = 0;
    client.state = ClientState::Initial;
    client.replyBytesRemaining = 0;
}

bool InitClientPrivates(ClientRecord& client) {
    // No module registers client private slots, so the area is empty.
    client.privates.clear();
    return true;
}

ClientRecord* AcceptNewClient(ConnectionRecord* connection) {
    // Stays at the lowest free index while this function fails, since it is advanced only after
    // everything has succeeded. At MaxClientRecords the table is full.
    const int index = nextFreeClientIndex;
    if (index < 1 || index >= MaxClientRecords) return nullptr;
    ClientRecord* client = HeapNew<ClientRecord>();
    if (!client) return nullptr;
    allClients[static_cast<std::size_t>(index)] = client;
    InitClientRecord(*client, index, connection);
    if (!InitClientPrivates(*client) || !SetUpClientResourceTable(*client)) {
        // On failure the connection is only unlinked, not closed; the null answer leaves it to the
        // caller.
        client->connection = nullptr;
        FreeClientRecord(*client);
        return nullptr;
    }

    // The fake request that reads the 12-byte prefix, in the server's byte order: the
    // client's is not known yet.
    std::array<std::uint8_t, FakeHeaderSize> fake{FakePrefixOpcode, 0, 0, 0};
    // The length counts 4-byte units and includes the fake header: (4 + 12) / 4 = 4.
    StoreAt<std::uint16_t>(fake, 2, (FakeHeaderSize + sz_xConnClientPrefix) / 4);
    if (!InsertClientRequest(*client, fake)) {
        ReleaseClientResources(client);
        client->connection = nullptr;
        FreeClientRecord(*client);
        return nullptr;
    }

    // Only a client placed past the highest occupied index raises the count; one that fills a gap
    // leaves it alone.
    if (index == clientSlotCount) ++clientSlotCount;
    // Skips occupied slots: with 1 to 3 in use and 2 closed, the next client takes 2 and the
    // search then moves on to 4.
    while (nextFreeClientIndex < MaxClientRecords &&
           allClients[static_cast<std::size_t>(nextFreeClientIndex)]) {
        ++nextFreeClientIndex;
    }
    return client;
}

XError HandleConnectionPrefix(ClientRecord& client) {
    const MutableBytes request = client.Request();
    // Must come before the prefix is touched, as the byte order and the lengths are read straight
    // from the buffer.
    if (request.size() < FakeHeaderSize + sz_xConnClientPrefix) {
        MarkClientBroken(client);
        return client.exceptionCode;
    }
    std::uint8_t* prefix = request.data() + FakeHeaderSize;
    const std::uint8_t order = prefix[offsetof(xConnClientPrefix, byteOrder)];
    if (order != 'l' && order != 'B') {
        MarkClientBroken(client);  // closed without an answer
        return client.exceptionCode;
    }
    // On a little-endian host 'B' gives true != false, so the client is swapped, while 'l' gives
    // false != false and is not.
    client.swapped = (order == 'B') != HostIsBigEndian();
    if (client.swapped) SwapConnectionPrefix(prefix);

    const auto header = LoadAt<xConnClientPrefix>(request, FakeHeaderSize);
    // The prefix has to be in the server's order by now, or these lengths would be misread. Names
    // of 18 and data of 16 bytes give (4 + 12 + 20 + 16) / 4 = 13 words. Two lengths of 65535 give
    // 32772, which still fits the 16-bit field.
    const std::uint64_t words = (FakeHeaderSize + sz_xConnClientPrefix +
                                 Pad4(header.nbytesAuthProto) + Pad4(header.nbytesAuthString)) /
                                4;
    // The request is rewritten in place and read again, so that the same bytes, now with the
    // authorization behind them, reach HandleConnectionSetup.
    request[0] = FakeSetupOpcode;
    std::uint16_t length = static_cast<std::uint16_t>(words);
    // From here on the client counts as swapped, so the length goes into the header in the
    // client's order.
    if (client.swapped) length = Swap16(length);
    StoreAt<std::uint16_t>(request, 2, length);
    RereadCurrentRequest(client);
    return client.exceptionCode;
}

XError HandleConnectionSetup(ClientRecord& client) {
    TraceRequest(client);
    const Bytes request = client.Request();
    if (request.size() < FakeHeaderSize + sz_xConnClientPrefix) {
        MarkClientBroken(client);
        return client.exceptionCode;
    }
    const auto prefix = LoadAt<xConnClientPrefix>(request, FakeHeaderSize);
    const std::size_t nameAt = FakeHeaderSize + sz_xConnClientPrefix;
    const std::size_t dataAt = nameAt + Pad4(prefix.nbytesAuthProto);
    // Guards both subspans below. The name starts at byte 16 and is padded, so an 18-byte name
    // puts the data at 36.
    if (request.size() < dataAt + Pad4(prefix.nbytesAuthString)) {
        MarkClientBroken(client);
        return client.exceptionCode;
    }
    if (prefix.majorVersion != ProtocolMajor || prefix.minorVersion != ProtocolMinor) {
        return SendConnectionSetup(client, VersionMismatch);
    }
    const Bytes name = request.subspan(nameAt, prefix.nbytesAuthProto);
    const Bytes data = request.subspan(dataAt, prefix.nbytesAuthString);
    // The name alone does not make a client the private one; its connection must qualify too.
    // Otherwise the ordinary authorization decides.
    if (IsPrivateName(name) && IsPrivateClientConnection(client)) {
        AdmitPrivateClient(client);
        privateClient = &client;
        return SendConnectionSetup(client, std::nullopt);
    }
    const std::optional<std::string> refusal = AuthorizeNewClient(client, name, data);
    if (refusal) return SendConnectionSetup(client, *refusal);
    return SendConnectionSetup(client, std::nullopt);
}

XError SendConnectionSetup(ClientRecord& client, std::optional<std::string_view> reason) {
    if (reason) {
        xConnSetupPrefix refusal{};
        refusal.success = 0;
        // The reason's length travels in one byte, so a longer text is cut to 255 bytes.
        refusal.lengthReason = static_cast<CARD8>(std::min<std::size_t>(reason->size(), 255));
        refusal.majorVersion = ProtocolMajor;
        refusal.minorVersion = ProtocolMinor;
        // Rounded up to 4-byte units: the 25 characters of the version message count as 7.
        refusal.length = static_cast<CARD16>((refusal.lengthReason + 3) / 4);
        if (client.swapped) {
            WriteSwappedSetupPrefix(client, &refusal);
        } else {
            QueueClientOutput(client, sizeof refusal, &refusal);
        }
        QueueClientOutput(client, refusal.lengthReason, reason->data());
        MarkClientBroken(client);
        return client.exceptionCode;
    }

    // Balanced in CloseClient, which takes one off when the state has got past Initial and
    // Authenticating.
    ++runningClientCount;
    client.requestVector =
        client.swapped ? RequestVector(SwappedRequestVector) : RequestVector(ClientRequestVector);
    // Starts the numbering afresh, so the handshake's fake requests do not count towards the
    // client's sequence numbers.
    client.sequence = 0;
    const MutableBytes block = PrepareSetupBlockFor(client);
    // Traced before the byte order is dealt with, so the trace is given the server's form for
    // either kind of client.
    TraceReply(client, sizeof SetupReplyPrefix, &SetupReplyPrefix);
    TraceReply(client, block.size(), block.data());
    replyAlreadyTraced = true;
    if (client.swapped) {
        WriteSwappedSetupPrefix(client, &SetupReplyPrefix);
        WriteSwappedSetupBlock(client, block);
    } else {
        QueueClientOutput(client, sizeof SetupReplyPrefix, &SetupReplyPrefix);
        QueueClientOutput(client, block.size(), block.data());
    }
    replyAlreadyTraced = false;
    client.state = ClientState::Running;
    return client.exceptionCode;
}

void CloseClient(ClientRecord& client) {
    // A client already marked gone is here for the second time, so its retained resources go
    // whatever its close-down mode says.
    const bool forGood = client.gone || client.closeDownMode == CloseDownMode::Destroy;
    // This part runs once per client: a retained or sleeping client comes back with gone set and
    // must not be uncounted again.
    if (!client.gone) {
        if (serverGrabState == ServerGrabState::Grabbed && serverGrabClient == &client) {
            UngrabServerFor(client);
        }
        grabWaiters.reset(SlotOf(client));
        ReleaseClientGrabs(client);
        ForgetClientSelections(client);
#if defined(_WIN32)
        // A font server must not answer a request of this client later; the font layer
        // stands on libXfont, which only the Windows build has.
        NotifyFontClientDied(client);
#endif
        if (!forGood) {
            DropNeverRetainResources(client);
            client.state = ClientState::Retained;
        }
        client.gone = true;
        // Nothing may reach the in-process client through a closed connection.
        if (privateClient == &client) privateClient = nullptr;
        CloseClientConnection(client);
        client.connection = nullptr;
        // A client that never finished its handshake was not counted. Retained passes this test,
        // as such a client was running until now.
        if (client.state != ClientState::Initial && client.state != ClientState::Authenticating) {
            --runningClientCount;
        }
    }
    if (!forGood) return;
    // A sleeping client is finished by its restart, which finds it gone and closes it again.
    // The restart is queued once however often the client is closed meanwhile.
    if (IsClientSleeping(client)) {
        SignalSleepingClient(client);
        return;
    }

    // A client that was sleeping still has state Running when its restart closes it, so the rule
    // applies then. One closed after being retained does not trigger it.
    if (client.state == ClientState::Running) ApplyLastClientRule();
    if (requestingClient == &client) requestingClient = nullptr;
    client.state = ClientState::Gone;
    ReleaseClientResources(&client);
    // Keeps the index the lowest that may be free, which AcceptNewClient relies on.
    nextFreeClientIndex = std::min(nextFreeClientIndex, client.index);
    FreeClientRecord(client);
    // Trims trailing empty slots: with 1 and 3 occupied, closing 3 brings the count from 4 to 2.
    while (clientSlotCount > 0 && !allClients[static_cast<std::size_t>(clientSlotCount - 1)]) {
        --clientSlotCount;
    }
    CompactHeap();
}

void CloseAllClients() {
    closingAllClients = true;
    // The bound is read anew each time round, because CloseClient may lower it. Index 0, the
    // server itself, is left out.
    for (int index = 1; index < clientSlotCount; ++index) {
        if (ClientRecord* client = allClients[static_cast<std::size_t>(index)])
            CloseClient(*client);
    }
    closingAllClients = false;
}

void CloseRetainedTemporaryClients() {
    for (int index = 1; index < clientSlotCount; ++index) {
        ClientRecord* client = allClients[static_cast<std::size_t>(index)];
        // Since gone is set, CloseClient treats the client as closed for good and frees what it
        // had retained.
        if (client && client->gone && client->closeDownMode == CloseDownMode::RetainTemporary) {
            CloseClient(*client);
        }
    }
}

XError HandleSetCloseDownMode(ClientRecord& client) {
    const auto request = ReadRequest<xSetCloseDownModeReq>(client);
    if (!request.IsExactly()) return XError::Length;
    // Modes 0 to 2 are valid; 3 is answered with a Value error and leaves the old mode in force.
    if (request->mode > static_cast<int>(CloseDownMode::RetainTemporary)) {
        return client.Reject(XError::Value, request->mode);
    }
    client.closeDownMode = static_cast<CloseDownMode>(request->mode);
    return client.exceptionCode;
}

XError HandleKillClient(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (request->id == AllTemporaryClients) {
        CloseRetainedTemporaryClients();
        return client.exceptionCode;
    }
    ClientRecord* victim = LookupClientOfResource(request->id);
    // The in-process client cannot be killed: the server cannot run without it.
    if (!victim || victim == privateClient) return client.Reject(XError::Value, request->id);
    if (victim == &client) {
        // Returning client.exceptionCode afterwards, as the other paths do, could read a freed
        // record.
        CloseClient(client);  // the record may be gone now
        timeToYield = true;
        return XError::NoError;
    }
    // A live victim with a retaining mode only loses its connection here; killing it again, by one
    // of its retained resources, frees the rest.
    CloseClient(*victim);
    return client.exceptionCode;
}

#pragma once
// ClientRecord: one per client. Index 0 is serverClient, the server itself; the others are
// connections that the OS layer accepted, the in-process client among them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/heap.h"
#include "base/wire.h"
#include "core/xerror.h"

struct ConnectionRecord;  // the OS layer's record behind a client's socket
struct DrawableHeader;
struct GcRecord;
struct WindowRecord;
struct ClientRecord;

using RequestHandler = XError (*)(ClientRecord& client);
using RequestVector = std::span<const RequestHandler>;

/// Writes a reply's list tail in the client's byte order; set by a reply swapper.
using SwapTailWriter = void (*)(ClientRecord& client, std::size_t size, const void* tail);

enum class ClientState : int {
    Initial = 0,  // connected, set-up not yet answered
    Authenticating = 1,
    Running = 2,   // set-up sent
    Retained = 3,  // connection closed, resources kept
    Gone = 4,      // record about to be freed
};

enum class CloseDownMode : int { Destroy = 0, RetainPermanent = 1, RetainTemporary = 2 };

constexpr int MaxClientRecords = 128;
constexpr std::uint32_t ClientIdMask = 0x3FFFFF;
constexpr int ClientIdShift = 22;

struct ClientRecord {
    int index = 0;
    std::uint32_t idBase = 0;
    /// The current request, whole, in the server's byte order once a swapped client's
    /// twin has turned it around; requestLength * 4 bytes.
    std::uint8_t* requestBuffer = nullptr;
    /// Start of the next request when its head is already buffered (see the request reader).
    const std::uint8_t* lookAheadRequest = nullptr;
    /// How many bytes from lookAheadRequest on are buffered; only these may be read. 0 when
    /// unknown, and when the client's turn ends with the current request, since other
    /// clients' requests may then come between.
    std::size_t lookAheadBytes = 0;
    ConnectionRecord* connection = nullptr;
    bool swapped = false;
    SwapTailWriter swapTailWriter = nullptr;
    std::uint32_t errorValue = 0;
    std::uint32_t sequence = 0;
    CloseDownMode closeDownMode = CloseDownMode::Destroy;
    bool gone = false;
    XError exceptionCode = XError::NoError;
    DrawableHeader* lastDrawable = nullptr;
    std::uint32_t lastDrawableId = 0;
    GcRecord* lastGc = nullptr;
    std::uint32_t lastGcId = 0;
    std::vector<WindowRecord*, HeapAllocator<WindowRecord*>> saveSet;
    RequestVector requestVector;
    std::uint32_t requestLength = 0;
    bool bigRequests = false;
    int priority = 0;
    ClientState state = ClientState::Initial;
    std::vector<void*, HeapAllocator<void*>> privates;
    std::int64_t replyBytesRemaining = 0;

    /// The current request's bytes.
    MutableBytes Request() const {
        return {requestBuffer, static_cast<std::size_t>(requestLength) * 4};
    }
    std::uint8_t MajorOpcode() const { return requestBuffer ? requestBuffer[0] : 0; }
    /// The data byte of the request head: an extension's minor opcode.
    std::uint8_t MinorOpcode() const { return requestBuffer ? requestBuffer[1] : 0; }

    /// Records the offending value of a failed request and answers its error.
    XError Reject(XError error, std::uint32_t badValue) {
        errorValue = badValue;
        return error;
    }
};

/// The current request of `client` read as head type T (a protocol request struct).
template <class T>
RequestView<T> ReadRequest(const ClientRecord& client) {
    return RequestView<T>(Bytes(client.Request()));
}

extern std::array<ClientRecord*, MaxClientRecords> allClients;
extern ClientRecord* serverClient;
extern ClientRecord* privateClient;
/// One more than the highest occupied index of allClients.
extern int clientSlotCount;

/// Closes a client: for good, or keeping its resources by its close-down mode.
void CloseClient(ClientRecord& client);
/// Marks the client to be closed after its current request.
void MarkClientBroken(ClientRecord& client);
/// Maps the windows of a closing client's save set back into the tree.
void RestoreSaveSet(ClientRecord& client);

/// Where a client's cache of its last drawable points when that drawable is gone: the
/// root window of screen 0, set by the window tree when it makes that root.
struct RootDrawableCache {
    DrawableHeader* drawable = nullptr;
    std::uint32_t id = 0;
};
extern RootDrawableCache screenZeroRoot;

/// Points the client's cached drawable at screen 0's root and forgets its cached GC,
/// which was validated for the drawable that is gone.
void PointCacheAtScreenRoot(ClientRecord& client);

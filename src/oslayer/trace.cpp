/*
 * Turns client traffic into records in numbered files. TraceRequest and TraceReply choose the file
 * for the current scope, WriteTraceRecord drops what the filters exclude, AppendRecord frames the
 * rest, and AppendToNumberedFile opens and closes the file anew for that one record. Messages may
 * be cut between writes, so the filters carry a continuation per connection, while the last
 * request opcode is shared by all clients and decides whether a reply is kept. A trace's start
 * time, stored when it opens, is needed again by EndTrace.
 */
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "base/heap.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "base/wire.h"
#include "oslayer/colour_database.h"
#include "oslayer/connections.h"
#include "oslayer/outside_calls.h"
#include "oslayer/socket_table.h"
#include "oslayer/system_log.h"
#include "oslayer/trace.h"

#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>

std::array<std::uint8_t, 128> traceRequestGroupTable{};
NumberedFile allClientsTraceFile;
int lastTracedRequestOpcode = 0;
std::uint32_t traceSetupBlockWords = 0;

namespace {

constexpr std::size_t RecordDataLimit = 65535;
constexpr std::size_t SetupPrefixBytes = 12;

/// The data of a header record: the settings that shape what the trace shows, 16 bits each
/// in the file's little-endian order, then the selection name with its terminating zero.
struct TraceHeaderRecord {
    std::uint16_t version;
    std::uint16_t everyRequestGroup;
    std::uint16_t depth;
    std::uint16_t visualClass;
    std::uint16_t localWindowManager;
    std::uint16_t desktop;
    std::uint16_t backingStore;
    std::uint16_t saveUnders;
    std::uint16_t r3Bugs;
    std::uint16_t reset;
    std::uint16_t closeDown;
    std::uint16_t autoCopy;
    std::uint16_t autoPaste;
    std::array<char, 32> selectionName;
};
// The struct goes to the file as raw bytes: thirteen 16-bit fields and 32 characters make 26 + 32
// = 58, so padding or a new field would change the file's layout.
static_assert(sizeof(TraceHeaderRecord) == 58);
constexpr std::string_view TracePrefix = "TRACE";

UINT traceDataMessage = 0;
UINT syslogDataMessage = 0;
SYSTEMTIME allClientsTraceStart{};

using ByteVector = std::vector<std::uint8_t, HeapAllocator<std::uint8_t>>;

struct GroupRange {
    int bit;
    int first;
    int last;
};
// The major-opcode ranges of each bit of "TraceReqFilters": the protocol's sections of
// window, graphics-context and drawing, font and text, colormap, pixmap and image, input,
// cursor and device, and the remaining requests.
constexpr GroupRange groupRanges[] = {
    {0x01, 1, 15},  {0x02, 55, 71},   {0x04, 45, 52},   {0x04, 74, 77},  {0x08, 78, 92},
    {0x10, 53, 54}, {0x10, 72, 73},   {0x20, 26, 44},   {0x20, 93, 106}, {0x20, 116, 119},
    {0x40, 16, 25}, {0x40, 107, 115}, {0x40, 127, 127},
};

/// Owns an open file; the trace holds none open between records.
class AppendingFile {
public:
    // Read sharing lets another process read the file during a write but keeps a second writer
    // out. A failed open leaves INVALID_HANDLE_VALUE, so callers test the object before use.
    AppendingFile(const std::string& name, DWORD disposition, DWORD flags)
        : handle_(CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                              flags, nullptr)) {}
    ~AppendingFile() {
        if (*this) CloseHandle(handle_);
    }
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;

    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    /// Appends all of `data`; false when not all of it went.
    bool Append(std::span<const std::uint8_t> data) {
        // OPEN_ALWAYS starts at offset zero, so without this seek a record would overwrite the
        // beginning of the file.
        SetFilePointer(handle_, 0, nullptr, FILE_END);
        DWORD written = 0;
        return WriteFile(handle_, data.data(), static_cast<DWORD>(data.size()), &written,
                         nullptr) &&
               written == data.size();
    }

private:
    HANDLE handle_;
};

std::string NumberedFileName(std::string_view family, int number, bool temporary) {
    std::string name = cfgInstalledPath;
    if (name.empty() || name.back() != '\\') name += '\\';
    name += family;
    name += std::to_string(number);
    name += temporary ? ".TMP" : ".LOG";
    return name;
}

/// Moves a file to the other name by copying, so that a reader holding it open is not hurt.
void MoveTraceFile(const std::string& from, const std::string& to) {
    // An existing target is overwritten, and the source is deleted only after a successful copy,
    // so a failed one loses no records.
    if (CopyFileA(from.c_str(), to.c_str(), FALSE)) DeleteFileA(from.c_str());
}

std::string TwoDigitYear(const SYSTEMTIME& time) {
    char year[8];
    std::snprintf(year, sizeof year, "%2.2d", time.wYear % 100);
    return year;
}

// Gives -1 when there is no connection or its slot has no client; in a record's 16-bit word that
// becomes 65535.
int ClientIndexOf(const ConnectionRecord* connection) {
    if (!connection) return -1;
    const ClientRecord* client = ClientOfSlot(connection->slot);
    return client ? client->index : -1;
}

bool IsPrintable(Bytes bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](std::uint8_t b) { return b >= 32 && b <= 127; });
}

/// Takes the part of `data` from `at` that a continuation still owns.
void FinishContinuation(TraceContinuation& continuation, Bytes data, std::size_t& at,
                        ByteVector& kept) {
    if (!continuation.continues) return;
    // With 20 bytes left and a write of 12, all 12 are consumed and 8 stay owed, so `at` reaches
    // the end and the caller has nothing to parse. Untraced bytes are counted as well, or the next
    // message would be looked for at the wrong offset.
    const std::size_t step =
        static_cast<std::size_t>(std::min<std::uint64_t>(continuation.bytesLeft, data.size() - at));
    if (continuation.traced) kept.insert(kept.end(), data.begin() + at, data.begin() + at + step);
    at += step;
    continuation.bytesLeft -= step;
    if (continuation.bytesLeft == 0) continuation.continues = false;
}

/// Keeps one message of `length` bytes from `at` when `traced`; one cut by the end of the
/// data leaves its rest to the continuation.
void TakeMessage(TraceContinuation& continuation, Bytes data, std::size_t& at, std::uint64_t length,
                 bool traced, ByteVector& kept) {
    // For a length of 32 with 20 bytes remaining, 20 are taken and the continuation owes 12. A
    // length of 0 would leave `at` unmoved and the callers' loops would not end, so callers pass
    // at least one byte.
    const std::size_t step =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, data.size() - at));
    if (traced) kept.insert(kept.end(), data.begin() + at, data.begin() + at + step);
    at += step;
    if (step < length) continuation = {true, traced, length - step};
}

bool RequestGroupTraced(int opcode) {
    // The full setting bypasses the table, whose ranges leave out 120 to 126 and which ends at
    // 127; extension requests, from 128 up, therefore pass only when all groups are selected.
    return cfgTraceRequestGroups == AllRequestGroups ||
           (opcode >= 0 && opcode < 128 &&
            traceRequestGroupTable[static_cast<std::size_t>(opcode)]);
}

void FilterRequests(TraceContinuation& continuation, Bytes data, ByteVector& kept) {
    std::size_t at = 0;
    FinishContinuation(continuation, data, at, kept);
    // With everything wanted no parsing is needed. The last opcode is not updated here, which does
    // not matter while all groups are selected, since RequestGroupTraced then accepts any opcode.
    if ((cfgTraceFilters & TraceRequests) && cfgTraceRequestGroups == AllRequestGroups) {
        kept.insert(kept.end(), data.begin() + at, data.end());
        return;
    }
    while (at + 4 <= data.size()) {
        const Bytes rest = data.subspan(at);
        // The first byte alone cannot identify a set-up: 'B' is 66 and 'l' is 108, both valid
        // request opcodes. Protocol version 11.0 must follow, read in the byte order that the
        // letter names. The fixed prefix is kept whatever the filters say.
        if ((rest[0] == 'l' || rest[0] == 'B') && rest.size() >= 6) {
            const bool swapped = rest[0] == 'B';
            const auto major = LoadAt<std::uint16_t>(rest, 2);
            const auto minor = LoadAt<std::uint16_t>(rest, 4);
            if ((swapped ? Swap16(major) : major) == 11 && (swapped ? Swap16(minor) : minor) == 0) {
                TakeMessage(continuation, data, at, SetupPrefixBytes, true, kept);
                continue;
            }
        }
        const int opcode = rest[0];
        if (opcode == 0) break;
        // Stored even if the request itself is filtered out, because FilterOutput judges the reply
        // by it.
        lastTracedRequestOpcode = opcode;
        // A zero length is a big request, which the trace is handed whole and alone.
        std::uint64_t length = std::uint64_t{LoadAt<std::uint16_t>(rest, 2)} * 4;
        if (length == 0) length = rest.size();
        bool traced = (cfgTraceFilters & TraceRequests) && RequestGroupTraced(opcode);
        if (opcode == X_ChangeProperty && rest.size() >= 16 &&
            LoadAt<std::uint32_t>(rest, 8) == XA_WM_NAME &&
            LoadAt<std::uint32_t>(rest, 12) == XA_STRING) {
            traced = true;  // the viewer names windows by it
        }
        TakeMessage(continuation, data, at, length, traced, kept);
    }
}

/// Output goes out in the client's byte order: its lengths are read that way.
void FilterOutput(TraceContinuation& continuation, Bytes data, bool swapped, ByteVector& kept) {
    const auto card16 = [swapped](Bytes bytes, std::size_t offset) {
        const auto value = LoadAt<std::uint16_t>(bytes, offset);
        return swapped ? Swap16(value) : value;
    };
    const auto card32 = [swapped](Bytes bytes, std::size_t offset) {
        const auto value = LoadAt<std::uint32_t>(bytes, offset);
        return swapped ? Swap32(value) : value;
    };
    std::size_t at = 0;
    FinishContinuation(continuation, data, at, kept);
    while (at < data.size()) {
        const Bytes rest = data.subspan(at);
        // An error starts with 0 and a reply with 1, as do a refused and an accepted set-up, so
        // version 11.0 is tested too. In ordinary output these offsets hold the sequence number
        // and other data, which can match by chance; hence the further tests below on size and
        // printable text.
        const bool setupVersion = rest.size() >= 8 && card16(rest, 2) == 11 && card16(rest, 4) == 0;
        const std::uint64_t setupTail = rest.size() >= 8 ? std::uint64_t{card16(rest, 6)} * 4 : 0;
        if (rest[0] == X_Error) {
            if (setupVersion && (rest.size() == 8 || IsPrintable(rest.subspan(8)))) {
                // A failed set-up: the prefix, then its reason.
                TakeMessage(continuation, data, at, 8 + setupTail, true, kept);
                // Has an effect only when the reason is still to come: the prefix was kept
                // regardless, but the rest follows the reply filter.
                continuation.traced = (cfgTraceFilters & TraceReplies) != 0;
                continue;
            }
            TakeMessage(continuation, data, at, 32, (cfgTraceFilters & TraceErrors) != 0, kept);
        } else if (rest[0] == X_Reply) {
            // A real reply has at least 32 bytes, so 8 bytes with the version in place are the
            // start of an accepted set-up, whose remaining words arrive later through the
            // continuation.
            if (setupVersion && rest.size() == 8) {
                TakeMessage(continuation, data, at, 8 + setupTail, true, kept);
                continue;
            }
            // Beyond the fixed 32 bytes a reply counts its extra data in words: 3 gives 32 + 12 =
            // 44. If the data ends before that field, 32 is assumed.
            const std::uint64_t length =
                32 + (rest.size() >= 8 ? std::uint64_t{card32(rest, 4)} * 4 : 0);
            const bool traced =
                (cfgTraceFilters & TraceReplies) && RequestGroupTraced(lastTracedRequestOpcode);
            TakeMessage(continuation, data, at, length, traced, kept);
        } else {
            TakeMessage(continuation, data, at, 32, (cfgTraceFilters & TraceEvents) != 0, kept);
        }
    }
}

// Data of 4 bytes makes a record of 18: type at 0, size at 2, `third` at 4, data from 6, the
// trailer word at 10 and the time at 14. The size is cut to 16 bits, so callers must not pass more
// than RecordDataLimit.
void AppendRecord(NumberedFile file, TraceRecordType type, std::uint16_t third, Bytes data) {
    ByteVector record(6 + data.size() + 8);
    StoreAt<std::uint16_t>(record, 0, static_cast<std::uint16_t>(type));
    StoreAt<std::uint16_t>(record, 2, static_cast<std::uint16_t>(data.size()));
    StoreAt<std::uint16_t>(record, 4, third);
    std::copy(data.begin(), data.end(), record.begin() + 6);
    StoreAt<std::uint32_t>(record, 6 + data.size(),
                           static_cast<std::uint32_t>(TraceRecordType::Trailer));
    StoreAt<std::uint32_t>(record, 10 + data.size(),
                           static_cast<std::uint32_t>(std::time(nullptr)));
    AppendToNumberedFile(file, record);
}

void WriteDateAndTime(ConnectionRecord* connection, NumberedFile file, SYSTEMTIME& start) {
    GetLocalTime(&start);
    char text[32];
    std::snprintf(text, sizeof text, "%2.2d/%2.2d/%s", start.wMonth, start.wDay,
                  TwoDigitYear(start).c_str());
    WriteTraceText(connection, file, text);
    std::snprintf(text, sizeof text, "%2.2d:%2.2d:%2.2d", start.wHour, start.wMinute,
                  start.wSecond);
    WriteTraceText(connection, file, text);
}

void WriteHeaderRecord(ConnectionRecord* connection, NumberedFile file) {
    // Values are cut to their low 16 bits. The two settings that switch a feature off are stored
    // inverted, so 1 in the record means that the feature is on.
    const auto field = [](int value) { return static_cast<std::uint16_t>(value); };
    TraceHeaderRecord header{
        .version = 1,
        .everyRequestGroup = field(cfgTraceRequestGroups == AllRequestGroups),
        .depth = field(cfgDepth),
        .visualClass = field(cfgVisualClass),
        .localWindowManager = field(cfgLocalWindowManager),
        .desktop = field(cfgDesktop),
        .backingStore = field(cfgNoBackingStore == 0),
        .saveUnders = field(cfgNoSaveUnders == 0),
        .r3Bugs = field(cfgR3Bugs),
        .reset = field(cfgReset),
        .closeDown = field(cfgCloseDown),
        .autoCopy = field(cfgAutoCopy),
        .autoPaste = field(cfgAutoPaste),
        .selectionName = {},
    };
    // At most 31 characters are copied; the array begins zeroed, so a terminating zero remains.
    const std::size_t nameLength =
        std::min(cfgSelectionName.size(), header.selectionName.size() - 1);
    std::copy_n(cfgSelectionName.begin(), nameLength, header.selectionName.begin());
    WriteTraceRecord(connection, file, TraceRecordType::Header,
                     Bytes(reinterpret_cast<const std::uint8_t*>(&header), sizeof header));
}

void OpenAllClientsTrace() {
    allClientsTraceFile = OpenNumberedFile(TracePrefix);
    if (!allClientsTraceFile) {
        LogErrorMessage("%s", LoadUiText(UiText::TraceFileFailed));
        return;
    }
    WriteHeaderRecord(nullptr, allClientsTraceFile);
    WriteTraceText(nullptr, allClientsTraceFile, "[All Clients]");
    WriteTraceText(nullptr, allClientsTraceFile, "");
    WriteDateAndTime(nullptr, allClientsTraceFile, allClientsTraceStart);
}

/// The file a client's records go to under the current scope.
NumberedFile TraceFileOf(const ClientRecord& client) {
    if (!client.connection || client.connection->notTraced) return {};
    if (cfgTraceScope == 2) return allClientsTraceFile;
    if (cfgTraceScope == 1) return client.connection->traceFile;
    return {};
}

void TraceOutputPieces(ClientRecord& client, std::size_t size, const void* data) {
    const NumberedFile file = TraceFileOf(client);
    if (!file) return;
    const Bytes bytes(static_cast<const std::uint8_t*>(data), size);
    WriteTraceRecord(client.connection, file, TraceRecordType::Output, bytes);
    // Output is padded to a multiple of four: size 10 adds 2 zeros, and size 8 adds none because
    // the outer remainder turns 4 into 0. The padding passes through the same filter since message
    // lengths include it; left out, the continuation would take these bytes from the next message.
    static constexpr std::array<std::uint8_t, 3> padding{};
    WriteTraceRecord(client.connection, file, TraceRecordType::Output,
                     Bytes(padding.data(), (4 - size % 4) % 4));
}

}  // namespace

void BuildTraceRequestGroupTable() {
    traceRequestGroupTable.fill(0);
    // Replies need the table as well, since they are kept or dropped by a request's group; with
    // neither kind selected it stays all zeros.
    if (!(cfgTraceFilters & (TraceRequests | TraceReplies))) return;
    for (const GroupRange& range : groupRanges) {
        if (!(cfgTraceRequestGroups & range.bit)) continue;
        for (int opcode = range.first; opcode <= range.last; ++opcode) {
            traceRequestGroupTable[static_cast<std::size_t>(opcode)] = 1;
        }
    }
}

void WriteTraceRecord(ConnectionRecord* connection, NumberedFile file, TraceRecordType type,
                      std::span<const std::uint8_t> data) {
    if (!file) return;
    if (connection && connection->notTraced) return;
    const int index = ClientIndexOf(connection);
    if (data.empty()) {
        if (type == TraceRecordType::ClientGone && connection) {
            // A client's end is written as six bare bytes: type, a size of zero and the client
            // index, without the trailer and time of other records.
            std::array<std::uint8_t, 6> bare{};
            StoreAt<std::uint16_t>(bare, 0, static_cast<std::uint16_t>(type));
            StoreAt<std::uint16_t>(bare, 4, static_cast<std::uint16_t>(index));
            AppendToNumberedFile(file, bare);
        }
        return;
    }
    ByteVector kept;
    try {
        kept.reserve(std::max<std::size_t>(data.size(), 1024));
        switch (type) {
        case TraceRecordType::Request:
            if (connection) {
                FilterRequests(connection->inputTrace, data, kept);
            } else {
                kept.assign(data.begin(), data.end());
            }
            break;
        case TraceRecordType::Output:
            if (connection) {
                const ClientRecord* client = ClientOfSlot(connection->slot);
                FilterOutput(connection->outputTrace, data, client && client->swapped, kept);
            } else {
                kept.assign(data.begin(), data.end());
            }
            break;
        default:
            kept.assign(data.begin(), data.end());
            break;
        }
    } catch (const std::bad_alloc&) {
        return;  // records never stop the server
    }
    // The third word holds the piece's length for text, headers and records without a connection,
    // and the client index for the others.
    const bool ownLength =
        !connection || type == TraceRecordType::Text || type == TraceRecordType::Header;
    // 100000 kept bytes become records of 65535 and 34465. When the filters kept nothing the loop
    // does not run and no record is written.
    for (std::size_t at = 0; at < kept.size(); at += RecordDataLimit) {
        const Bytes piece = Bytes(kept).subspan(at, std::min(RecordDataLimit, kept.size() - at));
        const auto third =
            static_cast<std::uint16_t>(ownLength ? piece.size() : static_cast<std::size_t>(index));
        AppendRecord(file, type, third, piece);
    }
}

void WriteTraceText(ConnectionRecord* connection, NumberedFile file, std::string_view text) {
    if (!file) return;
    if (text.empty()) {
        // An empty line is still a line of the trace's heading.
        if (!connection || !connection->notTraced) {
            // WriteTraceRecord discards empty data, so the empty line goes to AppendRecord
            // directly, after a notTraced test of its own.
            AppendRecord(file, TraceRecordType::Text, 0, {});
        }
        return;
    }
    WriteTraceRecord(connection, file, TraceRecordType::Text,
                     Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

XError TraceAndDispatch(ClientRecord& client) {
    // Tracing comes before the handler so that the request's record precedes its reply's and the
    // filter already knows the opcode when the reply is traced.
    TraceRequest(client);
    return CoreRequestHandlers[client.MajorOpcode()](client);
}

void TraceRequest(ClientRecord& client) {
    if (cfgTraceScope == 0) return;
    ConnectionRecord* connection = client.connection;
    const NumberedFile file = TraceFileOf(client);
    if (!file) return;
    const Bytes request = client.Request();
    if (connection->firstRequest) {
        // Cleared before the size test: a set-up under 16 bytes goes unrecorded and the next
        // request is treated as an ordinary one.
        connection->firstRequest = false;
        if (request.size() < 4 + SetupPrefixBytes) return;
        // The set-up without its fake header; the authorization data is a secret: the
        // record keeps its length only, as zeros.
        ByteVector setup(request.begin() + 4, request.end());
        const bool swapped = setup[0] == 'B';
        const auto field = [&](std::size_t at) {
            const auto value = LoadAt<std::uint16_t>(setup, at);
            return swapped ? Swap16(value) : value;
        };
        // The authorization data follows the prefix and the padded name: if Pad4 gives 20 and the
        // data length is 16, bytes 32 to 47 are zeroed.
        const std::uint64_t dataStart = SetupPrefixBytes + Pad4(field(6));
        // The lengths come from the client, so the end is held to the buffer; a start beyond it
        // fails the next test and nothing is filled.
        const std::uint64_t dataEnd = std::min<std::uint64_t>(dataStart + field(8), setup.size());
        if (dataStart < dataEnd)
            std::fill(setup.begin() + static_cast<std::ptrdiff_t>(dataStart),
                      setup.begin() + static_cast<std::ptrdiff_t>(dataEnd), 0);
        WriteTraceRecord(connection, file, TraceRecordType::ConnectionSetup, setup);
        return;
    }
    WriteTraceRecord(connection, file, TraceRecordType::Request, request);
}

void TraceReply(ClientRecord& client, std::size_t size, const void* data) {
    if (cfgTraceScope == 0 || !client.connection) return;
    TraceOutputPieces(client, size, data);
}

void OpenClientTrace(ConnectionRecord& connection, std::string_view peerName) {
    connection.traceFile = OpenNumberedFile(TracePrefix);
    if (!connection.traceFile) {
        LogErrorMessage("%s", LoadUiText(UiText::TraceFileFailed));
        return;
    }
    WriteHeaderRecord(&connection, connection.traceFile);
    WriteTraceText(&connection, connection.traceFile, "[Unknown]");
    WriteTraceText(&connection, connection.traceFile, peerName);
    WriteDateAndTime(&connection, connection.traceFile, connection.traceStart);
}

// Works from seconds to hours so that a borrow reaches the next field: from 10:58:50 to 12:01:05
// the seconds go from -45 to 15, the minutes from -58 to 2, and the result is 1, 2, 15. Dates are
// not compared, so whole days are lost: 25 hours give 1.
std::array<int, 3> ElapsedTraceTime(const SYSTEMTIME& start, const SYSTEMTIME& now) {
    int seconds = now.wSecond - start.wSecond;
    int minutes = now.wMinute - start.wMinute;
    int hours = now.wHour - start.wHour;
    if (seconds < 0) {
        seconds += 60;
        --minutes;
    }
    if (minutes < 0) {
        minutes += 60;
        --hours;
    }
    if (hours < 0) hours += 24;  // over midnight
    return {hours, minutes, seconds};
}

// The elapsed line must be written before the file is given up. Resetting the caller's `file`
// makes a second call do nothing.
void EndTrace(ConnectionRecord* connection, NumberedFile& file, const SYSTEMTIME& start) {
    if (!file) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    const auto [hours, minutes, seconds] = ElapsedTraceTime(start, now);
    char text[32];
    std::snprintf(text, sizeof text, "%2.2d:%2.2d:%2.2d", hours, minutes, seconds);
    WriteTraceText(connection, file, text);
    CloseNumberedFile(file);
    file = {};
}

void ChangeTraceScope(int previousScope) {
    if (previousScope == 2) EndTrace(nullptr, allClientsTraceFile, allClientsTraceStart);
    for (int slot = 0; slot < kSocketSlotCount; ++slot) {
        ClientRecord* client = ClientOfSlot(slot);
        if (!client || !client->connection) continue;
        ConnectionRecord& connection = *client->connection;
        // The old trace has to end before the next open, which stores its file in the same field.
        if (previousScope == 1) EndTrace(&connection, connection.traceFile, connection.traceStart);
        if (cfgTraceScope != 1 || cfgTraceFilters == 0 || connection.notTraced) continue;
        connection.traceFile = OpenNumberedFile(TracePrefix);
        if (!connection.traceFile) {
            LogErrorMessage("%s", LoadUiText(UiText::TraceFilesFailed));
            continue;
        }
        WriteTraceText(&connection, connection.traceFile, "[Unknown]");
        sockaddr_in peer{};
        if (GetPeerAddress(connection, peer)) {
            WriteTraceText(&connection, connection.traceFile, inet_ntoa(peer.sin_addr));
        }
        WriteDateAndTime(&connection, connection.traceFile, connection.traceStart);
        WriteTraceText(&connection, connection.traceFile, std::to_string(traceSetupBlockWords));
        // Bytes still owed from the previous trace must not be taken off the front of the new one.
        connection.inputTrace = {false, true, 0};
        connection.outputTrace = {false, true, 0};
    }
    if (cfgTraceScope == 2) OpenAllClientsTrace();
}

void InitOsServices() {
    syslogDataMessage = RegisterWindowMessageA("ReceiveMoreSyslogData");
    traceDataMessage = RegisterWindowMessageA("ReceiveMoreTraceData");
    if (cfgTraceScope == 2 && cfgTraceFilters != 0) OpenAllClientsTrace();
    CheckColourDatabase();
}

void StopTraceAndListener() {
    if (cfgTraceScope == 2) EndTrace(nullptr, allClientsTraceFile, allClientsTraceStart);
    for (int slot = 0; slot < kSocketSlotCount; ++slot) {
        if (!WellKnownConnections.Has(slot)) continue;
        // The handle is fetched before FreeSocketSlot releases the slot that leads to it.
        const SOCKET listener = SocketTable[static_cast<std::size_t>(slot)];
        if (listener != INVALID_SOCKET) {
            shutdown(listener, SD_BOTH);
            closesocket(listener);
        }
        FreeSocketSlot(slot);
        WellKnownConnections.Remove(slot);
        AllSockets.Remove(slot);
    }
}

NumberedFile OpenNumberedFile(std::string_view prefix) {
    const int count = cfgTraceFileCount;
    int number =
        static_cast<int>(GetPrivateProfileIntA("TREVO", "CurTraceNo", 0, cfgIniFilePath.c_str()));
    // A stored number outside the configured count restarts at 0; a count of 0 or less sets no
    // upper bound here.
    if (number < 0 || (count > 0 && number >= count)) number = 0;

    NumberedFile file{prefix, number, FindViewerWindow() != nullptr};
    const std::string name = NumberedFileName(prefix, number, file.temporary);
    {
        // An older file of the same name is emptied. The handle closes with this block, so later
        // records can open the file for writing themselves.
        AppendingFile created(name, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
        if (!created) return {};
        static constexpr std::uint8_t viewerMark[] = {'1', '\n'};
        if (file.temporary) created.Append(viewerMark);
    }
    // A leftover .TMP of this number would be taken by AppendToNumberedFile for the current file
    // and copied over the new .LOG.
    if (!file.temporary) DeleteFileA(NumberedFileName(prefix, number, true).c_str());

    // The next number wraps at "nTraces", whatever the stored one was.
    const int next = number + 1 >= count ? 0 : number + 1;
    // Stored at once so that the next open moves on: with a count of 5, number 3 stores 4 and
    // number 4 stores 0.
    WritePrivateProfileStringA("TREVO", "CurTraceNo", std::to_string(next).c_str(),
                               cfgIniFilePath.c_str());
    return file;
}

bool AppendToNumberedFile(NumberedFile& file, std::span<const std::uint8_t> data) {
    if (!file) return false;
    // The file carries the viewer's name exactly while the viewer runs. The name on disk
    // decides, not the handle's mark: copies of a handle do not see each other's moves.
    const bool viewerRuns = FindViewerWindow() != nullptr;
    // The name the file should not have at present; a file found under it is moved first, so a
    // trace follows the viewer's start and end between records.
    const std::string other = NumberedFileName(file.family, file.number, !viewerRuns);
    if (GetFileAttributesA(other.c_str()) != INVALID_FILE_ATTRIBUTES) {
        MoveTraceFile(other, NumberedFileName(file.family, file.number, viewerRuns));
    }
    file.temporary = viewerRuns;
    const std::string name = NumberedFileName(file.family, file.number, file.temporary);
    AppendingFile opened(name, OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH);
    return opened && opened.Append(data);
}

void CloseNumberedFile(NumberedFile file) {
    // No handle is open between records, so closing means telling the viewer the number.
    // SendMessageA returns after the viewer has handled it.
    if (!file || !traceDataMessage) return;
    if (HWND viewer = FindViewerWindow()) {
        SendMessageA(viewer, traceDataMessage, static_cast<WPARAM>(file.number), 0);
    }
}

#pragma once
// The protocol trace: records of requests, output, the set-up and text lines in numbered
// files that the trace viewer reads while they grow.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/client.h"
#include "core/host/listening.h"
#include "core/host/output.h"
#include "core/host/trace.h"

#include <X11/Xwindows.h>

struct ConnectionRecord;

enum class TraceRecordType : std::uint16_t {
    Text = 256,
    ConnectionSetup = 257,
    Output = 258,
    Request = 259,
    Trailer = 260,  // the word in front of each record's time
    ClientGone = 261,
    Header = 262,
};

/// Bits of "TraceFilters".
enum TraceFilterBit : int {
    TraceRequests = 0x01,
    TraceReplies = 0x02,
    TraceErrors = 0x04,
    TraceEvents = 0x08,
};
/// "TraceReqFilters" with every group.
constexpr int AllRequestGroups = 127;

/// A numbered file: its family (the name's constant prefix), its number, and whether it
/// carries the name the viewer reads.
struct NumberedFile {
    std::string_view family;
    int number = -1;  // -1: no file
    bool temporary = false;
    explicit operator bool() const { return number >= 0; }
};

/// A message cut by the end of a write: whether its rest is recorded and how much is left.
struct TraceContinuation {
    bool continues = false;
    bool traced = false;
    std::uint64_t bytesLeft = 0;
};

/// 1 for each major opcode whose requests are traced.
extern std::array<std::uint8_t, 128> traceRequestGroupTable;
extern NumberedFile allClientsTraceFile;
extern int lastTracedRequestOpcode;

/// Builds the group table from "TraceReqFilters" when requests or replies are traced.
void BuildTraceRequestGroupTable();

/// Writes one record to the file; `connection` is none for records of no client.
void WriteTraceRecord(ConnectionRecord* connection, NumberedFile file, TraceRecordType type,
                      std::span<const std::uint8_t> data);
void WriteTraceText(ConnectionRecord* connection, NumberedFile file, std::string_view text);

/// Opens a client's own trace at accept: header, peer, date and time.
void OpenClientTrace(ConnectionRecord& connection, std::string_view peerName);
/// Ends a trace: the elapsed time since `start`, then the file is closed.
void EndTrace(ConnectionRecord* connection, NumberedFile& file, const SYSTEMTIME& start);
/// The connection set-up block's length in words, which per-client traces opened on a
/// scope change record; the server main sets it when it builds the block.
extern std::uint32_t traceSetupBlockWords;
/// Ends the traces of the old scope and opens those of the new; "TraceScope" is already
/// the new one.
void ChangeTraceScope(int previousScope);

/// The elapsed time of a trace as "hh:mm:ss": each field the difference of now and the
/// start, borrowing from the next larger field.
std::array<int, 3> ElapsedTraceTime(const SYSTEMTIME& start, const SYSTEMTIME& now);

NumberedFile OpenNumberedFile(std::string_view prefix);
bool AppendToNumberedFile(NumberedFile& file, std::span<const std::uint8_t> data);
void CloseNumberedFile(NumberedFile file);

#pragma once
// Replies, events and the set-up block for clients of the other byte order. Each reply
// swapper is a list of the fields to turn around, not a hand-written twin.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

struct ClientRecord;

/// Swaps a reply of `size` bytes into the client's order and queues it.
using ReplySwapper = void (*)(ClientRecord& client, std::size_t size, const void* reply);

/// Indexed by the major opcode of the request being answered.
extern ReplySwapper ReplySwapVector[256];

/// A run of 16- or 32-bit fields: `count` words of `wordSize` bytes from `offset`.
struct FieldRun {
    std::uint16_t offset;
    std::uint8_t wordSize;
    std::uint16_t count;
};

/// Swaps each run of fields in place.
void SwapFieldRuns(std::span<std::uint8_t> bytes, std::span<const FieldRun> runs);

/// Copies `size` bytes of a reply, swaps the sequence number, the length and the given
/// runs, and queues the copy.
void QueueSwappedReply(ClientRecord& client, std::size_t size, const void* reply,
                       std::initializer_list<FieldRun> runs);

/// The reply swappers, one per request that has a reply.
void SwapReplyInternAtom(ClientRecord& client, std::size_t size, const void* reply);
void SwapReplyGetAtomName(ClientRecord& client, std::size_t size, const void* reply);
void SwapReplyGetWindowAttributes(ClientRecord& client, std::size_t size, const void* reply);
void SwapReplyGetGeometry(ClientRecord& client, std::size_t size, const void* reply);
void SwapReplyQueryTree(ClientRecord& client, std::size_t size, const void* reply);
void SwapReplyTranslateCoordinates(ClientRecord& client, std::size_t size, const void* reply);
void SwapReplyGetScreenSaver(ClientRecord& client, std::size_t size, const void* reply);

/// Every other reply with a head of fixed fields: the runs come from a table by opcode.
void SwapReplyByLayout(ClientRecord& client, std::size_t size, const void* reply);
/// A font's info, its properties and its character infos (QueryFont), or the info and the
/// properties that precede a name (ListFontsWithInfo).
void SwapReplyQueryFont(ClientRecord& client, std::size_t size, const void* reply);
void SwapReplyListFontsWithInfo(ClientRecord& client, std::size_t size, const void* reply);

/// Writers of the lists that follow a reply head, for a client of the other byte order.
/// Each queues a turned-around copy piece by piece; the list itself stays as it is.
void SwapList32AndWrite(ClientRecord& client, std::size_t size, const void* list);
void CopySwapList32AndWrite(ClientRecord& client, std::size_t size, const void* list);
void CopySwapList16AndWrite(ClientRecord& client, std::size_t size, const void* list);
void SwapMotionRecordsAndWrite(ClientRecord& client, std::size_t size, const void* list);
void SwapRgbListAndWrite(ClientRecord& client, std::size_t size, const void* list);
void SwapHostListAndWrite(ClientRecord& client, std::size_t size, const void* list);

/// Ends the server: a reply was written that has no swapper, which is a fault of ours.
void FatalNotImplemented(ClientRecord& client, std::size_t size, const void* reply);

/// Fills the vector's empty slots; a slot left empty is a reply nobody may send.
void InitReplySwapVector();

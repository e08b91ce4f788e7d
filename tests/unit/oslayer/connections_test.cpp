/*
 * Drives the server's connection code over real loopback sockets and checks what it frames,
 * queues, reports ready and closes. A test opens a LoopbackClient, takes the server's record for
 * it from AcceptClient, then either lets PumpUntil run the server or calls WaitForClientActivity
 * and ReceiveNextRequest itself to fix the order of the steps. Results collect in requests,
 * requestLengths and closedClients by client index, while the sets of sockets, such as
 * ClientsWithInput, go by connection slot. With two clients, each connect is followed at once by
 * its own accept, so that a record is matched to the right peer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/clock.h"
#include "core/block_wakeup.h"
#include "core/client_work.h"
#include "core/host/connection.h"
#include "oslayer/client_io.h"
#include "oslayer/connections.h"
#include "oslayer/outside_calls.h"
#include "oslayer/socket_table.h"
#include "oslayer/wait_loop.h"
#include "support/neighbours.h"
#include "support/server_fixture.h"

namespace {

using ConnectionsTest = ServerFixture;

// The two requests are 20 and 4 bytes, so 24 separate sends reach the server. The framing has to
// keep a header, and then a body, that grows by one byte at a time, and must not run the first
// request into the second.
TEST_F(ConnectionsTest, RequestDribbledByteByByteArrivesWhole) {
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    const int index = client->index;
    const RequestBytes first = MakeRequest(98, 5, 0x11);
    const RequestBytes second = MakeRequest(127, 1);
    RequestBytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    for (const std::uint8_t byte : both) {
        peer.Send({&byte, 1});
        // Every byte is seen by the server before the next one goes.
        ASSERT_TRUE(PumpUntil([&] { return ClientsWithInput.IsEmpty(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asserted, not expected: with fewer than two requests the indexing below would run past the
    // end.
    ASSERT_TRUE(PumpUntil([&] { return requests[index].size() == 2; }));
    EXPECT_EQ(requests[index][0], first);
    EXPECT_EQ(requests[index][1], second);
    EXPECT_EQ(requestLengths[index][0], 5u);
}

// One read can bring in many requests, and each must start where the length of the one before it
// ends. A single wrong length would shift all that follow.
TEST_F(ConnectionsTest, SeveralRequestsInOneSendAreFramedInOrder) {
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    const int index = client->index;
    RequestBytes stream;
    std::vector<RequestBytes> sent;
    // The word count also serves as opcode and fill, so a lost or swapped request differs from its
    // neighbours. The lengths 1 to 40 add up to 820 words, which is 3280 bytes.
    for (std::uint16_t words = 1; words <= 40; ++words) {
        sent.push_back(
            MakeRequest(static_cast<std::uint8_t>(words), words, static_cast<std::uint8_t>(words)));
        stream.insert(stream.end(), sent.back().begin(), sent.back().end());
    }
    peer.Send(stream);
    ASSERT_TRUE(PumpUntil([&] { return requests[index].size() == sent.size(); }));
    EXPECT_EQ(requests[index], sent);
}

/// Waits until the server's end of the connection holds `bytes` unread bytes.
bool WaitForBytes(const ConnectionRecord& connection, std::size_t bytes) {
    // FIONREAD only counts the bytes and leaves them in the socket. Tests that call
    // ReceiveNextRequest directly wait here first, because a read that came too early would find
    // part of the stream and return a different result.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        // Set to zero in each round, so a failed query counts as no bytes and the loop tries again
        // until the five seconds are over.
        u_long waiting = 0;
        ioctlsocket(connection.socket, FIONREAD, &waiting);
        if (waiting >= bytes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

/// Reads requests until the turn ends; answers how many.
int ReadOneTurn(ClientRecord& client) {
    // The flag is shared and stays set from the turn before, which would end this one with a count
    // of 0. It is looked at before each read, so a request whose own read sets it is still
    // counted.
    timeToYield = false;
    int count = 0;
    while (!timeToYield && ReceiveNextRequest(client) > 0) ++count;
    return count;
}

// The number of requests a client may have read in one turn depends on how many clients run. For a
// limit of 25 the peer sends 30 requests of 4 bytes: the first turn must stop at 25 and the second
// must find the other 5.
TEST_F(ConnectionsTest, TurnEndsAtItsLimitAndTheRestStaysReady) {
    const struct {
        int running;
        int limit;
    } cases[] = {{1, 25}, {2, 400}, {3, 300}, {6, 50}, {8, 25}};
    for (const auto& c : cases) {
        LoopbackClient peer;
        ClientRecord* client = AcceptClient();
        ASSERT_NE(client, nullptr);
        // Set by hand, so that one real connection can be tested as if up to eight clients were
        // running.
        runningClientCount = c.running;
        RequestBytes stream;
        for (int i = 0; i < c.limit + 5; ++i) {
            const RequestBytes request = MakeRequest(127, 1);
            stream.insert(stream.end(), request.begin(), request.end());
        }
        peer.Send(stream);
        // The whole stream must have arrived, or a turn could end for lack of input and not at the
        // limit.
        ASSERT_TRUE(WaitForBytes(*client->connection, stream.size()));
        EXPECT_EQ(ReadOneTurn(*client), c.limit) << c.running;
        // The five requests left may already be out of the socket and in the server's buffer,
        // where no new notification would tell of them. This mark is what brings the client back.
        EXPECT_TRUE(ClientsWithInput.Has(client->connection->slot)) << c.running;
        EXPECT_EQ(ReadOneTurn(*client), 5) << c.running;
        // The next case accepts a new client, so the count goes back to one and the old connection
        // is closed first.
        runningClientCount = 1;
        CloseEveryClient();
    }
}

// The stream holds requests of 8, 12 and 16 bytes. The first is read, then a made-up one of 16
// bytes is put in, and the reads must give 16, 12 and 16: the inserted request goes ahead of the
// buffered ones and damages neither.
TEST_F(ConnectionsTest, InsertedRequestIsReadBeforeTheBufferedOnes) {
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    RequestBytes stream;
    for (std::uint16_t words = 2; words <= 4; ++words) {
        const RequestBytes request = MakeRequest(127, words, static_cast<std::uint8_t>(words));
        stream.insert(stream.end(), request.begin(), request.end());
    }
    peer.Send(stream);
    ASSERT_TRUE(WaitForBytes(*client->connection, stream.size()));
    ASSERT_EQ(ReceiveNextRequest(*client), 8);
    const RequestBytes fake = MakeRequest(1, 4, 0x77);
    ASSERT_TRUE(InsertClientRequest(*client, fake));
    // No bytes came over the socket for the inserted request, so only this mark can make the
    // server come back for it.
    EXPECT_TRUE(ClientsWithInput.Has(client->connection->slot));
    ASSERT_EQ(ReceiveNextRequest(*client), 16);
    EXPECT_EQ(RequestBytes(client->requestBuffer, client->requestBuffer + 16), fake);
    ASSERT_EQ(ReceiveNextRequest(*client), 12);
    // Byte 4 is the first one behind the header and carries the fill, which equals the word count
    // here. It tells the requests apart where the length alone would not: the inserted one is 16
    // bytes long too.
    EXPECT_EQ(client->requestBuffer[4], 3);
    ASSERT_EQ(ReceiveNextRequest(*client), 16);
    EXPECT_EQ(client->requestBuffer[4], 4);
}

// The peer sends 8 + 12 + 6 bytes. After the first read the second request is whole, so its 12
// bytes are offered for looking ahead. After the second read only 6 of the third's 16 bytes are
// there, and the count must be 0.
TEST_F(ConnectionsTest, TheNextRequestMayBeLookedIntoOnlyWhenWholeAndNext) {
    runningClientCount = 1;  // a turn of 25 requests
    timeToYield = false;
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    RequestBytes stream = MakeRequest(127, 2, 1);
    const RequestBytes second = MakeRequest(127, 3, 2);
    stream.insert(stream.end(), second.begin(), second.end());
    const RequestBytes third = MakeRequest(127, 4, 3);
    stream.insert(stream.end(), third.begin(), third.begin() + 6);  // its head only
    peer.Send(stream);
    ASSERT_TRUE(WaitForBytes(*client->connection, stream.size()));
    ASSERT_EQ(ReceiveNextRequest(*client), 8);
    // Asserted because the pointer is followed two lines down.
    ASSERT_NE(client->lookAheadRequest, nullptr);
    EXPECT_EQ(client->lookAheadBytes, 12u);
    EXPECT_EQ(client->lookAheadRequest[4], 2);
    ASSERT_EQ(ReceiveNextRequest(*client), 12);
    EXPECT_EQ(client->lookAheadBytes, 0u);  // buffered only in part: not promised
}

// The reads are called directly, in a fixed order: A whole, A half, B whole, A's rest. The pump
// would leave it open whether B is read while A's request is still incomplete, and that is the
// case that matters.
TEST_F(ConnectionsTest, PartialRequestSurvivesAnotherClientsRead) {
    LoopbackClient first;
    ClientRecord* a = AcceptClient();
    LoopbackClient second;
    ClientRecord* b = AcceptClient();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A's buffer runs empty exactly at a request's end, then takes half of the next one.
    first.Send(MakeRequest(127, 2));
    ASSERT_TRUE(WaitForBytes(*a->connection, 8));
    ASSERT_EQ(ReceiveNextRequest(*a), 8);
    const RequestBytes split = MakeRequest(98, 6, 0x42);
    first.Send(std::span(split).first(10));
    ASSERT_TRUE(WaitForBytes(*a->connection, 10));
    // Zero means that the request is not complete yet, with 10 of its 24 bytes here. It is not an
    // error, and the client stays open.
    ASSERT_EQ(ReceiveNextRequest(*a), 0);
    // B's read must not take A's buffer with the half request in it.
    second.Send(MakeRequest(127, 1));
    ASSERT_TRUE(WaitForBytes(*b->connection, 4));
    ASSERT_EQ(ReceiveNextRequest(*b), 4);
    first.Send(std::span(split).subspan(10));
    ASSERT_TRUE(WaitForBytes(*a->connection, split.size() - 10));
    // The length covers both parts, 10 and 14 bytes, and the comparison below shows that they lie
    // in one piece in the buffer.
    ASSERT_EQ(ReceiveNextRequest(*a), 24);
    EXPECT_EQ(RequestBytes(a->requestBuffer, a->requestBuffer + 24), split);
}

// A big request carries a 32-bit length word behind its 4-byte header. The handler gets the header
// joined to the data without that word, so the bytes in the buffer are rearranged, and a second
// reading of the same request only works if that is undone first.
TEST_F(ConnectionsTest, BigRequestIsContiguousAndRereadRestoresItsHeader) {
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    client->bigRequests = true;
    const int index = client->index;
    const RequestBytes big = MakeBigRequest(72, 10);
    int reads = 0;
    // The peer sends the request once. The first call asks for it again, so two entries in
    // requests come from the same bytes, and both must look alike.
    onRequest = [&](ClientRecord& c) {
        if (++reads == 1) RereadCurrentRequest(c);  // as a GrabServer that must wait would
    };
    peer.Send(big);
    ASSERT_TRUE(PumpUntil([&] { return requests[index].size() == 2; }));
    // The hook refers to the local counter, so it is taken off before the counter goes out of
    // scope.
    onRequest = nullptr;
    // The handler sees the header, then the data behind the length word: 9 words.
    RequestBytes expected(big.begin(), big.begin() + 4);
    // Of the 40 bytes sent, bytes 4 to 7 are the length word. What remains is 4 + 32 = 36 bytes,
    // the 9 words that requestLengths must report.
    expected.insert(expected.end(), big.begin() + 8, big.end());
    for (const RequestBytes& seen : requests[index]) EXPECT_EQ(seen, expected);
    EXPECT_EQ(requestLengths[index], (std::vector<std::uint32_t>{9, 9}));
}

// Checks both sides of the limit: 1048575 words are accepted, 1048576 are not. The length counts
// the length word itself, which the handler does not see, so 1048574 is reported for the largest
// one.
TEST_F(ConnectionsTest, LargestBigRequestIsReadAndOneWordMoreClosesTheClient) {
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    client->bigRequests = true;
    const int index = client->index;
    const RequestBytes largest = MakeBigRequest(72, 1048575);
    // About 4 MB do not have to fit into the socket buffers, so the send can block until the
    // server reads. The server is pumped on this thread, which is why the send needs another.
    std::thread sender([&] { peer.Send(largest); });
    const bool read = PumpUntil([&] { return requests[index].size() == 1; });
    // Joined before the assertion, since leaving the test with a thread that can still be joined
    // would terminate the program.
    sender.join();
    ASSERT_TRUE(read);
    EXPECT_EQ(requestLengths[index][0], 1048574u);

    // Only the header of the over-long one is sent: its length alone closes the client.
    const RequestBytes tooLong = MakeBigRequest(72, 1048576);
    peer.Send(std::span(tooLong).first(8));
    ASSERT_TRUE(PumpUntil([&] { return !closedClients.empty(); }));
    EXPECT_EQ(closedClients.back(), index);
}

// The length includes the header and the length word, so 2 is the smallest that makes sense. With
// 0 or 1, taking away the length word would leave less than a header, and the client must be
// closed without its handler being called.
TEST_F(ConnectionsTest, BigRequestLengthsBelowTwoCloseTheClient) {
    for (const std::uint32_t words : {0u, 1u}) {
        LoopbackClient peer;
        ClientRecord* client = AcceptClient();
        ASSERT_NE(client, nullptr);
        client->bigRequests = true;
        const int index = client->index;
        RequestBytes bad = MakeBigRequest(72, 2);
        // Bytes 4 to 7 hold the length word. The request is built with a valid length of 2 and
        // only this word is replaced.
        StoreAt<std::uint32_t>(bad, 4, words);
        peer.Send(bad);
        ASSERT_TRUE(PumpUntil([&] {
            return std::find(closedClients.begin(), closedClients.end(), index) !=
                   closedClients.end();
        })) << words;
        EXPECT_TRUE(requests[index].empty());
    }
}

// The server runs all clients on one thread, so a send that waited for a slow client would stop
// the others. Here one client stops reading until its sends block, another must still get its
// answers, and the first must later receive its whole backlog unchanged.
TEST_F(ConnectionsTest, ClientThatStopsReadingCostsTheOthersNothing) {
    LoopbackClient slow;
    ClientRecord* slowClient = AcceptClient();
    LoopbackClient quick;
    ClientRecord* quickClient = AcceptClient();
    ASSERT_NE(slowClient, nullptr);
    ASSERT_NE(quickClient, nullptr);

    // Far more than the socket buffers hold: the sends to the slow client must block.
    // Pieces of 4095 bytes are queued as 4096, the last byte padding.
    const auto patternAt = [](std::size_t at) {
        return static_cast<std::uint8_t>(at * 13 + at / 4096);
    };
    RequestBytes piece(4095);
    std::size_t queued = 0;
    // The cap of 256 MB ends the loop if the sends never block, and the assertion behind it then
    // fails.
    while (!writeBlockedFlag && queued < (256u << 20)) {
        for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = patternAt(queued + i);
        ASSERT_EQ(QueueClientOutput(*slowClient, piece.size(), piece.data()), 4095);
        // Counts the padded size, so that queued + i is also the position of the byte in the
        // stream the client receives. The queueing call itself reports the 4095 bytes it was
        // given.
        queued += 4096;
        SendAllPendingOutput();
    }
    ASSERT_TRUE(writeBlockedFlag);
    EXPECT_TRUE(ClientsWriteBlocked.Has(slowClient->connection->slot));

    // The quick client is answered at once all the same.
    const RequestBytes reply = MakeRequest(1, 8, 0x33);
    ASSERT_EQ(QueueClientOutput(*quickClient, reply.size(), reply.data()), 32);
    SendAllPendingOutput();
    EXPECT_EQ(quick.Receive(32), reply);
    // The next output lands in a buffer that held the reply: its padding is zeros still.
    const std::uint8_t five[] = {1, 2, 3, 4, 5};
    // Five bytes are padded to eight. If the used buffer were not cleared, bytes 5 to 7 could
    // still show the reply's fill of 0x33.
    ASSERT_EQ(QueueClientOutput(*quickClient, sizeof five, five), 5);
    SendAllPendingOutput();
    EXPECT_EQ(quick.Receive(8), (RequestBytes{1, 2, 3, 4, 5, 0, 0, 0}));

    // Once the slow client reads, the write notification lets the rest go, in order.
    RequestBytes received;
    // The client reads on its own thread because this one has to pump the write notifications. The
    // result is not touched before the join.
    std::thread reader([&] { received = slow.Receive(queued); });
    // Both conditions count: no socket is blocked any more, and no client has output left to send.
    const bool drained = PumpUntil([&] { return !writeBlockedFlag && OutputPending.IsEmpty(); });
    SendAllPendingOutput();
    reader.join();
    ASSERT_TRUE(drained);
    ASSERT_EQ(received.size(), queued);
    for (std::size_t at = 0; at < queued; at += 4096) {
        for (std::size_t i = 0; i < 4095; ++i) ASSERT_EQ(received[at + i], patternAt(at + i)) << at;
        ASSERT_EQ(received[at + 4095], 0) << "padding carries zeros at " << at;
    }
}

// The notifications are posted by hand, so the order is certain: the harmless one is handled
// before the reset. The close must happen exactly once, and the slot must be released in each
// table that knows it.
TEST_F(ConnectionsTest, ResetConnectionIsClosedAndFreesItsSlot) {
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    // Index, slot and socket are copied while the client is open, since the checks after the close
    // need them.
    const int index = client->index;
    const int slot = client->connection->slot;
    const SOCKET socket = client->connection->socket;

    // A notification that carries an error for anything but a close changes nothing.
    PostMessageA(mainWindow, SocketEventMessage, socket, WSAMAKESELECTREPLY(FD_READ, WSAENETDOWN));
    // The connection was reset: nothing more can come from it.
    PostMessageA(mainWindow, SocketEventMessage, socket,
                 WSAMAKESELECTREPLY(FD_CLOSE, WSAECONNRESET));
    ASSERT_TRUE(PumpUntil([&] { return !closedClients.empty(); }));
    EXPECT_EQ(closedClients, std::vector<int>{index});
    // Zero stands for no client, so later activity on this slot is not put down to the closed one.
    EXPECT_EQ(ClientForSlot[static_cast<std::size_t>(slot)], 0);
    EXPECT_EQ(SocketTable[static_cast<std::size_t>(slot)], INVALID_SOCKET);
    EXPECT_FALSE(AllClients.Has(slot));
}

// Here the server finds out about the broken connection while sending. It closes the socket on the
// spot and marks the client with ClientBroken, and the client itself is closed later, when the
// server next runs.
TEST_F(ConnectionsTest, ClientWhoseSendFailedIsClosedWithoutWaitingForInput) {
    LoopbackClient broken;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    const int index = client->index;
    const int slot = client->connection->slot;
    broken.Reset();
    // With parentheses this is 32 bytes of value 2. Braces would make it the two bytes 32 and 2.
    const RequestBytes event(32, 2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // One send is not enough: it can still succeed locally before the reset has arrived. The loop
    // goes on until a failed send has made the socket invalid, or five seconds have passed.
    while (client->connection->socket != INVALID_SOCKET &&
           std::chrono::steady_clock::now() < until) {
        QueueClientOutput(*client, event.size(), event.data());
        SendAllPendingOutput();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(client->connection->socket, INVALID_SOCKET);
    EXPECT_EQ(client->exceptionCode, XError::ClientBroken);
    // No notification comes for a socket closed here: the client is found all the same.
    ASSERT_TRUE(PumpUntil([&] { return !closedClients.empty(); }));
    EXPECT_EQ(closedClients, std::vector<int>{index});
    EXPECT_EQ(SocketTable[static_cast<std::size_t>(slot)], INVALID_SOCKET);
}

// A close without an error only says that nothing more will be sent. The 2000 requests of 100
// bytes that came before it must all be handed out before the client is closed.
TEST_F(ConnectionsTest, RequestsSentBeforeACleanCloseAreStillRead) {
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    const int index = client->index;
    const SOCKET socket = client->connection->socket;
    // Not read for now (as a client that waits for the server grab), so that the close
    // comes while its requests still wait.
    IgnoreClientInput(*client);
    RequestBytes stream;
    for (int i = 0; i < 2000; ++i) {
        const RequestBytes request = MakeRequest(127, 25, static_cast<std::uint8_t>(i));
        stream.insert(stream.end(), request.begin(), request.end());
    }
    peer.Send(stream);
    peer.Close();
    // Posted by hand with error 0, so that the server hears of the close while the client is being
    // ignored.
    PostMessageA(mainWindow, SocketEventMessage, socket, WSAMAKESELECTREPLY(FD_CLOSE, 0));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // The condition looks only at the time, so the server runs for the full 300 ms and has the
    // chance to close the client too early.
    PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_TRUE(closedClients.empty());
    EXPECT_TRUE(requests[index].empty());

    AttendClientInput(*client);
    ASSERT_TRUE(PumpUntil([&] { return !closedClients.empty(); }));
    EXPECT_EQ(requests[index].size(), 2000u);
}

// A refused client gets a set-up reply that says why, and then the end of the connection. The
// reply has 8 bytes of header and the 33 characters of the reason padded to 36, which makes 44.
TEST_F(ConnectionsTest, FullServerAnswersAFailedSetup) {
    refuseNewClients = true;
    LoopbackClient peer;
    // The first byte of a set-up names the client's byte order, 'l' for little-endian. The server
    // needs no more than this to write the 16-bit fields of its refusal.
    const std::uint8_t order = 'l';
    peer.Send({&order, 1});
    ASSERT_TRUE(PumpUntil([&] {
        u_long waiting = 0;
        ioctlsocket(peer.socket(), FIONREAD, &waiting);
        return waiting >= 44;
    }));
    const RequestBytes refusal = peer.Receive(44);
    const std::string_view reason = "Maximum number of clients reached";
    ASSERT_EQ(refusal.size(), 44u);
    // Zero means that the set-up failed. Byte 1 is the length of the reason without padding,
    // offset 2 holds the protocol's major version 11, and offset 6 the size behind the header in
    // words: 36 / 4 = 9.
    EXPECT_EQ(refusal[0], 0);
    EXPECT_EQ(refusal[1], reason.size());
    EXPECT_EQ(LoadAt<std::uint16_t>(refusal, 2), 11);
    EXPECT_EQ(LoadAt<std::uint16_t>(refusal, 6), 9);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(refusal.data()) + 8, reason.size()),
              reason);
    EXPECT_TRUE(peer.Receive(1).empty()) << "the refused connection is closed";
}

// The start time of one connection is moved into the past, so the test need not wait for the
// timeout. A time of 0 marks a connection that is no longer timed, and it must not be read as a
// very old one.
TEST_F(ConnectionsTest, SetupUnfinishedForAMinuteIsClosedAtTheNextAccept) {
    LoopbackClient idle;
    ClientRecord* stale = AcceptClient();
    LoopbackClient authorized;
    ClientRecord* admitted = AcceptClient();
    ASSERT_NE(stale, nullptr);
    ASSERT_NE(admitted, nullptr);
    const int staleIndex = stale->index;
    stale->connection->connectTime = GetMillisecondClock() - SetupTimeoutMs - 1000;
    admitted->connection->connectTime = 0;  // its set-up was authorized long ago
    // Being too old closes nothing by itself; the check comes with the next accept.
    EXPECT_TRUE(closedClients.empty());

    LoopbackClient newcomer;
    ASSERT_NE(AcceptClient(), nullptr);
    EXPECT_EQ(closedClients, std::vector<int>{staleIndex});
}

// With no client ready, the wait lasts as long as the block handler allows. A time of 0 must
// return without sleeping, and both cases must still call the wakeup handlers once.
TEST_F(ConnectionsTest, WaitTimeEndsTheWaitWithNothing) {
    for (const int milliseconds : {0, 150}) {
        blockHandlerWaitMs = milliseconds;
        std::array<int, 64> ready{};
        const int before = wakeupsWithResult[1];
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitForClientActivity(ready), 0);
        const auto waited = std::chrono::steady_clock::now() - start;
        // The lower bound is half the time, 75 of 150 ms, to allow for coarse timers, and the
        // upper one leaves two seconds for a busy machine.
        EXPECT_GE(waited, std::chrono::milliseconds(milliseconds / 2));
        EXPECT_LT(waited, std::chrono::milliseconds(milliseconds + 2000));
        EXPECT_EQ(wakeupsWithResult[1], before + 1) << "the wakeup handlers hear the time-out";
    }
}

// Winsock posts no second read notification until the socket is read from. Once another loop has
// taken the message, the wait can only learn of the 8 bytes from what the handling of it left
// behind.
TEST_F(ConnectionsTest, NotificationTakenOutsideTheLoopIsHandledByTheNextWait) {
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    const int index = client->index;
    peer.Send(MakeRequest(127, 2));
    // A modal loop of a message box takes the read notification.
    ASSERT_EQ(DispatchSocketNotifications(1), 1);
    std::array<int, 64> ready{};
    ASSERT_EQ(WaitForClientActivity(ready), 1);
    EXPECT_EQ(ready[0], index);
    EXPECT_EQ(ReceiveNextRequest(*client), 8);
}

// The server's socket and the in-process client's socket are the two ends of one connection and
// have different handles, so comparing handles could not give the answer. A second client makes
// sure that not just any connection is accepted.
TEST_F(ConnectionsTest, PrivateConnectionIsTheOneTheInProcessClientOpened) {
    LoopbackClient own;
    ClientRecord* inProcess = AcceptClient();
    LoopbackClient stranger;
    ClientRecord* other = AcceptClient();
    ASSERT_NE(inProcess, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(IsPrivateClientConnection(*inProcess)) << "no in-process client yet";
    ConnectionRecord ownEnd;
    ownEnd.socket = own.socket();
    wmConnection = &ownEnd;
    EXPECT_TRUE(IsPrivateClientConnection(*inProcess));
    EXPECT_FALSE(IsPrivateClientConnection(*other));
    // It points to a local record, so it is cleared before that record is gone.
    wmConnection = nullptr;
}

// Both clients are marked ready by hand and nothing is sent, so only the priorities can decide
// which one is reported.
TEST_F(ConnectionsTest, OnlyTheHighestPriorityIsAnswered) {
    LoopbackClient first;
    ClientRecord* low = AcceptClient();
    LoopbackClient second;
    ClientRecord* high = AcceptClient();
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    high->priority = 1;
    ClientsWithInput.Add(low->connection->slot);
    ClientsWithInput.Add(high->connection->slot);
    std::array<int, 64> ready{};
    ASSERT_EQ(WaitForClientActivity(ready), 1);
    EXPECT_EQ(ready[0], high->index);
    // No bytes stand behind these marks, so they are removed before a later wait can act on them.
    ClientsWithInput.Clear();
}

// The low client's notification is used up before the first wait, which then leaves that client
// out. Its readiness has to be kept, or its request would lie unread in the socket.
TEST_F(ConnectionsTest, AClientPassedOverForAHigherPriorityIsAnsweredLater) {
    LoopbackClient first;
    ClientRecord* low = AcceptClient();
    LoopbackClient second;
    ClientRecord* high = AcceptClient();
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    low->priority = -1;
    first.Send(MakeRequest(127, 1));
    second.Send(MakeRequest(127, 1));
    // Both read notifications are noted before the wait looks at them.
    ASSERT_EQ(DispatchSocketNotifications(2), 2);
    std::array<int, 64> ready{};
    ASSERT_EQ(WaitForClientActivity(ready), 1);
    EXPECT_EQ(ready[0], high->index);
    ASSERT_EQ(ReceiveNextRequest(*high), 4);
    // The low client's socket announces nothing more: the wait must answer it all the same,
    // not wait out the block handler's time.
    blockHandlerWaitMs = 3000;
    ASSERT_EQ(WaitForClientActivity(ready), 1);
    EXPECT_EQ(ready[0], low->index);
    EXPECT_EQ(ReceiveNextRequest(*low), 4);
}

// Being reported as ready is not the same as being read. Both clients are reported, only one is
// read, and the next wait must report the other again although no new message comes for it.
TEST_F(ConnectionsTest, AClientAnsweredButNotReadInItsPassIsAnsweredAgain) {
    LoopbackClient first;
    ClientRecord* one = AcceptClient();
    LoopbackClient second;
    ClientRecord* other = AcceptClient();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(other, nullptr);
    first.Send(MakeRequest(127, 1));
    second.Send(MakeRequest(127, 1));
    ASSERT_EQ(DispatchSocketNotifications(2), 2);
    std::array<int, 64> ready{};
    ASSERT_EQ(WaitForClientActivity(ready), 2);
    // The pass ends after one client, as at a priority change: the other was never read, and
    // its socket announces nothing more.
    ASSERT_EQ(ReceiveNextRequest(*other), 4);
    blockHandlerWaitMs = 3000;
    ASSERT_EQ(WaitForClientActivity(ready), 1);
    EXPECT_EQ(ready[0], one->index);
    EXPECT_EQ(ReceiveNextRequest(*one), 4);
}

TEST_F(ConnectionsTest, BufferedClientIsServedOnceTheWaitingMessageIsHandled) {
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    ClientsWithInput.Add(client->connection->slot);
    // A waiting message sends the wait into the pump; it must not stay there with the client's
    // requests unread (the block handler's 3 s would end it with 0).
    PostMessageA(mainWindow, WM_NULL, 0, 0);
    blockHandlerWaitMs = 3000;
    std::array<int, 64> ready{};
    EXPECT_EQ(WaitForClientActivity(ready), 1);
    EXPECT_EQ(ready[0], client->index);
    ClientsWithInput.Clear();
}

// A client that gets ready while another holds the grab is set aside in SavedReadySockets. Its
// request is sent only once, so it must be taken from there when the grab ends.
TEST_F(ConnectionsTest, ClientReadyDuringAGrabIsAnsweredWhenItEnds) {
    LoopbackClient grabbing;
    ClientRecord* holder = AcceptClient();
    LoopbackClient waiting;
    ClientRecord* other = AcceptClient();
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(other, nullptr);
    const int otherIndex = other->index;
    ServeOnlyGrabbingClient(*holder);
    const RequestBytes request = MakeRequest(127, 1);
    waiting.Send(request);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PumpUntil([&] { return SavedReadySockets.Has(other->connection->slot); });
    EXPECT_TRUE(requests[otherIndex].empty());
    ServeAllClientsAgain();
    std::array<int, 64> ready{};
    ASSERT_EQ(WaitForClientActivity(ready), 1);
    EXPECT_EQ(ready[0], otherIndex);
    ASSERT_TRUE(PumpUntil([&] { return requests[otherIndex].size() == 1; }));
}

// The broken client cannot be closed while the other holds the grab. If the wait kept returning
// for it alone, the grabbing client would never be read and the grab would never end.
TEST_F(ConnectionsTest, AClientWhoseSendFailsDuringAnothersGrabLeavesTheGrabberServed) {
    LoopbackClient grabbing;
    ClientRecord* holder = AcceptClient();
    LoopbackClient leaving;
    ClientRecord* other = AcceptClient();
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(other, nullptr);
    const int holderIndex = holder->index;
    const int otherIndex = other->index;
    ServeOnlyGrabbingClient(*holder);
    // An event that the grabbing client causes finds the other's connection reset.
    leaving.Reset();
    const RequestBytes event(32, 2);
    // Both loops share this deadline of five seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (other->connection->socket != INVALID_SOCKET &&
           std::chrono::steady_clock::now() < until) {
        QueueClientOutput(*other, event.size(), event.data());
        FlushClient(*other, *other->connection, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(other->connection->socket, INVALID_SOCKET);
    grabbing.Send(MakeRequest(127, 1));
    // Only the grabbing client runs, as in the dispatcher.
    std::array<int, 64> ready{};
    bool holderRead = false;
    while (!holderRead && std::chrono::steady_clock::now() < until) {
        const int count = WaitForClientActivity(ready);
        for (int i = 0; i < count; ++i) {
            // The wait may name other clients as well. They are passed over, and the loop asks
            // again until the holder's 4 bytes are read.
            if (ready[static_cast<std::size_t>(i)] != holderIndex) continue;
            holderRead = ReceiveNextRequest(*holder) == 4;
        }
    }
    EXPECT_TRUE(holderRead);
    // Once the grab ends the broken client is found and closed.
    ServeAllClientsAgain();
    EXPECT_TRUE(PumpUntil([&] { return !allClients[static_cast<std::size_t>(otherIndex)]; }));
}

/// A connected loopback pair: `ours` is the server's end of a font-server connection.
struct SocketPair {
    SOCKET ours = INVALID_SOCKET;
    SOCKET theirs = INVALID_SOCKET;
    // The listener is bound to port 0, so the system picks a free port and getsockname tells
    // which. The connect can finish before the accept on the same thread, because the listening
    // socket completes the connection from its backlog.
    SocketPair() {
        const SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        int length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        ours = socket(AF_INET, SOCK_STREAM, 0);
        connect(ours, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        theirs = accept(listener, nullptr, nullptr);
        closesocket(listener);
    }
    ~SocketPair() {
        closesocket(ours);
        closesocket(theirs);
    }
};

// -1 means that no font server is watched, and the wakeup handler then does nothing.
int fontServerSlot = -1;
int fontServerWakeups = 0;

/// Sees the font server's slot ready; reads nothing the first time, as a reader that still
/// has buffered answers to hand out does, and everything the second time.
void ReadFontServerOnSecondWakeup(void* data, int, SocketMask* ready) {
    if (!ready || fontServerSlot < 0 || !ready->Has(fontServerSlot)) return;
    if (++fontServerWakeups < 2) return;
    char bytes[64];
    recv(*static_cast<SOCKET*>(data), bytes, sizeof bytes, 0);
}

// Handlers are registered in pairs. This half does nothing, so the time the wait chooses stays as
// it is.
void NoBlock(void*, WaitTime**, SocketMask*) {}

// The first wakeup leaves the bytes in the socket, and Winsock does not announce them again
// without a read. A second wakeup therefore shows that the wait itself checks the socket anew.
TEST_F(ConnectionsTest, AFontServersBytesLeftUnreadAreAnnouncedAgain) {
    SocketPair pair;
    fontServerSlot = WatchFontServerSocket(static_cast<int>(pair.ours));
    ASSERT_GE(fontServerSlot, 0);
    fontServerWakeups = 0;
    ASSERT_TRUE(AddBlockWakeupPair(NoBlock, ReadFontServerOnSecondWakeup, &pair.ours));
    send(pair.theirs, "answer", 6, 0);
    std::array<int, 64> ready{};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (fontServerWakeups < 2 && std::chrono::steady_clock::now() < until) {
        EXPECT_EQ(WaitForClientActivity(ready), 0);  // no client is ready
    }
    EXPECT_GE(fontServerWakeups, 2);
    // Must name the same three values as the registration. It comes before the slot is given up
    // and before the pair is destroyed, since the handler uses both.
    RemoveBlockWakeupPair(NoBlock, ReadFontServerOnSecondWakeup, &pair.ours);
    UnwatchFontServerSocket(fontServerSlot);
    EXPECT_EQ(SocketTable[static_cast<std::size_t>(fontServerSlot)], INVALID_SOCKET);
    fontServerSlot = -1;
}

int workRounds = 0;
bool QueueMoreWork(ClientRecord*, void*) {
    // Only the first run queues another, so the chain ends at two rounds.
    if (++workRounds == 1) QueueClientWork(QueueMoreWork, nullptr, nullptr);
    return true;
}

// Work queued while the work ran (a restart that signals another client) is not left
// waiting for some message to end the wait.
TEST_F(ConnectionsTest, WorkQueuedDuringWorkEndsTheWaitAtOnce) {
    blockHandlerWaitMs = 3000;
    workRounds = 0;
    ASSERT_TRUE(QueueClientWork(QueueMoreWork, nullptr, nullptr));
    std::array<int, 64> ready{};
    const auto start = std::chrono::steady_clock::now();
    // The first round runs in this wait and queues the second. The wait must then return well
    // before its 3 seconds, and by the end of the next one both rounds must have run.
    EXPECT_EQ(WaitForClientActivity(ready), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    blockHandlerWaitMs = 50;
    EXPECT_EQ(WaitForClientActivity(ready), 0);
    EXPECT_EQ(workRounds, 2);
}

}  // namespace

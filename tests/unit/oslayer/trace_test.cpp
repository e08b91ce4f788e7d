/*
 * Runs the trace writer against loopback clients in a temporary folder, then parses the numbered
 * files it leaves and compares their records. A test chooses scope, filters and request groups,
 * accepts a client, passes it requests or replies, ends the trace and hands the file's bytes to
 * ParseTrace. The settings, the all-clients file and the pointer to the in-process connection are
 * globals, so the fixture sets or clears much of that state around a test. The scope has to be set
 * before a client is accepted, because with scope 1 the client's own file opens during the accept.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "core/host/output.h"
#include "oslayer/connections.h"
#include "oslayer/outside_calls.h"
#include "oslayer/trace.h"
#include "support/server_fixture.h"
#include "support/temp_folder.h"

#include <X11/X.h>
#include <X11/Xproto.h>

namespace {

// One record without its trailer. The meaning of the third header word depends on the type: in
// records 259 and 261 the tests find the client's index there.
struct ParsedRecord {
    std::uint16_t type = 0;
    std::uint16_t third = 0;
    RequestBytes data;
};

/// The records of a trace file; a bare record of type 261 has no trailer.
std::vector<ParsedRecord> ParseTrace(const std::string& file) {
    const RequestBytes bytes(file.begin(), file.end());
    std::vector<ParsedRecord> records;
    std::size_t at = 0;
    // A header takes six bytes, three 16-bit words. An empty file, or fewer than six bytes at the
    // end, gives no further record.
    while (at + 6 <= bytes.size()) {
        ParsedRecord record;
        record.type = LoadAt<std::uint16_t>(bytes, at);
        const std::uint16_t length = LoadAt<std::uint16_t>(bytes, at + 2);
        record.third = LoadAt<std::uint16_t>(bytes, at + 4);
        at += 6;
        // The position is already past the header here, so the next pass starts directly at the
        // following record.
        if (record.type == 261 && length == 0) {
            records.push_back(record);
            continue;
        }
        // Data and the 8-byte trailer must both fit, or parsing stops and the rest is dropped. A
        // first record with length 10 needs 6 + 10 + 8 = 24 bytes. A cut-off file therefore shows
        // up as too few records, which the size checks in the tests catch.
        if (at + length + 8 > bytes.size()) break;
        record.data.assign(bytes.begin() + at, bytes.begin() + at + length);
        // The trailer's first four bytes hold 260. A mismatch fails the test but parsing goes on;
        // the trailer's other four bytes are skipped unread.
        EXPECT_EQ(LoadAt<std::uint32_t>(bytes, at + length), 260u);
        at += length + 8;
        records.push_back(std::move(record));
    }
    return records;
}

// Takes the whole data range, so zero bytes stay in the string and count towards its size.
std::string TextOf(const ParsedRecord& record) {
    return {record.data.begin(), record.data.end()};
}

// Gives each test an empty folder for its trace files and ini file, and up to two clients whose
// sockets live as long as the fixture.
class TraceTest : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        cfgInstalledPath = folder.path();
        cfgIniFilePath = folder.File("vorlane.ini");
        // Three files make the numbers run 0, 1, 2 and then start over, which the wrap test relies
        // on.
        cfgTraceFileCount = 3;
    }
    void TearDown() override {
        // The pointer leads to a member of this fixture, so it must be cleared before the fixture
        // goes away.
        wmConnection = nullptr;
        ServerFixture::TearDown();
        cfgTraceScope = 0;
        cfgTraceFilters = 0;
        cfgTraceRequestGroups = 0;
        // The table is derived from the group setting. Without rebuilding it, the next test would
        // start with the groups of this one.
        BuildTraceRequestGroupTable();
    }

    /// The in-process client: the connection whose own end the shell keeps.
    ClientRecord* AcceptInProcessClient() {
        first = std::make_unique<LoopbackClient>();
        // The socket and the global pointer must be in place before AcceptClient, since whether a
        // client gets a trace file is settled while it is accepted.
        inProcessEnd.socket = first->socket();
        wmConnection = &inProcessEnd;
        return AcceptClient();
    }

    /// An ordinary client, after the in-process client.
    ClientRecord* AcceptTracedClient() {
        if (!AcceptInProcessClient()) return nullptr;
        second = std::make_unique<LoopbackClient>();
        return AcceptClient();
    }

    // Presents the bytes as the client's current input. The client holds only a raw pointer to
    // them, so they are moved into a member that lives until the next call replaces it. The length
    // is counted in 4-byte units: 12 bytes give 3.
    void RunRequest(ClientRecord& client, RequestBytes bytes) {
        current = std::move(bytes);
        client.requestBuffer = current.data();
        client.requestLength = static_cast<std::uint32_t>(current.size() / 4);
        TraceRequest(client);
    }

    TempFolder folder;
    ConnectionRecord inProcessEnd;
    std::unique_ptr<LoopbackClient> first;
    std::unique_ptr<LoopbackClient> second;
    RequestBytes current;
};

// Five openings with a count of 3 give 0, 1, 2, 0, 1.
TEST_F(TraceTest, FileNumbersWrapAtTheirCount) {
    std::vector<int> numbers;
    for (int i = 0; i < 5; ++i) numbers.push_back(OpenNumberedFile("TRACE").number);
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 0, 1}));
    EXPECT_TRUE(folder.Exists("TRACE2.LOG"));

    // A number the count has shrunk below starts again at 0.
    WritePrivateProfileStringA("TREVO", "CurTraceNo", "7", cfgIniFilePath.c_str());
    EXPECT_EQ(OpenNumberedFile("TRACE").number, 0);
    // The ini entry names the next file, not the one just opened: after number 0 it holds 1. The
    // default of -1 would reveal a missing entry.
    EXPECT_EQ(GetPrivateProfileIntA("TREVO", "CurTraceNo", -1, cfgIniFilePath.c_str()), 1);
}

TEST_F(TraceTest, AllClientsFileRecordsARequestAndItsReply) {
    cfgTraceScope = 2;
    cfgTraceFilters = TraceRequests | TraceReplies | TraceErrors | TraceEvents;
    cfgTraceRequestGroups = AllRequestGroups;
    BuildTraceRequestGroupTable();
    ClientRecord* client = AcceptTracedClient();
    ASSERT_NE(client, nullptr);
    // While this flag is set, the bytes would be taken for the connection setup instead of an
    // ordinary request.
    client->connection->firstRequest = false;
    InitOsServices();
    ASSERT_TRUE(allClientsTraceFile);
    const int number = allClientsTraceFile.number;

    RequestBytes intern = MakeRequest(X_InternAtom, 3);
    RunRequest(*client, intern);
    RequestBytes reply(32);
    reply[0] = X_Reply;
    TraceReply(*client, reply.size(), reply.data());
    // Copied before the client is closed, so that the later checks do not read a closed client's
    // record.
    const int index = client->index;
    CloseClient(*client);
    EndTrace(nullptr, allClientsTraceFile, {});

    const auto records = ParseTrace(folder.Read("TRACE" + std::to_string(number) + ".LOG"));
    ASSERT_GE(records.size(), 9u);
    EXPECT_EQ(records[0].type, 262);
    // This must stop the test on a shorter header, because the lines below index into it. The name
    // starts at byte 26, which leaves 32 bytes for it and its zero.
    ASSERT_EQ(records[0].data.size(), 58u);
    // The version, every request group, and the selection name with its zero.
    const auto& header = records[0].data;
    // Two 16-bit numbers with the low byte first: the bytes 1, 0 give 1.
    EXPECT_EQ(header[0] | header[1] << 8, 1);
    EXPECT_EQ(header[2] | header[3] << 8, 1);
    EXPECT_EQ(std::string(header.begin() + 26, header.begin() + 26 + cfgSelectionName.size() + 1),
              cfgSelectionName + '\0');
    EXPECT_EQ(TextOf(records[1]), "[All Clients]");
    // In a single client's file this record holds the peer's name or address; a file for all
    // clients has no one peer, so it is empty.
    EXPECT_EQ(records[2].data.size(), 0u);
    // The request, the one 32-byte reply (its padding is empty), the client's end.
    EXPECT_EQ(records[5].type, 259);
    EXPECT_EQ(records[5].third, index);
    EXPECT_EQ(records[5].data, intern);
    EXPECT_EQ(records[6].type, 258);
    EXPECT_EQ(records[6].data, reply);
    EXPECT_EQ(records[7].type, 261);
    EXPECT_EQ(records[7].third, index);
    EXPECT_EQ(records[8].type, 256);
    // Five opening records, the request, the reply, the client's end and the file's end make nine.
    EXPECT_EQ(records.size(), 9u);
}

TEST_F(TraceTest, SetupRecordKeepsTheCookieLengthButNotItsBytes) {
    cfgTraceScope = 2;
    cfgTraceFilters = TraceRequests;
    cfgTraceRequestGroups = AllRequestGroups;
    ClientRecord* client = AcceptTracedClient();
    ASSERT_NE(client, nullptr);
    // Opened directly, so none of the opening records are written and the setup is record 0.
    allClientsTraceFile = OpenNumberedFile("TRACE");
    const int number = allClientsTraceFile.number;

    const std::string_view name = "MIT-MAGIC-COOKIE-1";
    const std::string_view cookie = "secret-cookie-16";
    // The fake header, the prefix, the name padded to 20 bytes, the 16-byte cookie.
    RequestBytes setup(4 + 12 + 20 + 16, 0);
    // After the four bytes of the fake header come 'l' for low byte first, protocol version 11.0,
    // a name length of 18 and a cookie length of 16. The name thus starts at byte 16 and, padded
    // to 20, ends where the cookie starts, at 36.
    const std::uint8_t prefix[] = {2, 0, 0, 0, 'l', 0, 11, 0, 0, 0, 18, 0, 16, 0, 0, 0};
    std::copy(std::begin(prefix), std::end(prefix), setup.begin());
    std::copy(name.begin(), name.end(), setup.begin() + 16);
    std::copy(cookie.begin(), cookie.end(), setup.begin() + 36);
    // The total is 52 bytes, so the fake header's length field becomes 13.
    StoreAt<std::uint16_t>(setup, 2, static_cast<std::uint16_t>(setup.size() / 4));
    RunRequest(*client, setup);
    // Tracing the setup clears the flag, so what follows counts as ordinary requests.
    EXPECT_FALSE(client->connection->firstRequest);
    EndTrace(nullptr, allClientsTraceFile, {});

    const auto records = ParseTrace(folder.Read("TRACE" + std::to_string(number) + ".LOG"));
    ASSERT_GE(records.size(), 1u);
    EXPECT_EQ(records[0].type, 257);
    // The record leaves out the fake header and keeps the other 48 bytes at full length, with
    // zeros in place of the last 16.
    RequestBytes expected(setup.begin() + 4, setup.end());
    std::fill(expected.end() - 16, expected.end(), 0);
    EXPECT_EQ(records[0].data, expected);
}

TEST_F(TraceTest, LongRequestIsSplitIntoRecordsOfAtMost65535Bytes) {
    cfgTraceScope = 2;
    cfgTraceFilters = TraceRequests;
    cfgTraceRequestGroups = AllRequestGroups;
    ClientRecord* client = AcceptTracedClient();
    ASSERT_NE(client, nullptr);
    client->connection->firstRequest = false;
    allClientsTraceFile = OpenNumberedFile("TRACE");
    const int number = allClientsTraceFile.number;
    // The request is 20000 units of 4 bytes, 80000 in all, while a record's length field has 16
    // bits and ends at 65535. The second record takes the remaining 14465 bytes and repeats type
    // 259.
    RunRequest(*client, MakeBigRequest(X_PutImage, 20000));
    EndTrace(nullptr, allClientsTraceFile, {});

    const auto records = ParseTrace(folder.Read("TRACE" + std::to_string(number) + ".LOG"));
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].data.size(), 65535u);
    EXPECT_EQ(records[1].data.size(), 80000u - 65535u);
    EXPECT_EQ(records[1].type, 259);
}

TEST_F(TraceTest, RequestGroupsChooseWhatIsRecorded) {
    cfgTraceScope = 2;
    cfgTraceFilters = TraceRequests | TraceReplies;
    cfgTraceRequestGroups = 0x01;  // window requests only
    BuildTraceRequestGroupTable();
    ClientRecord* client = AcceptTracedClient();
    ASSERT_NE(client, nullptr);
    client->connection->firstRequest = false;
    allClientsTraceFile = OpenNumberedFile("TRACE");
    const int number = allClientsTraceFile.number;

    RequestBytes stream = MakeRequest(X_MapWindow, 2);
    const RequestBytes font = MakeRequest(X_OpenFont, 3);
    // Both requests lie back to back in one buffer, so TraceRequest has to step from one to the
    // next and judge each by its own group.
    stream.insert(stream.end(), font.begin(), font.end());
    RunRequest(*client, stream);
    RequestBytes reply(32);
    reply[0] = X_Reply;
    TraceReply(*client, reply.size(), reply.data());  // answers the font request: left out
    EndTrace(nullptr, allClientsTraceFile, {});

    const auto records = ParseTrace(folder.Read("TRACE" + std::to_string(number) + ".LOG"));
    // Only the window request and the end record remain; the font request and its reply leave
    // nothing behind.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].data, MakeRequest(X_MapWindow, 2));
    EXPECT_EQ(records[1].type, 256);
}

// With scope 1 each traced client has its own file. CloseClient ends it, so no call of EndTrace is
// needed before reading.
TEST_F(TraceTest, ClientFileOpensAtAcceptAndEndsWithTheElapsedTime) {
    cfgTraceScope = 1;
    cfgTraceFilters = TraceRequests;
    ASSERT_NE(AcceptInProcessClient(), nullptr);
    EXPECT_FALSE(folder.Exists("TRACE0.LOG")) << "the in-process client is never traced";
    second = std::make_unique<LoopbackClient>();
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    const int number = client->connection->traceFile.number;
    ASSERT_GE(number, 0);
    CloseClient(*client);

    const auto records = ParseTrace(folder.Read("TRACE" + std::to_string(number) + ".LOG"));
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].type, 262);
    EXPECT_EQ(TextOf(records[1]), "[Unknown]");
    EXPECT_FALSE(TextOf(records[2]).empty());  // the peer's name or address
    EXPECT_EQ(TextOf(records[3]).size(), 8u);  // mm/dd/yy
    EXPECT_EQ(TextOf(records[4]).size(), 8u);  // hh:mm:ss
    // The seconds are left out of the comparison because they depend on how long the test takes.
    EXPECT_EQ(TextOf(records[5]).substr(0, 6), "00:00:");
}

// A client that connects before the in-process client takes index 1; it is traced like any
// other, and the in-process client is not, whatever its index.
TEST_F(TraceTest, InProcessClientIsKnownByItsConnectionNotItsIndex) {
    cfgTraceScope = 1;
    cfgTraceFilters = TraceRequests;
    cfgTraceRequestGroups = AllRequestGroups;
    BuildTraceRequestGroupTable();
    second = std::make_unique<LoopbackClient>();
    ClientRecord* early = AcceptClient();
    ASSERT_NE(early, nullptr);
    ASSERT_EQ(early->index, 1);
    EXPECT_TRUE(early->connection->traceFile);
    ClientRecord* inProcess = AcceptInProcessClient();
    ASSERT_NE(inProcess, nullptr);
    EXPECT_NE(inProcess->index, 1);
    EXPECT_FALSE(inProcess->connection->traceFile);

    cfgTraceScope = 2;
    // The argument is the scope being left; the new one must already be in the setting.
    ChangeTraceScope(1);
    ASSERT_TRUE(allClientsTraceFile);
    const int number = allClientsTraceFile.number;
    // Both clients send a request, so a single 259 record proves that the in-process one was
    // passed over and not merely silent.
    for (ClientRecord* client : {early, inProcess}) {
        client->connection->firstRequest = false;
        RunRequest(*client, MakeRequest(X_MapWindow, 2, static_cast<std::uint8_t>(client->index)));
    }
    EndTrace(nullptr, allClientsTraceFile, {});

    std::vector<int> traced;
    for (const ParsedRecord& record :
         ParseTrace(folder.Read("TRACE" + std::to_string(number) + ".LOG"))) {
        if (record.type == 259) traced.push_back(record.third);
    }
    EXPECT_EQ(traced, std::vector<int>{1});
}

LRESULT CALLBACK ViewerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The wParam of each trace message received, in order. It is shared by all viewer windows, so a
// test clears it first.
std::vector<WPARAM> viewerHeard;
// Must be registered before a viewer window exists: while it is 0 it equals WM_NULL.
UINT traceDataMessage = 0;

LRESULT CALLBACK ViewerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == traceDataMessage) viewerHeard.push_back(wParam);
    // Trace messages are passed on too; the default handling is also what lets the window's
    // creation succeed.
    return DefWindowProcA(window, message, wParam, lParam);
}

/// A window that passes for the trace viewer while it lives.
class ViewerWindow {
public:
    ViewerWindow() {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = ViewerProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "Trevo-Frame";
        // The class stays registered after a window is destroyed. For a second viewer in the same
        // process this call fails, its result is ignored, and the first registration serves.
        RegisterClassA(&windowClass);
        // The window is never made visible; that it exists is enough.
        window_ = CreateWindowExA(0, "Trevo-Frame", "Trevo - trace viewer", WS_OVERLAPPEDWINDOW, 0,
                                  0, 10, 10, nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    ~ViewerWindow() { DestroyWindow(window_); }
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;

private:
    HWND window_ = nullptr;
};

TEST_F(TraceTest, FilesMoveToTheViewersNameWhileItRunsAndBack) {
    // Windows gives the same number to everyone who registers the same text, so this matches the
    // message that the trace code sends.
    traceDataMessage = RegisterWindowMessageA("ReceiveMoreTraceData");
    InitOsServices();
    viewerHeard.clear();
    NumberedFile file = OpenNumberedFile("TRACE");
    const std::string log = "TRACE" + std::to_string(file.number) + ".LOG";
    const std::string tmp = "TRACE" + std::to_string(file.number) + ".TMP";
    WriteTraceText(nullptr, file, "before");
    EXPECT_TRUE(folder.Exists(log));
    {
        // The block bounds the viewer's life: its destructor at the closing brace is what makes
        // the next write return to the .LOG name.
        ViewerWindow viewer;
        WriteTraceText(nullptr, file, "while");
        EXPECT_TRUE(folder.Exists(tmp));
        EXPECT_FALSE(folder.Exists(log));
        CloseNumberedFile(file);
        // The test runs no message loop before this check, so the file number has to reach the
        // window procedure during the close itself.
        EXPECT_EQ(viewerHeard, std::vector<WPARAM>{static_cast<WPARAM>(file.number)});
    }
    // Writing to the closed file opens it again under the same number and appends, so all three
    // texts end up in one file.
    WriteTraceText(nullptr, file, "after");
    EXPECT_TRUE(folder.Exists(log));
    EXPECT_FALSE(folder.Exists(tmp));
    const auto records = ParseTrace(folder.Read(log));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(TextOf(records[1]), "while");

    // A file opened while the viewer runs carries its name from the start.
    ViewerWindow viewer;
    const NumberedFile opened = OpenNumberedFile("TRACE");
    EXPECT_TRUE(opened.temporary);
    EXPECT_EQ(folder.Read("TRACE" + std::to_string(opened.number) + ".TMP"), "1\n");
}

TEST_F(TraceTest, ScopeChangeEndsTheOldTracesAndOpensTheNew) {
    cfgTraceScope = 1;
    cfgTraceFilters = TraceRequests;
    ClientRecord* client = AcceptTracedClient();
    ASSERT_NE(client, nullptr);
    const int own = client->connection->traceFile.number;
    ASSERT_GE(own, 0);

    cfgTraceScope = 2;
    // An arbitrary value that must come back as text in the last record of the reopened file.
    traceSetupBlockWords = 26;
    ChangeTraceScope(1);
    EXPECT_FALSE(client->connection->traceFile);
    ASSERT_TRUE(allClientsTraceFile);
    const auto ended = ParseTrace(folder.Read("TRACE" + std::to_string(own) + ".LOG"));
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(TextOf(ended.back()).substr(0, 6), "00:00:");

    cfgTraceScope = 1;
    // Read before the change of scope, which closes the file.
    const int all = allClientsTraceFile.number;
    ChangeTraceScope(2);
    EXPECT_FALSE(allClientsTraceFile);
    const auto allRecords = ParseTrace(folder.Read("TRACE" + std::to_string(all) + ".LOG"));
    EXPECT_EQ(TextOf(allRecords[1]), "[All Clients]");
    ASSERT_TRUE(client->connection->traceFile);
    const auto reopened = ParseTrace(
        folder.Read("TRACE" + std::to_string(client->connection->traceFile.number) + ".LOG"));
    // A file opened for a client that is already connected has no leading 262 record. Its five
    // texts are the client's name, the peer, the date, the time and the setup block's size.
    ASSERT_EQ(reopened.size(), 5u);
    EXPECT_EQ(TextOf(reopened[0]), "[Unknown]");
    EXPECT_EQ(TextOf(reopened[1]), "127.0.0.1");
    EXPECT_EQ(TextOf(reopened[4]), "26");
}

TEST_F(TraceTest, ElapsedTimeBorrows) {
    // Only the clock fields are set; the date stays zero, so the results rest on the time of day
    // alone.
    const auto at = [](int h, int m, int s) {
        SYSTEMTIME time{};
        time.wHour = static_cast<WORD>(h);
        time.wMinute = static_cast<WORD>(m);
        time.wSecond = static_cast<WORD>(s);
        return time;
    };
    // 10 - 50 seconds borrows a minute and gives 20; 0 - 59 - 1 minutes borrows an hour and gives
    // 0; 11 - 10 - 1 hours gives 0.
    EXPECT_EQ(ElapsedTraceTime(at(10, 59, 50), at(11, 0, 10)), (std::array<int, 3>{0, 0, 20}));
    // Past midnight the hours borrow a day: 0 - 23 - 1 + 24 = 0, so the elapsed time is two
    // seconds and not negative.
    EXPECT_EQ(ElapsedTraceTime(at(23, 59, 59), at(0, 0, 1)), (std::array<int, 3>{0, 0, 2}));
    EXPECT_EQ(ElapsedTraceTime(at(1, 2, 3), at(4, 5, 6)), (std::array<int, 3>{3, 3, 3}));
}

}  // namespace

// The protocol trace against the real server: the records of each filter, the set-up with
// its cookie hidden, the files of both scopes and their numbers, and the hand-over to the
// trace viewer, played by the user helper's stand-in window.
//
// The server starts untraced (a trace at start asks the user first) and each test turns the
// trace on and off through the settings file and the configuration program's message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/support/harness.h"
#include "protocol/support/raw_client.h"

namespace protocol_test {
namespace {

namespace fs = std::filesystem;

const fs::path kTraceFolder = VORLANE_TEST_TRACE_FOLDER;
constexpr int kFileCount = 3;  // "nTraces" of the test's settings

enum Opcode : std::uint8_t {
    CreateWindow = 1,
    MapWindow = 8,
    QueryTree = 15,
    InternAtom = 16,
    SendEvent = 25,
    GetInputFocus = 43,
};

struct Record {
    std::uint16_t type = 0;
    std::uint16_t third = 0;
    std::vector<std::uint8_t> data;
    std::uint32_t trailer = 0;
    std::string Text() const { return {data.begin(), data.end()}; }
};

std::uint16_t Little16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
std::uint32_t Little32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return Little16(bytes, at) | std::uint32_t{Little16(bytes, at + 2)} << 16;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path TraceFile(int number, bool temporary = false) {
    return kTraceFolder / ("TRACE" + std::to_string(number) + (temporary ? ".TMP" : ".LOG"));
}

/// The records of a trace file; a file opened while the viewer ran starts with its mark.
std::vector<Record> ReadTrace(const fs::path& path) {
    std::vector<std::uint8_t> bytes = ReadFile(path);
    std::size_t at = 0;
    if (bytes.size() >= 2 && bytes[0] == '1' && bytes[1] == '\n') at = 2;
    std::vector<Record> records;
    while (at + 6 <= bytes.size()) {
        Record record;
        record.type = Little16(bytes, at);
        const std::size_t length = Little16(bytes, at + 2);
        record.third = Little16(bytes, at + 4);
        at += 6;
        if (record.type == 261 && length == 0) {  // the bare header of a client gone
            records.push_back(record);
            continue;
        }
        if (at + length + 8 > bytes.size()) break;  // still being written
        record.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        record.trailer = Little32(bytes, at + length);
        at += length + 8;
        records.push_back(record);
    }
    return records;
}

std::vector<std::string> Texts(const std::vector<Record>& records) {
    std::vector<std::string> texts;
    for (const Record& record : records) {
        if (record.type == 256) texts.push_back(record.Text());
    }
    return texts;
}

/// A trace has ended once its elapsed time follows its date and time.
bool Ended(const std::vector<Record>& records, std::size_t headingTexts) {
    const std::vector<std::string> texts = Texts(records);
    static const std::regex clock("[0-9]{2}:[0-9]{2}:[0-9]{2}");
    return texts.size() > headingTexts && std::regex_match(texts.back(), clock);
}

int NextTraceNumber() {
    const std::string stored = ReadSetting("TREVO", "CurTraceNo");
    return stored.empty() ? 0 : std::stoi(stored);
}

/// Writes the trace settings and has the server read them again.
void SetTrace(int scope, int filters, int groups) {
    ChangeSetting("TREVO", "TraceFilters", std::to_string(filters));
    ChangeSetting("TREVO", "TraceReqFilters", std::to_string(groups));
    ChangeSetting("TREVO", "TraceScope", std::to_string(scope));
    ASSERT_EQ(User("message VorlaneWClass PelmoraChanged").status, 0);
}

/// Turns the all-clients trace on and waits for its heading; answers its number.
int StartAllClientsTrace(int filters, int groups) {
    const int number = NextTraceNumber();
    // An earlier trace of the same number must not pass for this one.
    fs::remove(TraceFile(number));
    fs::remove(TraceFile(number, true));
    SetTrace(2, filters, groups);
    const bool opened = WaitUntil([&] {
        const auto records = ReadTrace(TraceFile(number));
        return Texts(records).size() >= 4 || Texts(ReadTrace(TraceFile(number, true))).size() >= 4;
    });
    EXPECT_TRUE(opened) << "no trace " << number;
    return number;
}

/// Turns the trace off and waits until the file has its elapsed time.
void StopAllClientsTrace(int number, bool temporary = false) {
    SetTrace(0, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return Ended(ReadTrace(TraceFile(number, temporary)), 4); }));
}

std::vector<std::uint8_t> InternAtomRequest(const RawClient& client, std::string_view name) {
    Wire wire = client.NewWire();
    wire.U8(InternAtom).U8(0).U16(0).U16(static_cast<std::uint32_t>(name.size())).U16(0);
    wire.Text(name).Pad().FinishRequest();
    return wire.Bytes();
}

/// One of each: requests of several groups, their replies, an error and an event.
void MakeTraffic(RawClient& client) {
    const std::uint32_t window = client.IdBase() + 1;
    Wire create = client.NewWire();
    create.U8(CreateWindow).U8(0).U16(0).U32(window).U32(client.RootWindow());
    create.U16(0).U16(0).U16(10).U16(10).U16(0).U16(1).U32(0).U32(0).FinishRequest();
    ASSERT_TRUE(client.Send(create.Bytes()));

    const auto atom = client.Ask(InternAtomRequest(client, "VORLANE_TRACE"));
    ASSERT_TRUE(atom && atom->IsReply());

    Wire tree = client.NewWire();
    tree.U8(QueryTree).U8(0).U16(0).U32(client.RootWindow()).FinishRequest();
    const auto children = client.Ask(tree.Bytes());
    ASSERT_TRUE(children && children->IsReply());

    Wire map = client.NewWire();
    map.U8(MapWindow).U8(0).U16(0).U32(0x7ffffff0).FinishRequest();  // no such window
    const auto error = client.Ask(map.Bytes());
    ASSERT_TRUE(error && error->IsError());

    // An event mask of 0 sends the event to the window's creator: this client.
    Wire send = client.NewWire();
    send.U8(SendEvent).U8(0).U16(0).U32(window).U32(0);
    send.U8(33).U8(32).U16(0).U32(window).U32(0);  // a ClientMessage
    for (int i = 0; i < 5; ++i) send.U32(0);
    send.FinishRequest();
    ASSERT_TRUE(client.Send(send.Bytes()));
    const auto event = client.Next();
    ASSERT_TRUE(event && (event->bytes[0] & 0x7f) == 33);

    Wire focus = client.NewWire();
    focus.U8(GetInputFocus).U8(0).U16(0).FinishRequest();
    const auto reply = client.Ask(focus.Bytes());
    ASSERT_TRUE(reply && reply->IsReply());
}

/// What the records of one client hold: opcodes of requests, the opcodes whose replies were
/// recorded (in the order sent), errors' codes and events' codes.
struct Traffic {
    int setups = 0;
    std::vector<int> requests;
    int replies = 0;
    std::vector<int> errors;
    std::vector<int> events;
    bool setupAnswer = false;
};

Traffic TrafficOf(const std::vector<Record>& records, int client) {
    Traffic traffic;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
    for (const Record& record : records) {
        if (record.third != client) continue;
        if (record.type == 257) ++traffic.setups;
        auto& stream = record.type == 259 ? in : out;
        if (record.type == 258 || record.type == 259)
            stream.insert(stream.end(), record.data.begin(), record.data.end());
    }
    for (std::size_t at = 0; at + 4 <= in.size(); at += std::size_t{Little16(in, at + 2)} * 4) {
        traffic.requests.push_back(in[at]);
        if (Little16(in, at + 2) == 0) break;
    }
    std::size_t at = 0;
    if (out.size() >= 8 && out[0] == 1 && Little16(out, 2) == 11) {
        traffic.setupAnswer = true;
        at = 8 + std::size_t{Little16(out, 6)} * 4;
    }
    while (at + 32 <= out.size()) {
        if (out[at] == 1) {
            ++traffic.replies;
            at += 32 + std::size_t{Little32(out, at + 4)} * 4;
        } else {
            if (out[at] == 0) {
                traffic.errors.push_back(out[at + 1]);
            } else {
                traffic.events.push_back(out[at] & 0x7f);  // without the mark of a sent one
            }
            at += 32;
        }
    }
    return traffic;
}

/// The client index of the first set-up record after the heading.
int FirstClientIndex(const std::vector<Record>& records) {
    for (const Record& record : records) {
        if (record.type == 257) return record.third;
    }
    return -1;
}

class TraceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(WaitUntil(InProcessClientIsUp));
        for (const auto& entry : fs::directory_iterator(kTraceFolder)) {
            if (entry.path().filename().string().rfind("TRACE", 0) == 0) fs::remove(entry.path());
        }
    }
};

struct FilterCase {
    const char* name;
    int filters;
    int groups;
    std::vector<int> requests;  // opcodes recorded, in order
    int replies;                // of InternAtom, QueryTree, GetInputFocus
    bool error;
    bool event;
};

TEST_F(TraceTest, EachFilterRecordsWhatItSelects) {
    const std::vector<int> all{CreateWindow, InternAtom, QueryTree,
                               MapWindow,    SendEvent,  GetInputFocus};
    const FilterCase cases[] = {
        {"everything", 15, 127, all, 3, true, true},
        {"requests", 1, 127, all, 0, false, false},
        {"replies", 2, 127, {}, 3, false, false},
        {"errors", 4, 127, {}, 0, true, false},
        {"events", 8, 127, {}, 0, false, true},
        // Groups are the protocol's sections (window, remaining, input requests); they
        // choose requests and their replies, not errors or events.
        {"window group", 3, 0x01, {CreateWindow, QueryTree, MapWindow}, 1, false, false},
        {"remaining group", 3, 0x40, {InternAtom, SendEvent}, 1, false, false},
        {"input group", 7, 0x20, {GetInputFocus}, 1, true, false},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int number = StartAllClientsTrace(c.filters, c.groups);
        {
            auto client = RawClient::Open(ByteOrder::LsbFirst);
            ASSERT_TRUE(client);
            MakeTraffic(*client);
        }
        StopAllClientsTrace(number);
        const auto records = ReadTrace(TraceFile(number));
        const int index = FirstClientIndex(records);
        ASSERT_GT(index, 1);
        const Traffic traffic = TrafficOf(records, index);
        EXPECT_EQ(traffic.setups, 1);
        EXPECT_TRUE(traffic.setupAnswer);  // recorded whatever the filters
        EXPECT_EQ(traffic.requests, c.requests);
        EXPECT_EQ(traffic.replies, c.replies);
        EXPECT_EQ(traffic.errors, c.error ? std::vector<int>{3} : std::vector<int>{});  // BadWindow
        EXPECT_EQ(traffic.events, c.event ? std::vector<int>{33} : std::vector<int>{});
        // The client's end, as a bare header of its index.
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const Record& r) {
            return r.type == 261 && r.third == index;
        }));
    }
}

TEST_F(TraceTest, AllClientsFileHasItsHeadingAndEveryRecordItsTrailer) {
    const int number = StartAllClientsTrace(15, 127);
    StopAllClientsTrace(number);
    const auto records = ReadTrace(TraceFile(number));
    ASSERT_GE(records.size(), 6u);
    EXPECT_EQ(records[0].type, 262);
    ASSERT_EQ(records[0].data.size(), 58u);
    EXPECT_EQ(Little16(records[0].data, 0), 1);
    EXPECT_EQ(Little16(records[0].data, 2), 1);  // every request group
    const auto texts = Texts(records);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "[All Clients]");
    EXPECT_EQ(texts[1], "");
    EXPECT_TRUE(std::regex_match(texts[2], std::regex("[0-9]{2}/[0-9]{2}/[0-9]{2}")));
    for (const Record& record : records) {
        EXPECT_EQ(record.trailer, 260u);
        if (record.type == 256 || record.type == 262) {
            EXPECT_EQ(record.third, record.data.size());
        }
    }
}

TEST_F(TraceTest, SetupRecordKeepsTheCookieAsZerosOfItsLength) {
    const int number = StartAllClientsTrace(15, 127);
    const std::string name = "MIT-MAGIC-COOKIE-1";
    const std::vector<std::uint8_t> cookie(16, 0xA5);
    {
        auto client = RawClient::Connect(ByteOrder::LsbFirst);
        ASSERT_TRUE(client);
        Wire setup = client->NewWire();
        setup.U8('l').U8(0).U16(11).U16(0).U16(static_cast<std::uint32_t>(name.size()));
        setup.U16(static_cast<std::uint32_t>(cookie.size())).U16(0).Text(name).Pad();
        for (const std::uint8_t b : cookie) setup.U8(b);
        ASSERT_TRUE(client->Send(setup.Bytes()));
        ASSERT_TRUE(client->Receive(8));  // an answer, whichever it is
    }
    StopAllClientsTrace(number);
    const auto records = ReadTrace(TraceFile(number));
    const auto setup =
        std::find_if(records.begin(), records.end(), [](const Record& r) { return r.type == 257; });
    ASSERT_NE(setup, records.end());
    ASSERT_EQ(setup->data.size(), 12u + 20u + cookie.size());
    EXPECT_EQ(setup->data[0], 'l');
    EXPECT_EQ(std::string(setup->data.begin() + 12, setup->data.begin() + 12 + 18), name);
    EXPECT_EQ(std::vector<std::uint8_t>(setup->data.begin() + 32, setup->data.end()),
              std::vector<std::uint8_t>(cookie.size(), 0));
}

TEST_F(TraceTest, PerClientFilesHoldOnlyTheirClient) {
    const int first = NextTraceNumber();
    SetTrace(1, 15, 127);
    // The server has read the settings once a new client gets a file of its own.
    ASSERT_TRUE(WaitUntil([&] {
        auto probe = RawClient::Open(ByteOrder::LsbFirst);
        return NextTraceNumber() != first;
    }));
    const int a = NextTraceNumber();
    const int b = (a + 1) % kFileCount;
    for (const int number : {a, b}) fs::remove(TraceFile(number));
    {
        auto clientA = RawClient::Open(ByteOrder::LsbFirst);
        auto clientB = RawClient::Open(ByteOrder::LsbFirst);
        ASSERT_TRUE(clientA && clientB);
        MakeTraffic(*clientA);
        ASSERT_TRUE(clientB->Ask(InternAtomRequest(*clientB, "ONLY_B")));
    }
    for (const int number : {a, b}) {
        EXPECT_TRUE(WaitUntil([&] { return Ended(ReadTrace(TraceFile(number)), 4); })) << number;
    }
    SetTrace(0, 0, 0);

    const auto recordsA = ReadTrace(TraceFile(a));
    const auto recordsB = ReadTrace(TraceFile(b));
    ASSERT_FALSE(recordsA.empty());
    EXPECT_EQ(recordsA[0].type, 262);
    const auto texts = Texts(recordsA);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "[Unknown]");
    EXPECT_FALSE(texts[1].empty());  // the peer
    const int indexA = FirstClientIndex(recordsA);
    const int indexB = FirstClientIndex(recordsB);
    ASSERT_GT(indexA, 1);
    ASSERT_GT(indexB, 1);
    EXPECT_NE(indexA, indexB);
    for (const Record& record : recordsA) {
        if (record.type == 257 || record.type == 258 || record.type == 259) {
            EXPECT_EQ(record.third, indexA);
        }
        EXPECT_NE(record.type, 261);  // the all-clients file's alone
    }
    EXPECT_EQ(TrafficOf(recordsA, indexA).requests.size(), 6u);
    EXPECT_EQ(TrafficOf(recordsB, indexB).requests, std::vector<int>{InternAtom});
}

TEST_F(TraceTest, NumbersGoRoundTheFileCount) {
    std::vector<int> numbers;
    for (int i = 0; i < kFileCount + 1; ++i) {
        numbers.push_back(StartAllClientsTrace(15, 127));
        StopAllClientsTrace(numbers.back());
        EXPECT_LT(NextTraceNumber(), kFileCount);
    }
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], (numbers[i - 1] + 1) % kFileCount);
    }
    // The reused number starts afresh: one heading.
    const auto records = ReadTrace(TraceFile(numbers.back()));
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const Record& r) { return r.type == 262; }),
              1);
}

/// The stand-in viewer: runs in the background, writing what it receives into a file.
class Viewer {
public:
    Viewer() {
        fs::remove(output_);
        RunCommand("(timeout 120 wine " + ShellWord(std::getenv("VORLANE_USER")) + " viewer >" +
                   ShellWord(output_.string()) + " 2>/dev/null &)");
        running_ = WaitUntil([] { return User("find Trevo-Frame").status == 0; });
    }
    ~Viewer() { Stop(); }
    bool Running() const { return running_; }
    void Stop() {
        if (!running_) return;
        User("post Trevo-Frame 0x10 0 0");  // WM_CLOSE
        WaitUntil([] { return User("find Trevo-Frame").status != 0; });
        running_ = false;
    }
    std::string Received() const {
        const auto bytes = ReadFile(output_);
        return {bytes.begin(), bytes.end()};
    }

private:
    fs::path output_ = kTraceFolder / "viewer.out";
    bool running_ = false;
};

TEST_F(TraceTest, ViewerIsHandedTheFileAndToldWhenItCloses) {
    Viewer viewer;
    ASSERT_TRUE(viewer.Running());
    const int number = StartAllClientsTrace(15, 127);
    EXPECT_TRUE(fs::exists(TraceFile(number, true)));
    EXPECT_FALSE(fs::exists(TraceFile(number)));
    const auto bytes = ReadFile(TraceFile(number, true));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], '1');  // the mark of a file opened for the viewer
    EXPECT_EQ(bytes[1], '\n');
    StopAllClientsTrace(number, true);
    EXPECT_TRUE(WaitUntil([&] {
        return viewer.Received() == "ReceiveMoreTraceData " + std::to_string(number) + " 0\n";
    })) << viewer.Received();
}

TEST_F(TraceTest, FileChangesHandsWhenTheViewerComesAndGoes) {
    const int number = StartAllClientsTrace(15, 127);
    ASSERT_TRUE(fs::exists(TraceFile(number)));
    const auto recordTraffic = [] {
        auto client = RawClient::Open(ByteOrder::LsbFirst);
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->Ask(InternAtomRequest(*client, "HANDS")));
    };
    {
        Viewer viewer;
        ASSERT_TRUE(viewer.Running());
        recordTraffic();
        EXPECT_TRUE(fs::exists(TraceFile(number, true)));
        EXPECT_FALSE(fs::exists(TraceFile(number)));
    }
    recordTraffic();
    EXPECT_TRUE(fs::exists(TraceFile(number)));
    EXPECT_FALSE(fs::exists(TraceFile(number, true)));
    StopAllClientsTrace(number);
    // Nothing was lost on the way: both clients' set-ups are there.
    const auto records = ReadTrace(TraceFile(number));
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const Record& r) { return r.type == 257; }),
              2);
}

}  // namespace
}  // namespace protocol_test

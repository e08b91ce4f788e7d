// The selection bridge over the in-process client's connection, with a socket of the test
// in the server's place and the test's own property store: the answers it gives X
// clients, and the conversions it asks for and takes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "bridge_seams.h"
#include "core/atoms.h"
#include "oslayer/connections.h"
#include "oslayer/wait_loop.h"
#include "shell/inproc_client.h"
#include "shell/selection_bridge.h"
#include "support/loopback_server.h"

#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>

namespace {

constexpr std::uint32_t kRoot = 0x2B;
constexpr std::uint32_t kRequestor = 0x00A00001;
constexpr std::uint32_t kOwnTime = 1000;

class SelectionBridgeTest : public testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        world = {};
        world.atomNames.resize(XA_LAST_PREDEFINED);
        world.atomNames[XA_PRIMARY - 1] = "PRIMARY";
        world.atomNames[XA_ATOM - 1] = "ATOM";
        world.atomNames[XA_INTEGER - 1] = "INTEGER";
        world.atomNames[XA_PIXMAP - 1] = "PIXMAP";
        world.atomNames[XA_STRING - 1] = "STRING";
        cfgSelectionName = "PRIMARY";
        cfgAutoCopy = 1;

        // The bridge's connection, with the test's socket at the server's end.
        listener = ListenAsServer(htonl(INADDR_LOOPBACK), 1);
        ASSERT_NE(listener, INVALID_SOCKET);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "BridgeTestSocketWindow";
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, "BridgeTestSocketWindow", "", 0, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_EQ(ConnectWmClient(window, SocketEventMessage), 1);
        server = accept(listener, nullptr, nullptr);
        wmIdBase = 0x00400000;
        wmIdMask = 0x003FFFFF;
        wmIdCounter = 1;

        world.windows = {kRoot, kRequestor};
        ASSERT_EQ(InitSelectionBridge(GetModuleHandleA(nullptr), kRoot), Success);
        world.windows.push_back(bridgeOwnerWindow);
        const auto create = Receive(sizeof(xCreateWindowReq));
        ASSERT_EQ(create[0], X_CreateWindow);
        const auto select = Receive(16);
        ASSERT_EQ(select[0], X_ChangeWindowAttributes);

        bridgeText.assign({'h', 'i', '\n', 'x'});
        bridgeCompoundText.assign({'h', 'i', '\n', 'x'});
        bridgePixmap = 0;
        bridgeOwnTime = kOwnTime;
        bridgeLostTime = 0;
        saveToFileMode = false;
    }

    void TearDown() override {
        StopWindowManager();
        DestroyWindow(window);
        closesocket(server);
        closesocket(listener);
        WSACleanup();
    }

    std::vector<std::uint8_t> Receive(std::size_t length) { return ReceiveExactly(server, length); }

    Atom AtomOf(const char* name) { return FindOrMakeAtom(name, false); }

    static std::vector<std::uint8_t> EventBytes(const xEvent& event) {
        std::vector<std::uint8_t> bytes(sizeof event);
        std::memcpy(bytes.data(), &event, sizeof event);
        return bytes;
    }

    /// A client's SelectionRequest; answers the property of the SelectionNotify sent back.
    Atom Ask(Atom target, Atom property, std::uint32_t time) {
        xEvent event{};
        event.u.u.type = SelectionRequest;
        event.u.selectionRequest.time = time;
        event.u.selectionRequest.owner = bridgeOwnerWindow;
        event.u.selectionRequest.requestor = kRequestor;
        event.u.selectionRequest.selection = XA_PRIMARY;
        event.u.selectionRequest.target = target;
        event.u.selectionRequest.property = property;
        EXPECT_TRUE(HandleBridgeEvent(EventBytes(event)));
        const auto sent = Receive(sizeof(xSendEventReq));
        EXPECT_EQ(sent[0], X_SendEvent);
        xSendEventReq request{};
        std::memcpy(&request, sent.data(), sizeof request);
        EXPECT_EQ(request.destination, kRequestor);
        EXPECT_EQ(request.event.u.u.type, SelectionNotify);
        EXPECT_EQ(request.event.u.selectionNotify.target, target);
        return request.event.u.selectionNotify.property;
    }

    /// The owner's SelectionNotify to the bridge.
    bool Notify(Atom property, Atom selection = XA_PRIMARY) {
        xEvent event{};
        event.u.u.type = SelectionNotify | 0x80;  // sent with SendEvent
        event.u.selectionNotify.requestor = bridgeOwnerWindow;
        event.u.selectionNotify.selection = selection;
        event.u.selectionNotify.property = property;
        return HandleBridgeEvent(EventBytes(event));
    }

    void PropertyChanged(std::uint32_t windowId, Atom property) {
        xEvent event{};
        event.u.u.type = PropertyNotify;
        event.u.property.window = windowId;
        event.u.property.atom = property;
        event.u.property.state = PropertyNewValue;
        HandleBridgeEvent(EventBytes(event));
    }

    static bool Has(std::uint32_t windowId, Atom property) {
        return world.properties.count({windowId, property}) != 0;
    }
    static StoredProperty& Stored(std::uint32_t windowId, Atom property) {
        return world.properties[{windowId, property}];
    }

    void Put(std::uint32_t windowId, Atom property, Atom type, int format,
             std::vector<std::uint8_t> bytes) {
        world.properties[{windowId, property}] = {type, format, std::move(bytes)};
    }
    std::vector<std::uint8_t> Atoms(std::initializer_list<Atom> atoms) {
        std::vector<std::uint8_t> bytes(atoms.size() * 4);
        std::memcpy(bytes.data(), std::data(atoms), bytes.size());
        return bytes;
    }
    std::vector<Atom> AtomsIn(const StoredProperty& property) {
        std::vector<Atom> atoms(property.bytes.size() / 4);
        std::memcpy(atoms.data(), property.bytes.data(), atoms.size() * 4);
        return atoms;
    }

    SOCKET listener = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;
    HWND window = nullptr;
};

TEST_F(SelectionBridgeTest, AnswersWithinItsOwnershipWhatItHolds) {
    const Atom property = FindOrMakeAtom("P", true);
    const Atom text = AtomOf("TEXT");
    struct Case {
        const char* what;
        Atom target;
        std::uint32_t time;
        std::uint32_t lostAt;
        bool answered;
    };
    const Case cases[] = {
        {"CurrentTime is now", XA_STRING, CurrentTime, 0, true},
        {"a later time", XA_STRING, kOwnTime + 5, 0, true},
        {"before the claim", XA_STRING, kOwnTime - 1, 0, false},
        {"after the selection was lost", XA_STRING, kOwnTime + 50, kOwnTime + 10, false},
        {"now, after it was lost", XA_STRING, CurrentTime, kOwnTime + 10, false},
        {"no pixmap is held", XA_PIXMAP, CurrentTime, 0, false},
        {"a target it does not know", AtomOf("INTEGER"), CurrentTime, 0, false},
        {"compound text", text, CurrentTime, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.properties.clear();
        bridgeLostTime = c.lostAt;
        EXPECT_EQ(Ask(c.target, property, c.time), c.answered ? property : Atom{None});
        EXPECT_EQ(Has(kRequestor, property), c.answered);
    }
    EXPECT_EQ(Stored(kRequestor, property).type, AtomOf("COMPOUND_TEXT")) << "the last case";
    EXPECT_EQ(Ask(XA_STRING, None, CurrentTime), Atom{None}) << "no property to write";
}

TEST_F(SelectionBridgeTest, TargetsNameJustWhatIsHeld) {
    const Atom property = FindOrMakeAtom("P", true);
    const std::vector<Atom> withText{AtomOf("TARGETS"), AtomOf("MULTIPLE"), AtomOf("TIMESTAMP"),
                                     XA_STRING, AtomOf("TEXT")};
    ASSERT_EQ(Ask(AtomOf("TARGETS"), property, CurrentTime), property);
    EXPECT_EQ(AtomsIn(Stored(kRequestor, property)), withText);
    EXPECT_EQ(Stored(kRequestor, property).type, Atom{XA_ATOM});

    bridgeText.clear();
    bridgeCompoundText.clear();
    bridgePixmap = 0x00400099;
    ASSERT_EQ(Ask(AtomOf("TARGETS"), property, CurrentTime), property);
    const std::vector<Atom> withPixmap{AtomOf("TARGETS"), AtomOf("MULTIPLE"), AtomOf("TIMESTAMP"),
                                       XA_PIXMAP};
    EXPECT_EQ(AtomsIn(Stored(kRequestor, property)), withPixmap);

    ASSERT_EQ(Ask(AtomOf("TIMESTAMP"), property, CurrentTime), property);
    EXPECT_EQ(AtomsIn(Stored(kRequestor, property)), std::vector<Atom>{kOwnTime});
}

TEST_F(SelectionBridgeTest, MultipleWritesEachPairAndChecksTheList) {
    const Atom list = FindOrMakeAtom("LIST", true);
    const Atom p1 = FindOrMakeAtom("P1", true);
    const Atom p2 = FindOrMakeAtom("P2", true);
    const Atom multiple = AtomOf("MULTIPLE");
    Put(kRequestor, list, XA_ATOM, 32, Atoms({XA_STRING, p1, AtomOf("TARGETS"), p2}));
    ASSERT_EQ(Ask(multiple, list, CurrentTime), list);
    EXPECT_EQ(Stored(kRequestor, p1).bytes,
              std::vector<std::uint8_t>(bridgeText.begin(), bridgeText.end()));
    EXPECT_FALSE(Has(kRequestor, p2));
    EXPECT_EQ(AtomsIn(Stored(kRequestor, list)),
              (std::vector<Atom>{XA_STRING, p1, AtomOf("TARGETS"), None}));

    struct Case {
        const char* what;
        int format;
        std::vector<std::uint8_t> bytes;
    };
    const Case refused[] = {
        {"an odd number of atoms", 32, Atoms({XA_STRING, p1, XA_STRING})},
        {"bytes, not atoms", 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"an empty list", 32, {}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        Put(kRequestor, list, XA_ATOM, c.format, c.bytes);
        EXPECT_EQ(Ask(multiple, list, CurrentTime), Atom{None});
    }
}

TEST_F(SelectionBridgeTest, TakesOnlyTheConversionItAskedFor) {
    const Atom selprop = AtomOf("SELPROP_STRING");
    const std::string path = "saved.txt";
    // A client's SelectionNotify that nobody asked for writes no file.
    saveToFileMode = true;
    saveFilePath = path;
    Put(bridgeOwnerWindow, selprop, XA_STRING, 8, {'b', 'a', 'd'});
    EXPECT_TRUE(Notify(selprop));
    EXPECT_EQ(world.savedFiles.count(path), 0u);

    // The asked-for text is read whole, however long, and handed to the file writer as it
    // came, without a NUL.
    RequestSelectionConversion("PRIMARY", ConversionMode::String);
    const auto convert = Receive(sizeof(xConvertSelectionReq));
    ASSERT_EQ(convert[0], X_ConvertSelection);
    std::string text;
    for (int line = 0; line < 5000; ++line) text += "line " + std::to_string(line) + "\n";
    ASSERT_GT(text.size(), 32768u);
    Put(bridgeOwnerWindow, selprop, XA_STRING, 8, {text.begin(), text.end()});
    EXPECT_TRUE(Notify(selprop));
    EXPECT_EQ(std::string(world.savedFiles[path].begin(), world.savedFiles[path].end()), text);
    EXPECT_FALSE(saveToFileMode);
    EXPECT_FALSE(Has(bridgeOwnerWindow, selprop)) << "deleted once read";

    // A second answer to the same request is not taken.
    world.savedFiles.clear();
    saveToFileMode = true;
    Put(bridgeOwnerWindow, selprop, XA_STRING, 8, {'a', 'g', 'a', 'i', 'n'});
    Notify(selprop);
    EXPECT_EQ(world.savedFiles.count(path), 0u);
    saveToFileMode = false;
}

TEST_F(SelectionBridgeTest, ReceivesAnIncrTransferToTheClipboard) {
    const Atom selprop = AtomOf("SELPROP_STRING");
    RequestSelectionConversion("PRIMARY", ConversionMode::String);
    Receive(sizeof(xConvertSelectionReq));
    Put(bridgeOwnerWindow, selprop, AtomOf("INCR"), 32, Atoms({9}));
    EXPECT_TRUE(Notify(selprop));
    EXPECT_FALSE(Has(bridgeOwnerWindow, selprop)) << "asks for chunks";
    for (const char* chunk : {"one\n", "two", ""}) {
        Put(bridgeOwnerWindow, selprop, XA_STRING, 8, {chunk, chunk + std::strlen(chunk)});
        PropertyChanged(bridgeOwnerWindow, selprop);
        EXPECT_FALSE(Has(bridgeOwnerWindow, selprop));
    }
    EXPECT_EQ(world.clipboardText, "one\r\ntwo");
}

TEST_F(SelectionBridgeTest, CopiesTheConfiguredSelectionOrCutBuffer) {
    AutoCopySelection(XA_PRIMARY, kRequestor);
    AutoCopySelection(FindOrMakeAtom("CLIPBOARD", false), kRequestor);
    AutoCopySelection(XA_PRIMARY, bridgeOwnerWindow);
    EXPECT_EQ(world.copies, 1) << "only another client taking PRIMARY";

    cfgSelectionName = "CUT_BUFFER0";
    const Atom cut = FindOrMakeAtom("CUT_BUFFER0", true);
    StoreRootStringProperty("CUT_BUFFER0", std::vector<std::uint8_t>{'a'}, false);
    PropertyChanged(kRoot, cut);
    EXPECT_EQ(world.copies, 1) << "the bridge's own paste does not copy back";
    PropertyChanged(kRoot, cut);
    EXPECT_EQ(world.copies, 2);
    HeapBytes read;
    ASSERT_TRUE(ReadRootStringProperty("CUT_BUFFER0", read));
    EXPECT_EQ(read, HeapBytes{'a'});
}

}  // namespace

TEST_F(SelectionBridgeTest, TakesTheClipboardTextAndClaimsTheSelection) {
    ASSERT_EQ(GetACP(), 1252u) << "the test expects a Western code page";
    const char text[] = "caf\xE9\r\nok";
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
    std::memcpy(GlobalLock(handle), text, sizeof text);
    GlobalUnlock(handle);
    ASSERT_TRUE(OpenClipboard(window));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, handle);
    CloseClipboard();

    world.now = 4242;
    TakeClipboardAsSelection(window, "PRIMARY", nullptr);
    EXPECT_EQ(std::string(bridgeText.begin(), bridgeText.end()), "caf\xE9\nok");
    EXPECT_EQ(std::string(bridgeCompoundText.begin(), bridgeCompoundText.end()), "caf\xE9\nok")
        << "Latin-1 keeps its meaning";
    const auto claim = Receive(sizeof(xSetSelectionOwnerReq));
    xSetSelectionOwnerReq request{};
    std::memcpy(&request, claim.data(), sizeof request);
    EXPECT_EQ(request.reqType, X_SetSelectionOwner);
    EXPECT_EQ(request.window, bridgeOwnerWindow);
    EXPECT_EQ(request.selection, Atom{XA_PRIMARY});
    EXPECT_EQ(request.time, 4242u);
    EXPECT_EQ(bridgeOwnTime, 4242u);
}

TEST_F(SelectionBridgeTest, PrefersCompoundTextFromAMultipleConversion) {
    const Atom multiple = AtomOf("SELPROP_MULTIPLE");
    const Atom compound = AtomOf("SELPROP_COMPOUND");
    RequestSelectionConversion("PRIMARY", ConversionMode::Multiple);
    xConvertSelectionReq request{};
    const auto sent = Receive(sizeof request);
    std::memcpy(&request, sent.data(), sizeof request);
    EXPECT_EQ(request.target, AtomOf("MULTIPLE"));
    EXPECT_EQ(request.property, multiple);
    EXPECT_EQ(AtomsIn(Stored(bridgeOwnerWindow, multiple)).size(), 8u);

    // The owner answered the STRING and COMPOUND_TEXT pairs.
    Put(bridgeOwnerWindow, multiple, XA_ATOM, 32,
        Atoms({XA_STRING, AtomOf("SELPROP_STRING"), XA_PIXMAP, None, XA_COLORMAP, None,
               AtomOf("COMPOUND_TEXT"), compound}));
    Put(bridgeOwnerWindow, compound, AtomOf("COMPOUND_TEXT"), 8, {'n', 0xE9, '\n', 'e'});
    EXPECT_TRUE(Notify(multiple));
    EXPECT_EQ(world.clipboardText, "n\xE9\r\ne");
    EXPECT_FALSE(Has(bridgeOwnerWindow, compound));
}

TEST_F(SelectionBridgeTest, AsksForTheTextAloneWhenAnOwnerServesNoMultiple) {
    const Atom multiple = AtomOf("SELPROP_MULTIPLE");
    const auto askedFor = [this] {
        xConvertSelectionReq request{};
        const auto sent = Receive(sizeof request);
        std::memcpy(&request, sent.data(), sizeof request);
        return std::pair{request.target, request.property};
    };
    const std::pair<Atom, Atom> alone{XA_STRING, AtomOf("SELPROP_STRING")};

    // A refusal, and an answer that is no list of pairs.
    RequestSelectionConversion("PRIMARY", ConversionMode::Multiple);
    askedFor();
    EXPECT_FALSE(Notify(None));
    EXPECT_EQ(askedFor(), alone);
    RequestSelectionConversion("PRIMARY", ConversionMode::Multiple);
    askedFor();
    Put(bridgeOwnerWindow, multiple, AtomOf("UTF8_STRING"), 8, {'x'});
    EXPECT_TRUE(Notify(multiple));
    EXPECT_EQ(askedFor(), alone);

    // An owner that serves every target with its text is taken at its word.
    RequestSelectionConversion("PRIMARY", ConversionMode::Multiple);
    askedFor();
    Put(bridgeOwnerWindow, multiple, XA_STRING, 8, {'a', '\n', 'b'});
    EXPECT_TRUE(Notify(multiple));
    EXPECT_EQ(world.clipboardText, "a\r\nb");
    EXPECT_FALSE(Has(bridgeOwnerWindow, multiple));
}

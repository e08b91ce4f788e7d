// The font layer over libXfont and the bundled font tree, request by request, and the
// default font path built from the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/settings.h"
#include "core/atoms.h"
#include "core/block_wakeup.h"
#include "core/client_work.h"
#include "core/fonts/font_layer.h"
#include "core/fonts/fonts.h"
#include "core/host/output.h"
#include "core/resources.h"
#include "core/screen.h"
#include "support/host_heap.h"
#include "support/host_log.h"
#include "support/test_client.h"
#include "unit/winfonts/font_layer_host.h"
#include "winfonts/default_font_path.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>

namespace {
std::vector<XError> sentErrors;

// One screen, 1024 by 768 pixels on 270 by 203 mm (96 dpi), that counts the fonts it holds
// prepared and can be made to refuse them.
int preparedFonts = 0;
bool refuseFonts = false;
bool PrepareTestFont(ScreenRecord&, FontRecord*) {
    if (refuseFonts) return false;
    ++preparedFonts;
    return true;
}
bool UnprepareTestFont(ScreenRecord&, FontRecord*) {
    if (preparedFonts > 0) --preparedFonts;
    return true;
}
}  // namespace

// The errors of requests that slept, collected for the tests.
void SendFontError(ClientRecord&, std::uint8_t, std::uint32_t, XError error) {
    sentErrors.push_back(error);
}

namespace {

constexpr std::string_view kFixedName =
    "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1";

template <class Reply>
Reply ReplyHead(const std::vector<std::uint8_t>& output, std::size_t at = 0) {
    Reply reply{};
    EXPECT_GE(output.size(), at + sizeof reply);
    if (output.size() >= at + sizeof reply) std::memcpy(&reply, output.data() + at, sizeof reply);
    return reply;
}

/// The names of a reply's list of counted strings.
std::vector<std::string> ReadCountedNames(const std::vector<std::uint8_t>& output, int count) {
    std::vector<std::string> names;
    std::size_t at = 32;
    for (int i = 0; i < count && at < output.size(); ++i) {
        const std::size_t length = output[at++];
        names.emplace_back(reinterpret_cast<const char*>(output.data() + at), length);
        at += length;
    }
    return names;
}

class FontLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(BundledFontFolder("MISC").empty()) << "VORLANE_TEST_FONTS names no font tree";
        server.record().idBase = 0;
        ASSERT_TRUE(
            InstallFontTestServer(server, client, screen, PrepareTestFont, UnprepareTestFont));
        preparedFonts = 0;
        refuseFonts = false;
        InstallFontServerPrompt();
        InitFonts();
        defaultPath = BundledFontFolder("MISC") + "," + BundledFontFolder("75DPI");
        ASSERT_EQ(InstallDefaultFontPath(defaultPath), XError::NoError);
        sentErrors.clear();
        ClearLoggedMessages();
    }
    void TearDown() override {
        ReleaseAllResources();
        FreeFonts();
        EXPECT_EQ(preparedFonts, 0);
        RemoveFontTestServer();
    }

    XError OpenFont(std::uint32_t fid, std::string_view name, std::int64_t length = -1) {
        xOpenFontReq request{};
        request.reqType = X_OpenFont;
        request.fid = fid;
        request.nbytes = static_cast<CARD16>(name.size());
        return client.Run(HandleOpenFont, request, TextBytes(name), length);
    }
    std::uint32_t ClientId(std::uint32_t n) { return client.idBase() + n; }

    XError SetFontPath(std::initializer_list<std::string_view> names) {
        xSetFontPathReq request{};
        request.reqType = X_SetFontPath;
        request.nFonts = static_cast<CARD16>(names.size());
        return client.Run(HandleSetFontPath, request, CountedNames(names));
    }
    std::vector<std::string> GetFontPath() {
        xReq request{};
        request.reqType = X_GetFontPath;
        EXPECT_EQ(client.Run(HandleGetFontPath, request), XError::NoError);
        const auto output = client.TakeOutput();
        // The count stands in bytes 8-9.
        const std::uint16_t count = LoadAt<std::uint16_t>(output, 8);
        return ReadCountedNames(output, count);
    }
    std::vector<std::string> ListFonts(std::string_view pattern, int maxNames) {
        xListFontsReq request{};
        request.reqType = X_ListFonts;
        request.maxNames = static_cast<CARD16>(maxNames);
        request.nbytes = static_cast<CARD16>(pattern.size());
        EXPECT_EQ(client.Run(HandleListFonts, request, TextBytes(pattern)), XError::NoError);
        const auto output = client.TakeOutput();
        const auto reply = ReplyHead<xListFontsReply>(output);
        EXPECT_EQ(output.size(), 32 + reply.length * 4u);
        return ReadCountedNames(output, reply.nFonts);
    }

    struct Client : TestClient {
        std::uint32_t idBase() { return record().idBase; }
    };
    TestClient server{0};
    Client client;
    ScreenRecord screen;
    std::string defaultPath;
};

TEST_F(FontLayerTest, OpensFixedAndItsTargetAndClosesThem) {
    ASSERT_EQ(OpenFont(ClientId(1), "fixed"), XError::NoError);
    ASSERT_EQ(OpenFont(ClientId(2), kFixedName), XError::NoError);
    auto* byAlias = static_cast<FontPtr>(LookupResourceByType(ClientId(1), FontResourceType));
    auto* byName = static_cast<FontPtr>(LookupResourceByType(ClientId(2), FontResourceType));
    ASSERT_NE(byAlias, nullptr);
    // The alias and its target are the same cachable font, held twice.
    EXPECT_EQ(byAlias, byName);
    EXPECT_EQ(byAlias->refcnt, 2);
    EXPECT_EQ(preparedFonts, 1);

    xResourceReq close{};
    close.reqType = X_CloseFont;
    close.id = ClientId(1);
    EXPECT_EQ(client.Run(HandleCloseFont, close), XError::NoError);
    EXPECT_EQ(byName->refcnt, 1);
    EXPECT_EQ(client.Run(HandleCloseFont, close), XError::Font);
    EXPECT_EQ(client.record().errorValue, ClientId(1));
}

TEST_F(FontLayerTest, OpenFontChecksItsRequest) {
    EXPECT_EQ(OpenFont(ClientId(1), "no-such-font"), XError::Name);
    EXPECT_EQ(OpenFont(ClientId(1), ""), XError::Name);
    // An id of another client's range.
    EXPECT_EQ(OpenFont(ClientId(1) + (5u << ClientIdShift), "fixed"), XError::IDChoice);
    // A name longer than the request.
    EXPECT_EQ(OpenFont(ClientId(1), "fixed", 4), XError::Length);
    EXPECT_EQ(LookupResourceByType(ClientId(1), FontResourceType), nullptr);
}

// A screen that refuses the font: BadAlloc, and nothing is left registered or prepared.
TEST_F(FontLayerTest, AFontThatAScreenRefusesIsNotOpened) {
    refuseFonts = true;
    EXPECT_EQ(OpenFont(ClientId(1), "fixed"), XError::Alloc);
    EXPECT_EQ(LookupResourceByType(ClientId(1), FontResourceType), nullptr);
    refuseFonts = false;
    EXPECT_EQ(OpenFont(ClientId(1), "fixed"), XError::NoError);
}

TEST_F(FontLayerTest, ResolutionsFollowScreenZero) {
    int count = 0;
    FontResolutionPtr resolution = GetFontResolutions(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(resolution->x_resolution, 100);  // 96 dpi
    EXPECT_EQ(resolution->y_resolution, 100);
    EXPECT_EQ(resolution->point_size, 120);
    screen.widthMm = 300;  // 86 dpi
    screen.heightMm = 0;   // unknown
    resolution = GetFontResolutions(&count);
    EXPECT_EQ(resolution->x_resolution, 75);
    EXPECT_EQ(resolution->y_resolution, 75);
}

TEST_F(FontLayerTest, DefaultFontIsOpenUnderAServerId) {
    ASSERT_TRUE(SetDefaultFont("fixed"));
    ASSERT_NE(defaultFont, nullptr);
    EXPECT_EQ(defaultFont->info.fontAscent + defaultFont->info.fontDescent, 13);
    EXPECT_FALSE(SetDefaultFont("no-such-font"));
}

xQueryFontReply QueryFont(TestClient& client, std::uint32_t id, std::vector<std::uint8_t>* output) {
    xResourceReq request{};
    request.reqType = X_QueryFont;
    request.id = id;
    EXPECT_EQ(client.Run(HandleQueryFont, request), XError::NoError);
    *output = client.TakeOutput();
    const auto reply = ReplyHead<xQueryFontReply>(*output);
    EXPECT_EQ(reply.length, (sizeof reply - 32) / 4 + 2u * reply.nFontProps + 3 * reply.nCharInfos);
    EXPECT_EQ(output->size(), 32 + reply.length * 4u);
    return reply;
}

std::int32_t TextWidth(TestClient& client, std::uint32_t id, std::uint8_t character) {
    xQueryTextExtentsReq request{};
    request.reqType = X_QueryTextExtents;
    request.fid = id;
    request.oddLength = 1;
    const std::uint8_t text[] = {0, character, 0, 0};
    EXPECT_EQ(client.Run(HandleQueryTextExtents, request, text), XError::NoError);
    return ReplyHead<xQueryTextExtentsReply>(client.TakeOutput()).overallWidth;
}

// A character-cell font: every character has the cell's metrics, so none are listed.
TEST_F(FontLayerTest, QueryFontOfACellFontHasMetricsAndPropertiesOnly) {
    ASSERT_EQ(OpenFont(ClientId(1), "fixed"), XError::NoError);
    std::vector<std::uint8_t> output;
    const auto reply = QueryFont(client, ClientId(1), &output);
    EXPECT_EQ(reply.minBounds.characterWidth, 6);
    EXPECT_EQ(reply.maxBounds.characterWidth, 6);
    EXPECT_EQ(reply.fontAscent, 11);
    EXPECT_EQ(reply.fontDescent, 2);
    EXPECT_EQ(reply.minCharOrByte2, 0);
    EXPECT_EQ(reply.maxCharOrByte2, 255);
    EXPECT_EQ(reply.maxByte1, 0);
    EXPECT_EQ(reply.nCharInfos, 0u);

    // The properties carry the font's own name and its pixel size.
    std::string fontName;
    int pixelSize = 0;
    const Atom pixelSizeAtom = FindOrMakeAtom("PIXEL_SIZE", false);
    for (int i = 0; i < reply.nFontProps; ++i) {
        const auto property = LoadAt<xFontProp>(output, sizeof reply + 8 * i);
        if (property.name == XA_FONT) fontName = AtomName(property.value);
        if (property.name == pixelSizeAtom) pixelSize = static_cast<int>(property.value);
    }
    std::transform(fontName.begin(), fontName.end(), fontName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ(fontName, kFixedName);
    EXPECT_EQ(pixelSize, 13);

    xResourceReq request{};
    request.reqType = X_QueryFont;
    request.id = ClientId(9);
    EXPECT_EQ(client.Run(HandleQueryFont, request), XError::Font);
}

// A proportional font lists one entry per character of its range, which agree with the
// widths that QueryTextExtents finds; characters outside the font are all zero.
TEST_F(FontLayerTest, QueryFontOfAProportionalFontListsEveryCharacter) {
    ASSERT_EQ(
        OpenFont(ClientId(1), "-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1"),
        XError::NoError);
    std::vector<std::uint8_t> output;
    const auto reply = QueryFont(client, ClientId(1), &output);
    ASSERT_EQ(reply.nCharInfos, reply.maxCharOrByte2 - reply.minCharOrByte2 + 1u);
    const std::size_t table = sizeof reply + 8 * reply.nFontProps;
    auto metricsOf = [&](int character) {
        return LoadAt<xCharInfo>(output, table + 12 * (character - reply.minCharOrByte2));
    };
    for (const std::uint8_t character : {'A', 'i', 'W'}) {
        EXPECT_EQ(metricsOf(character).characterWidth, TextWidth(client, ClientId(1), character))
            << character;
    }
    EXPECT_LT(metricsOf('i').characterWidth, metricsOf('W').characterWidth);
    EXPECT_GT(metricsOf('A').ascent, 0);
    // 0x7F is not in the ISO 8859-1 faces.
    const auto missing = metricsOf(0x7F);
    EXPECT_EQ(missing.characterWidth, 0);
    EXPECT_EQ(missing.ascent, 0);
}

TEST_F(FontLayerTest, QueryTextExtentsSumsTheCharacters) {
    ASSERT_EQ(OpenFont(ClientId(1), "fixed"), XError::NoError);
    xQueryTextExtentsReq request{};
    request.reqType = X_QueryTextExtents;
    request.fid = ClientId(1);
    request.oddLength = 1;  // three characters in two words
    const std::uint8_t text[] = {0, 'a', 0, 'b', 0, 'c', 0, 0};
    ASSERT_EQ(client.Run(HandleQueryTextExtents, request, text), XError::NoError);
    const auto reply = ReplyHead<xQueryTextExtentsReply>(client.TakeOutput());
    EXPECT_EQ(reply.overallWidth, 18);
    EXPECT_EQ(reply.fontAscent, 11);

    // An odd length with no characters at all.
    EXPECT_EQ(client.Run(HandleQueryTextExtents, request), XError::Length);
}

TEST_F(FontLayerTest, ListFontsMatchesWildcardsUpToTheMaximum) {
    const auto all = ListFonts("-misc-fixed-*-*-*--13-*", 1000);
    EXPECT_GE(all.size(), 3u);
    EXPECT_NE(std::find(all.begin(), all.end(), kFixedName), all.end());
    EXPECT_EQ(ListFonts("-misc-fixed-*-*-*--13-*", 2).size(), 2u);
    // An alias is listed under its own name.
    EXPECT_EQ(ListFonts("fixed", 10), std::vector<std::string>{"fixed"});
    EXPECT_TRUE(ListFonts("no-such-*", 10).empty());
    EXPECT_TRUE(ListFonts("*", 0).empty());

    xListFontsReq request{};
    request.reqType = X_ListFonts;
    request.maxNames = 10;
    request.nbytes = 9;  // more than the request holds
    EXPECT_EQ(client.Run(HandleListFonts, request, TextBytes("fixed")), XError::Length);
}

TEST_F(FontLayerTest, ListFontsWithInfoEndsWithTheEmptyName) {
    xListFontsWithInfoReq request{};
    request.reqType = X_ListFontsWithInfo;
    request.maxNames = 2;
    const std::string_view pattern = "-misc-fixed-medium-r-*--13-*";
    request.nbytes = static_cast<CARD16>(pattern.size());
    ASSERT_EQ(client.Run(HandleListFontsWithInfo, request, TextBytes(pattern)), XError::NoError);
    const auto output = client.TakeOutput();
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < output.size()) {
        const auto reply = ReplyHead<xListFontsWithInfoReply>(output, at);
        const std::size_t size = 32 + reply.length * 4u;
        if (reply.nameLength == 0) {
            EXPECT_EQ(at + size, output.size()) << "the empty name comes last";
            break;
        }
        EXPECT_EQ(reply.fontAscent + reply.fontDescent, 13);
        const std::size_t nameAt = at + sizeof reply + 8 * reply.nFontProps;
        names.emplace_back(reinterpret_cast<const char*>(output.data() + nameAt), reply.nameLength);
        at += size;
    }
    EXPECT_EQ(names.size(), 2u);
    for (const std::string& name : names) EXPECT_EQ(name.rfind("-misc-fixed-medium-r-", 0), 0u);
}

TEST_F(FontLayerTest, SetFontPathRoundTripsAndRefusesUnknownNames) {
    EXPECT_EQ(GetFontPath(),
              (std::vector<std::string>{BundledFontFolder("MISC"), BundledFontFolder("75DPI")}));
    ASSERT_EQ(SetFontPath({BundledFontFolder("75DPI")}), XError::NoError);
    EXPECT_EQ(GetFontPath(), std::vector<std::string>{BundledFontFolder("75DPI")});
    // "fixed" lives in MISC only.
    EXPECT_EQ(OpenFont(ClientId(1), "fixed"), XError::Name);

    // The third name is a folder that no type accepts: refused, with its index.
    EXPECT_EQ(SetFontPath({BundledFontFolder("MISC"), "", "no-such-folder"}), XError::Value);
    EXPECT_EQ(client.record().errorValue, 2u);
    EXPECT_EQ(GetFontPath(), std::vector<std::string>{BundledFontFolder("75DPI")});

    // A list of empty names makes an empty path, which has no names to tell.
    EXPECT_EQ(SetFontPath({""}), XError::NoError);
    EXPECT_TRUE(GetFontPath().empty());
    EXPECT_TRUE(ListFonts("*", 100).empty());
    // An empty list brings the default path back.
    EXPECT_EQ(SetFontPath({}), XError::NoError);
    EXPECT_EQ(GetFontPath(),
              (std::vector<std::string>{BundledFontFolder("MISC"), BundledFontFolder("75DPI")}));
    // Counted names must fill the request but for its padding.
    struct Case {
        CARD16 count;
        std::vector<std::uint8_t> tail;
    };
    const Case kBadLengths[] = {
        {1, {9, 'a', 'b', 'c'}},            // a name past the end
        {3, {2, 'a', 'b', 0}},              // more names than bytes
        {1, {2, 'a', 'b', 0, 0, 0, 0, 0}},  // a whole word left over
    };
    for (const Case& c : kBadLengths) {
        xSetFontPathReq request{};
        request.reqType = X_SetFontPath;
        request.nFonts = c.count;
        EXPECT_EQ(client.Run(HandleSetFontPath, request, c.tail), XError::Length) << c.count;
    }
}

// A path type of the test's own: "spy:" names, initialised with the status that the name
// ends in ("spy:90" declines itself), and counted when freed.
int spyFrees = 0;
Bool SpyNameCheck(const char* name) {
    return std::string_view(name).starts_with("spy:");
}
int SpyInit(FontPathElementPtr element) {
    return std::atoi(element->name + 4);
}
int SpyFree(FontPathElementPtr) {
    ++spyFrees;
    return Successful;
}
int SpyReset(FontPathElementPtr) {
    return Successful;
}
// Opens: "loop" is an alias of itself; "slow" makes the client wait twice (as a font
// server would) before the name turns out to be unknown.
int spyOpens = 0;
int spySuspensionsLeft = 0;
char loopName[] = "loop";
int SpyOpen(void*, FontPathElementPtr, Mask, const char* name, int length, fsBitmapFormat,
            fsBitmapFormatMask, XID, FontPtr*, char** alias, FontPtr) {
    ++spyOpens;
    const std::string_view requested(name, static_cast<std::size_t>(length));
    if (requested == "loop") {
        *alias = loopName;
        return FontNameAlias;
    }
    if (requested == "slow" && spySuspensionsLeft > 0) {
        --spySuspensionsLeft;
        return Suspended;
    }
    return BadFontName;
}
// Lists one name, after a wait when one is asked for.
char spyFontName[] = "spy-font";
int SpyList(void*, FontPathElementPtr, const char*, int, int, FontNamesPtr names) {
    if (spySuspensionsLeft > 0) {
        --spySuspensionsLeft;
        return Suspended;
    }
    return xfont2_add_font_names_name(names, spyFontName, 8);
}

void RegisterSpyType() {
    ASSERT_GE(RegisterFontPathType(SpyNameCheck, SpyInit, SpyFree, SpyReset, SpyOpen, nullptr,
                                   SpyList, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
              2);
}

TEST_F(FontLayerTest, AnAliasOfItselfEndsAfterTwentySteps) {
    RegisterSpyType();
    ASSERT_EQ(SetFontPath({"spy:85"}), XError::NoError);
    spyOpens = 0;
    EXPECT_EQ(OpenFont(ClientId(1), "loop"), XError::Name);
    EXPECT_EQ(spyOpens, 20);
}

// The open sleeps while the element works, resumes when the element signals the client,
// sleeps again, and then sends its error itself: the request was answered long ago.
TEST_F(FontLayerTest, AnOpenThatWaitsResumesWhenSignalled) {
    RegisterSpyType();
    ASSERT_EQ(SetFontPath({"spy:85"}), XError::NoError);
    spySuspensionsLeft = 2;
    ClientRecord& record = client.record();
    EXPECT_EQ(OpenFont(ClientId(1), "slow"), XError::NoError);
    EXPECT_TRUE(IsClientSleeping(record));
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(SignalSleepingClient(record)) << round;
        RunClientWork();
    }
    EXPECT_FALSE(IsClientSleeping(record));
    EXPECT_EQ(sentErrors, std::vector<XError>{XError::Name});
}

TEST_F(FontLayerTest, AListingThatWaitsRepliesWhenSignalled) {
    RegisterSpyType();
    ASSERT_EQ(SetFontPath({"spy:85"}), XError::NoError);
    spySuspensionsLeft = 1;
    xListFontsReq request{};
    request.reqType = X_ListFonts;
    request.maxNames = 5;
    request.nbytes = 1;
    EXPECT_EQ(client.Run(HandleListFonts, request, TextBytes("*")), XError::NoError);
    EXPECT_TRUE(client.TakeOutput().empty());
    EXPECT_TRUE(SignalSleepingClient(client.record()));
    RunClientWork();
    EXPECT_FALSE(IsClientSleeping(client.record()));
    const auto output = client.TakeOutput();
    const auto reply = ReplyHead<xListFontsReply>(output);
    EXPECT_EQ(ReadCountedNames(output, reply.nFonts), std::vector<std::string>{"spy-font"});
}

TEST_F(FontLayerTest, SpyPathTypeDropsAndFreesElementsOnce) {
    spyFrees = 0;
    RegisterSpyType();
    const std::string spy = "spy:85";  // Successful
    ASSERT_EQ(SetFontPath({spy}), XError::NoError);
    // An element that declines itself leaves the path without an error; the element of
    // the old path is taken again for both of its listings.
    ASSERT_EQ(SetFontPath({spy, "spy:90", spy}), XError::NoError);
    EXPECT_EQ(GetFontPath(), (std::vector<std::string>{spy, spy}));
    // Any other refusal is BadValue with the name's index.
    EXPECT_EQ(SetFontPath({spy, "spy:86"}), XError::Value);
    EXPECT_EQ(client.record().errorValue, 1u);
    EXPECT_EQ(spyFrees, 0);
    EXPECT_EQ(GetFontPath(), (std::vector<std::string>{spy, spy}));

    // The path lists one element twice; freeing it by force frees the element once.
    ClearLoggedMessages();
    FreeFonts();
    EXPECT_EQ(spyFrees, 1);
    EXPECT_TRUE(LoggedMessages().empty());
    InitFonts();  // TearDown frees again
}

// A font server that refuses the connection: a client's path is refused without a
// question, the configured path asks the user, who may leave the server out.
TEST_F(FontLayerTest, UnreachableFontServerAsksOnlyForTheConfiguredPath) {
    static int questions = 0;
    static bool answer = true;
    questions = 0;
    fontPathPlatform.askYesNo = [](const char*, const char*) {
        ++questions;
        return answer;
    };
    const std::string dead = "tcp/127.0.0.1:1";
    EXPECT_EQ(SetFontPath({BundledFontFolder("MISC"), dead}), XError::Value);
    EXPECT_EQ(questions, 0);

    ASSERT_EQ(InstallDefaultFontPath(BundledFontFolder("MISC") + "," + dead), XError::NoError);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(GetFontPath(), std::vector<std::string>{BundledFontFolder("MISC")});
    ASSERT_FALSE(LoggedMessages().empty());
    EXPECT_NE(LoggedMessages().back().find(dead), std::string::npos);

    answer = false;
    EXPECT_THROW(InstallDefaultFontPath(dead), FatalError);
    answer = true;
}

// The default path from the settings: folders with a fonts.dir, the WINDOWS one as its
// element, the configured servers, and the substitution element last.
TEST(DefaultFontPathTest, IsBuiltFromTheSettings) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "vorlane-font-base";
    fs::remove_all(root);
    for (const char* folder : {"MISC", "WINDOWS", "75DPI"}) fs::create_directories(root / folder);
    std::ofstream(root / "MISC" / "fonts.dir") << "0\n";
    std::ofstream(root / "WINDOWS" / "fonts.dir") << "0\n";
    const std::string base = root.string();
    cfgIniFilePath = (root / "settings.ini").string();
    std::ofstream(cfgIniFilePath)
        << "[FontSettings]\nInstalledFontPath=" << base
        << "\nNoOfFontServers=2\nFontServer0=\nFontServer1=fonthost:7100\n";

    std::string found;
    const auto path = BuildDefaultFontPath(&found);
    ASSERT_TRUE(path);
    EXPECT_EQ(found, base);
    auto names = SplitFontPathText(*path);
    ASSERT_EQ(names.size(), 4u) << *path;
    EXPECT_EQ(names[3], "AUXILIARY:" + base);
    EXPECT_EQ(names[2], "tcp/fonthost:7100");
    std::vector<std::string> folders(names.begin(), names.begin() + 2);
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders,
              (std::vector<std::string>{base + "\\MISC", "WINDOWS:" + base + "\\WINDOWS"}));

    // No folder at all: nothing to build, and the user is told.
    static int told = 0;
    fontPathPlatform.showError = [](const char*, const char*) { ++told; };
    std::ofstream(cfgIniFilePath) << "[FontSettings]\nInstalledFontPath=" << base << "\\none\n";
    EXPECT_FALSE(BuildDefaultFontPath(&found));
    EXPECT_EQ(told, 1);
    fs::remove_all(root);
}

}  // namespace

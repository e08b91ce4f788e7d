// The Windows fonts in the font layer under Wine: the WINDOWS element and its GDI renderer,
// .fon files in font directories, and substitution through the AUXILIARY element.
// clang-format off
// The Windows headers before the protocol's, which define some of the same names.
#include <X11/Xwindows.h>
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
#include "support/unique_name.h"
#include "unit/winfonts/font_layer_host.h"
#include "unit/winfonts/tiny_fon.h"
#include "winfonts/gdi_renderer.h"
#include "winfonts/substitution.h"
#include "winfonts/windows_font.h"
#include "winfonts/windows_fonts.h"

#include <X11/Xproto.h>

// Discards the error: the tests judge a request by the XError that client.Run returns.
void SendFontError(ClientRecord&, std::uint8_t, std::uint32_t, XError) {}

namespace {

namespace fs = std::filesystem;

// Accepts whatever font it is given and stores nothing for it, so UnprepareTestFont has nothing to
// undo. SetUp passes both to InstallFontTestServer.
bool PrepareTestFont(ScreenRecord&, FontRecord*) {
    return true;
}
bool UnprepareTestFont(ScreenRecord&, FontRecord*) {
    return true;
}

// The number in parentheses is the Windows pitch-and-family byte, here 49 (0x31). After it come
// the pixel size 13 and the point size in tenths, 130.
constexpr char CourierName[] =
    "-microsoft windows/nt-Courier New-Normal-R-Normal-(49)-13-130-75-75-M-8-ANSI-0";
constexpr char ArialName[] =
    "-microsoft windows/nt-Arial-Bold-R-Normal-(34)-16-160-75-75-P-7-ANSI-0";
// Must equal the default fontName of tiny_fon::File, so that the name in fonts.dir and the FONT
// property inside the file agree.
constexpr char TinyName[] = "-test-tiny-medium-r-normal--3-30-75-75-c-100-iso8859-1";
// The substitution tests need this name to be absent from the MISC folder, so that opening it has
// to go through the AUXILIARY element.
constexpr char MissingFixed[] =
    "-adobe-fixed-medium-r-semicondensed--13-120-100-100-c-60-iso8859-1";

// Reads in binary, so carriage returns stay in the text. A file that does not exist gives an empty
// string, not a failure.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Counts line feeds, so a last line without one is not counted: "a\nb" gives 1. A missing file
// gives 0.
int CountLines(const fs::path& path) {
    const std::string text = ReadFile(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Gives each test its own folder, settings file, client and screen around the process-wide font
// layer. Tests write their font folders under root, set the font path and then send requests
// through the handlers. What they replace in the process-wide hooks is put back in TearDown.
class WindowsFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(BundledFontFolder("MISC").empty()) << "VORLANE_TEST_FONTS names no font tree";
        // The token keeps test runs apart in the shared temporary folder; remove_all clears what
        // an earlier run may have left under the same name.
        root = fs::temp_directory_path() / ("vorlane-winfonts-" + UniqueTestToken());
        fs::remove_all(root);
        fs::create_directories(root / "WINDOWS");
        fs::create_directories(root / "FON");
        WriteSettings("");
        ASSERT_TRUE(
            InstallFontTestServer(server, client, screen, PrepareTestFont, UnprepareTestFont));
        InstallWindowsFonts(nullptr);
        InitFonts();
        // The starting path is MISC alone. Tests that need a WINDOWS, AUXILIARY or .fon folder
        // replace it through SetFontPath.
        ASSERT_EQ(InstallDefaultFontPath(BundledFontFolder("MISC")), XError::NoError);
    }
    // Resources go first, while the font layer and the server still exist to close the fonts. The
    // platform hooks are restored after that, so a .fon font left open by a failed test is given
    // back through the same hooks that took it.
    void TearDown() override {
        ReleaseAllResources();
        FreeFonts();
        RemoveFontTestServer();
        substitutionPlatform.runDialog = RunSubstituteDialog;
        fonPlatform = savedFonPlatform;
        // The overload with an error code does not throw, so a file that is still held open cannot
        // turn cleanup into an exception.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    /// The settings file: the font base is the test's folder.
    void WriteSettings(const std::string& more) {
        // Replaces the whole file on each call, and the temporary stream closes it before the
        // function returns. Text in more joins the [FontSettings] section unless it starts with a
        // section header of its own.
        cfgIniFilePath = (root / "settings.ini").string();
        std::ofstream(cfgIniFilePath)
            << "[FontSettings]\nInstalledFontPath=" << root.string() << "\n"
            << more;
    }
    std::string Base() const { return root.string(); }

    // Sends the path elements as counted strings; the header carries their number, not their
    // length in bytes. The result is the error of the handler, NoError when the path was taken.
    XError SetFontPath(const std::vector<std::string>& names) {
        xSetFontPathReq request{};
        request.reqType = X_SetFontPath;
        request.nFonts = static_cast<CARD16>(names.size());
        return client.Run(HandleSetFontPath, request, CountedNames(names));
    }
    // n is an offset from the client's id base, and Font(n) finds the font by the same number.
    // Opens within one test therefore use different numbers.
    XError OpenFont(std::uint32_t n, std::string_view name) {
        xOpenFontReq request{};
        request.reqType = X_OpenFont;
        request.fid = client.record().idBase + n;
        request.nbytes = static_cast<CARD16>(name.size());
        return client.Run(HandleOpenFont, request, TextBytes(name));
    }
    // Null when no font is registered under the id, which is how the tests see that a failed open
    // left nothing behind.
    FontPtr Font(std::uint32_t n) {
        return static_cast<FontPtr>(
            LookupResourceByType(client.record().idBase + n, FontResourceType));
    }
    // Runs the request and takes the names out of the raw reply bytes, in the order in which the
    // server wrote them. At most 1000 names are asked for.
    std::vector<std::string> ListFonts(std::string_view pattern) {
        xListFontsReq request{};
        request.reqType = X_ListFonts;
        request.maxNames = 1000;
        request.nbytes = static_cast<CARD16>(pattern.size());
        EXPECT_EQ(client.Run(HandleListFonts, request, TextBytes(pattern)), XError::NoError);
        const auto output = client.TakeOutput();
        std::vector<std::string> names;
        // The 16-bit name count lies at offset 8, so a reply shorter than 10 bytes is read as no
        // names.
        const std::uint16_t count = output.size() >= 10 ? LoadAt<std::uint16_t>(output, 8) : 0;
        // Names follow the 32-byte reply header, each as a length byte and its characters without
        // a terminator. A 3 at offset 32 means a name at 33 to 35 and the next length at 36.
        std::size_t at = 32;
        for (int i = 0; i < count && at < output.size(); ++i) {
            const std::size_t length = output[at++];
            names.emplace_back(reinterpret_cast<const char*>(output.data() + at), length);
            at += length;
        }
        return names;
    }
    /// A property of an open font, by name; -1 when it has none.
    static long Property(FontPtr font, const char* name) {
        // Property names are stored as atoms, so the text is looked up once and the loop compares
        // numbers.
        const Atom atom = FindOrMakeAtom(name, false);
        for (int i = 0; i < font->info.nprops; ++i) {
            if (static_cast<Atom>(font->info.props[i].name) == atom)
                return font->info.props[i].value;
        }
        return -1;
    }
    // The value of the FONT property is itself an atom, whose text is the full name of the font
    // that was really opened. An id without a font gives an empty string.
    std::string Substituted(std::uint32_t n) {
        FontPtr font = Font(n);
        if (!font) return "";
        const char* name = AtomName(static_cast<Atom>(Property(font, "FONT")));
        return name ? name : "";
    }

    fs::path root;
    TestClient server{0};
    TestClient client;
    ScreenRecord screen;
    // Copied when the fixture object is constructed, before SetUp and the test body, so it holds
    // the hooks as they were before a test changed them.
    FonPlatform savedFonPlatform = fonPlatform;
};

// Follows the element from fonts.dir and fonts.ali through listing, opening, drawing and scaling.
// Arial and Courier New have to be available to Windows.
TEST_F(WindowsFontsTest, TheWindowsElementListsAndOpensItsFonts) {
    std::ofstream(root / "WINDOWS" / "fonts.dir")
        << "2\nR " << CourierName << "\nt " << ArialName << "\n";
    // The font name contains blanks, so the alias file needs it in quotes.
    std::ofstream(root / "WINDOWS" / "fonts.ali") << "winfixed \"" << CourierName << "\"\n";
    const std::string element = "WINDOWS:" + Base() + "\\WINDOWS";
    ASSERT_EQ(SetFontPath({BundledFontFolder("MISC"), element}), XError::NoError);

    // fonts.dir holds the names in mixed case, but the list gives them in lower case; the expected
    // strings are therefore lower case.
    const auto listed = ListFonts("-microsoft windows/nt-*");
    EXPECT_NE(std::find(listed.begin(), listed.end(),
                        "-microsoft windows/nt-arial-bold-r-normal-(34)-16-160-75-75-p-7-ansi-0"),
              listed.end());
    EXPECT_NE(
        std::find(listed.begin(), listed.end(),
                  "-microsoft windows/nt-courier new-normal-r-normal-(49)-13-130-75-75-m-8-ansi-0"),
        listed.end());

    ASSERT_EQ(OpenFont(1, ArialName), XError::NoError);
    FontPtr arial = Font(1);
    ASSERT_NE(arial, nullptr);
    // The private record shows that the font came through the Windows renderer and not from a
    // bitmap file in MISC.
    const WindowsFontPrivateRecord* windows = FindWindowsFontPrivate(*arial);
    ASSERT_NE(windows, nullptr);
    EXPECT_NE(windows->font, nullptr);
    EXPECT_EQ(Property(arial, "PIXEL_SIZE"), 16);
    EXPECT_EQ(Property(arial, "POINT_SIZE"), 160);
    // The word Bold in the name becomes the numeric Windows weight 700.
    EXPECT_EQ(Property(arial, "WEIGHT"), 700);
    // The glyph of "l" has ink, in rows padded to 32 bits.
    unsigned long count = 0;
    CharInfoPtr glyph = nullptr;
    unsigned char letter = 'l';
    ASSERT_EQ(arial->get_glyphs(arial, 1, &letter, Linear8Bit, &count, &glyph), Successful);
    ASSERT_EQ(count, 1u);
    // The bitmap covers the box between the bearings, not the advance width, so characterWidth
    // would give the wrong row length.
    const int width = glyph->metrics.rightSideBearing - glyph->metrics.leftSideBearing;
    // Rounds up to whole 32-bit units: a width of 5 gives 4 bytes, 33 gives 8.
    const int rowBytes = (width + 31) / 32 * 4;
    const int rows = glyph->metrics.ascent + glyph->metrics.descent;
    int ink = 0;
    // Counts bytes that are not zero, not pixels. The exact shape depends on the installed font,
    // so the test asks only for some ink.
    for (int i = 0; i < rowBytes * rows; ++i) ink += glyph->bits[i] != 0;
    EXPECT_GT(ink, 0);

    // A size that is not listed scales; the listed size of a scalable face is one font.
    EXPECT_EQ(OpenFont(2, "-microsoft windows/nt-Arial-Bold-R-Normal-(34)-20-200-75-75-P-9-ANSI-0"),
              XError::NoError);
    EXPECT_EQ(Property(Font(2), "PIXEL_SIZE"), 20);
    ASSERT_EQ(OpenFont(3, CourierName), XError::NoError);
    // Reaches the Courier New font through the alias in fonts.ali.
    EXPECT_EQ(OpenFont(4, "winfixed"), XError::NoError);
    EXPECT_NE(Font(4), nullptr);
}

// A fonts.dir that cannot be read as one refuses the element; no fonts.dir is no error.
TEST_F(WindowsFontsTest, MalformedDirectoriesAreRefused) {
    const std::string element = "WINDOWS:" + Base() + "\\WINDOWS";
    const std::string longLine = "R -microsoft windows/nt-" + std::string(2000, 'a') +
                                 "-Bold-R-Normal-(34)-16-160-75-75-P-7-ANSI-0";
    // In order: an unknown type letter, a count that is no number, a name that is too long, a line
    // without a name and a negative count.
    for (const std::string& contents :
         {std::string("1\nx ") + ArialName + "\n", std::string("many\n"), "1\n" + longLine + "\n",
          std::string("1\nR\n"), std::string("-5\n")}) {
        std::ofstream(root / "WINDOWS" / "fonts.dir", std::ios::trunc) << contents;
        // The message is cut to 40 characters, since one of the cases is over 2000 long.
        EXPECT_EQ(SetFontPath({element}), XError::Value) << contents.substr(0, 40);
    }
    // A count far beyond the lines is not trusted.
    std::ofstream(root / "WINDOWS" / "fonts.dir", std::ios::trunc)
        << "999999999\nR " << CourierName << "\n";
    EXPECT_EQ(SetFontPath({element}), XError::NoError);
    // The single line in the file gives a single font, whatever the count says.
    EXPECT_EQ(ListFonts("*courier new*").size(), 1u);
    // Another spelling of the folder, so that the element is read afresh.
    fs::remove(root / "WINDOWS" / "fonts.dir");
    EXPECT_EQ(SetFontPath({element + "\\"}), XError::Value);  // neither fonts.dir nor aliases
    std::ofstream(root / "WINDOWS" / "fonts.ali") << "a b\n";
    EXPECT_EQ(SetFontPath({element + "\\"}), XError::NoError);
}

// The client's pixel size does not size the server's memory without a bound.
TEST_F(WindowsFontsTest, HugePixelSizesAreRefused) {
    // Zeroed, so that svrPrivate still being null after the refusal shows that nothing was
    // attached to the font.
    FontRec font{};
    EXPECT_EQ(
        GdiOpenFont(font,
                    "-microsoft windows/nt-Arial-Normal-R-Normal-(34)-999999-0-75-75-P-0-ANSI-0", 1,
                    1, 4, 1),
        AllocError);
    FontInfoRec info{};
    EXPECT_EQ(GdiGetFontInfo(
                  info, "-microsoft windows/nt-Arial-Normal-R-Normal-(34)-5000-0-75-75-P-0-ANSI-0"),
              AllocError);
    EXPECT_EQ(font.svrPrivate, nullptr);
    // A name that is not in the Windows form fails with the same error as a size that is too
    // large.
    EXPECT_EQ(GdiOpenFont(font, "fixed", 1, 1, 4, 1), AllocError);
}

TEST_F(WindowsFontsTest, FonFilesOpenAndBrokenOnesFail) {
    // Windows takes the file itself; the test counts what is given to it and taken back.
    static std::vector<std::string> registered;
    // The hooks are plain function pointers, so their lambdas cannot capture and the list has to
    // be static. It would keep entries from an earlier run of the test in the same process without
    // this.
    registered.clear();
    fonPlatform.addFontResource = [](const char* path) {
        // Recorded before Windows answers, so a path counts as handed over even if Windows refuses
        // it.
        registered.emplace_back(path);
        return AddFontResourceA(path) != 0;
    };
    fonPlatform.removeFontResource = [](const char* path) {
        std::erase(registered, path);
        RemoveFontResourceA(path);
    };
    const std::vector<std::uint8_t> good = tiny_fon::File();
    std::ofstream(root / "FON" / "TINY.FON", std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()),
               static_cast<std::streamsize>(good.size()));
    // Keeps the FNT part whole and cuts the PCF image after 30 bytes: its 8-byte header, one
    // 16-byte table entry and 6 bytes of the second of four.
    std::ofstream(root / "FON" / "CUT.fon", std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), tiny_fon::PcfAt + 30);
    const std::vector<std::uint8_t> escaping = tiny_fon::File("..\\EVIL");
    std::ofstream(root / "FON" / "ESCAPE.fon", std::ios::binary)
        .write(reinterpret_cast<const char*>(escaping.data()),
               static_cast<std::streamsize>(escaping.size()));
    std::ofstream(root / "FON" / "fonts.dir")
        << "3\nTINY.FON " << TinyName
        << "\nCUT.fon -test-cut-medium-r-normal--3-30-75-75-c-100-iso8859-1"
        << "\nESCAPE.fon -test-escape-medium-r-normal--3-30-75-75-c-100-iso8859-1\n";
    ASSERT_EQ(SetFontPath({Base() + "\\FON"}), XError::NoError);

    ASSERT_EQ(OpenFont(1, TinyName), XError::NoError);
    FontPtr tiny = Font(1);
    ASSERT_NE(tiny, nullptr);
    const WindowsFontPrivateRecord* windows = FindWindowsFontPrivate(*tiny);
    ASSERT_NE(windows, nullptr);
    EXPECT_NE(windows->font, nullptr);
    EXPECT_EQ(std::string(windows->registeredPath), Base() + "\\FON\\TINY.FON");
    EXPECT_EQ(registered, std::vector<std::string>{Base() + "\\FON\\TINY.FON"});
    EXPECT_EQ(tiny->info.firstCol, 'A');
    // The encodings run from 'A' to 'C', but 'C' has no glyph.
    EXPECT_FALSE(tiny->info.allExist);
    unsigned long count = 0;
    CharInfoPtr glyphs[2] = {};
    unsigned char text[] = {'A', 'B'};
    ASSERT_EQ(tiny->get_glyphs(tiny, 2, text, Linear8Bit, &count, glyphs), Successful);
    ASSERT_EQ(count, 2u);
    // The file stores 'A' by columns, C1 81 FF and then 80 40 C0. By rows the pairs are C1 80, 81
    // 40 and FF C0, each padded to four bytes.
    const std::uint8_t rowsOfA[] = {0xC1, 0x80, 0, 0, 0x81, 0x40, 0, 0, 0xFF, 0xC0, 0, 0};
    EXPECT_EQ(std::memcmp(glyphs[0]->bits, rowsOfA, sizeof rowsOfA), 0);
    EXPECT_EQ(glyphs[1]->metrics.characterWidth, 3);

    // A truncated file and a face that names a file outside the folder: an error, no font.
    EXPECT_EQ(OpenFont(2, "-test-cut-medium-r-normal--3-30-75-75-c-100-iso8859-1"), XError::Alloc);
    EXPECT_EQ(OpenFont(3, "-test-escape-medium-r-normal--3-30-75-75-c-100-iso8859-1"),
              XError::Alloc);
    EXPECT_EQ(Font(2), nullptr);
    EXPECT_EQ(Font(3), nullptr);
    // Only TINY.FON is still registered: neither failed open left its file with Windows.
    EXPECT_EQ(registered.size(), 1u);
    // Closing the font gives the file back to Windows.
    xResourceReq close{};
    close.reqType = X_CloseFont;
    close.id = client.record().idBase + 1;
    EXPECT_EQ(client.Run(HandleCloseFont, close), XError::NoError);
    EXPECT_TRUE(registered.empty());
}

// Automatic substitution by the default rules: the same family, weight, sizes and charset
// from another foundry and resolution, remembered for the session without a second line.
TEST_F(WindowsFontsTest, AutomaticSubstitutionFollowsTheRules) {
    // With FONTFIT the list keeps the best candidates, whatever their order.
    WriteSettings("[FONT-SUBSTITUTION-RULES]\nFONTFIT=1\n");
    // An old session file, written before the AUXILIARY element is first set, to show that it is
    // removed.
    std::ofstream(root / "SESSION.ALI") << "stale old\n";
    const std::string auxiliary = "AUXILIARY:" + Base();
    ASSERT_EQ(SetFontPath({BundledFontFolder("MISC"), auxiliary}), XError::NoError);
    // The first initialisation of the process empties the session's alias file.
    EXPECT_FALSE(fs::exists(root / "SESSION.ALI"));

    ASSERT_EQ(OpenFont(1, MissingFixed), XError::NoError);
    const std::string chosen = Substituted(1);
    // rfind with position 0 tests for a prefix. The name is checked in pieces because the set
    // width between them may differ from the one requested.
    EXPECT_EQ(chosen.rfind("-Misc-Fixed-Medium-R-", 0), 0u) << chosen;
    EXPECT_NE(chosen.find("--13-120-75-75-C-"), std::string::npos) << chosen;
    EXPECT_NE(chosen.find("-ISO8859-1"), std::string::npos) << chosen;
    EXPECT_EQ(CountLines(root / "SESSION.ALI"), 1);
    ASSERT_EQ(OpenFont(2, MissingFixed), XError::NoError);
    EXPECT_EQ(CountLines(root / "SESSION.ALI"), 1);

    // A name that is no XLFD name is looked for by pattern; none found is "fixed".
    ASSERT_EQ(OpenFont(3, "6x1"), XError::NoError);
    // The leading line feed ties the match to the start of a line; the line for MissingFixed
    // already stands before it.
    EXPECT_NE(ReadFile(root / "SESSION.ALI").find("\n6x1 "), std::string::npos);
    EXPECT_EQ(OpenFont(4, "fixed-but-nowhere-to-be-found"), XError::NoError);
    EXPECT_NE(ReadFile(root / "SESSION.ALI").find("fixed-but-nowhere-to-be-found fixed"),
              std::string::npos);

    // A name longer than any font name is refused, and leaves no line.
    EXPECT_NE(OpenFont(5, std::string(1500, 'a')), XError::NoError);
    EXPECT_EQ(ReadFile(root / "SESSION.ALI").find("aaaa"), std::string::npos);

    // The alias files stay in the font base, whatever folder a client names.
    EXPECT_EQ(SetFontPath({BundledFontFolder("MISC"), "AUXILIARY:C:\\"}), XError::Value);
    // This path begins with the font base but leads two folders above it, so comparing the
    // beginning of the text would not be enough to refuse it.
    EXPECT_EQ(SetFontPath({BundledFontFolder("MISC"), auxiliary + "\\..\\.."}), XError::Value);
    // A second element has no state of its own but lists and opens safely.
    fs::create_directories(root / "OTHER");
    ASSERT_EQ(SetFontPath({auxiliary, "AUXILIARY:" + Base() + "\\OTHER"}), XError::NoError);
    EXPECT_TRUE(ListFonts("*").size() >= 1u);
}

// One setting steers two things: the smaller and bigger texts set both size rules, while the
// bolder and lighter ones leave the sizes at Near and set the weight.
TEST_F(WindowsFontsTest, ThePointSizeTextSetsTheSizeAndWeightRules) {
    using Rule = SubstitutionRuleType;
    struct Case {
        const char* text;
        Rule size;
        Rule weight;
    };
    for (const Case& c : {Case{"exact", Rule::Exact, Rule::Exact},
                          Case{"Only Smaller", Rule::AtMost, Rule::Unscored},
                          Case{"Only Bigger", Rule::AtLeast, Rule::Unscored},
                          Case{"Only Bolder", Rule::Near, Rule::AtLeast},
                          Case{"Only Lighter", Rule::Near, Rule::AtMost},
                          Case{"Near", Rule::Near, Rule::Unscored}}) {
        WriteSettings(std::string("[FONT-SUBSTITUTION-RULES]\nPOINT_SIZE=") + c.text +
                      "\nPOINTSIZE_MARGIN=3\n");
        const SubstitutionRules rules = ReadSubstitutionRules(Base()).rules;
        EXPECT_EQ(rules[PixelSizeSlot].type, c.size) << c.text;
        EXPECT_EQ(rules[PointSizeSlot].type, c.size) << c.text;
        EXPECT_EQ(rules[WeightSlot].type, c.weight) << c.text;
        EXPECT_EQ(rules[PixelSizeSlot].margin, 3) << c.text;
        // Point sizes are in tenths of a point, so a margin of 3 becomes 30 here and stays 3 for
        // pixels.
        EXPECT_EQ(rules[PointSizeSlot].margin, 30) << c.text;
    }
}

TEST_F(WindowsFontsTest, DisabledModeAnswersBadName) {
    WriteSettings("[FONT-SUBSTITUTION]\nFONT-SUBSTITUTION-MODE=2\n");
    ASSERT_EQ(SetFontPath({BundledFontFolder("MISC"), "AUXILIARY:" + Base()}), XError::NoError);
    // The same name opens with a substitute in the automatic test; mode 2 lets the error reach the
    // client.
    EXPECT_EQ(OpenFont(1, MissingFixed), XError::Name);
}

// The interactive mode asks the dialog; a pair remembered for good goes to fonts.ali and
// into the table, so that the next open does not ask again.
TEST_F(WindowsFontsTest, InteractiveChoicesAreRememberedForGood) {
    WriteSettings(
        "[FONT-SUBSTITUTION]\nFONT-SUBSTITUTION-MODE=1\n"
        "[FONT-SUBSTITUTION-RULES]\nnSuggestions=3\nFONTFIT=1\n");
    ASSERT_EQ(SetFontPath({BundledFontFolder("MISC"), "AUXILIARY:" + Base()}), XError::NoError);
    static int asked = 0;
    static std::vector<std::string> offered;
    asked = 0;
    // Stands in for the dialog: it refuses when nothing is offered, otherwise takes a candidate,
    // writes the alias line and sets the choice to remember it. Taking the last candidate shows
    // that the user's choice is used and not simply the first suggestion.
    substitutionPlatform.runDialog = [](SubstituteRequest& request) {
        ++asked;
        offered = request.candidates.Names();
        if (offered.empty()) return false;
        request.substitute = offered.back();
        AppendAliasLine(PermanentAliasPath(), request.name, *request.substitute);
        SetRememberChoice(RememberChoice::ForGood);
        return true;
    };
    ASSERT_EQ(OpenFont(1, MissingFixed), XError::NoError);
    EXPECT_EQ(asked, 1);
    // Stops the test here if the list is empty, because back() below needs an element.
    ASSERT_FALSE(offered.empty());
    EXPECT_LE(offered.size(), 3u);
    // Compared without regard to case, since the offered name and the font's own FONT property may
    // differ in it.
    EXPECT_EQ(_stricmp(Substituted(1).c_str(), offered.back().c_str()), 0);
    std::string remembered = ReadFile(root / "fonts.ali");
    std::erase(remembered, '\r');
    EXPECT_EQ(remembered, std::string(MissingFixed) + " " + offered.back() + "\n");
    ASSERT_EQ(OpenFont(2, MissingFixed), XError::NoError);
    EXPECT_EQ(asked, 1);

    // A cancelled dialog is BadName.
    substitutionPlatform.runDialog = [](SubstituteRequest&) { return false; };
    // Another name than before: MissingFixed is remembered by now and would open without asking
    // the dialog.
    EXPECT_EQ(OpenFont(3, "-adobe-nothing-bold-r-normal--13-120-75-75-p-60-iso8859-1"),
              XError::Name);
}

// Alias lines are written so that the alias reader gives the names back as they were.
TEST_F(WindowsFontsTest, AliasLinesKeepBlanksQuotesAndRefuseLineBreaks) {
    const fs::path file = root / "fonts.ali";
    AppendAliasLine(file.string(), "a name \"quoted\" \\x", "-misc-fixed");
    AppendAliasLine(file.string(), "broken\nline", "x");
    AppendAliasLine(file.string(), "plain", "with blank");
    // Three calls but two lines, because the name with a line feed is not written.
    EXPECT_EQ(CountLines(file), 2);
    EXPECT_EQ(QuoteAliasName("plain"), "plain");
    FontDirectoryPtr dir = FontFileMakeDir(Base().c_str(), 0);
    // Reads the file back with the font library's own alias reader, into a directory made without
    // a font path or server.
    ASSERT_EQ(ReadFontAlias(Base().data(), FALSE, &dir), Successful);
    ASSERT_EQ(dir->nonScalable.used, 2);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < dir->nonScalable.used; ++i) {
        // Copied into strings here, because FontFileFreeDir releases the directory's names before
        // they are compared.
        pairs.emplace_back(dir->nonScalable.entries[i].name.name,
                           dir->nonScalable.entries[i].u.alias.resolved);
    }
    FontFileFreeDir(dir);
    // The indexes hold both in file order and in alphabetical order, as "a name" sorts before
    // "plain".
    EXPECT_EQ(pairs[0].first, "a name \"quoted\" \\x");
    EXPECT_EQ(pairs[1].second, "with blank");
}

}  // namespace

// The X font tools against the real server: xlsfonts with aliases, wildcards, scaled
// bitmaps and font information; xset's font path commands; xfd and xfontsel showing their
// windows; and font files that are cut short or corrupt, which are errors and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "protocol/font_protocol.h"

namespace {

namespace fs = std::filesystem;
using namespace font_protocol;

// The full name that both wildcard listings below must contain; it is searched for as a substring,
// so other matching fonts may be listed beside it.
constexpr char SixByThirteen[] = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1";

// Each test gets a connection of its own, but the font path belongs to the server and is shared
// with the tools, which run as separate processes. A path set here is therefore seen by xlsfonts
// and xset, and must be put back after each test.
class FontToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(connection), 0);
    }
    // Runs also when a fatal assertion ended the test early, so a changed path does not reach the
    // next test. In the X protocol an empty path restores the default one.
    void TearDown() override {
        EXPECT_EQ(SetFontPath(connection, {}), 0);
        xcb_disconnect(connection);
    }
    // Returns the X error code, 0 for success. The checked request waits for the server's verdict,
    // and the font is closed only if it opened, since a failed open leaves nothing under the id.
    int OpenFont(const std::string& name) {
        const xcb_font_t font = xcb_generate_id(connection);
        const int error =
            ErrorOf(connection,
                    xcb_open_font_checked(connection, font, static_cast<std::uint16_t>(name.size()),
                                          name.c_str()));
        if (!error) xcb_close_font(connection, font);
        return error;
    }
    // A full round trip with a request that takes no arguments, so a null reply means that the
    // connection or the server is gone.
    bool Answers() {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        std::free(reply);
        return reply != nullptr;
    }
    std::string Misc() const { return WindowsPath(BaseFolder() + "/MISC"); }

    xcb_connection_t* connection = nullptr;
};

TEST_F(FontToolsTest, XlsfontsAnswersAliasesWildcardsAndScaledBitmaps) {
    // An alias is listed under its own name, and opens as the font it stands for.
    EXPECT_EQ(RunCommand("xlsfonts -fn fixed"), "fixed\n");
    EXPECT_EQ(RunCommand("xlsfonts -fn 6x13"), "6x13\n");
    EXPECT_EQ(OpenFont("fixed"), 0);
    // Wildcards, in any case.
    const std::string wild = RunCommand("xlsfonts -fn '-MISC-FIXED-medium-r-semicondensed--13-*'");
    EXPECT_NE(wild.find(SixByThirteen), std::string::npos) << wild;
    // The '?' stands for exactly one character, here the first 'e' of "semicondensed".
    const std::string single = RunCommand(
        "xlsfonts -fn '-misc-fixed-medium-r-s?micondensed--13-120-75-75-c-60-iso8859-1'");
    EXPECT_NE(single.find(SixByThirteen), std::string::npos) << single;
    EXPECT_EQ(RunCommand("xlsfonts -fn '-nobody-*'"), "");
    // A size the folder does not have is scaled from a bitmap it has.
    const std::string scaled = "-misc-fixed-medium-r-semicondensed--26-240-75-75-c-120-iso8859-1";
    // Twice the 13-pixel font in each size field: 13 to 26 pixels, 120 to 240 decipoints, average
    // width 60 to 120.
    EXPECT_EQ(OpenFont(scaled), 0);
    // Zeros for pixel size, point size and average width are the form in which a scalable name is
    // listed. The pattern has no wildcard, so the server must offer that very name.
    EXPECT_NE(RunCommand("xlsfonts -fn '-misc-fixed-medium-r-semicondensed--0-0-75-75-c-0-"
                         "iso8859-1'")
                  .find("-misc-fixed-medium-r-semicondensed--0-0-75-75-c-0-iso8859-1"),
              std::string::npos);
    // ListFontsWithInfo: one reply per font, with its properties and bounds.
    const std::string described = RunCommand("xlsfonts -ll -fn 6x13");
    EXPECT_NE(described.find("name:  6x13"), std::string::npos) << described;
    EXPECT_NE(described.find("columns:\t\t0x00 thru 0xff"), std::string::npos) << described;
    const std::string several = RunCommand("xlsfonts -l -fn '-misc-fixed-*-13-*-iso8859-1'");
    // A lower bound on the lines, so that the exact set of 13-pixel fonts does not matter.
    EXPECT_GE(std::count(several.begin(), several.end(), '\n'), 5) << several;
}

TEST_F(FontToolsTest, XsetChangesTheFontPath) {
    const fs::path folder = fs::path(BaseFolder()) / "EXTRA";
    // Leftovers of an interrupted run must go first: copy_file fails when its target exists.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path misc = fs::path(BaseFolder()) / "MISC";
    fs::copy_file(misc / "6x13-ISO8859-1.pcf", folder / "one.pcf");
    fs::copy_file(misc / "7x13-ISO8859-1.pcf", folder / "two.pcf");
    // The first line counts the entries, then each gives a file and its font name. two.pcf is
    // already in the folder but not named here, so the listing below must show one font. The
    // temporary stream closes at the end of the statement, before xset runs.
    std::ofstream(folder / "fonts.dir")
        << "1\none.pcf -extra-one-medium-r-normal--13-120-75-75-c-60-"
           "iso8859-1\n";
    const std::string element = WindowsPath(folder.string());
    int status = 0;
    RunCommand("xset fp+ '" + element + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(RunCommand("xset q").find(element), std::string::npos);
    EXPECT_EQ(RunCommand("xlsfonts -fn '-extra-*-13-*'"),
              "-extra-one-medium-r-normal--13-120-75-75-c-60-iso8859-1\n");

    // A font added to the folder is seen once the path is read again. The folder's change
    // is told by its time, in whole seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Replaces the index only; the font files stay as they were.
    std::ofstream(folder / "fonts.dir")
        << "2\none.pcf -extra-one-medium-r-normal--13-120-75-75-c-60-iso8859-1\n"
        << "two.pcf -extra-two-medium-r-normal--13-120-75-75-c-70-iso8859-1\n";
    RunCommand("xset fp rehash", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(RunCommand("xlsfonts -fn '-extra-*-13-*'"),
              "-extra-one-medium-r-normal--13-120-75-75-c-60-iso8859-1\n"
              "-extra-two-medium-r-normal--13-120-75-75-c-70-iso8859-1\n");

    RunCommand("xset fp- '" + element + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(RunCommand("xset q").find(element), std::string::npos);
    EXPECT_EQ(RunCommand("xlsfonts -fn '-extra-*-13-*'"), "");

    // A folder that is not there is refused and the path stays.
    const std::string before = RunCommand("xset q");
    // The single quotes keep the shell from touching the backslashes.
    RunCommand("xset fp+ 'Z:\\nowhere\\at\\all' 2>/dev/null", &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(RunCommand("xset q"), before);

    // Added again so that the return to the default path has an element to drop.
    RunCommand("xset fp+ '" + element + "'", &status);
    RunCommand("xset fp default", &status);
    EXPECT_EQ(status, 0);
    const std::string path = RunCommand("xset q");
    EXPECT_EQ(path.find(element), std::string::npos);
    EXPECT_NE(path.find(Misc()), std::string::npos) << path;
    fs::remove_all(folder);
}

/// Waits for a top-level window whose name holds `name`.
bool WindowShows(const std::string& name) {
    // A hundred tries 100 ms apart: at least ten seconds before giving up.
    for (int i = 0; i < 100; ++i) {
        if (RunCommand("xwininfo -root -tree").find(name) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST_F(FontToolsTest, XfdAndXfontselShowTheirWindows) {
    // The tool runs in the background and the shell prints its process id for the kill below.
    // Without the redirection the tool would keep the captured output open.
    const std::string pid = RunCommand("xfd -fn 6x13 >/dev/null 2>&1 & echo $!");
    // xwininfo prints names in quotes; including them matches the whole name and not a part of a
    // longer one.
    EXPECT_TRUE(WindowShows("\"xfd\""));
    RunCommand("kill " + pid);
    const std::string selector = RunCommand("xfontsel >/dev/null 2>&1 & echo $!");
    EXPECT_TRUE(WindowShows("\"xfontsel\""));
    RunCommand("kill " + selector);
    EXPECT_TRUE(Answers());
}

TEST_F(FontToolsTest, AFontFileCutShortOrCorruptIsAnErrorAndNothingElse) {
    const fs::path folder = fs::path(BaseFolder()) / "DAMAGED";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path misc = fs::path(BaseFolder()) / "MISC";
    std::string whole;
    {
        std::ifstream in(misc / "6x13-ISO8859-1.pcf", std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Makes sure the cuts below really damage the file: half of it is still over 500 bytes, past
    // the 200 that are scrambled.
    ASSERT_GT(whole.size(), 1000u);
    std::ofstream(folder / "half.pcf", std::ios::binary) << whole.substr(0, whole.size() / 2);
    // In a PCF file 40 bytes hold the 8-byte header and two 16-byte table entries, but none of the
    // tables they point to.
    std::ofstream(folder / "head.pcf", std::ios::binary) << whole.substr(0, 40);
    std::string scrambled = whole;
    // Keeps the first 8 bytes, so the file still passes for a PCF, and spoils the table entries
    // that follow, with their sizes and offsets.
    for (std::size_t i = 8; i < 200 && i < scrambled.size(); ++i) scrambled[i] = '\xff';
    std::ofstream(folder / "scrambled.pcf", std::ios::binary) << scrambled;
    // Promises 99999999 characters, gives one, and that one's bitmap is not hexadecimal.
    std::ofstream(folder / "bad.bdf") << "STARTFONT 2.1\nFONT -damaged-bdf\nSIZE 13 75\n"
                                         "CHARS 99999999\nSTARTCHAR A\nBITMAP\nZZ\n";
    std::ofstream(folder / "fonts.dir")
        << "4\nhalf.pcf -damaged-half-medium-r-normal--13-120-75-75-c-60-iso8859-1\n"
        << "head.pcf -damaged-head-medium-r-normal--13-120-75-75-c-60-iso8859-1\n"
        << "scrambled.pcf -damaged-scrambled-medium-r-normal--13-120-75-75-c-60-iso8859-1\n"
        << "bad.bdf -damaged-bdf-medium-r-normal--13-120-75-75-c-60-iso8859-1\n";
    // Only this folder: a missing font is not substituted.
    ASSERT_EQ(SetFontPath(connection, {WindowsPath(folder.string())}), 0);
    for (const char* name : {"half", "head", "scrambled", "bdf"}) {
        // The name is built to match its line in fonts.dir, so the open gets as far as the damaged
        // file.
        EXPECT_NE(OpenFont(std::string("-damaged-") + name +
                           "-medium-r-normal--13-120-75-75-c-60-iso8859-1"),
                  0)
            << name;
    }
    EXPECT_TRUE(Answers());
    int status = 0;
    const std::string boxes = User("boxes", &status);
    // The helper's status is nonzero when no dialog is up: the failed opens must not have asked
    // the user anything.
    EXPECT_NE(status, 0) << "a box is waiting: " << boxes;
    fs::remove_all(folder);
}

}  // namespace

// The Windows fonts of the real server: xlsfonts lists them, automatic substitution picks
// by the rules and remembers the pair for the session, and a broken font file is an error
// and nothing more.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "protocol/font_protocol.h"

namespace {

namespace fs = std::filesystem;
using namespace font_protocol;

// The font path must lack this exact name, or the open would need no substitute and leave no pair
// to check.
constexpr char MissingFixed[] =
    "-adobe-fixed-medium-r-semicondensed--13-120-100-100-c-60-iso8859-1";

// Each test has its own connection. Fonts are never closed one by one; disconnecting makes the
// server free them.
class WindowsFontsProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection = xcb_connect(nullptr, nullptr);
        // A fatal failure here skips the test body but not TearDown; xcb_connect never returns
        // null, so a failed connection can still be disconnected.
        ASSERT_EQ(xcb_connection_has_error(connection), 0);
    }
    void TearDown() override { xcb_disconnect(connection); }

    int OpenFont(xcb_font_t font, const std::string& name) {
        return ErrorOf(connection, xcb_open_font_checked(connection, font,
                                                         static_cast<std::uint16_t>(name.size()),
                                                         name.c_str()));
    }
    // Makes a round trip: the reply comes only after the server has handled the earlier requests,
    // and is null once the connection has broken.
    bool Answers() {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        std::free(reply);
        return reply != nullptr;
    }

    xcb_connection_t* connection = nullptr;
};

TEST_F(WindowsFontsProtocolTest, XlsfontsListsTheWindowsFonts) {
    const std::string listed = RunCommand("xlsfonts -fn '-microsoft windows/nt-*'");
    EXPECT_NE(
        listed.find("-microsoft windows/nt-arial-normal-r-normal-(34)-16-160-75-75-p-7-ansi-0"),
        std::string::npos)
        << listed;
    EXPECT_NE(
        listed.find("-microsoft windows/nt-courier new-bold-i-normal-(49)-12-120-75-75-m-7-ansi-0"),
        std::string::npos);
    const std::string described = RunCommand(
        "xlsfonts -l -fn '-microsoft "
        "windows/nt-system-bold-r-normal-(34)-16-160-75-75-p-8-ansi-0'");
    EXPECT_NE(described.find("system"), std::string::npos) << described;
    // A Windows font opens, with its name's sizes as properties.
    const xcb_font_t font = xcb_generate_id(connection);
    // The mixed-case name must find the font listed in lower case, since X ignores case in font
    // names.
    ASSERT_EQ(
        OpenFont(
            font,
            "-microsoft windows/nt-Times New Roman-Bold-R-Normal-(18)-16-160-75-75-P-7-ANSI-0"),
        0);
    EXPECT_EQ(FontProperty(connection, font),
              "-microsoft windows/nt-times new roman-bold-r-normal-(18)-16-160-75-75-p-7-ansi-0");
}

TEST_F(WindowsFontsProtocolTest, AutomaticSubstitutionPicksByTheRules) {
    const xcb_font_t font = xcb_generate_id(connection);
    ASSERT_EQ(OpenFont(font, MissingFixed), 0);
    // The same family, weight, sizes and charset from the bundled fixed-size fonts.
    const std::string chosen = FontProperty(connection, font);
    EXPECT_EQ(chosen.rfind("-Misc-Fixed-Medium-", 0), 0u) << chosen;
    EXPECT_NE(chosen.find("--13-120-75-75-C-"), std::string::npos) << chosen;
    EXPECT_NE(chosen.find("-ISO8859-1"), std::string::npos) << chosen;

    const fs::path session = fs::path(BaseFolder()) / "SESSION.ALI";
    std::ifstream file(session);
    std::string line;
    // The pair must be on the first line, so the test needs a session that has substituted nothing
    // before it.
    ASSERT_TRUE(std::getline(file, line)) << session;
    EXPECT_EQ(line.rfind(std::string(MissingFixed) + " -misc-fixed-medium-", 0), 0u) << line;
    // Asked again, the pair is known: no second line.
    ASSERT_EQ(OpenFont(xcb_generate_id(connection), MissingFixed), 0);
    // Reads on in the same stream, where a newly added pair would show up; an empty line or the
    // lone \r of a CRLF ending may pass.
    EXPECT_FALSE(std::getline(file, line) && !line.empty() && line != "\r") << line;

    // Nothing at all fits: "fixed", and "fixed" itself is never its own substitute.
    ASSERT_EQ(OpenFont(xcb_generate_id(connection),
                       "-none-nothing-bold-r-normal--99-990-75-75-p-9-koi8-r"),
              0);
}

TEST_F(WindowsFontsProtocolTest, ABrokenFontFileIsAnErrorAndNothingElse) {
    const fs::path folder = fs::path(BaseFolder()) / "BROKEN";
    fs::create_directories(folder);
    {
        std::ofstream dir(folder / "fonts.dir");
        dir << "2\nCUT.fon -test-cut-medium-r-normal--3-30-75-75-c-100-iso8859-1\n"
            << "NOISE.pcf -test-noise-medium-r-normal--3-30-75-75-c-100-iso8859-1\n";
        // These 72 bytes hold a whole 64-byte DOS header, but its offset to the next header, at
        // byte 60, reads 0x01010101, far past the end.
        std::ofstream(folder / "CUT.fon", std::ios::binary) << "MZ" << std::string(70, '\x01');
        // The literal is split because a hex escape takes every hex digit after it: joined, \x01fc
        // would be one character. The table count then reads 0xFFFFFFFF in a 44-byte file.
        std::ofstream(folder / "NOISE.pcf", std::ios::binary) << "\x01"
                                                                 "fcp"
                                                              << std::string(40, '\xff');
    }
    ASSERT_EQ(SetFontPath(connection, {WindowsPath(folder.string())}), 0);
    // Unlike a missing name, a listed one whose file cannot be read must fail, not open through a
    // substitute.
    EXPECT_NE(OpenFont(xcb_generate_id(connection),
                       "-test-cut-medium-r-normal--3-30-75-75-c-100-iso8859-1"),
              0);
    EXPECT_NE(OpenFont(xcb_generate_id(connection),
                       "-test-noise-medium-r-normal--3-30-75-75-c-100-iso8859-1"),
              0);
    EXPECT_TRUE(Answers());
    int status = 0;
    const std::string boxes = User("boxes", &status);
    EXPECT_NE(status, 0) << "a box is waiting: " << boxes;
    // An empty list restores the default path, before the folder goes, so that the server's path
    // never names a deleted folder.
    EXPECT_EQ(SetFontPath(connection, {}), 0);
    fs::remove_all(folder);
}

}  // namespace

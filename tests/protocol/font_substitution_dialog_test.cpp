// The substitution dialog of the real server, played from the Windows side: the requested
// name is shown, the user's choice is taken and remembered for the session, and the next
// open of the name asks nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "protocol/font_protocol.h"

namespace {

namespace fs = std::filesystem;
using namespace font_protocol;

constexpr char Missing[] = "-adobe-fixed-bold-r-normal--13-120-100-100-c-70-iso8859-1";

/// Waits for the dialog; its line as the helper describes it, or empty.
std::string WaitForDialog() {
    for (int i = 0; i < 100; ++i) {
        const std::string boxes = User("boxes");
        if (boxes.find("Font Substitution") != std::string::npos) return boxes;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return "";
}

TEST(FontSubstitutionDialogTest, TheUsersChoiceIsTakenAndRemembered) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_font_t font = xcb_generate_id(connection);
    const xcb_void_cookie_t open =
        xcb_open_font_checked(connection, font, sizeof Missing - 1, Missing);
    xcb_flush(connection);

    const std::string dialog = WaitForDialog();
    ASSERT_FALSE(dialog.empty()) << "no substitution dialog came up";
    EXPECT_NE(dialog.find(Missing), std::string::npos) << dialog;
    EXPECT_EQ(User("answer \"Until the server ends\""), "");
    int status = 1;
    User("answer OK", &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ErrorOf(connection, open), 0);
    const std::string chosen = FontProperty(connection, font);
    EXPECT_EQ(chosen.rfind("-Misc-Fixed-Bold-R-", 0), 0u) << chosen;

    std::ifstream session(fs::path(BaseFolder()) / "SESSION.ALI");
    std::string line;
    ASSERT_TRUE(std::getline(session, line));
    EXPECT_EQ(line.rfind(std::string(Missing) + " -misc-fixed-bold-r-", 0), 0u) << line;

    // Remembered: the next open is answered at once, with no dialog.
    ASSERT_EQ(ErrorOf(connection, xcb_open_font_checked(connection, xcb_generate_id(connection),
                                                        sizeof Missing - 1, Missing)),
              0);
    User("boxes", &status);
    EXPECT_NE(status, 0);

    // Cancel: BadName.
    constexpr char Other[] = "-adobe-fixed-medium-r-normal--13-120-100-100-c-70-iso8859-1";
    const xcb_void_cookie_t refused =
        xcb_open_font_checked(connection, xcb_generate_id(connection), sizeof Other - 1, Other);
    xcb_flush(connection);
    ASSERT_FALSE(WaitForDialog().empty());
    User("answer Cancel", &status);
    EXPECT_EQ(ErrorOf(connection, refused), XCB_NAME);
    xcb_disconnect(connection);
}

}  // namespace

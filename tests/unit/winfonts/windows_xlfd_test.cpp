/*
 * Checks the conversion between Windows font names in XLFD form and the values of a font request,
 * in both directions. Tables of names go through ParseWindowsXlfd, which gives a request or
 * nothing; one request goes through FormatWindowsXlfd and back. The tests need no server, screen
 * or installed font.
 */
#include <gtest/gtest.h>

#include "winfonts/windows_xlfd.h"

namespace {

// One name and the request fields expected from it.
struct XlfdCase {
    const char* name;
    const char* face;
    int weight;
    bool italic;
    int pitchAndFamily;
    int height;
    int charset;
};

TEST(WindowsXlfdTest, NamesBecomeFontRequests) {
    const XlfdCase cases[] = {
        {"-microsoft windows/nt-Arial-Bold-R-Normal-(34)-16-160-75-75-P-7-ANSI-0", "Arial", 700,
         false, 34, 16, 0},
        {"-microsoft windows/nt-Courier New-Normal-I-Normal-(49)-13-130-75-75-M-8-ISO8859-1",
         "Courier New", 400, true, 49, 13, 201},
        // Unknown weight and charset names give 0; an oblique slant is italic; a star is -1.
        {"-Microsoft Windows/NT-Tahoma-Heavy-o-Normal-(0)-*-*-*-*--0-KOI8-R", "Tahoma", 0, true, 0,
         -1, 0},
        // A foundry that is a prefix of ours matches.
        {"-microsoft-System-Bold-R-Normal-(2)-16-160-75-75-P-7-OEM-0", "System", 700, false, 2, 16,
         255},
    };
    for (const XlfdCase& test : cases) {
        // Adds the name to each failure message, since all cases share the same checks.
        SCOPED_TRACE(test.name);
        const auto request = ParseWindowsXlfd(test.name);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->face, test.face);
        EXPECT_EQ(request->weight, test.weight);
        EXPECT_EQ(request->italic, test.italic);
        EXPECT_EQ(request->pitchAndFamily, test.pitchAndFamily);
        EXPECT_EQ(request->height, test.height);
        EXPECT_EQ(request->charset, test.charset);
    }
}

TEST(WindowsXlfdTest, RefusesNamesOfOtherFormsAndFoundries) {
    // After the two foreign names, each case breaks one field: a size that is no number, a missing
    // charset part, one part too many and an empty average width.
    for (const char* name : {
             "fixed",
             "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1",
             "-microsoft windows/nt-Arial-Bold-R-Normal-(34)-x-160-75-75-P-7-ANSI-0",
             "-microsoft windows/nt-Arial-Bold-R-Normal-(34)-16-160-75-75-P-7-ANSI",
             "-microsoft windows/nt-Arial-Bold-R-Normal-(34)-16-160-75-75-P-7-ANSI-0-1",
             "-microsoft windows/nt-Arial-Bold-R-Normal-(34)-16-160-75-75-P--ANSI-0",
         }) {
        EXPECT_FALSE(ParseWindowsXlfd(name)) << name;
    }
    EXPECT_FALSE(ParseWindowsXlfd("-microsoft windows/nt-" + std::string(1100, 'a') +
                                  "-Bold-R-Normal-(34)-16-160-75-75-P-7-ANSI-0"));
}

TEST(WindowsXlfdTest, LongFacesAreCutAndHugeSizesHeld) {
    const auto request = ParseWindowsXlfd("-microsoft windows/nt-" + std::string(40, 'f') +
                                          "-Bold-R-Normal-(34)-99999999999999-0-75-75-P-7-ANSI-0");
    ASSERT_TRUE(request);
    // A Windows face name has room for 32 characters including the terminator, so 31 of the 40
    // remain.
    EXPECT_EQ(request->face.size(), 31u);
    // The digits exceed a 32-bit integer; the height stops at the largest value instead of
    // wrapping round.
    EXPECT_EQ(request->height, INT32_MAX);
}

TEST(WindowsXlfdTest, FormattedNamesParseBack) {
    const WindowsFontRequest request{"Courier New", 700, true, 49, 13, 207};
    const std::string name = FormatWindowsXlfd(request, "M", 8);
    // The height of 13 gives both the pixel size and 130 as the point size, and charset 207 is
    // written as ISO8859-7.
    EXPECT_EQ(name,
              "-microsoft windows/nt-Courier New-Bold-I-Normal-(49)-13-130-75-75-M-8-ISO8859-7");
    const auto parsed = ParseWindowsXlfd(name);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->charset, 207);
    EXPECT_EQ(CharsetName(77), "Unknown-0");
    // 450 lies between named weights and is not rounded to one.
    EXPECT_EQ(WeightName(450), "");
}

}  // namespace

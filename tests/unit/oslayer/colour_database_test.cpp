/*
 * Checks the lookup of colour names against two tables: the full one beside the test program,
 * compared with the text list, and a small binary one written by the test for edge cases. The
 * lookup finds its table through the global colourDatabasePath, so each fixture or test sets that
 * path first. The list has 8-bit components and the lookup gives 16-bit ones.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "os_test_support.h"
#include "oslayer/colour_database.h"

#include <windows.h>

namespace {

struct Colour {
    int red, green, blue;
    std::string name;
};

// Debian's colour list, which the table beside the test program was made from.
std::vector<Colour> DebianColours() {
    std::ifstream list(TestProgramFolder() + "rgb.txt");
    std::vector<Colour> colours;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '!') continue;
        std::istringstream in(line);
        Colour colour{};
        in >> colour.red >> colour.green >> colour.blue;
        // Skipping blanks first and then taking the rest of the line keeps names of several words
        // whole.
        std::getline(in >> std::ws, colour.name);
        while (!colour.name.empty() &&
               std::isspace(static_cast<unsigned char>(colour.name.back()))) {
            colour.name.pop_back();
        }
        colours.push_back(colour);
    }
    return colours;
}

// Adds up the lower-case bytes modulo 256, so every spelling of a name falls in one bucket: "red"
// is 114 + 101 + 100 = 315, which gives 59. The casts keep tolower defined for bytes above 127.
unsigned BucketOf(const std::string& name) {
    unsigned sum = 0;
    for (char c : name)
        sum += static_cast<std::uint8_t>(std::tolower(static_cast<unsigned char>(c)));
    return sum % 256;
}

struct Found {
    bool found;
    std::uint16_t red, green, blue;
};

Found Lookup(const std::string& name) {
    // The components start at 1, so one that the lookup failed to write would not pass for a true
    // zero.
    Found result{false, 1, 1, 1};
    result.found = LookupColorName(0, name.data(), static_cast<int>(name.size()), &result.red,
                                   &result.green, &result.blue);
    return result;
}

class ColourNames : public ::testing::Test {
protected:
    void SetUp() override {
        colourDatabasePath = TestProgramFolder() + "rgbhash.tab";
        ASSERT_TRUE(CheckColourDatabase());
    }
};

TEST_F(ColourNames, EveryNameOfTheListIsFoundInAnyCase) {
    const std::vector<Colour> colours = DebianColours();
    // A list that could not be opened comes back empty; without this check the loop would pass
    // without testing a name.
    ASSERT_GT(colours.size(), 700u);
    int inLastBucket = 0;
    for (const Colour& colour : colours) {
        SCOPED_TRACE(colour.name);
        std::string upper = colour.name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& name : {colour.name, upper}) {
            const Found found = Lookup(name);
            ASSERT_TRUE(found.found);
            EXPECT_EQ(found.red, colour.red << 8);
            EXPECT_EQ(found.green, colour.green << 8);
            EXPECT_EQ(found.blue, colour.blue << 8);
        }
        // The last bucket has no following start to mark its end, so it needs a name of its own:
        // "skyblue" sums to 767, and 767 - 512 is 255.
        if (BucketOf(colour.name) == 255) ++inLastBucket;
    }
    EXPECT_GT(inLastBucket, 0);  // "SkyBlue" and others end the table
}

TEST_F(ColourNames, ComponentsAreShiftedToSixteenBits) {
    const Found orange = Lookup("Orange");
    ASSERT_TRUE(orange.found);
    // The shift multiplies by 256, so full red is 255 * 256 = 65280, not 65535; 165 becomes 42240.
    EXPECT_EQ(orange.red, 65280);
    EXPECT_EQ(orange.green, 42240);
    EXPECT_EQ(orange.blue, 0);
}

TEST_F(ColourNames, NamesThatNoRecordHoldsAreNotFound) {
    // Tries the empty name, a prefix, a name with a zero inside, and lengths on both sides of the
    // 63 characters that fit a record's name.
    const std::string unknown[] = {
        "",
        "no such colour",
        std::string("red\0", 4),  // compared in full, not up to the
                                  // zero
        "re",
        std::string(63, 'a'),
        std::string(64, 'a'),
        "red" + std::string(61, ' '),
    };
    for (const std::string& name : unknown) {
        EXPECT_FALSE(Lookup(name).found) << name.size();
    }
}

// A table of records written by hand: every bucket starts at 0, so the one record belongs
// to the last bucket, which ends with the file.
class HandMadeTable : public ::testing::Test {
protected:
    void SetUp() override {
        colourDatabasePath = TestProgramFolder() + "handmade-rgbhash.tab";
        std::ofstream file(colourDatabasePath, std::ios::binary | std::ios::trunc);
        // The 512 zero bytes are 256 bucket starts of two bytes each. A record is 67 bytes: three
        // components and 64 for the name.
        const std::array<char, 512> table{};
        file.write(table.data(), table.size());
        std::array<char, 67> record{};
        record[0] = 1;
        record[1] = 2;
        record[2] = 3;
        record[3] = '\xFF';  // bucket 255
        file.write(record.data(), record.size());
        // The components stay 1, 2, 3, but all 64 name bytes are now filled, with no zero to stop
        // at.
        std::fill(record.begin() + 3, record.end(), '\xFF');  // a name with no end
        file.write(record.data(), record.size());
        file.write(record.data(), 30);  // a record cut short
    }
    void TearDown() override { std::remove(colourDatabasePath.c_str()); }
};

TEST_F(HandMadeTable, TheLastBucketEndsWithTheFileAndRecordsAreBounded) {
    ASSERT_TRUE(CheckColourDatabase());
    const Found found = Lookup("\xFF");
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.red, 0x100);
    EXPECT_EQ(found.blue, 0x300);
    EXPECT_FALSE(Lookup(std::string(64, '\xFF')).found);
    EXPECT_FALSE(Lookup(std::string(63 * 3, '\xFF')).found);

    std::FILE* file = std::fopen(colourDatabasePath.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ColourNameRecord record;
    // Records count from 0, so 1 is the one without an end: its name stops at 63 characters.
    // Record 2 has only 30 bytes and must be reported as unreadable.
    ASSERT_TRUE(ObtainRGBData(file, 1, record));
    EXPECT_EQ(record.name, std::string(63, '\xFF'));
    EXPECT_FALSE(ObtainRGBData(file, 2, record));
    std::fclose(file);
}

TEST(ColourDatabase, AMissingFileIsLoggedAndFindsNothing) {
    colourDatabasePath = TestProgramFolder() + "missing\\rgbhash.tab";
    cfgInstalledPath = TestProgramFolder();
    cfgSystemLog = 1;
    // An old log is removed so that the entry found below can come only from this check.
    DeleteFileA((cfgInstalledPath + "system.log").c_str());
    EXPECT_FALSE(CheckColourDatabase());
    cfgSystemLog = 0;
    std::ifstream log(cfgInstalledPath + "system.log");
    const std::string entry{std::istreambuf_iterator<char>(log), {}};
    EXPECT_NE(entry.find(Text(UiText::ColourDatabaseMissing) + " '" + colourDatabasePath + "'\n"),
              std::string::npos)
        << entry;
    EXPECT_FALSE(Lookup("red").found);
}

}  // namespace

/*
 * Looks up a colour name in the hashed file described in the header. CheckColourDatabase has to
 * succeed before LookupColorName will open the file. A lookup lowers the name, sums it to a
 * bucket, takes that bucket's range of record indexes from the table and reads the records one by
 * one through ObtainRGBData until a name matches.
 */
#include <array>
#include <cstring>
#include <string_view>

#include "base/latin1.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "oslayer/colour_database.h"

namespace {

// The table is 256 entries of 2 bytes; a record is 3 colour bytes and 64 of name.
constexpr long kTableBytes = 512;
constexpr long kRecordBytes = 67;
constexpr std::size_t kNameBytes = 64;
constexpr unsigned kLastBucket = 255;

bool databaseAvailable = false;

/// Closes the file when the lookup ends, however it ends.
struct DatabaseFile {
    // Copying is ruled out because two owners would close the same file twice.
    std::FILE* file = nullptr;
    explicit DatabaseFile(const std::string& path) : file(std::fopen(path.c_str(), "rb")) {}
    ~DatabaseFile() {
        if (file) std::fclose(file);
    }
    DatabaseFile(const DatabaseFile&) = delete;
    DatabaseFile& operator=(const DatabaseFile&) = delete;
};

// The bytes are added as unsigned values: "red" gives 114 + 101 + 100 = 315, which is bucket 59.
unsigned BucketOf(std::string_view lowered) {
    unsigned sum = 0;
    for (char c : lowered) sum += static_cast<std::uint8_t>(c);
    return sum % 256;
}

bool ReadTableEntry(std::FILE* database, unsigned bucket, std::uint32_t& index) {
    std::array<std::uint8_t, 2> entry{};
    if (std::fseek(database, static_cast<long>(2 * bucket), SEEK_SET) != 0) return false;
    if (std::fread(entry.data(), 1, entry.size(), database) != entry.size()) return false;
    // Low byte first: the bytes 0x2C 0x01 give 300.
    index = static_cast<std::uint32_t>(entry[0] | (entry[1] << 8));
    return true;
}

// The number of whole records in the file: where the last bucket ends.
bool CountRecords(std::FILE* database, std::uint32_t& count) {
    if (std::fseek(database, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(database);
    if (size < kTableBytes) return false;
    // The division drops a partial record at the end: 512 + 670 + 5 bytes count as 10 records.
    count = static_cast<std::uint32_t>((size - kTableBytes) / kRecordBytes);
    return true;
}

}  // namespace

bool CheckColourDatabase() {
    DatabaseFile database(colourDatabasePath);
    databaseAvailable = database.file != nullptr;
    if (!databaseAvailable) {
        LogErrorMessage("%s '%s'\n", LoadUiText(UiText::ColourDatabaseMissing),
                        colourDatabasePath.c_str());
    }
    return databaseAvailable;
}

bool ObtainRGBData(std::FILE* database, std::uint32_t index, ColourNameRecord& record) {
    // Record 3 starts at 512 + 3 * 67 = 713.
    const long offset = kTableBytes + static_cast<long>(index) * kRecordBytes;
    if (std::fseek(database, offset, SEEK_SET) != 0) {
        std::fputs("Error in lseek in ObtainRGBData", stdout);
        return false;
    }
    std::array<std::uint8_t, 3 + kNameBytes> bytes{};
    if (std::fread(bytes.data(), 1, bytes.size(), database) != bytes.size()) return false;
    record.red = bytes[0];
    record.green = bytes[1];
    record.blue = bytes[2];
    // A name that fills all 64 bytes has no end in the file: it is cut at 63.
    const char* name = reinterpret_cast<const char*>(bytes.data() + 3);
    record.name.assign(name, strnlen(name, kNameBytes - 1));
    return true;
}

// The three results are written only on a match; with false they are left as they were.
bool LookupColorName(int, const char* name, int length, std::uint16_t* red, std::uint16_t* green,
                     std::uint16_t* blue) {
    if (!databaseAvailable || length < 0) return false;
    // Records hold at most 63 characters: a longer name is never among them.
    if (static_cast<std::size_t>(length) >= kNameBytes) return false;
    // At most 63 characters get here, so the zeroed array keeps a zero at its end.
    std::array<char, kNameBytes> lowered{};
    CopyLatin1Lowered(lowered.data(), name, length);
    const std::string_view wanted(lowered.data(), static_cast<std::size_t>(length));

    DatabaseFile database(colourDatabasePath);
    if (!database.file) return false;
    const unsigned bucket = BucketOf(wanted);
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    std::uint32_t count = 0;
    if (!CountRecords(database.file, count) || !ReadTableEntry(database.file, bucket, first)) {
        return false;
    }
    if (bucket < kLastBucket) {
        if (!ReadTableEntry(database.file, bucket + 1, end)) return false;
        // The count from the file's size bounds the range, so a table entry that points past the
        // last record does not lead the loop there.
        if (end > count) end = count;
    } else {
        end = count;
    }
    ColourNameRecord record;
    for (std::uint32_t index = first; index < end; ++index) {
        if (!ObtainRGBData(database.file, index, record)) return false;
        // Compared in full, so a name with a zero inside does not match its first part.
        if (record.name == wanted) {
            *red = static_cast<std::uint16_t>(record.red << 8);
            *green = static_cast<std::uint16_t>(record.green << 8);
            *blue = static_cast<std::uint16_t>(record.blue << 8);
            return true;
        }
    }
    return false;
}

#pragma once
// The colour-name database, the file "rgbhash.tab" in the installed folder
// (colourDatabasePath). Every lookup opens the file, reads the bucket table entries and the
// records it needs, and closes it again.
//   offset 0    256 little-endian 16-bit indexes: the first record of each bucket; bucket b
//               ends where bucket b + 1 begins, and the last bucket ends with the file
//   offset 512  records of 67 bytes: red, green, blue, name (64 bytes, zero-ended, lower case)
// A name's bucket is the sum of its lowered bytes modulo 256.

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/host/colour_names.h"

/// Whether the database file can be opened for reading; when not, logs it, and every
/// lookup answers not found until the next successful check.
bool CheckColourDatabase();

/// One record of the database.
struct ColourNameRecord {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::string name;  // up to the first zero of the 64 name bytes, at most 63 characters
};

/// Reads record `index` of an open database file; false when it is not all there.
bool ObtainRGBData(std::FILE* database, std::uint32_t index, ColourNameRecord& record);

// Turns a colour list ("red green blue name" per line, '!' starts a comment) into the
// hashed colour-name file that the server reads:
//   512 bytes  256 little-endian 16-bit indexes of the first record of each bucket
//   67 bytes   per record, in bucket order: red, green, blue, name (64 bytes, zero-ended,
//              lower case)
// A name's bucket is the sum of its lowered bytes modulo 256. An empty bucket's index is
// where it would begin, so bucket b always ends where bucket b + 1 begins; the last one
// ends with the file.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/latin1.h"

namespace {

constexpr std::size_t kBucketCount = 256;
constexpr std::size_t kNameBytes = 64;

struct Colour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::string name;  // lowered
    unsigned bucket;
};

std::string Lowered(const std::string& text) {
    std::string lowered(text.size(), '\0');
    std::transform(text.begin(), text.end(), lowered.begin(), [](char c) {
        return static_cast<char>(Latin1Lower(static_cast<std::uint8_t>(c)));
    });
    return lowered;
}

unsigned BucketOf(const std::string& lowered) {
    unsigned sum = 0;
    for (char c : lowered) sum += static_cast<std::uint8_t>(c);
    return sum % kBucketCount;
}

// Reads one line; false when it holds no colour. Components must be 0 to 255.
bool ParseLine(const std::string& line, Colour& colour, bool& bad) {
    bad = false;
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '!') return false;
    std::istringstream in(line);
    int red = -1, green = -1, blue = -1;
    if (!(in >> red >> green >> blue) || red < 0 || red > 255 || green < 0 || green > 255 ||
        blue < 0 || blue > 255) {
        bad = true;
        return false;
    }
    std::string rest;
    std::getline(in, rest);
    const auto begin = rest.find_first_not_of(" \t");
    const auto end = rest.find_last_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        bad = true;
        return false;
    }
    colour.red = static_cast<std::uint8_t>(red);
    colour.green = static_cast<std::uint8_t>(green);
    colour.blue = static_cast<std::uint8_t>(blue);
    colour.name = Lowered(rest.substr(begin, end - begin + 1));
    colour.bucket = BucketOf(colour.name);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s colour-list output\n", argv[0]);
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::vector<Colour> colours;
    std::set<std::string> seen;
    std::string line;
    for (int number = 1; std::getline(list, line); ++number) {
        Colour colour;
        bool bad = false;
        if (!ParseLine(line, colour, bad)) {
            if (bad) {
                std::fprintf(stderr, "%s:%d: not a colour line\n", argv[1], number);
                return 1;
            }
            continue;
        }
        if (colour.name.size() >= kNameBytes) {
            std::fprintf(stderr, "%s:%d: name longer than %zu bytes\n", argv[1], number,
                         kNameBytes - 1);
            return 1;
        }
        // The first spelling of a name wins, as a lookup would find it first.
        if (seen.insert(colour.name).second) colours.push_back(std::move(colour));
    }
    if (colours.size() > 0xFFFF) {
        std::fprintf(stderr, "%s: more colours than 16-bit indexes can reach\n", argv[0]);
        return 1;
    }
    std::stable_sort(colours.begin(), colours.end(),
                     [](const Colour& a, const Colour& b) { return a.bucket < b.bucket; });

    std::vector<std::uint8_t> file(2 * kBucketCount);
    std::size_t next = 0;
    for (std::size_t bucket = 0; bucket < kBucketCount; ++bucket) {
        while (next < colours.size() && colours[next].bucket < bucket) ++next;
        file[2 * bucket] = static_cast<std::uint8_t>(next & 0xFF);
        file[2 * bucket + 1] = static_cast<std::uint8_t>(next >> 8);
    }
    for (const Colour& colour : colours) {
        std::array<std::uint8_t, 3 + kNameBytes> record{};
        record[0] = colour.red;
        record[1] = colour.green;
        record[2] = colour.blue;
        std::copy(colour.name.begin(), colour.name.end(), record.begin() + 3);
        file.insert(file.end(), record.begin(), record.end());
    }

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}

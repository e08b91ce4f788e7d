// Writes one of the program's icons as an .ico file: make_icon ART OUTPUT.
#include <cstdio>
#include <vector>

#include "icon_art.h"

int main(int argc, char** argv) {
    IconArt art{};
    // The count is tested first, so argv[1] is read only when it exists. Usage errors exit with 2,
    // output errors with 1.
    if (argc != 3 || !FindIconArt(argv[1], art)) {
        std::fprintf(stderr, "usage: vorlane_make_icon program|client OUTPUT.ico\n");
        return 2;
    }
    std::vector<IconImage> images;
    for (const int size : kIconSizes) images.push_back(DrawIcon(art, size));
    const std::vector<std::uint8_t> bytes = EncodeIconFile(images);

    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first in the condition so that it happens even after a short write; it also
    // flushes buffered bytes, which can itself fail.
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "%s: could not be written\n", argv[2]);
        return 1;
    }
    return 0;
}

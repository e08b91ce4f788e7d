/*
 * Lowers Latin-1 text by byte count, so zero bytes inside it are copied like others.
 */
#include "base/latin1.h"

void CopyLatin1Lowered(char* destination, const char* source, std::int64_t length) {
    for (std::int64_t i = 0; i < length; ++i) {
        destination[i] = static_cast<char>(Latin1Lower(static_cast<std::uint8_t>(source[i])));
    }
    destination[length > 0 ? length : 0] = '\0';
}

#include "support/caption.h"

// The texts are the program's own in one language, so a plain comparison decides.
bool LocalizedTextEquals(std::string_view caption, std::string_view expected) {
    return caption == expected;
}

#pragma once
// The font tests' server: its own client and one test client in the client table, and one
// screen of 1024 by 768 pixels on 270 by 203 mm (96 dpi) with the test's font procedures.
// Also the bundled font tree's folders and SetFontPath's list of names.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/screen.h"
#include "support/test_client.h"

/// Installs the clients with resource tables, fresh atoms and the screen; false when a
/// resource table could not be made.
bool InstallFontTestServer(TestClient& server, TestClient& client, ScreenRecord& screen,
                           decltype(ScreenProcedures::PrepareFont) prepare,
                           decltype(ScreenProcedures::UnprepareFont) unprepare);
/// Takes the clients, atoms and screen away again, once the fonts are freed.
void RemoveFontTestServer();

/// A folder of the bundled font tree, as Wine shows it; empty when the test names no tree.
inline std::string BundledFontFolder(const char* name) {
    const char* root = std::getenv("VORLANE_TEST_FONTS");
    return root ? std::string(root) + "\\" + name : "";
}

/// SetFontPath's list: each name after its length byte.
template <class Names>
std::vector<std::uint8_t> CountedNames(const Names& names) {
    std::vector<std::uint8_t> bytes;
    for (const auto& name : names) {
        bytes.push_back(static_cast<std::uint8_t>(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    return bytes;
}

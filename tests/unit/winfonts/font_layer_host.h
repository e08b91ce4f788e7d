#pragma once
// The font tests' server: its own client and one test client in the client table, and one
// screen of 1024 by 768 pixels on 270 by 203 mm (96 dpi) with the test's font procedures.

#include "core/screen.h"
#include "support/test_client.h"

/// Installs the clients with resource tables, fresh atoms and the screen; false when a
/// resource table could not be made.
bool InstallFontTestServer(TestClient& server, TestClient& client, ScreenRecord& screen,
                           decltype(ScreenProcedures::PrepareFont) prepare,
                           decltype(ScreenProcedures::UnprepareFont) unprepare);
/// Takes the clients, atoms and screen away again, once the fonts are freed.
void RemoveFontTestServer();

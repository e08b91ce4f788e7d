#pragma once
// What the protocol tests need around the connection: real X clients run as commands, the
// user of the server's Windows desktop (the user helper), the server's settings file, and
// waiting for things that happen a little later.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

#include <xcb/xcb.h>

namespace protocol_test {

struct CommandResult {
    int status = -1;     // the exit status, or -1 when the command could not run
    std::string output;  // standard output
};

/// Runs a shell command with the test's environment (DISPLAY names the server).
CommandResult RunCommand(const std::string& command);

/// The shell command that runs the user helper with the given arguments (already quoted
/// for the shell), for a caller that runs it its own way (in the background, say).
std::string UserCommandLine(const std::string& arguments);
/// Runs the user helper with the given arguments.
CommandResult User(const std::string& arguments);
/// True when the user helper did what the arguments ask.
bool UserDoes(const std::string& arguments);

/// One round trip: the server has carried out every request sent before it.
void RoundTrip(xcb_connection_t* c);

/// Where a point of the Windows screen lies on the root, as the pointer put there shows once
/// the server has taken the move. The pointer first goes halfway, so that the last move is
/// one that Windows reports. None when the helper failed or the pointer could not be read.
std::optional<std::pair<int, int>> RootPointAt(xcb_connection_t* c, xcb_window_t root, int screenX,
                                               int screenY);

/// A rectangle as the user helper prints it: "X Y WIDTH HEIGHT".
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r);
Rect ParseRect(const std::string& text);

/// Quotes one word for the shell.
std::string ShellWord(const std::string& word);

/// Asks the predicate again and again until it holds or the time is over.
bool WaitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

/// True when a client of the display gets a successful set-up.
bool ServerServes();

/// True once the server's in-process client has selected its events on the root, as a new
/// client's set-up shows; until then no client leaving is the last one.
bool InProcessClientIsUp();

/// The server's private settings file as a path of this system, from the Windows path
/// that the harness gives the server.
std::string SettingsFilePath();

/// Sets KEY=VALUE in section XSettings (or the one named) of the server's settings file.
void ChangeSetting(const std::string& key, const std::string& value);
void ChangeSetting(const std::string& section, const std::string& key, const std::string& value);
/// The value of KEY in that section of the settings file; empty when it has none.
std::string ReadSetting(const std::string& section, const std::string& key);

/// Starts another vorlane.exe in the server's prefix and folder, with the given command line,
/// in the background; its exit status goes to `statusFile`.
void StartAnotherServer(const std::string& commandLine, const std::string& statusFile);

}  // namespace protocol_test

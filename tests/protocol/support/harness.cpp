/*
 * Drives the world around the server under test through shell commands, the settings file and
 * short-lived raw connections. Desktop actions go through User, which builds a Wine command line,
 * runs it with RunCommand and reports unexpected failures to the test's log. Effects that show up
 * later are polled for with WaitUntil, on which RootPointAt builds to match Windows screen
 * positions to root positions. The settings functions work on the file itself and do not tell the
 * server, so a test has to send that message on its own.
 */
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/support/harness.h"
#include "protocol/support/raw_client.h"
#include "support/unique_name.h"

#include <sys/wait.h>

namespace protocol_test {

namespace {

constexpr int kUserNotFound = 1;  // the helper's answer when what it looks for is not there
constexpr char kUserComplaint[] = "vorlane_user: ";  // how the helper's own complaints start

// An unset variable and an empty one look the same to callers: both give an empty string.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

// Numbers that are missing stay 0, so "5 6" gives 5,6 0x0 and an empty text gives a rectangle of
// zeros; there is no separate sign of failure.
Rect ParseRect(const std::string& text) {
    Rect r;
    std::istringstream(text) >> r.x >> r.y >> r.width >> r.height;
    return r;
}

std::string ShellWord(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // is added and a new quote is opened: it's becomes 'it'\''s'. An empty word becomes ''
            // and still counts as an argument.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> chunk{};
    std::size_t n = 0;
    // The pipe is read to its end before pclose, so a command with much output does not block on a
    // full pipe or lose its reader.
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        result.output.append(chunk.data(), n);
    }
    const int status = pclose(pipe);
    // A shell ended by a signal has no exit status and gives -1, the same value as a pipe that
    // could not be opened.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The timeout ends a hung helper after 30 seconds with status 124, which callers see as an
// ordinary failure. The arguments are appended as they are, so a word with spaces needs ShellWord
// first.
std::string UserCommandLine(const std::string& arguments) {
    return "WINEDEBUG=-all timeout 30 wine " + ShellWord(Environment("VORLANE_USER")) + " " +
           arguments;
}

CommandResult User(const std::string& arguments) {
    // What the helper or Wine said goes to the test's log when the run failed for more than
    // the helper's own "not found" (said in its own words), so that a failure under load
    // shows its cause.
    const std::string complaints = "/tmp/vorlane-user-" + UniqueTestToken() + ".err";
    CommandResult result = RunCommand(UserCommandLine(arguments) + " 2>" + ShellWord(complaints));
    if (result.status != 0) {
        std::ifstream in(complaints);
        const std::string said{std::istreambuf_iterator<char>(in), {}};
        const bool notFound =
            result.status == kUserNotFound && (said.empty() || said.rfind(kUserComplaint, 0) == 0);
        // Status 1 with no error text, or with text that begins with the helper's prefix, is a
        // normal answer and stays quiet. Status 1 with other text in front, from Wine for
        // instance, is logged.
        if (!notFound) {
            std::cerr << "user helper: " << arguments << ": status " << result.status << ": "
                      << said << "\n";
        }
    }
    std::remove(complaints.c_str());
    return result;
}

bool UserDoes(const std::string& arguments) {
    return User(arguments).status == 0;
}

// The focus itself does not matter: the server handles a connection's requests in order, so a
// reply to this one means the earlier ones are done. A null reply from a broken connection is fine
// for free.
void RoundTrip(xcb_connection_t* c) {
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

namespace {

std::optional<std::pair<int, int>> PointerOnRoot(xcb_connection_t* c, xcb_window_t root) {
    auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    if (!pointer) return std::nullopt;
    const std::pair<int, int> at{pointer->root_x, pointer->root_y};
    free(pointer);
    return at;
}

bool MovePointer(int screenX, int screenY) {
    return UserDoes("mouse move " + std::to_string(screenX) + " " + std::to_string(screenY));
}

}  // namespace

std::optional<std::pair<int, int>> RootPointAt(xcb_connection_t* c, xcb_window_t root, int screenX,
                                               int screenY) {
    // The server takes Windows input after its socket notifications, so no round trip shows
    // that it has taken a move: the pointer read may still be an earlier one. The offset it
    // suggests must then foretell where the next move puts the pointer.
    const int halfX = screenX / 2;
    const int halfY = screenY / 2;
    // Suppose the screen point (200, 100) lies at (190, 70) on the root. A fresh read gives the
    // offset (-10, -30) and foretells (90, 20) for the halfway point, which comes true. A stale
    // read of (90, 20) gives (-110, -80) and foretells (-10, -30), which does not, so the wait
    // runs out and the next attempt measures again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!MovePointer(halfX, halfY) || !MovePointer(screenX, screenY)) return std::nullopt;
        const auto read = PointerOnRoot(c, root);
        if (!read) return std::nullopt;
        const int offsetX = read->first - screenX;
        const int offsetY = read->second - screenY;
        const auto at = [&](int x, int y) { return std::pair{x + offsetX, y + offsetY}; };
        if (!MovePointer(halfX, halfY)) return std::nullopt;
        if (!WaitUntil([&] { return PointerOnRoot(c, root) == at(halfX, halfY); })) continue;
        if (!MovePointer(screenX, screenY)) return std::nullopt;
        // The second check at the full point confirms the offset with the pointer ending where the
        // caller asked for it.
        if (WaitUntil([&] { return PointerOnRoot(c, root) == at(screenX, screenY); })) {
            return at(screenX, screenY);
        }
    }
    return std::nullopt;
}

// The predicate is asked before the clock is looked at, so a condition that already holds succeeds
// even with a limit of zero, and one that comes true during the last sleep still counts. A slow
// predicate is not interrupted and can overrun the limit.
bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool ServerServes() {
    return RawClient::Open(ByteOrder::LsbFirst).has_value();
}

// The masks are a snapshot in the set-up answer, so each call needs a new connection; asking an
// old client again would give the old value.
bool InProcessClientIsUp() {
    const auto client = RawClient::Open(ByteOrder::LsbFirst);
    return client && client->RootEventMasks() != 0;
}

// Z:\tests\a.ini becomes /tests/a.ini. Whatever the drive letter is, it is dropped and the rest is
// taken from the root.
std::string SettingsFilePath() {
    std::string path = Environment("VORLANE_INI");
    if (path.size() >= 2 && path[1] == ':') path = path.substr(2);  // drive Z: is the root
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

void ChangeSetting(const std::string& key, const std::string& value) {
    ChangeSetting("XSettings", key, value);
}

std::string ReadSetting(const std::string& section, const std::string& key) {
    std::ifstream in(SettingsFilePath());
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // The header must match the whole line, case included. Likewise the key is compared
            // together with its "=", so that asking for Desk does not find Desktop=1.
            inside = line == "[" + section + "]";
        } else if (inside && line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

void ChangeSetting(const std::string& section, const std::string& key, const std::string& value) {
    const std::string path = SettingsFilePath();
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    bool inside = false;
    bool done = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // The wanted section ends here without having held the key, so the new line goes in
            // just before the next header.
            if (inside && !done) {
                lines.push_back(key + "=" + value);
                done = true;
            }
            inside = line == "[" + section + "]";
        } else if (inside && !done && line.rfind(key + "=", 0) == 0) {
            line = key + "=" + value;
            done = true;
        }
        lines.push_back(line);
    }
    // Leaving the section sets done, so neither done nor inside means that the section was never
    // met and needs its header. If it is the file's last section, inside still holds and the key
    // alone is appended.
    if (!done && !inside) lines.push_back("[" + section + "]");
    if (!done) lines.push_back(key + "=" + value);
    // The server may be reading the file for an earlier change: it must find the old file
    // or the new one whole, never one cut short, so the new one is renamed over it.
    const std::string written = path + "." + UniqueTestToken() + ".new";
    {
        // The inner block closes the stream, which writes out its buffer before the rename. The
        // new file lies in the same folder as the old one, since a rename cannot replace a file
        // across file systems.
        std::ofstream out(written, std::ios::trunc);
        for (const std::string& kept : lines) out << kept << "\r\n";
    }
    std::rename(written.c_str(), path.c_str());
}

void StartAnotherServer(const std::string& commandLine, const std::string& statusFile) {
    const std::string command = "cd " + ShellWord(Environment("VORLANE_DIST")) +
                                " && (env -u DISPLAY wine vorlane.exe " + commandLine +
                                " >/dev/null 2>&1; echo $? >" + ShellWord(statusFile) + ") &";
    // The trailing & lets this return at once. The status file is written when the started copy
    // ends, so until then a reader finds no number, which is how tests tell that the copy is still
    // running.
    std::system(command.c_str());
}

}  // namespace protocol_test

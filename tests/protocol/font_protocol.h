#pragma once
// What the font tests against the real server share: a connection, font requests through
// libxcb, the font base folder that the server was given, and the user helper.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace font_protocol {

/// The font base of the server as this side sees the folder, and as the server names it.
inline std::string BaseFolder() {
    return VORLANE_TEST_FONT_BASE;
}
inline std::string WindowsPath(const std::string& folder) {
    std::string path = "Z:" + folder;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

/// Runs a command and answers its standard output.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char block[4096];
    std::size_t read = 0;
    while ((read = std::fread(block, 1, sizeof block, pipe)) > 0) output.append(block, read);
    const int result = pclose(pipe);
    if (status) *status = result;
    return output;
}

/// The user helper in the server's prefix.
inline std::string User(const std::string& arguments, int* status = nullptr) {
    const char* user = std::getenv("VORLANE_USER");
    return RunCommand(
        std::string("wine \"") + (user ? user : "") + "\" " + arguments + " 2>/dev/null", status);
}

/// The error of a checked request; 0 for none.
inline int ErrorOf(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    const int code = error ? error->error_code : 0;
    std::free(error);
    return code;
}

/// The FONT property of an open font; empty when it has none.
inline std::string FontProperty(xcb_connection_t* connection, xcb_font_t font) {
    xcb_query_font_reply_t* reply =
        xcb_query_font_reply(connection, xcb_query_font(connection, font), nullptr);
    if (!reply) return "";
    std::string name;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, 4, "FONT"), nullptr);
    const xcb_fontprop_t* properties = xcb_query_font_properties(reply);
    for (int i = 0; atom && i < xcb_query_font_properties_length(reply); ++i) {
        if (properties[i].name != atom->atom) continue;
        xcb_get_atom_name_reply_t* text = xcb_get_atom_name_reply(
            connection, xcb_get_atom_name(connection, properties[i].value), nullptr);
        if (text) {
            name.assign(xcb_get_atom_name_name(text),
                        static_cast<std::size_t>(xcb_get_atom_name_name_length(text)));
        }
        std::free(text);
    }
    std::free(atom);
    std::free(reply);
    return name;
}

/// Sets the font path; an empty list restores the default.
inline int SetFontPath(xcb_connection_t* connection, const std::vector<std::string>& names) {
    // libxcb takes the counted strings one after the other.
    std::vector<std::uint8_t> packed;
    for (const std::string& name : names) {
        packed.push_back(static_cast<std::uint8_t>(name.size()));
        packed.insert(packed.end(), name.begin(), name.end());
    }
    return ErrorOf(connection,
                   xcb_set_font_path_checked(connection, static_cast<std::uint16_t>(names.size()),
                                             reinterpret_cast<const xcb_str_t*>(packed.data())));
}

}  // namespace font_protocol

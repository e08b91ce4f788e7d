/*
 * Keeps a list of cookies in memory and matches the name and data a client presents against it.
 * Calls go through a table of protocols, whose procedures add, check and reset the entries; a
 * match yields the id the cookie was added with, and anything else NoAuthorization.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "base/heap.h"
#include "oslayer/authorization.h"
#include "oslayer/host_access.h"

namespace {

// Owns its data, which stays null when the length is zero.
struct CookieRecord {
    CookieRecord* next = nullptr;
    std::uint16_t length = 0;
    std::uint8_t* data = nullptr;
    std::uint32_t id = 0;
};

CookieRecord* cookies = nullptr;  // newest first
// Grows only on a successful add and is not set back by a reset, so later cookies get new ids.
std::uint32_t lastId = 0;
bool loadPending = true;

constexpr std::array<AuthorizationProtocolProcedures, 1> protocols{{
    {"MIT-MAGIC-COOKIE-1", MagicCookieAdd, MagicCookieCheck, MagicCookieReset},
}};

bool NameIs(std::span<const std::uint8_t> name, std::string_view protocol) {
    return name.size() == protocol.size() &&
           std::equal(name.begin(), name.end(), protocol.begin(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

}  // namespace

bool MagicCookieAdd(std::span<const std::uint8_t> data, std::uint32_t id) {
    // The length is kept in 16 bits; 65536 bytes would be stored as 0.
    if (data.size() > 0xFFFF) return false;
    auto* cookie = HeapNew<CookieRecord>();
    if (!cookie) return false;
    if (!data.empty()) {
        cookie->data =
            static_cast<std::uint8_t*>(AllocateMemory(static_cast<std::int64_t>(data.size())));
        if (!cookie->data) {
            HeapDelete(cookie);
            return false;
        }
        std::memcpy(cookie->data, data.data(), data.size());
    }
    cookie->length = static_cast<std::uint16_t>(data.size());
    cookie->id = id;
    // Linked in only after every allocation has succeeded, so a failure leaves the list as it was.
    cookie->next = cookies;
    cookies = cookie;
    return true;
}

std::uint32_t MagicCookieCheck(std::span<const std::uint8_t> data) {
    // The newest comes first, so of two equal cookies the later one's id is returned.
    for (const CookieRecord* cookie = cookies; cookie; cookie = cookie->next) {
        if (cookie->length == data.size() &&
            (data.empty() || std::memcmp(cookie->data, data.data(), data.size()) == 0)) {
            return cookie->id;
        }
    }
    return NoAuthorization;
}

void MagicCookieReset() {
    while (CookieRecord* cookie = cookies) {
        cookies = cookie->next;
        FreeMemory(cookie->data);
        HeapDelete(cookie);
    }
}

std::uint32_t CheckAuthorization(std::span<const std::uint8_t> name,
                                 std::span<const std::uint8_t> data) {
    if (loadPending) {
        // There is no authority file: nothing is loaded, so the local host is let in.
        loadPending = false;
        EnableLocalHost();
    }
    if (name.empty()) return NoAuthorization;
    for (const auto& protocol : protocols) {
        if (NameIs(name, protocol.name)) return protocol.check(data);
    }
    return NoAuthorization;
}

bool AddAuthorizationData(std::span<const std::uint8_t> name, std::span<const std::uint8_t> data) {
    for (const auto& protocol : protocols) {
        if (!NameIs(name, protocol.name)) continue;
        // The id is used up only if the add succeeds: the first cookie gets 1, and a failed add
        // leaves the next id unchanged.
        if (!protocol.add(data, lastId + 1)) return false;
        ++lastId;
        return true;
    }
    return false;
}

void RegisterAuthorizations(void (*registerName)(std::string_view name)) {
    for (const auto& protocol : protocols) registerName(protocol.name);
}

void ResetAuthorization() {
    for (const auto& protocol : protocols) protocol.reset();
    // Makes the next CheckAuthorization repeat its first-call step.
    loadPending = true;
}

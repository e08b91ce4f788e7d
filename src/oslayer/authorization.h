#pragma once
// Authorization: MIT-MAGIC-COOKIE-1 cookies, granted only through XDMCP. A client that
// presents none that matches is judged by the host access list.

#include <cstdint>
#include <span>
#include <string_view>

/// What the check answers when no protocol accepts the client.
constexpr std::uint32_t NoAuthorization = ~std::uint32_t{0};

/// One authorization protocol: its name and its procedures.
struct AuthorizationProtocolProcedures {
    std::string_view name;
    bool (*add)(std::span<const std::uint8_t> data, std::uint32_t id);
    std::uint32_t (*check)(std::span<const std::uint8_t> data);
    void (*reset)();
};

std::uint32_t CheckAuthorization(std::span<const std::uint8_t> name,
                                 std::span<const std::uint8_t> data);
/// Stores data for the protocol of that name under the next id; false when none matches
/// or memory runs out.
bool AddAuthorizationData(std::span<const std::uint8_t> name, std::span<const std::uint8_t> data);
/// Hands each protocol's name to XDMCP.
void RegisterAuthorizations(void (*registerName)(std::string_view name));
void ResetAuthorization();

bool MagicCookieAdd(std::span<const std::uint8_t> data, std::uint32_t id);
std::uint32_t MagicCookieCheck(std::span<const std::uint8_t> data);
void MagicCookieReset();

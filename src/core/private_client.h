#pragma once
// The in-process client identifies itself with this authorization-protocol name, which no
// standard protocol uses. The server honours it only on the connection that the in-process
// client opened itself.

#include <string_view>

inline constexpr std::string_view PrivateAuthorizationName = "VORLANEIPC";
static_assert(PrivateAuthorizationName.size() == 10);

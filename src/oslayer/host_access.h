#pragma once
// Host access control: the access list built from the host file "ACCESS.SRC" and the
// server's own addresses, and the requests ChangeHosts, ListHosts and SetAccessControl.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/heap.h"
#include "core/client.h"
#include "core/host/access.h"

#include <X11/Xwinsock.h>

/// Families of host addresses as the protocol numbers them.
enum HostFamily : std::uint16_t {
    FamilyInternetHost = 0,
    FamilyDECnetHost = 1,
    FamilyChaosHost = 2
};

struct HostEntry {
    std::uint16_t family = FamilyInternetHost;
    std::uint16_t length = 4;
    std::array<std::uint8_t, 4> address{};
    bool peer = false;  // a peer added with "ModifyHosts", not one of the server's own
};
using HostList = std::vector<HostEntry, HeapAllocator<HostEntry>>;  // newest first

extern HostList selfHosts;
extern HostList validHosts;
extern HostList xdmcpSessionHosts;
extern bool localHostEnabled;
extern bool usingXdmcp;

void DefineSelf(SOCKET listener);
void ResetHosts();
void EnableLocalHost();
void AccessUsingXdmcp();
void AddPeerToSelf(SOCKET socket);
/// The peer of an XDMCP session's connection, kept for the sessions to come.
void RecordXdmcpSessionPeer(SOCKET socket);
/// A session cookie that could not be stored: the hosts of earlier sessions are let in.
void ReadmitXdmcpSessionHosts();
void RebuildSelfFromPeers();
/// True when a client at this address is refused; no address is the local machine.
bool InvalidHost(const sockaddr* address, int length);

XError AddAccessHost(ClientRecord& client, std::uint16_t family,
                     std::span<const std::uint8_t> address);
XError RemoveAccessHost(ClientRecord& client, std::uint16_t family,
                        std::span<const std::uint8_t> address);
/// The list as ListHosts answers it: entries of family, unused, length and padded address.
struct AccessHostList {
    std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> bytes;
    std::uint16_t count = 0;
    bool enabled = false;
};
XError ListAccessHosts(AccessHostList& list);
XError SwitchHostAccessChecking(ClientRecord& client, bool on);

/*
 * Decides which addresses may connect and which clients may edit that list. InvalidHost tests an
 * address against validHosts, while selfHosts, the server's own addresses, settles through
 * MayChangeAccess who may make changes. DefineSelf fills selfHosts and ResetHosts rebuilds
 * validHosts from the host file; EnableLocalHost copies the first list into the second, so it has
 * to run after both. The request handlers check the request's shape, then call the access
 * functions, which test the client's right before they touch any state.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/settings.h"
#include "base/ui_text.h"
#include "core/host/access.h"
#include "core/reply.h"
#include "oslayer/connections.h"
#include "oslayer/host_access.h"
#include "oslayer/outside_calls.h"
#include "oslayer/wait_loop.h"

#include <X11/X.h>
#include <X11/Xproto.h>

HostList selfHosts;
HostList validHosts;
// Kept apart from validHosts because ResetHosts clears that list; ReadmitXdmcpSessionHosts copies
// these entries back in.
HostList xdmcpSessionHosts;
bool localHostEnabled = false;
bool usingXdmcp = false;

namespace {

constexpr std::size_t HostLineLimit = 127;
constexpr std::size_t HostNameLimit = 128;

enum class AddressClass { Local, Internet, Unknown };

// A missing, empty or AF_UNSPEC address counts as local. An AF_INET address too short for a
// sockaddr_in is Unknown, so callers may cast to sockaddr_in once they get Internet.
AddressClass ClassOf(const sockaddr* address, int length) {
    if (!address || length <= 0 || address->sa_family == AF_UNSPEC) return AddressClass::Local;
    if (address->sa_family == AF_INET && length >= static_cast<int>(sizeof(sockaddr_in))) {
        return AddressClass::Internet;
    }
    return AddressClass::Unknown;
}

HostEntry InternetEntry(const in_addr& address, bool peer = false) {
    HostEntry entry;
    std::memcpy(entry.address.data(), &address, 4);
    entry.peer = peer;
    return entry;
}

// The peer flag is left out on purpose of the comparison: an address already held as the server's
// own is not added again as a peer, so it keeps peer == false and survives RebuildSelfFromPeers.
bool SameHost(const HostEntry& a, const HostEntry& b) {
    return a.family == b.family && a.length == b.length && a.address == b.address;
}

bool Contains(const HostList& list, const HostEntry& entry) {
    return std::any_of(list.begin(), list.end(),
                       [&](const HostEntry& e) { return SameHost(e, entry); });
}

/// Adds at the head unless present; false when memory runs out.
bool AddUnlessPresent(HostList& list, const HostEntry& entry) {
    // An address already present counts as success, so a false result can only mean that memory
    // ran out.
    if (Contains(list, entry)) return true;
    try {
        list.insert(list.begin(), entry);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

in_addr ClassBroadcast(in_addr address) {
    const std::uint32_t host = ntohl(address.s_addr);
    std::uint32_t hostPart = 0xFF;  // class C
    if ((host & 0x80000000u) == 0) {
        hostPart = 0xFFFFFF;  // class A
    } else if ((host & 0xC0000000u) == 0x80000000u) {
        hostPart = 0xFFFF;  // class B
    }
    in_addr broadcast;
    broadcast.s_addr = htonl(host | hostPart);
    return broadcast;
}

bool IsHostNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
}

bool IsDottedAddress(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c == '.' || std::isdigit(static_cast<unsigned char>(c));
    });
}

void AddValidHost(const in_addr& address) {
    AddXdmcpBroadcastAddress(address);
    AddUnlessPresent(validHosts, InternetEntry(address));
}

/// Looks a name of the host file up, with the wait cursor shown meanwhile.
void AddHostFileName(const std::string& name) {
    // The capture keeps the wait cursor in place while gethostbyname blocks. Both previous values
    // are kept so that the end of the function can put them back, which is why no path returns
    // early.
    const HWND previousCapture = SetCapture(mainWindow);
    const HCURSOR previousCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    if (IsDottedAddress(name)) {
        // A dotted address stands for itself, whether or not it has a name.
        in_addr address;
        address.s_addr = inet_addr(name.c_str());
        if (address.s_addr != INADDR_NONE || name == "255.255.255.255") AddValidHost(address);
    } else if (const hostent* host = gethostbyname(name.c_str());
               host && host->h_addrtype == AF_INET && host->h_length == 4) {
        // A name with several addresses admits each of them. The hostent belongs to Winsock and is
        // not freed here.
        for (char** entry = host->h_addr_list; *entry; ++entry) {
            in_addr address;
            std::memcpy(&address, *entry, 4);
            AddValidHost(address);
        }
    }
    SetCursor(previousCursor);
    if (previousCapture) {
        SetCapture(previousCapture);
    } else {
        ReleaseCapture();
    }
}

void ReadHostFile() {
    std::string path = cfgInstalledPath;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += "ACCESS.SRC";
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"),
                                                               std::fclose);
    // Without a host file the list stays as it was, which after ResetHosts means empty.
    if (!file) return;
    std::array<char, HostLineLimit + 1> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), file.get())) {
        std::string name(line.data());
        // Trims everything that cannot be part of a host name from both ends, the newline
        // included: "  alpha \n" becomes "alpha". When the line has no usable character, first is
        // the end and last the beginning, so the test below skips it.
        const auto first = std::find_if(name.begin(), name.end(), IsHostNameCharacter);
        const auto last = std::find_if(name.rbegin(), name.rend(), IsHostNameCharacter).base();
        if (first >= last) continue;
        name = std::string(first, last);
        // Only characters inside the trimmed text can still fail here, such as the blank in "alpha
        // beta". The entry is reported and skipped, and reading goes on with the next line.
        if (!std::all_of(name.begin(), name.end(), IsHostNameCharacter)) {
            std::array<char, 256> text{};
            std::snprintf(text.data(), text.size(), "Invalid hostname (%s) in host access file",
                          name.c_str());
            MessageBoxA(nullptr, text.data(), LoadUiText(UiText::HostFileCaption), MB_OK);
            continue;
        }
        AddHostFileName(name);
    }
}

bool PeerOf(SOCKET socket, sockaddr_in& peer) {
    int length = sizeof peer;
    return getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
           peer.sin_family == AF_INET;
}

/// The server itself, a local peer, or a peer at one of the server's own addresses.
bool MayChangeAccess(const ClientRecord& client) {
    // The server's own client passes before the connection is looked at, as the checks below need
    // one.
    if (&client == serverClient || client.index == 0) return true;
    if (!client.connection) return false;
    sockaddr_in peer{};
    if (!GetPeerAddress(*client.connection, peer)) return false;
    switch (ClassOf(reinterpret_cast<const sockaddr*>(&peer), sizeof peer)) {
    case AddressClass::Local:
        return true;
    case AddressClass::Internet:
        // With cfgModifyHosts on, AddPeerToSelf puts peers into selfHosts too, so clients at those
        // addresses also pass this test.
        return Contains(selfHosts, InternetEntry(peer.sin_addr));
    default:
        return false;
    }
}

// The right to make changes is tested first, so a client without it gets Access whatever its
// arguments. An unknown family is rejected with the family as the bad value; a known family other
// than Internet, or a length other than 4, with the address length.
XError CheckHostChange(ClientRecord& client, std::uint16_t family,
                       std::span<const std::uint8_t> address) {
    if (!MayChangeAccess(client)) return XError::Access;
    if (family != FamilyInternetHost && family != FamilyDECnetHost && family != FamilyChaosHost) {
        return client.Reject(XError::Value, family);
    }
    if (family != FamilyInternetHost || address.size() != 4) {
        return client.Reject(XError::Value, static_cast<std::uint32_t>(address.size()));
    }
    return XError::NoError;
}

// The entry has room for four bytes and keeps its default Internet family, so CheckHostChange must
// have accepted the address first.
HostEntry EntryOf(std::span<const std::uint8_t> address) {
    HostEntry entry;
    std::copy(address.begin(), address.end(), entry.address.begin());
    return entry;
}

}  // namespace

void DefineSelf(SOCKET) {
    // The loopback address is the server's own too: clients on this machine may use it.
    in_addr loopback;
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    AddUnlessPresent(selfHosts, InternetEntry(loopback));

    std::array<char, HostNameLimit> name{};
    if (gethostname(name.data(), static_cast<int>(name.size())) != 0) return;
    const hostent* host = gethostbyname(name.data());
    if (!host || host->h_addrtype != AF_INET || host->h_length != 4 || !host->h_addr_list[0])
        return;
    in_addr address;
    std::memcpy(&address, host->h_addr_list[0], 4);
    const HostEntry entry = InternetEntry(address);
    // Returning here keeps repeated calls from registering the address with XDMCP again. It also
    // applies when the host name resolves to the loopback address, which was added above.
    if (Contains(selfHosts, entry)) return;
    RegisterXdmcpConnection(address);
    if (xdmcpBroadcast && cfgXdmBroadcastList == 0)
        AddXdmcpBroadcastAddress(ClassBroadcast(address));
    AddUnlessPresent(selfHosts, entry);
}

// Leaves selfHosts, xdmcpSessionHosts and usingXdmcp alone. Entries added by requests are lost,
// since only the file is read back.
void ResetHosts() {
    hostAccessEnabled = cfgAllowAllHosts == 0;
    localHostEnabled = false;
    validHosts.clear();
    ReadHostFile();
}

void EnableLocalHost() {
    if (usingXdmcp) return;
    localHostEnabled = true;
    // Each insertion goes to the head, so walking backwards keeps the order: selfHosts of B, A
    // inserts A and then B, and validHosts begins B, A again.
    for (auto entry = selfHosts.rbegin(); entry != selfHosts.rend(); ++entry) {
        HostEntry own = *entry;
        own.peer = false;
        AddUnlessPresent(validHosts, own);
    }
}

// From here on EnableLocalHost does nothing, because nothing in this code sets usingXdmcp back to
// false. Entries already in validHosts stay.
void AccessUsingXdmcp() {
    usingXdmcp = true;
    localHostEnabled = false;
}

void AddPeerToSelf(SOCKET socket) {
    sockaddr_in peer{};
    if (!cfgModifyHosts || !PeerOf(socket, peer)) return;
    AddUnlessPresent(selfHosts, InternetEntry(peer.sin_addr, true));
}

void RecordXdmcpSessionPeer(SOCKET socket) {
    sockaddr_in peer{};
    if (PeerOf(socket, peer)) AddUnlessPresent(xdmcpSessionHosts, InternetEntry(peer.sin_addr));
    AddPeerToSelf(socket);
}

void ReadmitXdmcpSessionHosts() {
    for (auto entry = xdmcpSessionHosts.rbegin(); entry != xdmcpSessionHosts.rend(); ++entry) {
        AddUnlessPresent(validHosts, *entry);
    }
}

void RebuildSelfFromPeers() {
    // The server's own addresses stay; the peers are those of admitted clients only.
    std::erase_if(selfHosts, [](const HostEntry& entry) { return entry.peer; });
    if (!cfgModifyHosts) return;
    for (int slot = 0; slot < kSocketSlotCount; ++slot) {
        const ClientRecord* client = ClientOfSlot(slot);
        // Connections whose connectTime is not zero are passed over; they do not count as admitted
        // yet.
        if (!client || !client->connection || client->connection->connectTime != 0) continue;
        AddPeerToSelf(client->connection->socket);
    }
}

bool InvalidHost(const sockaddr* address, int length) {
    if (!hostAccessEnabled) return false;
    switch (ClassOf(address, length)) {
    case AddressClass::Local:
        if (localHostEnabled) return false;
        // Without the blanket permission, a local client is still let in if at least one of the
        // server's own addresses is on the access list.
        return !std::any_of(selfHosts.begin(), selfHosts.end(),
                            [](const HostEntry& own) { return Contains(validHosts, own); });
    case AddressClass::Internet: {
        const auto* internet = reinterpret_cast<const sockaddr_in*>(address);
        return !Contains(validHosts, InternetEntry(internet->sin_addr));
    }
    default:
        return true;
    }
}

XError AddAccessHost(ClientRecord& client, std::uint16_t family,
                     std::span<const std::uint8_t> address) {
    if (const XError error = CheckHostChange(client, family, address); error != XError::NoError) {
        return error;
    }
    return AddUnlessPresent(validHosts, EntryOf(address)) ? XError::NoError : XError::Alloc;
}

XError RemoveAccessHost(ClientRecord& client, std::uint16_t family,
                        std::span<const std::uint8_t> address) {
    if (const XError error = CheckHostChange(client, family, address); error != XError::NoError) {
        return error;
    }
    const HostEntry entry = EntryOf(address);
    // Removing an address that is not on the list changes nothing and still succeeds.
    std::erase_if(validHosts, [&](const HostEntry& e) { return SameHost(e, entry); });
    return XError::NoError;
}

XError ListAccessHosts(AccessHostList& list) {
    list.enabled = hostAccessEnabled;
    list.count = 0;
    try {
        list.bytes.clear();
        for (const HostEntry& entry : validHosts) {
            const std::size_t at = list.bytes.size();
            // The zero fill supplies the unused byte and any padding. An Internet entry takes 4 +
            // 4 = 8 bytes: family at 0, unused at 1, length at 2 and address from 4.
            list.bytes.resize(at + 4 + Pad4(entry.length), 0);
            list.bytes[at] = static_cast<std::uint8_t>(entry.family);
            StoreAt<std::uint16_t>(list.bytes, at + 2, entry.length);
            std::copy_n(entry.address.begin(), entry.length,
                        list.bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
            ++list.count;
        }
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    return XError::NoError;
}

XError SwitchHostAccessChecking(ClientRecord& client, bool on) {
    if (!MayChangeAccess(client)) return XError::Access;
    // Only the flag changes; validHosts is kept, so switching checking on again brings the same
    // list back into force.
    hostAccessEnabled = on;
    return XError::NoError;
}

XError HandleChangeHosts(ClientRecord& client) {
    const auto request = ReadRequest<xChangeHostsReq>(client);
    // The length test must come before first(), which requires a tail of at least hostLength
    // bytes.
    if (!request || !request.TailIs(request->hostLength)) return XError::Length;
    const std::span<const std::uint8_t> address = request.Tail().first(request->hostLength);
    XError error;
    switch (request->mode) {
    case HostInsert:
        error = AddAccessHost(client, request->hostFamily, address);
        break;
    case HostDelete:
        error = RemoveAccessHost(client, request->hostFamily, address);
        break;
    default:
        return client.Reject(XError::Value, request->mode);
    }
    return error == XError::NoError ? client.exceptionCode : error;
}

XError HandleListHosts(ClientRecord& client) {
    const auto request = ReadRequest<xListHostsReq>(client);
    if (!request.IsExactly()) return XError::Length;
    AccessHostList list;
    // The list is built in full before anything is sent, so running out of memory yields an error
    // and not a partial reply.
    if (const XError error = ListAccessHosts(list); error != XError::NoError) return error;

    xListHostsReply reply{};
    reply.enabled = list.enabled;
    // The protocol counts the reply's extra data in 4-byte units: three Internet hosts make 24
    // bytes, so length is 6.
    reply.length = static_cast<CARD32>(list.bytes.size() / 4);
    reply.nHosts = list.count;
    SendReply(client, reply);
    WriteReplyList(client, list.bytes, SwapHostListAndWrite);
    return client.exceptionCode;
}

XError HandleSetAccessControl(ClientRecord& client) {
    const auto request = ReadRequest<xSetAccessControlReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (request->mode > 1) return client.Reject(XError::Value, request->mode);
    const XError error = SwitchHostAccessChecking(client, request->mode == 1);
    return error == XError::NoError ? client.exceptionCode : error;
}

std::span<const CoreRequestEntry> HostAccessRequestEntries() {
    // Static storage is required because the returned span only points at the entries.
    static constexpr CoreRequestEntry entries[] = {
        {X_ChangeHosts, HandleChangeHosts},
        {X_ListHosts, HandleListHosts},
        {X_SetAccessControl, HandleSetAccessControl},
    };
    return entries;
}

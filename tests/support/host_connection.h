#pragma once
// The in-memory connection host: connections whose input the test feeds with whole
// requests and whose output it reads, so that the dispatch loop runs natively with several
// clients. A connection is accepted at the next wait, like one that arrived on a socket.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/test_client.h"

struct MemoryConnectionHost {
    /// Every connection made since the last Reset; records stay readable after closing.
    std::deque<ConnectionRecord> connections;
    std::vector<ConnectionRecord*> pendingAccepts;
    /// Called at the start of every wait; answering false stops the server (serverRunning
    /// is cleared). The wait also stops the server when no client is ready afterwards,
    /// unless stopWhenIdle is cleared: then only onWait ends it.
    std::function<bool(int wait)> onWait;
    bool stopWhenIdle = true;
    int waits = 0;
    /// When set, the authorization refuses every client that it is asked about.
    bool refuseAuthorization = false;
    /// The authorization names that the authorization was asked about.
    std::vector<std::string> authorizationNames;
    ClientRecord* grabbingClient = nullptr;
    int inputDrains = 0;

    ConnectionRecord& Connect(bool fromPrivateSocket = false);
    void Feed(ConnectionRecord& connection, std::span<const std::uint8_t> bytes);
    /// Forgets every connection and hook.
    void Reset();
};

MemoryConnectionHost& memoryHost();

#pragma once
// A client of the in-memory host: a request goes straight to a handler and what the core
// queues for the client is collected for the test to read.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/wire.h"
#include "core/client.h"

struct ConnectionRecord {
    std::vector<std::uint8_t> output;
    // The in-memory connection host's side (support/host_connection.h).
    std::vector<std::uint8_t> input;    // unread bytes, as the client sent them
    std::vector<std::uint8_t> current;  // the request handed out last, as its handler saw it
    bool currentIsBig = false;          // it came with the extended length
    bool ignored = false;
    bool fromPrivateSocket = false;  // opened by the in-process client itself
    bool refused = false;            // no client record could be had for it
    bool closed = false;
    ClientRecord* client = nullptr;
};

class TestClient {
public:
    explicit TestClient(int index = 1) {
        record_.index = index;
        record_.idBase = static_cast<std::uint32_t>(index) << ClientIdShift;
        record_.connection = &connection_;
        record_.state = ClientState::Running;
    }

    ClientRecord& record() { return record_; }

    /// Runs `handler` on a request whose head is `head` and whose tail is `tail`, padded to
    /// 4 bytes; the length field is set from the whole unless `length` names another.
    template <class Head>
    XError Run(RequestHandler handler, Head head, std::span<const std::uint8_t> tail = {},
               std::int64_t length = -1) {
        std::vector<std::uint8_t> bytes(sizeof head);
        std::memcpy(bytes.data(), &head, sizeof head);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        bytes.resize(Pad4(bytes.size()), 0);
        const auto words = static_cast<std::uint32_t>(length >= 0 ? length : bytes.size() / 4);
        StoreAt<std::uint16_t>(bytes, 2, static_cast<std::uint16_t>(words));
        return RunBytes(handler, std::move(bytes), words);
    }

    /// Runs `handler` on raw request bytes with the given length in 4-byte units.
    XError RunBytes(RequestHandler handler, std::vector<std::uint8_t> bytes, std::uint32_t words) {
        request_ = std::move(bytes);
        request_.resize(std::max<std::size_t>(request_.size(), std::size_t{words} * 4), 0);
        record_.requestBuffer = request_.data();
        record_.requestLength = words;
        ++record_.sequence;
        return handler(record_);
    }

    /// Everything queued for the client since the last call.
    std::vector<std::uint8_t> TakeOutput() {
        std::vector<std::uint8_t> output;
        output.swap(connection_.output);
        return output;
    }

private:
    ClientRecord record_;
    ConnectionRecord connection_;
    std::vector<std::uint8_t> request_;
};

inline std::span<const std::uint8_t> TextBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

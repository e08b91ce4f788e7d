#pragma once
// A seeded generator of plausible requests with extreme values, for the real server. Hostile
// clients of both byte orders make a plausible set of resources, then send requests of every
// core opcode and of every SHAPE, SYNC and BIG-REQUESTS request; after each batch a second,
// well-behaved client must still be answered. The requests depend on the seed alone, never on
// what the server answers, so that a seed replays the same bytes to any request index.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/support/raw_client.h"

namespace request_fuzz {

using namespace std::chrono_literals;

struct SessionOptions {
    std::uint64_t seed = 1;
    std::uint64_t requests = 0;         // stop after this many requests; 0: no limit
    std::chrono::milliseconds time{0};  // stop after this long; 0: no limit
    std::chrono::milliseconds answerLimit = 10s;
    int batchSize = 60;
    bool verbose = false;
};

struct SessionOutcome {
    bool clean = true;
    std::uint64_t requestsSent = 0;
    std::uint64_t batchStart = 0;  // the failing batch's first request index
    std::string failure;           // what went wrong, empty when clean
};

/// Runs one session of the seed against the server of DISPLAY.
SessionOutcome RunSession(const SessionOptions& options);

/// A small deterministic generator: the same seed gives the same numbers on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next();
    std::uint32_t Under(std::uint32_t bound) { return bound ? Next() % bound : 0; }
    bool Percent(std::uint32_t chance) { return Under(100) < chance; }
    template <class T>
    const T& Pick(const std::vector<T>& items) {
        return items[Under(static_cast<std::uint32_t>(items.size()))];
    }

private:
    std::uint64_t state_;
};

/// The extension opcodes that the server announced.
struct Extensions {
    std::uint8_t shape = 0;
    std::uint8_t bigRequests = 0;
    std::uint8_t sync = 0;
};

/// Asks the server for the three extensions' major opcodes; none without an answer.
std::optional<Extensions> QueryExtensions(protocol_test::RawClient& client);

/// The resources that one client holds, by kind; ids of freed ones are kept for reuse as
/// bad ids.
struct ResourceSet {
    std::vector<std::uint32_t> windows;  // the first ones are mapped top-level windows
    std::vector<std::uint32_t> pixmaps;  // of the root's depth
    std::vector<std::uint32_t> bitmaps;  // depth 1
    std::vector<std::uint32_t> gcs;      // the first is for windows, the second for bitmaps
    std::vector<std::uint32_t> fonts;
    std::vector<std::uint32_t> cursors;
    std::vector<std::uint32_t> colormaps;
    std::vector<std::uint32_t> counters;
    std::vector<std::uint32_t> alarms;
    std::vector<std::uint32_t> freed;
};

/// A connection with the ids that it allocated and what it knows of the screen.
class ResourceClient {
public:
    static std::optional<ResourceClient> Open(protocol_test::ByteOrder order,
                                              const Extensions& extensions);

    protocol_test::RawClient& Connection() { return *connection_; }
    protocol_test::Wire NewWire() const { return connection_->NewWire(); }
    std::uint32_t NewId() { return base_ | (nextId_++ & mask_); }
    std::uint32_t Root() const { return root_; }
    std::uint32_t RootVisual() const { return rootVisual_; }
    std::uint32_t DefaultColormap() const { return defaultColormap_; }
    std::uint8_t RootDepth() const { return rootDepth_; }
    const Extensions& Ext() const { return extensions_; }
    ResourceSet& Resources() { return resources_; }

    /// Sends one finished request and counts it; false when the connection fails or the
    /// server stops reading for longer than `limit`.
    bool Send(std::vector<std::uint8_t>& bytes, std::chrono::milliseconds limit = 10s);
    /// Reads whatever has come, without waiting; false when the server closed the connection.
    bool Drain();
    /// A GetInputFocus round trip within the time.
    bool RoundTrip(std::chrono::milliseconds limit);
    /// Whether the last round trip's answer comes within the time, without sending more.
    bool AnsweredLate(std::chrono::milliseconds limit);
    bool Closed() const { return closed_; }
    /// The errors that came so far, and the request of the last one.
    int ErrorsSeen() const { return errors_; }
    std::uint16_t LastErrorSequence() const { return lastErrorSequence_; }
    /// What the last round trip waited for and what came last, for reports.
    std::string Progress() const;

    /// Makes one resource of every kind: mapped and unmapped windows, pixmaps of depths 1 and
    /// of the root, GCs with tiles, stipples and clip masks, fonts, glyph and pixmap cursors,
    /// a colormap with allocated cells, properties, a selection, passive grabs, SYNC counters
    /// and alarms, and shapes. `origin` places the windows on the screen.
    bool MakeEveryKindOfResource(int origin);
    /// Draws with every primitive into the mapped windows and the pixmaps, so that the
    /// display's caches fill.
    bool DrawWithEveryPrimitive();

private:
    explicit ResourceClient(protocol_test::RawClient connection, const Extensions& extensions);

    std::optional<protocol_test::RawClient> connection_;
    Extensions extensions_;
    std::uint32_t base_ = 0;
    std::uint32_t mask_ = 0;
    std::uint32_t nextId_ = 1;
    std::uint32_t root_ = 0;
    std::uint32_t rootVisual_ = 0;
    std::uint32_t defaultColormap_ = 0;
    std::uint8_t rootDepth_ = 24;
    std::uint16_t sequence_ = 0;
    bool closed_ = false;
    std::vector<std::uint8_t> input_;
    std::uint16_t lastReplySequence_ = 0;
    bool sawReply_ = false;
    int errors_ = 0;
    std::uint16_t lastErrorSequence_ = 0;
    ResourceSet resources_;
};

}  // namespace request_fuzz

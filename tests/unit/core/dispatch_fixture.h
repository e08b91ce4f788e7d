#pragma once
// A server generation over the in-memory connection host: the request vectors, the server's
// own client, a small set-up block and clients that connect in either byte order.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/settings.h"
#include "core/atoms.h"
#include "core/client_lifecycle.h"
#include "core/connection_setup.h"
#include "core/dispatch.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/server_main.h"
#include "core/window.h"
#include "support/host_connection.h"

#include <X11/Xproto.h>

/// Protocol bytes written in one byte order: the same description gives both.
class Wire {
public:
    explicit Wire(bool msbFirst) : msbFirst_(msbFirst) {}
    Wire& Card8(std::uint32_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    Wire& Card16(std::uint32_t value) { return Put(value, 2); }
    Wire& Card32(std::uint32_t value) { return Put(value, 4); }
    Wire& Text(std::string_view text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return Pad();
    }
    Wire& Pad() {
        bytes_.resize(Pad4(bytes_.size()), 0);
        return *this;
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    Wire& Put(std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            const int shift = msbFirst_ ? (size - 1 - i) * 8 : i * 8;
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
        return *this;
    }
    bool msbFirst_;
    std::vector<std::uint8_t> bytes_;
};

/// Reads protocol integers in one byte order.
inline std::uint32_t ReadWire(std::span<const std::uint8_t> bytes, std::size_t at, int size,
                              bool msbFirst) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        const int shift = msbFirst ? (size - 1 - i) * 8 : i * 8;
        value |= std::uint32_t{bytes[at + static_cast<std::size_t>(i)]} << shift;
    }
    return value;
}

/// A request: the opcode, the data byte and the fields after the length, which the builder
/// counts; with `big` the length goes into the extended field.
inline std::vector<std::uint8_t> MakeRequest(bool msbFirst, std::uint8_t opcode, std::uint8_t data,
                                             const auto& body, bool big = false) {
    Wire tail(msbFirst);
    body(tail);
    tail.Pad();
    const std::size_t words = 1 + tail.bytes().size() / 4 + (big ? 1 : 0);
    Wire request(msbFirst);
    request.Card8(opcode).Card8(data).Card16(big ? 0 : static_cast<std::uint32_t>(words));
    if (big) request.Card32(static_cast<std::uint32_t>(words));
    request.bytes().insert(request.bytes().end(), tail.bytes().begin(), tail.bytes().end());
    return request.bytes();
}

inline std::vector<std::uint8_t> ConnectionPrefix(bool msbFirst, std::string_view name = {},
                                                  std::uint32_t minor = 0) {
    Wire prefix(msbFirst);
    prefix.Card8(msbFirst ? 'B' : 'l').Card8(0).Card16(11).Card16(minor);
    prefix.Card16(static_cast<std::uint32_t>(name.size())).Card16(0).Card16(0);
    prefix.Text(name);
    return prefix.bytes();
}

/// A block of one screen with one depth of one visual, in either byte order.
inline std::vector<std::uint8_t> TestSetupBlock(bool msbFirst) {
    Wire block(msbFirst);
    constexpr std::string_view vendor = "Quillon Corporation";
    block.Card32(1000).Card32(0).Card32(0).Card32(0);
    block.Card16(vendor.size()).Card16(65535).Card8(1).Card8(1);
    block.Card8(0).Card8(0).Card8(32).Card8(32).Card8(8).Card8(255).Card32(0);
    block.Text(vendor);
    block.Card8(24).Card8(32).Card8(32).Card8(0).Card32(0);                // format
    block.Card32(0x2A).Card32(0x20).Card32(0xFFFFFF).Card32(0).Card32(0);  // root
    block.Card16(1024).Card16(768).Card16(270).Card16(203).Card16(1).Card16(1);
    block.Card32(0x21).Card8(0).Card8(0).Card8(24).Card8(1);
    block.Card8(24).Card8(0).Card16(1).Card32(0);      // depth
    block.Card32(0x21).Card8(4).Card8(8).Card16(256);  // visual
    block.Card32(0xFF0000).Card32(0xFF00).Card32(0xFF).Card32(0);
    return block.bytes();
}

/// One generation's worth of server state around the dispatch loop.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        memoryHost().Reset();
        InitRequestVectors();
        ResetAtomTable();
        serverRunning = true;
        dispatchException = 0;
        cfgCloseDown = 0;
        cfgReset = 1;
        server = HeapNew<ClientRecord>();
        allClients[0] = server;
        serverClient = server;
        clientSlotCount = 1;
        InitClientRecord(*server, 0, nullptr);
        ASSERT_TRUE(SetUpClientResourceTable(*server));
        MakeSetupBlock();
    }

    void TearDown() override {
        serverRunning = true;
        if (privateClient || clientSlotCount > 1) FinishDispatch();
        ReleaseAllResources();
        HeapDelete(server);
        allClients = {};
        serverClient = nullptr;
        privateClient = nullptr;
        clientSlotCount = 0;
        ClearAtomTable();
        FreeConnectionSetupBlock();
        for (int i = screenTable.screenCount - 1; i >= 0; --i) {
            FreeScreenRecord(screenTable.screens[static_cast<std::size_t>(i)]);
        }
        screenTable = {};
        RootWindowTable = {};
        screenZeroRoot = {};
        memoryHost().Reset();
    }

    /// The screen that TestSetupBlock describes.
    static bool InitTestScreen(int, ScreenRecord& screen, int, char**) {
        static constexpr std::uint32_t visualIds[] = {0x21};
        static const DepthRecord depths[] = {{24, visualIds}};
        static const VisualRecord visuals[] = {
            {0x21, TrueColor, 8, 256, 24, 0xFF0000, 0xFF00, 0xFF}};
        screen.width = 1024;
        screen.height = 768;
        screen.widthMm = 270;
        screen.heightMm = 203;
        screen.rootDepth = 24;
        screen.allowedDepths = depths;
        screen.visuals = visuals;
        screen.rootVisual = 0x21;
        screen.defaultColormap = 0x20;
        screen.minInstalledColormaps = 1;
        screen.maxInstalledColormaps = 1;
        screen.whitePixel = 0xFFFFFF;
        return true;
    }

    void MakeSetupBlock() {
        screenTable = {};
        screenTable.bitmapScanlineUnit = 32;
        screenTable.bitmapScanlinePad = 32;
        screenTable.formatCount = 1;
        screenTable.formats[0] = {24, 32, 32};
        ASSERT_EQ(RegisterScreen(InitTestScreen, 0, nullptr), 0);
        root.id = 0x2A;
        root.screen = screenTable.screens[0];
        RootWindowTable[0] = &root;
        screenZeroRoot = {&root, root.id};
        ASSERT_TRUE(BuildConnectionSetupBlock({0, 8, 255}));
    }

    /// A connection that sends its prefix at once; accepted at the next wait.
    ConnectionRecord& Connect(bool msbFirst, bool fromPrivateSocket = false,
                              std::string_view name = {}) {
        ConnectionRecord& connection = memoryHost().Connect(fromPrivateSocket);
        memoryHost().Feed(connection, ConnectionPrefix(msbFirst, name));
        return connection;
    }

    /// Runs the loop until no client is ready; then FinishDispatch has closed every client.
    void RunUntilIdle() { DispatchRequests(); }

    /// What the connection received after its set-up answer.
    static std::vector<std::uint8_t> AfterSetup(const ConnectionRecord& connection, bool msbFirst) {
        const auto& output = connection.output;
        if (output.size() < 8) return {};
        const std::size_t setup = 8 + 4 * std::size_t{ReadWire(output, 6, 2, msbFirst)};
        return {output.begin() + static_cast<std::ptrdiff_t>(std::min(setup, output.size())),
                output.end()};
    }

    ClientRecord* server = nullptr;
    WindowRecord root;
};

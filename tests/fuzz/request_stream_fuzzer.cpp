// Two or three clients talk to a whole server generation over the in-memory host: each one's
// connection set-up in its byte order, then requests of the core and of SHAPE,
// BIG-REQUESTS and SYNC, interleaved one wait at a time with closes, reconnections, device
// input and the clock moving on. Afterwards a well-behaved client must still be answered,
// and the generation must give back everything it took.
//
// The input: a header byte, then steps.
//   header  bit 0: a third client; bits 1-3: client k sends most significant byte first;
//           bit 4: client 0 sends its own set-up bytes; bit 5: four steps a wait.
//   step s < 0xE0: a request of client s % clients: opcode byte (0x80-0xBF pick an
//           extension, the data byte being its minor opcode), data byte, body words n,
//           then n 32-bit words written in the client's byte order. s >> 5 picks the
//           length field: 0-4 right, 5 off by a signed byte that follows, 6 the
//           BIG-REQUESTS form.
//   0xE0-0xE7 closes a client, 0xE8-0xEF sends it n raw bytes (n, then the bytes),
//   0xF0-0xF7 connects a closed one again (bit 2: its byte order), 0xF8-0xFB is device
//   input (type, detail, x, y), 0xFC-0xFF ends the wait with the clock moved on.
#include <array>
#include <vector>

#include "core/client.h"
#include "core/client_lifecycle.h"
#include "core/dispatch.h"
#include "fuzz/fuzz_server.h"
#include "fuzz/fuzz_target.h"
#include "support/host_connection.h"

#include <X11/X.h>
#include <X11/Xproto.h>

namespace {

constexpr int MostClients = 3;
constexpr int WaitsAfterScript = 8;  // the clients finish what they were sent
constexpr int WaitsForProbe = 16;

/// Protocol integers in one byte order.
class Writer {
public:
    explicit Writer(bool msbFirst) : msbFirst_(msbFirst) {}
    void Card8(std::uint32_t value) { bytes.push_back(static_cast<std::uint8_t>(value)); }
    void Card16(std::uint32_t value) { Put(value, 2); }
    void Card32(std::uint32_t value) { Put(value, 4); }
    std::vector<std::uint8_t> bytes;

private:
    void Put(std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            const int shift = msbFirst_ ? (size - 1 - i) * 8 : i * 8;
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    bool msbFirst_;
};

std::vector<std::uint8_t> ConnectionPrefix(bool msbFirst) {
    Writer prefix(msbFirst);
    prefix.Card8(msbFirst ? 'B' : 'l');
    prefix.Card8(0);
    prefix.Card16(11);  // protocol 11.0
    prefix.Card16(0);
    prefix.Card16(0);  // no authorization
    prefix.Card16(0);
    prefix.Card16(0);
    return prefix.bytes;
}

std::uint32_t ReadCard(const std::vector<std::uint8_t>& bytes, std::size_t at, int size,
                       bool msbFirst) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        const int shift = msbFirst ? (size - 1 - i) * 8 : i * 8;
        value |= std::uint32_t{bytes[at + static_cast<std::size_t>(i)]} << shift;
    }
    return value;
}

/// What a connection received must frame exactly: the set-up answer, then 32-byte
/// units, a reply with the tail its length names. A client reading anything else loses
/// its place in the stream.
void CheckOutputFraming(const ConnectionRecord& connection) {
    const auto& output = connection.output;
    if (output.empty()) return;
    FUZZ_CHECK(output.size() >= 8);
    if (output[0] > 1) return;  // an Authenticate answer carries no version to go by
    const bool msbFirst = ReadCard(output, 2, 2, true) == 11;
    FUZZ_CHECK(ReadCard(output, 2, 2, msbFirst) == 11);
    std::size_t at = 8 + 4 * std::size_t{ReadCard(output, 6, 2, msbFirst)};
    if (output[0] == 0) {
        FUZZ_CHECK(at == output.size());  // a refusal is all that the client gets
        return;
    }
    while (at < output.size()) {
        FUZZ_CHECK(output.size() - at >= 32);
        const bool reply = output[at] == X_Reply;
        at += 32 + (reply ? 4 * std::size_t{ReadCard(output, at + 4, 4, msbFirst)} : 0);
    }
    FUZZ_CHECK(at == output.size());
}

struct FuzzClient {
    ConnectionRecord* connection = nullptr;
    bool msbFirst = false;
};

class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : input_(data, size) {
        const std::uint8_t header = input_.Byte();
        count_ = 2 + (header & 1);
        batch_ = (header & 0x20) ? 4 : 1;
        for (int k = 0; k < count_; ++k) {
            FuzzClient& client = clients_[static_cast<std::size_t>(k)];
            client.msbFirst = (header >> (1 + k)) & 1;
            const bool ownPrefix = k == 0 && (header & 0x10);
            Connect(client, !ownPrefix);
        }
    }

    /// One wait's worth of the script; false once the probe was answered or gave up.
    bool OnWait() {
        RunFuzzWait(10);
        if (!input_.Empty()) {
            for (int fed = 0; fed < batch_ && !input_.Empty();) {
                if (RunStep()) ++fed;
                if (waitEnded_) break;
            }
            waitEnded_ = false;
            return true;
        }
        if (++idleWaits_ <= WaitsAfterScript) return true;
        EndServerGrab();
        if (!probe_) {
            probe_ = &memoryHost().Connect();
            auto bytes = ConnectionPrefix(false);
            Writer request(false);
            request.Card8(X_GetInputFocus);
            request.Card8(0);
            request.Card16(1);
            bytes.insert(bytes.end(), request.bytes.begin(), request.bytes.end());
            memoryHost().Feed(*probe_, bytes);
        }
        return !ProbeAnswered() && idleWaits_ <= WaitsAfterScript + WaitsForProbe;
    }

    /// The set-up was accepted and GetInputFocus answered with sequence 1.
    bool ProbeAnswered() const {
        if (!probe_) return false;
        const auto& output = probe_->output;
        if (output.size() < 8 || output[0] != 1) return false;
        const std::size_t setup = 8 + 4 * std::size_t{ReadCard(output, 6, 2, false)};
        if (output.size() < setup + sz_xGetInputFocusReply) return false;
        return output[setup] == X_Reply && ReadCard(output, setup + 2, 2, false) == 1;
    }

private:
    void Connect(FuzzClient& client, bool sendPrefix) {
        client.connection = &memoryHost().Connect();
        if (sendPrefix) memoryHost().Feed(*client.connection, ConnectionPrefix(client.msbFirst));
    }

    FuzzClient& ClientOf(std::uint8_t step) {
        return clients_[static_cast<std::size_t>(step % count_)];
    }

    /// Runs one step; true when it sent the server something.
    bool RunStep() {
        const std::uint8_t step = input_.Byte();
        if (step < 0xE0) return SendRequest(ClientOf(step), step >> 5);
        FuzzClient& client = ClientOf(step & 3);
        switch (step & 0xF8) {
        case 0xE0:
            if (client.connection->client) CloseClient(*client.connection->client);
            return false;
        case 0xE8: {
            std::size_t taken = 0;
            const std::uint8_t* bytes = input_.Take(input_.Byte(), taken);
            memoryHost().Feed(*client.connection, {bytes, taken});
            return true;
        }
        case 0xF0:
            if (!client.connection->closed) return false;
            client.msbFirst = (step & 4) != 0;
            Connect(client, true);
            return true;
        default:
            break;
        }
        if (step < 0xFC) {
            constexpr int types[] = {KeyPress, KeyRelease, ButtonPress, ButtonRelease,
                                     MotionNotify};
            const int type = types[input_.Byte() % 5];
            const int detail = input_.Byte();
            const int x = input_.Byte() * 2 - 100;
            const int y = input_.Byte() * 2 - 100;
            InjectFuzzInput(type, detail, x, y);
            return false;
        }
        RunFuzzWait(std::uint32_t{input_.Byte()} * 64);
        waitEnded_ = true;
        return false;
    }

    bool SendRequest(FuzzClient& client, int lengthMode) {
        const std::uint8_t selector = input_.Byte();
        const std::uint8_t data = input_.Byte();
        const std::uint32_t bodyWords = input_.Byte();
        std::uint8_t opcode = selector;
        if (selector >= 0x80 && selector < 0xC0) {
            opcode = static_cast<std::uint8_t>(0x80 + (selector - 0x80) % 3);
        }

        Writer request(client.msbFirst);
        request.Card8(opcode);
        request.Card8(data);
        const std::uint32_t words = 1 + bodyWords;
        if (lengthMode == 6) {
            request.Card16(0);
            request.Card32(words + 1);
        } else if (lengthMode == 5) {
            const auto delta = static_cast<std::int8_t>(input_.Byte());
            request.Card16(static_cast<std::uint16_t>(static_cast<std::int32_t>(words) + delta));
        } else {
            request.Card16(words);
        }
        for (std::uint32_t i = 0; i < bodyWords; ++i) request.Card32(input_.Card32());
        memoryHost().Feed(*client.connection, request.bytes);
        return true;
    }

    /// A client that still holds the server grab when the script ends may hold it for
    /// ever; it leaves, as a client that was closed.
    void EndServerGrab() {
        while (serverGrabState == ServerGrabState::Grabbed && serverGrabClient &&
               (!probe_ || serverGrabClient != probe_->client)) {
            CloseClient(*serverGrabClient);
        }
    }

    FuzzInput input_;
    std::array<FuzzClient, MostClients> clients_{};
    int count_ = 2;
    int batch_ = 1;
    bool waitEnded_ = false;
    int idleWaits_ = 0;
    ConnectionRecord* probe_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    memoryHost().Reset();
    StartFuzzGeneration();
    {
        Script script(data, size);
        memoryHost().stopWhenIdle = false;
        memoryHost().onWait = [&script](int) { return script.OnWait(); };
        DispatchRequests();
        FUZZ_CHECK(script.ProbeAnswered());
        for (const ConnectionRecord& connection : memoryHost().connections) {
            CheckOutputFraming(connection);
        }
    }
    memoryHost().Reset();
    EndFuzzGeneration();
    return 0;
}

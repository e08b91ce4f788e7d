// XDMCP datagrams as a display receives them: each one goes through the packet readers and
// then into the display's protocol machine, between clock ticks and chooser answers, so
// that every state sees every kind of packet.
#include <algorithm>

#include "base/xdmcp_display.h"
#include "fuzz/fuzz_target.h"

namespace {

constexpr XdmcpPeer kManager{0x0100007F, 0xB100};
constexpr XdmcpPeer kOther{0x0200000A, 0xB100};

// Written by the host callbacks through the context pointer and read by the step loop. It is
// declared before the display, so it outlives it.
struct Surroundings {
    bool ended = false;  // a fatal refusal ends the program
    bool userStops = false;
    bool restart = false;
};

// Hands the packet to each typed reader whatever its opcode, so a reader also meets bodies laid
// out for another kind. The results are dropped; the readers only have to get through the bytes.
void ReadEveryKind(Bytes datagram) {
    const std::optional<XdmcpPacket> packet = ReadXdmcpPacket(datagram);
    if (!packet) return;
    FUZZ_CHECK(packet->body.size() == packet->length);
    ReadXdmcpWilling(*packet);
    ReadXdmcpAccept(*packet);
    ReadXdmcpDecline(*packet);
    ReadXdmcpRefuse(*packet);
    ReadXdmcpFailed(*packet);
    ReadXdmcpAlive(*packet);
    XdmcpReader reader(packet->body);
    // Stops at the first read that yields nothing, so the loop ends only because reads fail once
    // the body is used up.
    while (reader.Array8() && reader.Array16() && reader.ArrayOfArray8() && reader.Card32()) {
    }
}

void CheckRows(const XdmcpDisplay& display) {
    FUZZ_CHECK(display.willingHosts.size() <= kXdmcpMostWillingHosts);
    for (const XdmcpWillingHost& host : display.willingHosts) {
        const XdmcpChooserRow row = ChooserRowOf(host);
        for (const std::string* field : {&row.name, &row.address, &row.status}) {
            // The cast matters where char is signed: byte 0xE9 would compare as -23 and be taken
            // for a control character.
            FUZZ_CHECK(std::none_of(field->begin(), field->end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    Surroundings surroundings;
    XdmcpDisplay display;
    display.host.context = &surroundings;
    display.host.send = [](void*, const std::vector<std::uint8_t>& datagram, XdmcpPeer) {
        // What the display sends must itself be a well-formed datagram.
        FUZZ_CHECK(datagram.size() <= kXdmcpPacketLimit);
        FUZZ_CHECK(ReadXdmcpPacket(datagram).has_value());
    };
    // Only sets a flag: the current step still finishes, checks included, before the loop
    // condition ends the run.
    display.host.fatal = [](void* context, int, Bytes) {
        static_cast<Surroundings*>(context)->ended = true;
    };
    // The restart waits until the protocol call that reported the dead session has returned, so
    // the display is not reset underneath it.
    display.host.sessionDead = [](void* context, int) {
        static_cast<Surroundings*>(context)->restart = true;
    };
    display.host.offerHost = [](void*, int) {};
    display.host.addAuthorization = [](void*, Bytes, Bytes) {};
    display.host.askStop = [](void* context) {
        return static_cast<Surroundings*>(context)->userStops;
    };

    const std::uint8_t flags = input.Byte();
    constexpr XdmcpState starts[] = {XdmcpState::Query, XdmcpState::Indirect, XdmcpState::Broadcast,
                                     XdmcpState::Query};
    // Query stands twice so that both bits index within the array: 3 selects the last entry.
    display.initialState = starts[flags & 3];
    display.takeFirstHost = (flags & 4) != 0;
    surroundings.userStops = (flags & 8) != 0;
    display.manager = kManager;
    display.broadcastAddresses = {kManager, kOther};
    display.connectionTypes = {0};
    display.connectionAddresses = {{127, 0, 0, 1}};
    display.authorizationNames = {{'M', 'I', 'T'}};
    display.displayClass = {'V'};
    std::uint32_t now = input.Card32();  // the tick may be near its wrap
    RestartXdmcp(display, now);

    while (!input.Empty() && !surroundings.ended) {
        const std::uint8_t step = input.Byte();
        switch (step & 3) {
        case 0:
        case 1: {
            std::size_t length = 0;
            // The modulus lets lengths run up to 63 bytes past the packet limit, so oversized
            // datagrams occur too. Take shortens the length at the end of the input.
            const std::uint8_t* bytes =
                input.Take(input.Card16() % (kXdmcpPacketLimit + 64), length);
            const Bytes datagram(bytes, length);
            ReadEveryKind(datagram);
            // Bit 2 wins over bit 3: step 0x0C comes from kOther, 0x08 from the chosen manager and
            // 0x00 from kManager.
            const XdmcpPeer from = (step & 4)   ? kOther
                                   : (step & 8) ? display.chosenManager
                                                : kManager;
            ReceiveXdmcpPacket(display, datagram, from, now, input.Byte());
            break;
        }
        case 2:
            // Unsigned arithmetic wraps: 0xFFFFFFF0 plus 16 gives 0.
            now += static_cast<std::uint32_t>(input.Card16()) * 16;
            if (XdmcpDeadlinePassed(display, now)) OnXdmcpDeadline(display, now);
            XdmcpTimeLeft(display, now);
            break;
        default:
            if (step & 4) {
                PostponeXdmcpKeepAlive(display, now);
            } else {
                ChooseXdmcpDisplayHost(display, input.Byte() & 1, input.Byte() % 24, now);
            }
            break;
        }
        CheckRows(display);
        if (surroundings.restart) {
            // Cleared before the restart, so a session death reported during it is kept for the
            // next step.
            surroundings.restart = false;
            RestartXdmcp(display, now);
        }
    }
    return 0;
}

/*
 * Checks the small helpers for interface texts, wait times, bit search, socket slots and the
 * Windows platform. The socket table is one global array that the slot functions and both mask
 * conversions work on, so its fixture clears it before and after a test. Texts from LoadUiText lie
 * in shared buffers that are used in turn, so a caller may hold a pointer only for a limited
 * number of further calls.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/clock.h"
#include "base/socket_mask.h"
#include "base/ui_text.h"
#include "oslayer/socket_table.h"
#include "oslayer/utils.h"

#include <X11/Xwindows.h>

namespace {

TEST(LoadUiTextTest, FiveBuffersInRotation) {
    std::array<const char*, 6> texts{};
    for (const char*& text : texts) text = LoadUiText(UiText::ServerCaption);
    // The sixth call returns the first buffer again, so a text survives four later calls and is
    // overwritten by the fifth.
    EXPECT_EQ(texts[5], texts[0]);
    for (int i = 1; i < 5; ++i) EXPECT_NE(texts[i], texts[i - 1]);
    EXPECT_STREQ(texts[0], "Vorlane X Server");
}

TEST(LoadUiTextTest, EveryNamedTextIsInTheStringTableAndFits){
// Expanded once for each entry of the text list. The 1024-byte buffer is much larger than the 255
// characters allowed, so an overlong text is measured and reported instead of being cut to fit.
// LoadStringA returns 0 for a number that is not in the table.
#define VORLANE_UI_TEXT_CHECK(name, number)                                             \
    {                                                                                   \
        std::array<char, 1024> whole{};                                                 \
        const int length = LoadStringA(GetModuleHandleA(nullptr), number, whole.data(), \
                                       static_cast<int>(whole.size()));                 \
        EXPECT_GT(length, 0) << #name;                                                  \
        EXPECT_LE(length, 255) << #name;                                                \
        EXPECT_EQ(std::string(LoadUiText(UiText::name)), whole.data()) << #name;        \
    }
    VORLANE_UI_TEXTS(VORLANE_UI_TEXT_CHECK)
#undef VORLANE_UI_TEXT_CHECK
}

TEST(LoadUiTextTest, MissingNumberGivesEmptyText) {
    // A number without a text gives an empty string, not null, so the result can be used
    // unchecked.
    EXPECT_STREQ(LoadUiText(static_cast<UiText>(6)), "");
}

TEST(ShortenWaitTimeTest, SetsThenOnlyLowers) {
    WaitTime* wait = nullptr;
    // With a null pointer the function supplies a record of its own and points the caller's
    // variable at it. 1500 ms become 1 s and 500000 µs.
    ShortenWaitTime(wait, 1500);
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->seconds, 1u);
    EXPECT_EQ(wait->microseconds, 500000u);
    // 2000 ms is longer than the 1500 already set, so nothing changes; 250 ms below is shorter and
    // replaces both fields.
    ShortenWaitTime(wait, 2000);
    EXPECT_EQ(wait->seconds, 1u);
    EXPECT_EQ(wait->microseconds, 500000u);
    ShortenWaitTime(wait, 250);
    EXPECT_EQ(wait->seconds, 0u);
    EXPECT_EQ(wait->microseconds, 250000u);

    WaitTime own{10, 0};  // a record of the caller's is lowered in place
    WaitTime* pointer = &own;
    ShortenWaitTime(pointer, 0);
    EXPECT_EQ(pointer, &own);
    EXPECT_EQ(own.seconds, 0u);
}

TEST(LowestSetBitTest, OneBasedIndex) {
    const std::array<std::pair<std::uint32_t, int>, 5> cases = {
        {{0, 0}, {1, 1}, {0x8, 4}, {0x80000000u, 32}, {0x6, 2}}};
    for (const auto& [word, index] : cases) EXPECT_EQ(LowestSetBit(word), index) << word;
}

class SocketTableTest : public ::testing::Test {
protected:
    void SetUp() override { ClearSocketTable(); }
    void TearDown() override { ClearSocketTable(); }
};

TEST_F(SocketTableTest, SlotsAreFoundFreedAndRunOut) {
    EXPECT_EQ(FindFreeSocketSlot(), 0);
    // Each slot gets a distinct socket number, so 1042 can be found only in slot 42.
    for (int slot = 0; slot < kSocketSlotCount; ++slot) SocketTable[slot] = 1000 + slot;
    EXPECT_EQ(FindFreeSocketSlot(), -1);
    EXPECT_EQ(FindSocketSlot(1042), 42);
    EXPECT_EQ(FindSocketSlot(5), -1);
    // Freeing goes by slot, not by socket. The slot is then offered again and its old socket is no
    // longer found.
    FreeSocketSlot(42);
    EXPECT_EQ(FindFreeSocketSlot(), 42);
    EXPECT_EQ(FindSocketSlot(1042), -1);
}

TEST_F(SocketTableTest, MaskToSetSkipsFreeSlotsAndConsumesTheMask) {
    SocketTable[0] = 100;
    SocketTable[3] = 103;
    SocketTable[40] = 140;
    SocketMask mask;
    for (int slot : {0, 3, 5, 40}) mask.Add(slot);  // slot 5 is free
    SocketList set{};
    SocketMaskToFdSet(mask, set);
    ASSERT_EQ(set.fd_count, 3u);
    // Sockets are added in ascending slot order, and the free slot 5 leaves no gap.
    EXPECT_EQ(set.fd_array[0], SOCKET{100});
    EXPECT_EQ(set.fd_array[1], SOCKET{103});
    EXPECT_EQ(set.fd_array[2], SOCKET{140});
    EXPECT_TRUE(mask.IsEmpty());

    // A set that is nearly full takes only what fits.
    SocketList full{};
    // One place is left. Slot 3 takes it and slot 40 is dropped, yet the mask is emptied all the
    // same, so the caller cannot learn from it what was left out.
    full.fd_count = FD_SETSIZE - 1;
    mask.Add(3);
    mask.Add(40);
    SocketMaskToFdSet(mask, full);
    EXPECT_EQ(full.fd_count, static_cast<u_int>(FD_SETSIZE));
    EXPECT_EQ(full.fd_array[FD_SETSIZE - 1], SOCKET{103});
    EXPECT_TRUE(mask.IsEmpty());
}

TEST_F(SocketTableTest, SetToMaskAddsTheSlotsOfKnownSockets) {
    SocketTable[3] = 103;
    SocketTable[40] = 140;
    SocketList set{};
    set.fd_array[set.fd_count++] = 140;
    set.fd_array[set.fd_count++] = 999;  // no slot
    set.fd_array[set.fd_count++] = 103;
    SocketMask mask;
    mask.Add(1);  // kept: the set only adds
    // The sockets stand in the set out of slot order, and the unknown one is passed over without
    // an effect on the mask.
    FdSetToSocketMask(set, mask);
    SocketMask expected;
    for (int slot : {1, 3, 40}) expected.Add(slot);
    EXPECT_EQ(mask, expected);
    // Words have 32 bits: slot 40 is 32 + 8, hence bit 8 of the second word.
    EXPECT_EQ(mask.words[1], 1u << 8);
}

TEST(PlatformTest, ExactlyOnePlatformHolds) {
    // Adding the three answers catches both an overlap and a platform that none of them claims.
    const int holding = int(IsWindowsNT()) + int(IsWindows95()) + int(IsWin32s());
    EXPECT_EQ(holding, 1);
    EXPECT_TRUE(IsWindowsNT());  // what Wine reports
    EXPECT_TRUE(IsWindowsNT4OrLater());
}

}  // namespace

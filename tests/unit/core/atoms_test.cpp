/*
 * Runs the InternAtom and GetAtomName handlers for a test client and checks replies, errors and
 * the state of the atom table. SetUp rebuilds the table for each test, so the first new name gets
 * LastPredefinedAtom + 1, which is 69. Intern leaves its reply queued; RepliedAtom or another
 * TakeOutput has to fetch it before the next reply is checked, because the helpers expect to find
 * exactly one.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/atoms.h"
#include "core/swap_reply.h"
#include "support/host_heap.h"
#include "support/test_client.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>

namespace {

class AtomsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitReplySwapVector();
        ResetAtomTable();
    }
    void TearDown() override { ClearAtomTable(); }

    // onlyIfExists is an int, not a bool, so that a test can also send a value that the protocol
    // forbids.
    XError Intern(std::string_view name, int onlyIfExists = 0) {
        xInternAtomReq request{};
        request.reqType = X_InternAtom;
        request.onlyIfExists = static_cast<BOOL>(onlyIfExists);
        request.nbytes = static_cast<CARD16>(name.size());
        return client.Run(HandleInternAtom, request, TextBytes(name));
    }

    /// The atom of the one reply that the last request queued.
    Atom RepliedAtom() {
        const auto output = client.TakeOutput();
        EXPECT_EQ(output.size(), 32u);
        EXPECT_EQ(output[0], X_Reply);
        return LoadAt<CARD32>(output, 8);
    }

    // Gives "<error>" when the handler fails. The reply's length field counts 4-byte units behind
    // the first 32 bytes: "PRIMARY" has 7 bytes, is padded to 8, and so gives length 2 and 40
    // bytes in all.
    std::string NameOf(Atom atom) {
        xResourceReq request{};
        request.reqType = X_GetAtomName;
        request.id = atom;
        if (client.Run(HandleGetAtomName, request) != XError::NoError) return "<error>";
        const auto output = client.TakeOutput();
        const auto length = LoadAt<CARD16>(output, 8);
        EXPECT_EQ(LoadAt<CARD32>(output, 4), Pad4(length) / 4);
        EXPECT_EQ(output.size(), 32 + Pad4(length));
        return {reinterpret_cast<const char*>(output.data()) + 32, length};
    }

    TestClient client;
};

TEST_F(AtomsTest, PredefinedAtomsComeFirstAndNewOnesFollow) {
    // Three predefined names, the last of them at 68, and one unknown name that must therefore
    // become 69.
    const struct {
        const char* name;
        Atom atom;
    } cases[] = {{"PRIMARY", 1}, {"CUT_BUFFER7", 16}, {"WM_TRANSIENT_FOR", 68}, {"VORLANE", 69}};
    for (const auto& c : cases) {
        ASSERT_EQ(Intern(c.name), XError::NoError) << c.name;
        EXPECT_EQ(RepliedAtom(), c.atom) << c.name;
        EXPECT_EQ(NameOf(c.atom), c.name);
    }
}

TEST_F(AtomsTest, OnlyIfExistsFindsButNeverMakes) {
    ASSERT_EQ(Intern("NOT_YET", 1), XError::NoError);
    EXPECT_EQ(RepliedAtom(), Atom{None});
    EXPECT_FALSE(IsValidAtom(LastPredefinedAtom + 1));

    // A BOOL may be 0 or 1 only. The error carries the offending 2, and no reply is queued.
    EXPECT_EQ(Intern("NOT_YET", 2), XError::Value);
    EXPECT_EQ(client.record().errorValue, 2u);
    EXPECT_TRUE(client.TakeOutput().empty());
}

TEST_F(AtomsTest, ManyNamesSurviveTheArrayGrowing) {
    for (int i = 0; i < 450; ++i) {
        // Numbers are handed out without gaps, so name i must get 69 + i however often the table
        // has grown.
        ASSERT_EQ(FindOrMakeAtom("NAME_" + std::to_string(i), true),
                  static_cast<Atom>(LastPredefinedAtom + 1 + i));
    }
    for (int i = 0; i < 450; i += 7) {
        EXPECT_EQ(NameOf(static_cast<Atom>(LastPredefinedAtom + 1 + i)),
                  "NAME_" + std::to_string(i));
    }
    // The names are found again once their buckets have been spread twice over.
    for (int i = 0; i < 450; ++i) {
        ASSERT_EQ(FindOrMakeAtom("NAME_" + std::to_string(i), false),
                  static_cast<Atom>(LastPredefinedAtom + 1 + i));
    }
    EXPECT_EQ(FindOrMakeAtom("WM_TRANSIENT_FOR", false), XA_WM_TRANSIENT_FOR);
    // The empty string is a name like others: it gets an atom of its own, the 451st new one after
    // the 450 above.
    EXPECT_EQ(FindOrMakeAtom("", true), static_cast<Atom>(LastPredefinedAtom + 451));
    EXPECT_EQ(NameOf(LastPredefinedAtom + 451), "");
}

TEST_F(AtomsTest, RequestErrors) {
    xInternAtomReq intern{};
    intern.reqType = X_InternAtom;
    intern.nbytes = 9;  // the request carries only 4 bytes of name
    EXPECT_EQ(client.Run(HandleInternAtom, intern, TextBytes("ABCD")), XError::Length);

    xResourceReq get{};
    get.reqType = X_GetAtomName;
    // The edges of the valid range: zero, the first number not yet given out, and the largest
    // 32-bit value.
    for (Atom atom : {Atom{0}, Atom{LastPredefinedAtom + 1}, Atom{0xFFFFFFFF}}) {
        get.id = atom;
        EXPECT_EQ(client.Run(HandleGetAtomName, get), XError::Atom);
        EXPECT_EQ(client.record().errorValue, atom);
    }
    // Atom 1 is valid, so the four surplus bytes are the only thing wrong: the request's size must
    // match exactly.
    get.id = 1;
    EXPECT_EQ(client.Run(HandleGetAtomName, get, TextBytes("XXXX")), XError::Length);
}

TEST_F(AtomsTest, RunningOutOfMemoryMakesNothing) {
    {
        // The heap fails only inside this block. Afterwards the name must be absent and its number
        // unused, so that the retry still gets the first free atom.
        HeapFailureScope failing(0);
        EXPECT_EQ(Intern("LATE"), XError::Alloc);
    }
    EXPECT_EQ(FindOrMakeAtom("LATE", false), Atom{None});
    ASSERT_EQ(Intern("LATE"), XError::NoError);
    EXPECT_EQ(RepliedAtom(), LastPredefinedAtom + 1);
}

TEST_F(AtomsTest, ClientOfTheOtherByteOrderGetsItsReplyTurnedAround) {
    // Only the reply is turned around: Intern still builds its request in native order, and the
    // expected values are the native ones swapped.
    client.record().swapped = true;
    ASSERT_EQ(Intern("WM_NAME"), XError::NoError);
    const auto output = client.TakeOutput();
    ASSERT_EQ(output.size(), 32u);
    EXPECT_EQ(LoadAt<CARD16>(output, 2), Swap16(static_cast<CARD16>(client.record().sequence)));
    EXPECT_EQ(LoadAt<CARD32>(output, 8), Swap32(XA_WM_NAME));
}

}  // namespace

/*
 * Checks callback lists whose callbacks change the list while it is being called. Each callback
 * leaves a number in `called`, so the order of calls can be compared as a whole. `hook` is a list
 * head shared by the tests, and each test leaves it null for the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/callbacks.h"

namespace {

std::vector<int> called;
CallbackListRecord* hook = nullptr;

void Note(CallbackListRecord**, void* data, void*) {
    called.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
}
void RemoveOther(CallbackListRecord** list, void*, void*) {
    called.push_back(0);
    DeleteFromCallbackList(list, Note, reinterpret_cast<void*>(1));
}
void AddAnother(CallbackListRecord** list, void*, void*) {
    called.push_back(-2);
    AddToCallbackList(list, Note, reinterpret_cast<void*>(2));
}
void DestroyOwnList(CallbackListRecord** list, void*, void*) {
    called.push_back(-1);
    DestroyCallbackList(list);
}

TEST(Callbacks, AnEmptyHookCallsNothing) {
    InvokeCallbackList(&hook, nullptr);
    DestroyCallbackList(&hook);
    EXPECT_EQ(hook, nullptr);
}

TEST(Callbacks, ChangesDuringACallTakeEffectAfterIt) {
    called.clear();
    ASSERT_TRUE(AddToCallbackList(&hook, Note, reinterpret_cast<void*>(1)));
    ASSERT_TRUE(AddToCallbackList(&hook, RemoveOther, nullptr));  // runs first: newest first
    // First round: RemoveOther logs 0 and deletes Note, yet Note still logs 1, because the
    // deletion waits until the round ends. The second round logs 0 alone.
    InvokeCallbackList(&hook, nullptr);
    InvokeCallbackList(&hook, nullptr);
    EXPECT_EQ(called, (std::vector<int>{0, 1, 0}));

    // A node added during a call is not called by it, and the caller is not called twice.
    called.clear();
    ASSERT_TRUE(AddToCallbackList(&hook, AddAnother, nullptr));
    InvokeCallbackList(&hook, nullptr);
    EXPECT_EQ(called, (std::vector<int>{-2, 0}));
    // Removed so that the next round does not add yet another Note. The one added before now
    // stands first and logs 2.
    ASSERT_TRUE(DeleteFromCallbackList(&hook, AddAnother, nullptr));
    called.clear();
    InvokeCallbackList(&hook, nullptr);
    EXPECT_EQ(called, (std::vector<int>{2, 0}));

    ASSERT_TRUE(AddToCallbackList(&hook, DestroyOwnList, nullptr));
    InvokeCallbackList(&hook, nullptr);
    EXPECT_EQ(hook, nullptr);  // destroyed once the call was over
    ResetCallbackLists();
}

TEST(Callbacks, ResetFreesEveryList) {
    CallbackListRecord* other = nullptr;
    ASSERT_TRUE(AddToCallbackList(&other, Note, nullptr));
    ASSERT_TRUE(AddToCallbackList(&hook, Note, nullptr));
    // The heads are set to null through their own addresses, so the local `other` has to be reset
    // while it is still in scope.
    ResetCallbackLists();
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(hook, nullptr);
}

}  // namespace

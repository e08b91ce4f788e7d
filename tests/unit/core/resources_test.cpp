/*
 * Exercises the table that maps resource ids to values: lookup, growth, legality of new ids,
 * server-made ids and the ways to free entries. Each test registers a type whose delete procedure
 * notes what was freed, and then checks that list along with the lookups. The values are mere
 * addresses and are never read by the tests. Clients and their tables are global state, which the
 * fixture fills before a test and clears after it.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/resources.h"
#include "support/host_heap.h"
#include "support/test_client.h"

namespace {

// Global because a delete procedure is a plain function without a context argument; SetUp empties
// it.
std::vector<std::pair<void*, ResourceId>> deleted;
void RecordDelete(void* value, ResourceId id) {
    deleted.emplace_back(value, id);
}

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        deleted.clear();
        server.record().index = 0;
        server.record().idBase = 0;
        allClients[0] = &server.record();
        allClients[1] = &client.record();
        clientSlotCount = 2;
        ASSERT_TRUE(SetUpClientResourceTable(server.record()));
        ASSERT_TRUE(SetUpClientResourceTable(client.record()));
        type = RegisterResourceType(RecordDelete);
        // Holds in every test only if types registered by an earlier test are forgotten, since one
        // test registers a second type.
        ASSERT_EQ(type, 10u);
    }
    void TearDown() override {
        // The release comes first, while allClients still points at the records. These are members
        // of the fixture, so the pointers must not outlive it.
        ReleaseAllResources();
        allClients = {};
        clientSlotCount = 0;
    }

    ResourceId Id(ResourceId n) { return client.record().idBase | n; }
    // A map creates the element on first use and never moves it, so each number keeps a distinct,
    // stable address even after thousands of insertions.
    void* Value(ResourceId n) { return &values[n]; }

    TestClient server{0};
    TestClient client{1};
    ResourceType type = 0;
    std::map<ResourceId, int> values;
};

TEST_F(ResourcesTest, LookupsByTypeAndClass) {
    // One id may hold several entries. The class bit is part of the type number, so the two
    // lookups by type tell them apart.
    ASSERT_TRUE(AddResource(Id(5), type, Value(5)));
    ASSERT_TRUE(AddResource(Id(5), type | CachedResourceClass, Value(6)));
    EXPECT_EQ(LookupResourceByType(Id(5), type), Value(5));
    EXPECT_EQ(LookupResourceByType(Id(5), type | CachedResourceClass), Value(6));
    EXPECT_EQ(LookupResourceByClass(Id(5), CachedResourceClass), Value(6));
    EXPECT_EQ(LookupResourceByType(Id(7), type), nullptr);
    // Adding 2 to the client number 1 gives client 3.
    EXPECT_EQ(LookupResourceByType(Id(5) + (2u << ClientIdShift), type), nullptr);  // no table

    // Both entries of the id go, each through its delete procedure, but the skipped type.
    FreeResourceById(Id(5), type);
    // The entry of the skipped type leaves the table as well, but its delete procedure is not
    // called.
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].first, Value(6));
    EXPECT_EQ(LookupResourceByClass(Id(5), AnyResourceClass), nullptr);
}

TEST_F(ResourcesTest, ManyEntriesSurviveTheTableGrowing) {
    // Past 2048 buckets the table goes on growing, so that chains stay short.
    for (ResourceId n = 1; n <= 9000; ++n) ASSERT_TRUE(AddResource(Id(n * 37), type, Value(n)));
    EXPECT_EQ(HashResourceId(1, Id(0xFFF)), 0xFFF);  // 12 bits: 4096 buckets
    for (ResourceId n = 1; n <= 9000; ++n) {
        ASSERT_EQ(LookupResourceByType(Id(n * 37), type), Value(n)) << n;
    }
}

TEST_F(ResourcesTest, LegalNewIds) {
    // The highest id, 100, sets the expected one to 101; adding 50 afterwards does not lower it.
    // An id below the expected one is legal only while no entry uses it.
    ASSERT_TRUE(AddResource(Id(100), type, Value(100)));
    ASSERT_TRUE(AddResource(Id(50), type, Value(50)));
    const struct {
        ResourceId id;
        bool legal;
    } cases[] = {
        {Id(50), false},  // below the expected id and in use
        {Id(51), true},   // below it and free
        {Id(100), false},
        {Id(101), true},                      // the expected id is one past the highest
        {Id(101) | ServerMadeIdBit, false},   // the server's own
        {(2u << ClientIdShift) | 101, false}  // another client's
    };
    for (const auto& c : cases) EXPECT_EQ(IsLegalNewId(c.id, client.record()), c.legal) << c.id;
    // Once freed, 50 is legal again.
    FreeResourceById(Id(50), NoResourceType);
    EXPECT_TRUE(IsLegalNewId(Id(50), client.record()));
}

TEST_F(ResourcesTest, ServerMadeIds) {
    EXPECT_EQ(NewServerId(0), 0x20u);
    EXPECT_EQ(NewServerId(0), 0x21u);
    const ResourceId first = NewServerId(1);
    EXPECT_EQ(first, Id(0) | ServerMadeIdBit);
    ASSERT_TRUE(AddResource(first, type, Value(1)));
    EXPECT_TRUE(IsLegalNewId(Id(0), client.record()));  // server ids leave the expected id
}

TEST_F(ResourcesTest, FreeingTheCachedDrawableForgetsTheCachedGcToo) {
    int root = 0;
    // Only the address and the id 0x42 matter here; they are what the client's cache falls back
    // to.
    screenZeroRoot = {reinterpret_cast<DrawableHeader*>(&root), 0x42};
    ASSERT_TRUE(AddResource(Id(9), type | CachedResourceClass, Value(9)));
    client.record().lastDrawableId = Id(9);
    client.record().lastGcId = Id(10);
    client.record().lastGc = reinterpret_cast<GcRecord*>(Value(10));
    // The remembered GC has another id and is not freed itself, yet the client must forget it
    // together with the drawable.
    FreeResourceById(Id(9), NoResourceType);
    EXPECT_EQ(client.record().lastDrawableId, 0x42u);
    EXPECT_EQ(client.record().lastGc, nullptr);
    // Points at a local variable, so it must be cleared before the test returns.
    screenZeroRoot = {};
}

TEST_F(ResourcesTest, DeleteProcedureMayFreeOtherEntriesOfItsClient) {
    // Two ids in one bucket: the first's delete frees the second.
    static ResourceId partner;
    partner = Id(2);
    while (HashResourceId(1, partner) != HashResourceId(1, Id(1))) ++partner;
    const ResourceType chaining = RegisterResourceType([](void*, ResourceId) {
        if (LookupResourceByClass(partner, AnyResourceClass)) FreeResourceById(partner, 0);
    });
    // The partner goes in front of the chain, so the walk stands on it when it is freed.
    ASSERT_TRUE(AddResource(Id(1), chaining, Value(1)));
    ASSERT_TRUE(AddResource(partner, type, Value(2)));
    FreeResourceById(Id(1), NoResourceType);
    EXPECT_EQ(LookupResourceByClass(partner, AnyResourceClass), nullptr);
    // The chaining type records nothing, so a single entry shows that the partner was deleted
    // exactly once.
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].second, partner);
}

TEST_F(ResourcesTest, FailedAddFreesTheValueAndReleaseFreesEverything) {
    {
        // Allocation fails only inside this block.
        HeapFailureScope failing(0);
        EXPECT_FALSE(AddResource(Id(3), type, Value(3)));
    }
    // A failed add has already run the delete procedure, so the caller must not free the value
    // again.
    ASSERT_EQ(deleted.size(), 1u);
    ASSERT_TRUE(AddResource(Id(4), type, Value(4)));
    ASSERT_TRUE(AddResource(Id(5), type | NeverRetainResourceClass, Value(5)));
    // Drops Id(5) alone; Id(4) stays until the client's whole table is released.
    DropNeverRetainResources(client.record());
    EXPECT_EQ(deleted.back().second, Id(5));
    ReleaseClientResources(&client.record());
    EXPECT_EQ(deleted.back().second, Id(4));
    EXPECT_FALSE(IsLegalNewId(Id(6), client.record()));  // the row has no table now
}

}  // namespace

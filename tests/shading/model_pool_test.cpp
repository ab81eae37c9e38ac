// The block allocator and the per-thread pools: block growth, reuse order,
// allocation failure, and no heap traffic once warm.
#include "counting_allocator.h"
#include "shading/model_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace ZephraUtils;

namespace {
// Counts constructions, which reveals when a block is built. The padding gives each object a size
// large enough that distinct addresses are meaningful.
struct Probe {
    static inline int constructed = 0;
    int value = 7;
    double padding[3]{};
    Probe() { ++constructed; }
};
} // namespace

// As these expectations require, each block holds ten objects constructed together, plus 32 bytes
// of overhead per block.
TEST(SequenceBlock, HandsOutDistinctObjectsInBlocksOfTen) {
    Probe::constructed = 0;
    _SequenceBlock<Probe> blocks;
    std::set<Probe*> seen;
    for (int i = 0; i < 10; ++i) seen.insert(blocks.next());
    EXPECT_EQ(Probe::constructed, 10); // a whole block is built at once
    EXPECT_EQ(blocks.bytes(), 10 * sizeof(Probe) + 32);
    seen.insert(blocks.next());
    EXPECT_EQ(Probe::constructed, 20);
    EXPECT_EQ(blocks.blockCount(), 2);
    EXPECT_EQ(blocks.bytes(), 2 * (10 * sizeof(Probe) + 32));
    EXPECT_EQ(seen.size(), 11u);
    // After a rewind the chain is walked again before any block is added.
    blocks.rewind();
    // After the rewind, the first 11 calls return the objects handed out before. The remaining 9
    // come from the unused tail of the second block, so no third block is added.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(seen.count(blocks.next()), i < 11 ? 1u : 0u);
    EXPECT_EQ(blocks.blockCount(), 2);
    blocks.freeAll();
    EXPECT_EQ(blocks.bytes(), 0u);
}

TEST(SequenceBlock, ReportsAllocationFailure) {
    _SequenceBlock<Probe> blocks;
    // Makes the counting allocator fail its next nothrow allocation. The flag is cleared below so
    // that the retry succeeds.
    counting_allocator::failNextNothrow = true;
    try {
        blocks.next();
        FAIL() << "expected an exception";
    } catch (const ExceptionMsg& e) {
        EXPECT_STREQ(e.what(), "[_SequenceBlock] Could not allocate memory");
    }
    counting_allocator::failNextNothrow = false;
    EXPECT_NE(blocks.next(), nullptr); // usable again once memory is there
}

// Each slot keeps its own free list and reuses in last-released-first order: releasing a and then
// c gives back c and then a. init(2) makes slots 0 and 1 only, so indices 2 and -1 return null.
TEST(ModelPool, ReusesTheMostRecentlyReleasedObjectFirst) {
    ModelPool<Probe> pool;
    pool.init(2);
    PoolSlot<Probe>* slot = pool.slot(1);
    ASSERT_NE(slot, nullptr);
    Probe* a = slot->acquire();
    Probe* b = slot->acquire();
    Probe* c = slot->acquire();
    EXPECT_EQ(slot->live, 3);
    slot->release(a);
    slot->release(c);
    EXPECT_EQ(slot->live, 1);
    EXPECT_EQ(slot->acquire(), c);
    EXPECT_EQ(slot->acquire(), a);
    Probe* fresh = slot->acquire();
    EXPECT_TRUE(fresh != a && fresh != b && fresh != c);
    // Threads never share objects.
    EXPECT_EQ(pool.slot(0)->live, 0);
    EXPECT_NE(pool.slot(0)->acquire(), b);
    EXPECT_EQ(pool.slot(2), nullptr);
    EXPECT_EQ(pool.slot(-1), nullptr);
    pool.clear();
    EXPECT_EQ(pool.slot(0), nullptr);
}

TEST(ModelPool, AcquireAndReleaseAllocateNothingOnceWarm) {
    ModelPool<Probe> pool;
    pool.init(1);
    PoolSlot<Probe>& slot = *pool.slot(0);
    std::vector<Probe*> held;
    // The reserve keeps the vector itself from allocating inside the measured loop.
    held.reserve(64);
    // 25 objects span three blocks of ten. After this warm-up, every later acquire is served from
    // released objects.
    for (int i = 0; i < 25; ++i) held.push_back(slot.acquire());
    for (Probe* p : held) slot.release(p);
    held.clear();
    long before = counting_allocator::allocations.load();
    for (int round = 0; round < 1000; ++round) {
        for (int i = 0; i < 25; ++i) held.push_back(slot.acquire());
        for (Probe* p : held) slot.release(p);
        held.clear();
    }
    EXPECT_EQ(counting_allocator::allocations.load() - before, 0);
}

/*
 * Exercises three containers through behaviour the tests can observe: zArray's growth, resizing
 * and out-of-range reads, zProperty's typed getters, and zMemoryRingBuffer's block-based writes
 * and reads. LogCapture records each emitted log line, so a test can match a warning's prefix and
 * message as well as the return value. Item counts its own destructions through a shared counter.
 * That count separates Clear(true), which deletes the entries, from Clear(false) and RemoveAll,
 * which hand them back untouched.
 */
#include "framework/data_structure/zArray.h"
#include "framework/data_structure/zMemoryRingBuffer.h"
#include "framework/data_structure/zProperty.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Test entry whose destructor bumps the counter it was given, so a test can count how many entries
// the array itself deleted; that counter must outlive every Item.
struct Item : zArrayItem {
    Item(int value, int* deleted) : value(value), deleted(deleted) {}
    ~Item() override { ++*deleted; }
    int value;
    int* deleted;
};

} // namespace

TEST(zArray, GrowsByTwiceCapacityPlusFour)
{
    int deleted = 0;
    zArray array;
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 29; ++i) {
        ASSERT_TRUE(array.Add(new Item(i, &deleted)));
        // Records a capacity only when it differs from the last one seen, so the vector ends up
        // holding the distinct capacities in the order they appeared.
        if (capacities.empty() || capacities.back() != array.GetCapacity())
            capacities.push_back(array.GetCapacity());
    }
    // Each growth doubles and adds four: 0 to 4, 4 to 12, 12 to 28, 28 to 60. The 29th Add
    // overflows 28 slots and moves the array to 60.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{4, 12, 28, 60}));
    for (uint32_t i = 0; i < array.GetCount(); ++i)
        EXPECT_EQ(static_cast<Item*>(array[i])->value, int(i));
    // Clear(true) deletes every entry, so all 29 destructors run, and it drops the storage as
    // well, leaving a capacity of zero.
    array.Clear(true);
    EXPECT_EQ(deleted, 29);
    EXPECT_EQ(array.GetCapacity(), 0u);
}

TEST(zArray, FullArrayWithoutGrowthRefuses)
{
    int deleted = 0;
    zArray array;
    Item loose(0, &deleted);
    // A fresh array has no slots, and Add with false may not grow, so even the first add is
    // refused.
    EXPECT_FALSE(array.Add(&loose, false));
    ASSERT_TRUE(array.Resize(1));
    auto* kept = new Item(1, &deleted);
    EXPECT_TRUE(array.Add(kept, false));
    EXPECT_FALSE(array.Add(&loose, false));
    EXPECT_EQ(array.GetCount(), 1u);
    // Clear(false) empties the array without deleting, so kept is deleted by hand and loose, which
    // lives on the stack, is never deleted at all.
    array.Clear(false);
    EXPECT_EQ(deleted, 0);
    delete kept;
}

TEST(zArray, ResizeRulesAndMessages)
{
    LogCapture capture;
    int deleted = 0;
    zArray array;
    for (int i = 0; i < 5; ++i)
        array.Add(new Item(i, &deleted));
    // Five adds go through two growths, first to 4 and then to 12.
    ASSERT_EQ(array.GetCapacity(), 12u);

    // Asking for the current capacity returns false but logs nothing, unlike the refusals below.
    EXPECT_FALSE(array.Resize(12));
    EXPECT_TRUE(capture.lines.empty());

    // Four slots cannot hold five entries, so this is refused with a warning; rfind at position 0
    // checks that the line starts with the prefix.
    EXPECT_FALSE(array.Resize(4));
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].rfind("[!] zArray::Resize (", 0), 0u);
    EXPECT_NE(capture.lines[0].find(") Cannot shrink array, too many entries.\n"), std::string::npos);

    // The test relies on an allocation of 2^30 slots failing; after that failure the capacity
    // stays at 12 and the entries remain readable.
    EXPECT_FALSE(array.Resize(1u << 30));
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_NE(capture.lines[1].find(") Failed to resize array, new() failed.\n"), std::string::npos);
    EXPECT_EQ(array.GetCapacity(), 12u);

    // Shrinking to exactly the count is allowed, and it keeps the entries in order without
    // deleting any.
    EXPECT_TRUE(array.Resize(5));
    EXPECT_EQ(array.GetCapacity(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<Item*>(array[i])->value, int(i));
    EXPECT_EQ(deleted, 0);
}

TEST(zArray, RemoveAllHandsTheItemsBackAndRefillsInOrder)
{
    int deleted = 0;
    std::vector<Item> items;
    // Reserving first keeps the items at fixed addresses while they are emplaced, since the array
    // holds raw pointers to them.
    items.reserve(20);
    for (int i = 0; i < 20; ++i)
        items.emplace_back(i, &deleted);
    zArray array;
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(array.Add(&items[i]));
    const uint32_t capacity = array.GetCapacity();
    // RemoveAll forgets the entries without deleting them and keeps the storage it had.
    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), capacity);
    EXPECT_EQ(deleted, 0);
    // Refilled past the old count, so that it grows on top of what it kept.
    for (int i = 19; i >= 0; --i)
        ASSERT_TRUE(array.Add(&items[i]));
    ASSERT_EQ(array.GetCount(), 20u);
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(static_cast<Item*>(array[i])->value, 19 - int(i)) << i;
    array.Clear(false);
    EXPECT_EQ(deleted, 0);
}

TEST(zArray, OutOfRangeAccessWarnsAndYieldsNull)
{
    LogCapture capture;
    int deleted = 0;
    zArray array;
    // Indexing an empty array yields null and logs the first warning, which is why the
    // out-of-range line checked below is lines[1].
    EXPECT_EQ(array[0], nullptr);
    array.Add(new Item(7, &deleted));
    EXPECT_NE(array[0], nullptr);
    EXPECT_EQ(array[1], nullptr);
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[1].rfind("[*] zArray::operator [] (", 0), 0u);
    EXPECT_NE(capture.lines[1].find(") Out of bound array access.\n"), std::string::npos);
}

TEST(zProperty, TypedAccess)
{
    // The int32_t constructor makes this an Int property.
    zProperty p("Width", int32_t(800));
    EXPECT_STREQ(p.GetName().Get(), "Width");
    int32_t i = 0;
    float f = 2.5f;
    const char* text = "untouched";
    EXPECT_TRUE(p.GetInt(i));
    EXPECT_EQ(i, 800);
    // A getter for another type returns false and leaves its output as it was, so f and text keep
    // their starting values.
    EXPECT_FALSE(p.GetFloat(f));
    EXPECT_FALSE(p.GetString(text));
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_STREQ(text, "untouched");

    p.SetFloat(1.25f);
    // SetFloat changes the type, so the Int getter now refuses and i still holds 800.
    EXPECT_FALSE(p.GetInt(i));
    EXPECT_EQ(i, 800);
    EXPECT_TRUE(p.GetFloat(f));
    EXPECT_FLOAT_EQ(f, 1.25f);

    // An empty string still makes GetString succeed, but the test expects it to hand back null
    // rather than an empty string.
    p.SetString("");
    ASSERT_TRUE(p.GetString(text));
    EXPECT_EQ(text, nullptr);
    p.SetString("gl2");
    ASSERT_TRUE(p.GetString(text));
    EXPECT_STREQ(text, "gl2");

    zProperty s("Renderer", "none");
    EXPECT_EQ(s.GetType(), zProperty::String);
    zProperty r("AspectRatio", 1.0f);
    EXPECT_EQ(r.GetType(), zProperty::Float);
    // ResetType returns the property to None, after which GetFloat refuses.
    r.ResetType();
    EXPECT_EQ(r.GetType(), zProperty::None);
    EXPECT_FALSE(r.GetFloat(f));
}

TEST(zMemoryRingBuffer, LogsItsAllocation)
{
    LogCapture capture;
    zMemoryRingBuffer ring;
    ASSERT_TRUE(ring.Allocate(4096, 8));
    ASSERT_EQ(capture.lines.size(), 1u);
    // Eight blocks of 4096 bytes make 32768 bytes, which the log reports as 32kb.
    EXPECT_EQ(capture.lines[0], "Allocate 32kb ring buffer (8*4096 bytes)\n");

    // A block size of zero fails and logs a warning.
    EXPECT_FALSE(ring.Allocate(0, 8));
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[1].rfind("[!] zMemoryRingBuffer::Allocate (", 0), 0u);
    EXPECT_NE(capture.lines[1].find(") Failed to allocate ring buffer.\n"), std::string::npos);
}

TEST(zMemoryRingBuffer, OnlyCompleteBlocksAreReadable)
{
    LogCapture quiet;
    zMemoryRingBuffer ring;
    ASSERT_TRUE(ring.Allocate(4096, 2));
    std::vector<unsigned char> data(100, 7);
    // Write returns the bytes it could not take, so 0 means everything was accepted. The 100 bytes
    // leave the first block incomplete, so Read gets nothing yet.
    EXPECT_EQ(ring.Write(data.data(), 100), 0u);
    std::vector<unsigned char> out(4096);
    EXPECT_EQ(ring.Read(out.data(), 4096), 0u);

    std::vector<unsigned char> rest(3996, 9);
    // Adding 3996 to the earlier 100 gives 4096 and completes the first block. The second block is
    // still empty, so reads stop at the end of the first.
    EXPECT_EQ(ring.Write(rest.data(), 3996), 0u);
    EXPECT_EQ(ring.Read(out.data(), 50), 50u);
    EXPECT_EQ(out[49], 7);
    // After the 50 bytes already taken, 4046 remain. out[0..49] are the last 7s (input bytes 50 to
    // 99), and from out[50] onward come the 9s.
    EXPECT_EQ(ring.Read(out.data(), 4096), 4046u);
    EXPECT_EQ(out[49], 7);
    EXPECT_EQ(out[50], 9);
    EXPECT_EQ(out[4045], 9);
}

TEST(zMemoryRingBuffer, WrapsAroundAndReportsOverflow)
{
    LogCapture quiet;
    constexpr uint32_t BlockSize = 16;
    constexpr uint32_t BlockCount = 4;
    zMemoryRingBuffer ring;
    ASSERT_TRUE(ring.Allocate(BlockSize, BlockCount));

    std::vector<unsigned char> pattern(BlockSize * BlockCount + 10);
    std::iota(pattern.begin(), pattern.end(), 0);
    // Four blocks of 16 hold 64 bytes, so of the 74 bytes offered, the last 10 are refused and
    // reported.
    EXPECT_EQ(ring.Write(pattern.data(), uint32_t(pattern.size())), 10u);
    EXPECT_EQ(ring.GetFreeBlockCount(), 0u);

    std::vector<unsigned char> out(pattern.size());
    EXPECT_EQ(ring.Read(out.data(), uint32_t(out.size())), BlockSize * BlockCount);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + BlockSize * BlockCount, pattern.begin()));

    // Many rounds through the ring keep the byte order.
    unsigned char next = 0;
    unsigned char expected = 0;
    // Each round writes 24 bytes but reads only what complete blocks hold, so n can fall short of
    // 24 and the rest arrives in a later round. expected carries over between rounds, and both
    // counters wrap at 256 in step.
    for (int round = 0; round < 20; ++round) {
        unsigned char chunk[24];
        for (unsigned char& c : chunk)
            c = next++;
        EXPECT_EQ(ring.Write(chunk, sizeof chunk), 0u);
        unsigned char got[24];
        const uint32_t n = ring.Read(got, sizeof got);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(got[i], expected++) << "round " << round;
    }
    // Null data reserves and discards space.
    EXPECT_EQ(ring.Write(nullptr, BlockSize), 0u);
    EXPECT_GT(ring.Read(nullptr, BlockSize * BlockCount), 0u);
}

TEST(zMemoryRingBuffer, AdoptedMemoryIsUsedAndNotFreed)
{
    LogCapture quiet;
    std::vector<unsigned char> memory(64, 0);
    {
        zMemoryRingBuffer ring;
        // The third argument gives the ring caller memory, 2 blocks of 32 bytes, which the vector
        // owns; after the ring is destroyed, the written 5s are still there.
        ASSERT_TRUE(ring.Allocate(32, 2, memory.data()));
        unsigned char chunk[32];
        std::fill(std::begin(chunk), std::end(chunk), 5);
        ring.Write(chunk, 32);
    }
    EXPECT_EQ(memory[0], 5);
    EXPECT_EQ(memory[31], 5);
}

/*
 * Tests zWeakRef<T>, a reference that yields its zWeakTarget until the target is destroyed or
 * releases it, and yields null after that. The target keeps track of the references that point at
 * it, which HasWeakRefs and ForEachWeakRef expose. The tests copy, move, retarget, reset and
 * destroy both references and targets. After each change they check the reference's value and the
 * target's list agree.
 */
#include "framework/data_structure/zWeakRef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Target : zWeakTarget {
    int value = 7;
};

// The target base sits after another base, so its address differs from the
// object's: the reference must hand back the object, not the base.
struct Other {
    virtual ~Other() = default;
    double padding = 0;
};
struct Derived : Other, zWeakTarget {
    int value = 9;
};

TEST(WeakRef, ReadsTheTargetUntilItIsDestroyed)
{
    auto target = std::make_unique<Target>();
    zWeakRef<Target> a = target.get();
    // b is copy-constructed and c assigned later; each of the three must be linked to the target
    // in its own right.
    zWeakRef<Target> b = a;
    zWeakRef<Target> c;
    c = target.get();
    EXPECT_EQ(a.Get(), target.get());
    EXPECT_EQ(b->value, 7);
    EXPECT_TRUE(target->HasWeakRefs());
    // Destroying the target nulls every reference to it, however that reference was made.
    target.reset();
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(b.Get(), nullptr);
    EXPECT_EQ(c.Get(), nullptr);
}

TEST(WeakRef, AReferenceGoneFirstLeavesTheOthersLinked)
{
    auto target = std::make_unique<Target>();
    zWeakRef<Target> kept = target.get();
    {
        zWeakRef<Target> first = target.get();
        zWeakRef<Target> last = target.get();
    }
    EXPECT_EQ(kept.Get(), target.get());
    // Resetting the last reference leaves the target with none.
    kept.Reset();
    EXPECT_FALSE(target->HasWeakRefs());
}

TEST(WeakRef, RetargetingLeavesTheOldTarget)
{
    Target one, two;
    zWeakRef<Target> ref = &one;
    // Retargeting unlinks the reference from one before linking it to two.
    ref = &two;
    EXPECT_FALSE(one.HasWeakRefs());
    EXPECT_EQ(ref.Get(), &two);
    ref = nullptr;
    EXPECT_FALSE(two.HasWeakRefs());
    EXPECT_EQ(ref.Get(), nullptr);
}

TEST(WeakRef, MovesRelinkAndLeaveTheSourceNull)
{
    auto target = std::make_unique<Target>();
    zWeakRef<Target> source = target.get();
    zWeakRef<Target> moved = std::move(source);
    // The move takes over the link and leaves source null.
    EXPECT_EQ(source.Get(), nullptr);
    EXPECT_EQ(moved.Get(), target.get());

    // A vector that grows moves its references to new addresses.
    std::vector<zWeakRef<Target>> refs;
    for (int i = 0; i < 100; ++i)
        refs.emplace_back(target.get());
    // References that the vector's reallocation moved are still found and nulled.
    target.reset();
    for (const zWeakRef<Target>& ref : refs)
        EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(moved.Get(), nullptr);
}

TEST(WeakRef, ACopiedTargetIsNotReferenced)
{
    Target original;
    zWeakRef<Target> ref = &original;
    // A copy starts with no references, and copy assignment keeps the copy's empty list; the
    // reference stays on original.
    Target copy = original;
    EXPECT_FALSE(copy.HasWeakRefs());
    copy = original;
    EXPECT_FALSE(copy.HasWeakRefs());
    EXPECT_EQ(ref.Get(), &original);
}

TEST(WeakRef, ReleasingEarlyClearsBeforeTheDestructorRuns)
{
    Target target;
    zWeakRef<Target> ref = &target;
    // Releasing early nulls the reference now instead of waiting for the destructor.
    target.ReleaseWeakRefs();
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_FALSE(target.HasWeakRefs());
}

TEST(WeakRef, HandsBackTheObjectWhenTheBaseIsNotFirst)
{
    auto object = std::make_unique<Derived>();
    zWeakRef<Derived> ref = object.get();
    // Get returns the Derived address, not the address of its zWeakTarget base.
    EXPECT_EQ(ref.Get(), object.get());
    EXPECT_EQ(ref->value, 9);
    object.reset();
    EXPECT_EQ(ref.Get(), nullptr);
}

// A target lists exactly the references pointing at it, by the addresses the
// references give: those retargeted or reset drop out, others never show.
TEST(WeakRef, ATargetListsTheReferencesToIt)
{
    // Collects the addresses a target reports and sorts them, so the reporting order does not
    // matter.
    auto listed = [](const Target& target) {
        std::vector<const void*> out;
        target.ForEachWeakRef([&](const void* reference) { out.push_back(reference); });
        std::sort(out.begin(), out.end());
        return out;
    };
    Target a;
    Target b;
    zWeakRef<Target> first = &a;
    zWeakRef<Target> second = &a;
    zWeakRef<Target> elsewhere = &b;
    zWeakRef<Target> moved = &a;
    std::vector<const void*> expected = {first.Address(), second.Address(), moved.Address()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed(a), expected);
    moved = &b;
    second.Reset();
    // With moved retargeted and second reset, only first is still linked to a.
    EXPECT_EQ(listed(a), std::vector<const void*>{first.Address()});
    expected = {elsewhere.Address(), moved.Address()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed(b), expected);
}

} // namespace

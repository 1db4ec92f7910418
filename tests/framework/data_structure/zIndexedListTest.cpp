/*
 * Checks zIndexedList<T>, a list of T pointers, against a std::vector model. Table-driven step
 * cases and a long random run compare order, size, indexing, front, back, membership and Snapshot.
 * Entries are compared by address. Pool gives each letter one fixed address, and the random run
 * draws its addresses from a single vector of ints.
 */
#include "framework/data_structure/zIndexedList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Entries are letters of a fixed pool, so that a case reads as a string.
struct Pool {
    char letters[26];
    Pool()
    {
        for (int i = 0; i < 26; ++i)
            letters[i] = char('a' + i);
    }
    // Maps a lowercase letter to its fixed slot, so the same letter always yields the same
    // pointer; only 'a' to 'z' are valid.
    char* operator()(char c) { return &letters[c - 'a']; }
};

std::string Text(const zIndexedList<char>& list)
{
    std::string out;
    // Iterating the list yields the stored char pointers in list order.
    for (char* entry : list)
        out += *entry;
    return out;
}

// Steps: "+x" appends x, "-x" removes its first occurrence, "*x" removes
// every occurrence; the expected text is the list in order after them.
struct Case {
    const char* name;
    std::vector<std::string> steps;
    const char* expected;
};

// Lets GoogleTest print a parameter by its case name.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const Case Cases[] = {
    {"AppendsInOrder", {"+a", "+b", "+c"}, "abc"},
    {"RemovesFromTheMiddle", {"+a", "+b", "+c", "-b"}, "ac"},
    {"RemovesTheHeadThenTheTail", {"+a", "+b", "+c", "-a", "-c"}, "b"},
    {"AnEntryRemovedAndAppendedGoesLast", {"+a", "+b", "+c", "-a", "+a"}, "bca"},
    {"RemovingTheFirstOccurrenceKeepsTheLater", {"+a", "+b", "+a", "-a"}, "ba"},
    {"RemovingEveryOccurrence", {"+a", "+b", "+a", "+c", "*a"}, "bc"},
    {"RemovingWhatIsNotListedChangesNothing", {"+a", "-b", "*c"}, "a"},
    {"EmptiedThenRefilled", {"+a", "+b", "-a", "-b", "+c"}, "c"},
};

class IndexedListCase : public ::testing::TestWithParam<Case> {};

TEST_P(IndexedListCase, KeepsTheOrderOfAVector)
{
    Pool pool;
    zIndexedList<char> list;
    for (const std::string& step : GetParam().steps) {
        // step[0] is the operation and step[1] the letter; any operation other than + or - is
        // treated as *.
        char* entry = pool(step[1]);
        if (step[0] == '+')
            list.push_back(entry);
        else if (step[0] == '-')
            list.RemoveFirst(entry);
        else
            list.Remove(entry);
    }
    const std::string expected = GetParam().expected;
    EXPECT_EQ(Text(list), expected);
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(list.empty(), expected.empty());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(*list[i], expected[i]) << i;
    if (!expected.empty()) {
        EXPECT_EQ(*list.front(), expected.front());
        EXPECT_EQ(*list.back(), expected.back());
    }
    // Checks membership for the letters a to e, which covers letters both in and out of every
    // case.
    for (char c = 'a'; c <= 'e'; ++c)
        EXPECT_EQ(list.Contains(pool(c)), expected.find(c) != std::string::npos) << c;
}

// The last argument names each instantiated test after its case, so case names must be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(Steps, IndexedListCase, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Long runs of appends and removals against a vector: the holes removals
// leave, and their squeezing, never show in the order, the size, the front
// or the membership tests.
TEST(IndexedList, LongRunsMatchAVector)
{
    std::vector<int> values(400);
    // A fixed seed makes every run repeat the same sequence of steps.
    std::mt19937 random(57);
    for (int run = 0; run < 20; ++run) {
        zIndexedList<int> list;
        std::vector<int*> model;
        for (int step = 0; step < 3000; ++step) {
            int* value = &values[random() % values.size()];
            // Two steps in three append and one removes, so the list mostly grows and removals
            // often hit values listed more than once.
            if (random() % 3 != 0) {
                list.push_back(value);
                model.push_back(value);
            } else {
                auto at = std::find(model.begin(), model.end(), value);
                // RemoveFirst reports whether it found the value, which must match whether the
                // model had it.
                EXPECT_EQ(list.RemoveFirst(value), at != model.end());
                if (at != model.end())
                    model.erase(at);
            }
            ASSERT_EQ(list.size(), model.size());
            if (!model.empty()) {
                ASSERT_EQ(list.front(), model.front());
                ASSERT_EQ(list.back(), model.back());
            }
        }
        // Snapshot gives the listed pointers in order as a vector, so it compares directly against
        // the model.
        EXPECT_EQ(list.Snapshot(), model);
        for (int& value : values)
            EXPECT_EQ(list.Contains(&value), std::count(model.begin(), model.end(), &value) != 0);
    }
}

TEST(IndexedList, NullIsNeverListed)
{
    zIndexedList<int> list;
    // A null pointer pushed to the list is dropped, leaving the list empty.
    list.push_back(nullptr);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
}

} // namespace

// The flat table of values by their keys' bytes finds each key added, through every growth of
// the table, and no key it was not given: keys that differ in one byte, in length alone (a
// trailing zero byte, the empty key), keys longer than one word, and keys sharing a hash's slot.

#include "engine/sql/key_bytes_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(KeyBytesTable, FindsEveryKeyAddedAndNoOther) {
    // Keys of many lengths, each with neighbours one byte or one length apart.
    std::vector<std::string> Keys;
    for (int i = 0; i < 5000; ++i) {
        std::string Key = "G" + std::to_string(i);
        Keys.push_back(Key);
        Keys.push_back(Key + std::string(1, '\0'));
        Keys.push_back(std::string(static_cast<size_t>(i % 23), 'x') + Key);
    }
    Keys.push_back("");
    std::map<std::string, int> Expected;
    std::vector<int> Values(Keys.size());
    TSKNKeyBytesTable<int> Table;
    for (size_t i = 0; i < Keys.size(); ++i) {
        Values[i] = static_cast<int>(i);
        if (Expected.emplace(Keys[i], Values[i]).second) Table.Add(Keys[i], &Values[i]);
        // Every key added so far is found, while the table grows under them.
        if (i % 997 == 0)
            for (const auto& [Key, Value] : Expected) {
                const int* Found = Table.Find(Key);
                ASSERT_NE(Found, nullptr) << Key << " after " << i;
                EXPECT_EQ(*Found, Value) << Key;
            }
    }
    EXPECT_EQ(Table.Count(), Expected.size());
    for (const auto& [Key, Value] : Expected) {
        const int* Found = Table.Find(Key);
        ASSERT_NE(Found, nullptr) << Key;
        EXPECT_EQ(*Found, Value) << Key;
    }
    const std::vector<std::string> Absent = {
        "G", "G5000", std::string("G1\0\0", 4), std::string(1, '\0'), "g1", "yG1"};
    for (const std::string& Key : Absent) EXPECT_EQ(Table.Find(Key), nullptr) << Key;
    Table.Clear();
    EXPECT_EQ(Table.Count(), 0u);
    EXPECT_EQ(Table.Find("G1"), nullptr);
    Table.Add("G1", &Values[0]);
    EXPECT_EQ(Table.Find("G1"), &Values[0]);
}

// Keys laid in one stretch of slots by a table this small still find their own value: a lookup
// walks past the others to its key, and one that is absent stops at the first free slot.
TEST(KeyBytesTable, KeysOfOneStretchOfSlotsFindTheirOwnValues) {
    TSKNKeyBytesTable<size_t> Table;
    std::vector<std::string> Keys;
    std::vector<size_t> Values;
    // The first room has 64 slots; collect keys that hash to slot 5 of it.
    for (int i = 0; Keys.size() < 20; ++i) {
        std::string Key = "K" + std::to_string(i);
        if ((SKNHashOfBytes(reinterpret_cast<const uint8_t*>(Key.data()), Key.size()) & 63) == 5)
            Keys.push_back(Key);
    }
    Values.resize(Keys.size());
    for (size_t i = 0; i < Keys.size(); ++i) {
        Values[i] = i;
        Table.Add(Keys[i], &Values[i]);
    }
    for (size_t i = 0; i < Keys.size(); ++i) {
        const size_t* Found = Table.Find(Keys[i]);
        ASSERT_NE(Found, nullptr) << Keys[i];
        EXPECT_EQ(*Found, i);
    }
    EXPECT_EQ(Table.Find("K-1"), nullptr);
}

}  // namespace

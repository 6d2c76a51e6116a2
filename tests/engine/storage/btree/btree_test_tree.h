// A B-tree of 4-byte signed keys and 2-byte references in a page store, beside the model a
// test keeps of it. References compare byte by byte, so they are written most significant byte
// first, in the order the model keeps them: every (key, reference) pair the tree should hold. The
// checks read the tree only through its pages: both walks along the leaves, the integrity check,
// and searches by condition compared with the model's answers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/keys.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/file/file_layout.h"

using TEntry = std::pair<int32_t, uint16_t>;
using TModel = std::multiset<TEntry>;

class TTestTree {
public:
    TTestTree(TSKNPageManager& Manager, int32_t SessionID = 0)
        : FManager(Manager), FSessionID(SessionID) {}

    void Create() {
        TSKNBTreePage Root(&FManager, &KeyRef);
        Root.AddIndexPage(FSessionID);
        Root.InitAsRoot();
        Root.SetIsDirty(true);
        RootPageNo = Root.PageNo();
    }

    void Insert(int32_t Key, uint16_t Reference) {
        uint8_t KeyBytes[4];
        uint8_t ReferenceBytes[2];
        Encode(Key, Reference, KeyBytes, ReferenceBytes);
        TSKNKeyPath Path;
        TSKNBTreePage Root(&FManager, &KeyRef);
        Root.GetIndexPage(FSessionID, RootPageNo);
        Root.InsertLeafEntry(FSessionID, KeyBytes, ReferenceBytes, Path);
    }

    bool Delete(int32_t Key, uint16_t Reference) {
        uint8_t KeyBytes[4];
        uint8_t ReferenceBytes[2];
        Encode(Key, Reference, KeyBytes, ReferenceBytes);
        TSKNKeyPath Path;
        TSKNBTreePage Root(&FManager, &KeyRef);
        Root.GetIndexPage(FSessionID, RootPageNo);
        return Root.DeleteLeafEntry(FSessionID, KeyBytes, ReferenceBytes, Path);
    }

    bool Find(int32_t Key, uint16_t Reference, TSKNKeyPath& Path) {
        uint8_t KeyBytes[4];
        uint8_t ReferenceBytes[2];
        Encode(Key, Reference, KeyBytes, ReferenceBytes);
        Path.Clear();
        TSKNBTreePage Root(&FManager, &KeyRef);
        Root.GetIndexPage(FSessionID, RootPageNo);
        return Root.FindEntry(FSessionID, KeyBytes, ReferenceBytes, Path);
    }

    bool FindByCondition(bool First, int32_t Key, TSKNSearchCondition Condition,
                         TSKNKeyPath& Path) {
        uint8_t KeyBytes[4];
        EncodeFixed32(KeyBytes, static_cast<uint32_t>(Key));
        Path.Clear();
        TSKNBTreePage Root(&FManager, &KeyRef);
        Root.GetIndexPage(FSessionID, RootPageNo);
        return Root.FindByCondition(FSessionID, First, KeyBytes, Condition, Path);
    }

    bool FirstPosition(TSKNKeyPath& Path) {
        Path.Clear();
        TSKNBTreePage Root(&FManager, &KeyRef);
        Root.GetIndexPage(FSessionID, RootPageNo);
        return Root.GetFirstPosition(FSessionID, Path);
    }

    bool LastPosition(TSKNKeyPath& Path) {
        Path.Clear();
        TSKNBTreePage Root(&FManager, &KeyRef);
        Root.GetIndexPage(FSessionID, RootPageNo);
        return Root.GetLastPosition(FSessionID, Path);
    }

    bool Step(TSKNKeyPath& Path, bool Forward) {
        TSKNBTreePage Context(&FManager, &KeyRef);
        return Context.StepPath(FSessionID, Path, Forward, ecPageIndexNextPathEmpty,
                                ecPageIndexNextSiblingMissing);
    }

    // The entry a position stands on, read from its leaf.
    TEntry EntryAt(const TSKNKeyPath& Path) {
        const TSKNKeyPathItem& Item = Path.Items[Path.Count - 1];
        TSKNBTreePage Leaf(&FManager, &KeyRef);
        if (Path.Count == 1)
            Leaf.GetIndexPage(FSessionID, Item.PageNo);
        else
            Leaf.GetLinkedPage(FSessionID, Item.PageNo, ecIndexChildLinkInvalid);
        const uint8_t* Reference = Leaf.GetPReference(Item.EntryNo);
        return {DecodeInt32(Leaf.GetPKey(Item.EntryNo)),
                static_cast<uint16_t>(Reference[0] << 8 | Reference[1])};
    }

    // Every entry, walking the leaves forwards or backwards.
    std::vector<TEntry> Walk(bool Forward) {
        std::vector<TEntry> Entries;
        TSKNKeyPath Path;
        if (!(Forward ? FirstPosition(Path) : LastPosition(Path))) return Entries;
        do {
            Entries.push_back(EntryAt(Path));
        } while (Step(Path, Forward));
        return Entries;
    }

    // The entries counted along the leaves' own links, from the first leaf rightwards.
    int64_t CountAlongLeaves() {
        TSKNKeyPath Path;
        if (!FirstPosition(Path)) return 0;
        TSKNBTreePage Leaf(&FManager, &KeyRef);
        if (Path.Count == 1)
            Leaf.GetIndexPage(FSessionID, Path.Items[0].PageNo);
        else
            Leaf.GetLinkedPage(FSessionID, Path.Items[Path.Count - 1].PageNo,
                               ecIndexChildLinkInvalid);
        int64_t Count = 0;
        Leaf.WalkLeaves(FSessionID, 0, true, [&](TSKNBTreePage& Page, int32_t) {
            Count += Page.EntryCount();
            return false;
        });
        return Count;
    }

    void CheckIntegrity() {
        TSKNKeyPath Path;
        TSKNBTreePage Root(&FManager, &KeyRef);
        Root.GetIndexPage(FSessionID, RootPageNo);
        Root.CheckIntegrity(FSessionID, Path);
    }

    // The levels of the tree, counted on the way to its first leaf.
    int32_t Height() {
        TSKNKeyPath Path;
        FirstPosition(Path);
        return Path.Count;
    }

    TSKNPageKeyRef KeyRef;
    int32_t RootPageNo = -1;

private:
    static void Encode(int32_t Key, uint16_t Reference, uint8_t* KeyBytes,
                       uint8_t* ReferenceBytes) {
        EncodeFixed32(KeyBytes, static_cast<uint32_t>(Key));
        ReferenceBytes[0] = static_cast<uint8_t>(Reference >> 8);
        ReferenceBytes[1] = static_cast<uint8_t>(Reference);
    }

    TSKNPageManager& FManager;
    int32_t FSessionID;
};

// The first or last model entry that satisfies the condition against Key, as the tree's search
// by condition must answer it; false when none does.
inline bool ModelFind(const TModel& Model, bool First, int32_t Key, TSKNSearchCondition Condition,
                      TEntry& Answer) {
    std::vector<TEntry> Matching;
    auto Satisfies = [&](int32_t Value) {
        switch (Condition) {
            case scNone:
                return true;
            case scEqual:
                return Value == Key;
            case scLower:
                return Value < Key;
            case scGreater:
                return Value > Key;
            case scLowerEqual:
                return Value <= Key;
            case scGreaterEqual:
                return Value >= Key;
        }
        return false;
    };
    if (First) {
        for (const TEntry& Entry : Model)
            if (Satisfies(Entry.first)) {
                Answer = Entry;
                return true;
            }
    } else {
        for (auto It = Model.rbegin(); It != Model.rend(); ++It)
            if (Satisfies(It->first)) {
                Answer = *It;
                return true;
            }
    }
    return false;
}

// The tree holds exactly the model, in order both ways, and passes its integrity check.
inline ::testing::AssertionResult TreeMatches(TTestTree& Tree, const TModel& Model) {
    try {
        Tree.CheckIntegrity();
        const std::vector<TEntry> Expected(Model.begin(), Model.end());
        std::vector<TEntry> Forward = Tree.Walk(true);
        if (Forward != Expected)
            return ::testing::AssertionFailure()
                   << "forward walk: " << Forward.size() << " entries, model " << Expected.size();
        std::vector<TEntry> Backward = Tree.Walk(false);
        if (!std::equal(Backward.rbegin(), Backward.rend(), Expected.begin(), Expected.end()))
            return ::testing::AssertionFailure() << "backward walk differs";
    } catch (const ESKNException& E) {
        return ::testing::AssertionFailure() << E.Message();
    }
    return ::testing::AssertionSuccess();
}

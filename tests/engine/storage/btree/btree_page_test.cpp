#include "engine/storage/btree/btree_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "btree_test_tree.h"
#include "engine/storage/core/coding.h"
#include "error_codes.h"
#include "hex.h"
#include "page_store_fixture.h"

namespace {

// Bytes of one page's data area as the file holds them.
std::string PageDataInFile(const std::string& Name, int32_t PageNo, uint16_t PageSize,
                           int32_t Count) {
    const std::string Bytes = ReadWholeFile(Name);
    return Bytes.substr(380 + static_cast<size_t>(PageNo) * PageSize + SKNPageHeaderSize,
                        static_cast<size_t>(Count));
}

class BTreePageTest : public PageStoreTest {
protected:
    void Open(uint16_t PageSize) {
        Manager = Create(Name, PageSize);
        Tree = std::make_unique<TTestTree>(*Manager);
        Tree->Create();
    }

    // Inserts and deletes at random, with many equal keys, checking the tree against the model
    // after every batch; batches are committed to the file.
    void RunModel(uint32_t Seed, int32_t Batches, int32_t BatchSize, int32_t KeyRange) {
        std::mt19937 Random(Seed);
        for (int32_t Batch = 0; Batch < Batches; ++Batch) {
            // Phases of growth and shrinking, so the tree both splits and merges down again.
            const bool Growing = (Batch / 16) % 2 == 0;
            for (int32_t i = 0; i < BatchSize; ++i) {
                const bool DoInsert = Model.empty() || Random() % 100 < (Growing ? 85u : 15u);
                if (DoInsert) {
                    TEntry Entry{static_cast<int32_t>(Random() % KeyRange) - KeyRange / 2,
                                 static_cast<uint16_t>(Random())};
                    if (Model.count(Entry)) continue;
                    Tree->Insert(Entry.first, Entry.second);
                    Model.insert(Entry);
                } else {
                    auto It = Model.begin();
                    std::advance(It, Random() % Model.size());
                    ASSERT_TRUE(Tree->Delete(It->first, It->second));
                    Model.erase(It);
                }
            }
            Manager->ApplyChanges(0);
            ASSERT_TRUE(TreeMatches(*Tree, Model)) << "batch " << Batch;
            MaxHeight = std::max(MaxHeight, Tree->Height());
            CheckSearches(Random, KeyRange);
        }
    }

    // Searches by every condition, first and last, for keys in and around the model.
    void CheckSearches(std::mt19937& Random, int32_t KeyRange) {
        for (int Probe = 0; Probe < 4; ++Probe) {
            const int32_t Key = static_cast<int32_t>(Random() % (KeyRange + 4)) - KeyRange / 2 - 2;
            for (TSKNSearchCondition Condition :
                 {scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual})
                for (bool First : {true, false}) {
                    TEntry Expected;
                    const bool Exists = ModelFind(Model, First, Key, Condition, Expected);
                    TSKNKeyPath Path;
                    ASSERT_EQ(Tree->FindByCondition(First, Key, Condition, Path), Exists)
                        << "key " << Key << " condition " << int(Condition) << " first " << First;
                    if (Exists) {
                        ASSERT_EQ(Tree->EntryAt(Path), Expected);
                    }
                }
        }
    }

    std::string Name = Dir.File("tree.skn");
    std::unique_ptr<TSKNDiskPageManager> Manager;
    std::unique_ptr<TTestTree> Tree;
    TModel Model;
    int32_t MaxHeight = 0;
};

TEST_F(BTreePageTest, APageIsLaidOutAsTheHeadThenPackedEntries) {
    Open(4096);
    Tree->Insert(0x01020304, 0xA1B2);
    Tree->Insert(-2, 7);
    Manager->ApplyChanges(0);
    // Root and leaf, no siblings, HasKeys 1, no suffixes, 4-byte keys, 2 entries, no page
    // prefix; then (-2, 7) and (0x01020304, 0xA1B2), little-endian.
    EXPECT_EQ(Hex(PageDataInFile(Name, Tree->RootPageNo, 4096, 18 + 12)),
              "0101ffffffffffffffff0100040002000000"
              "feffffff0007"
              "04030201a1b2");
}

TEST_F(BTreePageTest, AnEmptyTreeIsALeafRootThatFindsNothing) {
    Open(512);
    TSKNKeyPath Path;
    EXPECT_FALSE(Tree->FirstPosition(Path));
    EXPECT_FALSE(Tree->LastPosition(Path));
    for (TSKNSearchCondition Condition : {scNone, scEqual, scLower, scGreaterEqual})
        EXPECT_FALSE(Tree->FindByCondition(true, 5, Condition, Path));
    EXPECT_FALSE(Tree->Delete(5, 1));
    EXPECT_NO_THROW(Tree->CheckIntegrity());
}

TEST_F(BTreePageTest, ARootSplitKeepsTheRootPageNumber) {
    Open(512);
    const int32_t RootNo = Tree->RootPageNo;
    // (512 - 40 - 18) / 6 = 75 leaf entries fit; the 76th splits the root.
    for (int32_t i = 0; i < 76; ++i) Tree->Insert(i * 10, 1);
    Manager->ApplyChanges(0);
    EXPECT_EQ(Tree->RootPageNo, RootNo);
    TSKNBTreePage Root(Manager.get(), &Tree->KeyRef);
    Root.GetIndexPage(0, RootNo);
    ASSERT_FALSE(Root.IsLeaf());
    ASSERT_EQ(Root.EntryCount(), 2);
    EXPECT_EQ(DecodeFixed32(Root.GetPKey(0)), 0u) << "entry 0 of a split root has a zero key";
    EXPECT_EQ(DecodeInt32(Root.GetPKey(1)), 380) << "the right page's first key";
    TSKNBTreePage Left(Root, TSKNBTreePage::brChild);
    Left.GetChildPage(0, 0);
    TSKNBTreePage Right(Root, TSKNBTreePage::brChild);
    Right.GetChildPage(0, 1);
    EXPECT_EQ(Left.EntryCount(), 38);
    EXPECT_EQ(Right.EntryCount(), 38);
    EXPECT_EQ(Left.RightPageNo(), Right.PageNo());
    EXPECT_EQ(Right.LeftPageNo(), Left.PageNo());
    EXPECT_EQ(Left.LeftPageNo(), -1);
    EXPECT_EQ(Right.RightPageNo(), -1);
}

TEST_F(BTreePageTest, EqualKeysStandInReferenceOrderAndAreFoundByReference) {
    Open(512);
    std::vector<uint16_t> References;
    for (uint16_t r = 0; r < 400; ++r) References.push_back(static_cast<uint16_t>(r * 37 % 401));
    for (uint16_t Reference : References) {
        Tree->Insert(5, Reference);
        Model.insert({5, Reference});
    }
    for (int32_t Key : {4, 6}) {
        Tree->Insert(Key, 0);
        Model.insert({Key, 0});
    }
    ASSERT_TRUE(TreeMatches(*Tree, Model));
    ASSERT_GE(Tree->Height(), 2) << "the equal keys span several leaves";
    TSKNKeyPath Path;
    ASSERT_TRUE(Tree->Find(5, 123, Path));
    EXPECT_EQ(Tree->EntryAt(Path), TEntry(5, 123));
    EXPECT_FALSE(Tree->Find(5, 401, Path));
    ASSERT_TRUE(Tree->FindByCondition(true, 5, scEqual, Path));
    EXPECT_EQ(Tree->EntryAt(Path), *Model.lower_bound({5, 0}));
    ASSERT_TRUE(Tree->FindByCondition(false, 5, scEqual, Path));
    EXPECT_EQ(Tree->EntryAt(Path), *std::prev(Model.lower_bound({6, 0})));
}

TEST_F(BTreePageTest, RandomInsertsAndDeletesWithEqualKeysMatchAMultiset) {
    Open(512);
    RunModel(2305, 64, 500, 3000);
    EXPECT_GE(MaxHeight, 3);
}

TEST_F(BTreePageTest, RandomInsertsAndDeletesOnFourKilobytePages) {
    Open(4096);
    RunModel(77, 20, 1500, 200);
}

// Emptying a tree takes every page back, whichever order the entries leave in: non-root nodes
// fall to one entry and then to none on the way, and each emptied page leaves the tree.
TEST_F(BTreePageTest, DeletingEverythingLeavesAnEmptyRootAndFreesEveryOtherPage) {
    for (int Order = 0; Order < 3; ++Order) {
        SCOPED_TRACE(Order);
        Name = Dir.File("empty" + std::to_string(Order) + ".skn");
        Open(512);
        Model.clear();
        std::vector<TEntry> Entries;
        for (int32_t i = 0; i < 6000; ++i) Entries.push_back({i / 3, static_cast<uint16_t>(i)});
        for (const TEntry& Entry : Entries) {
            Tree->Insert(Entry.first, Entry.second);
            Model.insert(Entry);
        }
        Manager->ApplyChanges(0);
        ASSERT_GE(Tree->Height(), 3);
        if (Order == 1) std::reverse(Entries.begin(), Entries.end());
        if (Order == 2) std::shuffle(Entries.begin(), Entries.end(), std::mt19937(Order));
        for (size_t i = 0; i < Entries.size(); ++i) {
            ASSERT_TRUE(Tree->Delete(Entries[i].first, Entries[i].second)) << i;
            Model.erase(Entries[i]);
            if (i % 250 == 0) {
                ASSERT_TRUE(TreeMatches(*Tree, Model)) << i;
            }
        }
        Manager->ApplyChanges(0);
        ASSERT_TRUE(TreeMatches(*Tree, Model));
        EXPECT_EQ(Tree->Height(), 0);
        Manager.reset();
        EXPECT_TRUE(MapsAreConsistent(Name, {Tree->RootPageNo}));
    }
}

// Trees laid out page by page on 512-byte pages (75 leaf entries and 56 node entries fill a
// page): the root over three nodes, each over a run of leaves with the given entry counts. The
// keys count up from 0 through the leaves; every reference is 1.
class HandBuiltTreeTest : public BTreePageTest {
protected:
    void Build(const std::vector<std::vector<int32_t>>& LeafCountsByNode) {
        Open(512);
        std::vector<int32_t> AllLeaves;
        for (const std::vector<int32_t>& Counts : LeafCountsByNode) {
            std::vector<int32_t> Leaves;
            for (int32_t Count : Counts) Leaves.push_back(AddLeaf(Count));
            AllLeaves.insert(AllLeaves.end(), Leaves.begin(), Leaves.end());
            TSKNBTreePage Node(Manager.get(), &Tree->KeyRef);
            Node.AddIndexPage(0);
            FillNode(Node, Leaves);
            Nodes.push_back(Node.PageNo());
            LeavesByNode.push_back(Leaves);
        }
        Link(AllLeaves);
        Link(Nodes);
        TSKNBTreePage Root(Manager.get(), &Tree->KeyRef);
        Root.GetIndexPage(0, Tree->RootPageNo);
        FillNode(Root, Nodes);
        std::memset(Root.GetPKey(0), 0, 4);
    }

    int32_t AddLeaf(int32_t Count) {
        TSKNBTreePage Leaf(Manager.get(), &Tree->KeyRef);
        Leaf.AddIndexPage(0);
        Leaf.SetIsLeaf(true);
        Leaf.SetKeyPrefixSize(4);
        for (int32_t i = 0; i < Count; ++i) {
            uint8_t Key[4];
            const uint8_t Reference[2] = {0, 1};
            EncodeFixed32(Key, static_cast<uint32_t>(NextKey));
            Model.insert({NextKey++, 1});
            Leaf.LeafController().InsertEntryAt(Key, Reference, i);
        }
        return Leaf.PageNo();
    }

    // Links the pages of one level in order.
    void Link(const std::vector<int32_t>& Pages) {
        for (size_t i = 0; i < Pages.size(); ++i) {
            TSKNBTreePage Page(Manager.get(), &Tree->KeyRef);
            Page.GetLinkedPage(0, Pages[i], ecIndexChildLinkInvalid);
            Page.SetLeftPageNo(i == 0 ? -1 : Pages[i - 1]);
            Page.SetRightPageNo(i + 1 == Pages.size() ? -1 : Pages[i + 1]);
            Page.SetIsDirty(true);
        }
    }

    // Each child's entry carries the child's first key.
    void FillNode(TSKNBTreePage& Node, const std::vector<int32_t>& Children) {
        Node.SetIsLeaf(false);
        Node.SetKeyPrefixSize(4);
        for (size_t i = 0; i < Children.size(); ++i) {
            TSKNBTreePage Child(Manager.get(), &Tree->KeyRef);
            Child.GetLinkedPage(0, Children[i], ecIndexChildLinkInvalid);
            uint8_t Reference[4];
            EncodeFixed32(Reference, static_cast<uint32_t>(Children[i]));
            Node.NodeController().InsertEntryAt(Child.GetPKey(0), Reference,
                                                static_cast<int32_t>(i));
        }
        Node.SetIsDirty(true);
    }

    int32_t EntriesOf(int32_t PageNo) {
        TSKNBTreePage Page(Manager.get(), &Tree->KeyRef);
        Page.GetLinkedPage(0, PageNo, ecIndexChildLinkInvalid);
        return Page.EntryCount();
    }

    // Deletes the keys First .. Last - 1, checking the tree after each.
    void DeleteKeys(int32_t First, int32_t Last) {
        for (int32_t Key = First; Key < Last; ++Key) {
            ASSERT_TRUE(Tree->Delete(Key, 1)) << Key;
            Model.erase({Key, 1});
            ASSERT_TRUE(TreeMatches(*Tree, Model)) << Key;
        }
    }

    int32_t NextKey = 0;
    std::vector<int32_t> Nodes;
    std::vector<std::vector<int32_t>> LeavesByNode;
};

// The middle node has two leaves of 40 entries between full neighbours. Deleting its entries
// first merges its first leaf into the second, leaving the node with one entry that no full
// neighbour can take in; emptying the last leaf then takes the node's only entry, and the
// emptied node leaves the tree without its stale child link being followed.
TEST_F(HandBuiltTreeTest, ANodeLeftWithOneEntryLosesItAndLeavesTheTree) {
    Build({std::vector<int32_t>(56, 75), {40, 40}, std::vector<int32_t>(56, 75)});
    Manager->ApplyChanges(0);
    ASSERT_TRUE(TreeMatches(*Tree, Model));
    const int32_t FirstMiddleKey = 56 * 75;
    DeleteKeys(FirstMiddleKey, FirstMiddleKey + 6);
    EXPECT_EQ(EntriesOf(Nodes[1]), 1) << "the first leaf went into the second";
    DeleteKeys(FirstMiddleKey + 6, FirstMiddleKey + 80);
    Manager->ApplyChanges(0);
    TSKNBTreePage Root(Manager.get(), &Tree->KeyRef);
    Root.GetIndexPage(0, Tree->RootPageNo);
    ASSERT_EQ(Root.EntryCount(), 2);
    EXPECT_EQ(Root.ChildPageNo(0), Nodes[0]);
    EXPECT_EQ(Root.ChildPageNo(1), Nodes[2]);
    Root.PutIndexPage();
    Manager.reset();
    std::set<int32_t> InUse{Tree->RootPageNo, Nodes[0], Nodes[2]};
    for (size_t Node : {0u, 2u}) InUse.insert(LeavesByNode[Node].begin(), LeavesByNode[Node].end());
    EXPECT_TRUE(MapsAreConsistent(Name, InUse)) << "the middle node and its leaves are freed";
}

// A node with one child, whose entry 0 key (never compared) holds a value above every key of
// that child. When the child merges into its right neighbour under the next node, that
// neighbour's separator further up must become the neighbour's new first key: were it the
// never-compared key, the moved keys would lie below their separator, out of every search.
TEST_F(HandBuiltTreeTest, AMergeIntoTheRightGivesTheSiblingItsRealFirstKey) {
    std::vector<int32_t> Right(56, 75);
    Right[0] = 30;
    Build({std::vector<int32_t>(56, 75), {40}, Right});
    {
        TSKNBTreePage Middle(Manager.get(), &Tree->KeyRef);
        Middle.GetLinkedPage(0, Nodes[1], ecIndexChildLinkInvalid);
        EncodeFixed32(Middle.GetPKey(0), 0x40000000);
        Middle.SetIsDirty(true);
    }
    Manager->ApplyChanges(0);
    ASSERT_TRUE(TreeMatches(*Tree, Model));
    const int32_t FirstMiddleKey = 56 * 75;
    // At 37 entries the middle leaf underflows; its full left neighbour cannot take it in, the
    // right one (30 entries) can.
    DeleteKeys(FirstMiddleKey, FirstMiddleKey + 3);
    EXPECT_EQ(EntriesOf(LeavesByNode[2][0]), 67);
    for (int32_t Key = FirstMiddleKey + 3; Key < FirstMiddleKey + 40; ++Key) {
        TSKNKeyPath Path;
        ASSERT_TRUE(Tree->Find(Key, 1, Path)) << Key;
    }
}

TEST_F(BTreePageTest, FreeAllPagesKeepsOnlyTheRootWhenAsked) {
    Open(512);
    for (int32_t i = 0; i < 3000; ++i) Tree->Insert(i, 0);
    Manager->ApplyChanges(0);
    {
        TSKNBTreePage Root(Manager.get(), &Tree->KeyRef);
        Root.GetIndexPage(0, Tree->RootPageNo);
        Root.FreeAllPages(0, true);
        Root.InitAsRoot();
        Root.SetIsDirty(true);
    }
    Manager->ApplyChanges(0);
    EXPECT_EQ(Tree->Walk(true).size(), 0u);
    Manager.reset();
    EXPECT_TRUE(MapsAreConsistent(Name, {Tree->RootPageNo}));
}

TEST_F(BTreePageTest, NodeEntriesRefuseLeafPages) {
    Open(512);
    TSKNBTreePage Root(Manager.get(), &Tree->KeyRef);
    Root.GetIndexPage(0, Tree->RootPageNo);
    TSKNKeyPath Path;
    uint8_t Key[4] = {};
    EXPECT_EQ(CodeOf([&] { Root.InsertNodeEntry(0, Key, 5, Path); }), ecNodeEntryInsertedIntoLeaf);
    EXPECT_EQ(CodeOf([&] { Root.DeleteNodeEntry(0, Path, true); }), ecNodeEntryDeletedFromLeaf);
    EXPECT_EQ(CodeOf([&] { Root.LeafController().DeleteEntryAt(0); }), ecIndexPageEmptyOnDelete);
}

// ---- Damaged pages --------------------------------------------------------------------------

class DamagedBTreeTest : public BTreePageTest {
protected:
    // A committed tree of three levels on 512-byte pages.
    void Build() {
        Open(512);
        for (int32_t i = 0; i < 4000; ++i) Tree->Insert(i, static_cast<uint16_t>(i));
        Manager->ApplyChanges(0);
        ASSERT_EQ(Tree->Height(), 3);
    }

    // Changes the data of an index page through the page store and commits it.
    void Damage(int32_t PageNo, const std::function<void(uint8_t*)>& Edit) {
        TSKNPage* Page = Manager->GetPage(0, PageNo, ptTableIndex, false);
        Edit(Page->PageData());
        Page->SetIsDirty(true);
        Manager->PutPage(Page);
        Manager->ApplyChanges(0);
    }

    // Page numbers along the first path from the root down.
    std::vector<int32_t> FirstPath() {
        TSKNKeyPath Path;
        Tree->FirstPosition(Path);
        std::vector<int32_t> Pages;
        for (int32_t i = 0; i < Path.Count; ++i) Pages.push_back(Path.Items[i].PageNo);
        return Pages;
    }

    // The code the first failing action of a tree's whole round of reads raises.
    int32_t CodeOfReads() {
        return CodeOf([&] {
            Tree->CheckIntegrity();
            Tree->Walk(true);
            Tree->Walk(false);
        });
    }
};

namespace {

// Damage to a page's head or links, each with the code that refuses it.
struct THeadDamage {
    const char* What;
    int Level;  // 0 root, 1 node, 2 leaf
    std::function<void(uint8_t*)> Edit;
    int32_t Code;
};

std::vector<THeadDamage> HeadDamages() {
    return {
        {"leaf flag 2", 2, [](uint8_t* D) { D[SKNBTreeIsLeafOffset] = 2; },
         ecIndexPageFlagsInvalid},
        {"root flag on a child", 1, [](uint8_t* D) { D[SKNBTreeIsRootOffset] = 1; },
         ecIndexPageRootFlagInvalid},
        {"root flag cleared", 0, [](uint8_t* D) { D[SKNBTreeIsRootOffset] = 0; },
         ecIndexPageRootFlagInvalid},
        {"key size", 2, [](uint8_t* D) { EncodeFixed16(D + SKNBTreeKeyPrefixSizeOffset, 9); },
         ecIndexPageKeySizeInvalid},
        {"entry count", 2, [](uint8_t* D) { EncodeFixed16(D + SKNBTreeEntryCountOffset, 76); },
         ecIndexPageEntriesOverrun},
        {"page prefix", 1,
         [](uint8_t* D) { EncodeFixed16(D + SKNBTreePagePrefixSizeOffset, 60000); },
         ecIndexPageEntriesOverrun},
        {"empty node", 1, [](uint8_t* D) { EncodeFixed16(D + SKNBTreeEntryCountOffset, 0); },
         ecIndexNodePageWithoutEntries},
        {"child past the file", 1, [](uint8_t* D) { EncodeFixed32(D + 18 + 4, 1000000); },
         ecIndexChildLinkInvalid},
        {"negative child", 0, [](uint8_t* D) { EncodeFixed32(D + 18 + 4, uint32_t(-7)); },
         ecIndexChildLinkInvalid},
    };
}

}  // namespace

TEST_F(DamagedBTreeTest, AHeadThatCannotBeIsRefusedWithItsOwnCode) {
    const std::vector<THeadDamage> Cases = HeadDamages();
    for (const THeadDamage& Case : Cases) {
        SCOPED_TRACE(Case.What);
        Name = Dir.File(std::string(Case.What) + ".skn");
        Build();
        Damage(FirstPath()[Case.Level], Case.Edit);
        EXPECT_EQ(CodeOfReads(), Case.Code);
    }
}

TEST_F(DamagedBTreeTest, ChildLinksInACircleEndInAnError) {
    Build();
    const std::vector<int32_t> Pages = FirstPath();
    // The node's first child link names the root: the descent would never end.
    Damage(Pages[1], [&](uint8_t* D) { EncodeFixed32(D + 18 + 4, uint32_t(Pages[0])); });
    EXPECT_EQ(CodeOf([&] { Tree->Walk(true); }), ecIndexTreeTooDeep);
    // A node whose first child is the node itself.
    Damage(Pages[1], [&](uint8_t* D) { EncodeFixed32(D + 18 + 4, uint32_t(Pages[1])); });
    EXPECT_EQ(CodeOf([&] { Tree->Walk(true); }), ecIndexTreeTooDeep);
    EXPECT_EQ(CodeOf([&] { Tree->Insert(-1, 0); }), ecIndexTreeTooDeep);
}

TEST_F(DamagedBTreeTest, SiblingLinksThatDoNotAnswerBackStopTheWalk) {
    Build();
    const int32_t Leaf = FirstPath()[2];
    int32_t Right = 0;
    Damage(Leaf, [&](uint8_t* D) { Right = DecodeInt32(D + SKNBTreeRightPageNoOffset); });
    // The first leaf's right link points back at itself, then at a leaf further on.
    Damage(Leaf, [&](uint8_t* D) { EncodeFixed32(D + SKNBTreeRightPageNoOffset, uint32_t(Leaf)); });
    EXPECT_EQ(CodeOf([&] { Tree->Walk(true); }), ecIndexSiblingLinkInvalid);
    Damage(Leaf, [&](uint8_t* D) { EncodeFixed32(D + SKNBTreeRightPageNoOffset, uint32_t(-5)); });
    EXPECT_EQ(CodeOf([&] { Tree->Walk(true); }), ecIndexSiblingLinkInvalid);
    // Two leaves that name each other both ways would be walked round and round.
    Damage(Right, [&](uint8_t* D) {
        EncodeFixed32(D + SKNBTreeRightPageNoOffset, uint32_t(Leaf));
        EncodeFixed32(D + SKNBTreeLeftPageNoOffset, uint32_t(Leaf));
    });
    Damage(Leaf, [&](uint8_t* D) {
        EncodeFixed32(D + SKNBTreeRightPageNoOffset, uint32_t(Right));
        EncodeFixed32(D + SKNBTreeLeftPageNoOffset, uint32_t(Right));
    });
    // A walk by position ends, bounded by the entry counts above the leaves; the check finds
    // the wrong link.
    EXPECT_NE(Tree->Walk(true).size(), 4000u);
    EXPECT_EQ(CodeOf([&] { Tree->CheckIntegrity(); }),
              ecIndexChildRightLinkInvalidOrQueryWithoutSQL);
}

// Leaves of equal keys linked in a circle both ways: a walk along them reads pages until it has
// read more than the file could hold, then stops with an error.
TEST_F(DamagedBTreeTest, AWalkAlongLeavesInACircleOfEqualKeysEnds) {
    Open(512);
    for (int32_t i = 0; i < 200; ++i) Tree->Insert(9, static_cast<uint16_t>(i));
    Manager->ApplyChanges(0);
    EXPECT_EQ(Tree->CountAlongLeaves(), 200);
    const int32_t Leaf = FirstPath()[1];
    int32_t Right = 0;
    Damage(Leaf, [&](uint8_t* D) { Right = DecodeInt32(D + SKNBTreeRightPageNoOffset); });
    Damage(Right,
           [&](uint8_t* D) { EncodeFixed32(D + SKNBTreeRightPageNoOffset, uint32_t(Leaf)); });
    Damage(Leaf, [&](uint8_t* D) { EncodeFixed32(D + SKNBTreeLeftPageNoOffset, uint32_t(Right)); });
    EXPECT_EQ(CodeOf([&] { Tree->CountAlongLeaves(); }), ecIndexWalkTooLong);
}

TEST_F(DamagedBTreeTest, IntegrityCheckFindsKeysOutOfOrder) {
    Build();
    const std::vector<int32_t> Pages = FirstPath();
    Damage(Pages[2], [](uint8_t* D) { EncodeFixed32(D + 18 + 6, 1000000); });
    EXPECT_EQ(CodeOf([&] { Tree->CheckIntegrity(); }), ecIndexLeafOrderInvalid);
    Damage(Pages[2], [](uint8_t* D) { EncodeFixed32(D + 18 + 6, 1); });
    EXPECT_EQ(CodeOf([&] { Tree->CheckIntegrity(); }), 0);
    // A separator above the keys of the child it opens.
    Damage(Pages[1], [](uint8_t* D) { EncodeFixed32(D + 18 + 8, 100000); });
    EXPECT_EQ(CodeOf([&] { Tree->CheckIntegrity(); }), ecIndexNodeRightChildKeyInvalid);
}

// Random bytes of the index pages of a small tree on disk are changed (the page checksums are
// not looked at, as while repairing); every read, search and change of the tree then either
// works or raises an engine error.
TEST_F(DamagedBTreeTest, DamagedBytesGiveEngineErrorsOnly) {
    Build();
    const int32_t RootNo = Tree->RootPageNo;
    Manager.reset();
    const std::string Original = ReadWholeFile(Name);
    const int64_t PageCount = (static_cast<int64_t>(Original.size()) - 380) / 512;
    std::mt19937 Random(31);
    int Failures = 0;
    for (int Round = 0; Round < 150; ++Round) {
        std::string Bytes = Original;
        for (int Hit = 0; Hit < 1 + Round % 6; ++Hit) {
            const int64_t Page = Random() % PageCount;
            uint8_t* Data = reinterpret_cast<uint8_t*>(Bytes.data()) + 380 + Page * 512;
            if (DecodeFixed16(Data + 8) != ptTableIndex) continue;
            // Mostly the head and the first entries, where the links are.
            const size_t Offset =
                SKNPageHeaderSize + (Random() % 3 == 0 ? Random() % 472 : Random() % 40);
            Data[Offset] = static_cast<uint8_t>(Random());
        }
        WriteWholeFile(Name, Bytes);
        Manager = PageStoreTest::Open(Name);
        Manager->SetIgnoreCRCErrors(true);
        Tree = std::make_unique<TTestTree>(*Manager);
        Tree->RootPageNo = RootNo;
        for (int Action = 0; Action < 6; ++Action) {
            const int32_t Code = CodeOf([&] {
                TSKNKeyPath Path;
                switch (Action) {
                    case 0:
                        Tree->CheckIntegrity();
                        break;
                    case 1:
                        Tree->Walk(true);
                        break;
                    case 2:
                        Tree->Walk(false);
                        break;
                    case 3:
                        for (TSKNSearchCondition C : {scEqual, scLower, scGreater, scGreaterEqual})
                            Tree->FindByCondition(Round % 2 == 0, int32_t(Random() % 4000), C,
                                                  Path);
                        break;
                    case 4:
                        for (int32_t i = 0; i < 200; ++i) Tree->Delete(i * 19, uint16_t(i * 19));
                        break;
                    case 5:
                        for (int32_t i = 0; i < 200; ++i) Tree->Insert(-i, 1);
                        break;
                }
            });
            if (Code != 0) ++Failures;
            Manager->CancelChanges(0);
        }
        Manager.reset();
    }
    EXPECT_GT(Failures, 0) << "the damage was seen";
}

}  // namespace

// The head of a page is checked once for each image the cache holds of it: a page read and
// found sound, then damaged through the cache, is checked again and refused.
TEST_F(DamagedBTreeTest, AHeadDamagedAfterItWasReadIsStillRefused) {
    for (const THeadDamage& Case : HeadDamages()) {
        SCOPED_TRACE(Case.What);
        Name = Dir.File(std::string(Case.What) + " read first.skn");
        Build();
        // Every page read and checked once, twice over, while it stays in the cache.
        EXPECT_EQ(CodeOfReads(), 0);
        EXPECT_EQ(CodeOfReads(), 0);
        Damage(FirstPath()[Case.Level], Case.Edit);
        EXPECT_EQ(CodeOfReads(), Case.Code);
        // And again while the damaged image stays cached.
        EXPECT_EQ(CodeOfReads(), Case.Code);
    }
}

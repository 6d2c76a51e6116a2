// Data sources, data links and the master link of detail datasets.

#include "platform/db/data_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "vector_dataset.h"

namespace {

// Builds an unopened dataset with integer columns Room and Floor. Row i holds Room 100 + i and
// Floor i % 2, so MakeRooms(3) holds (101, 1), (102, 0), (103, 1) and the Floor values alternate.
std::unique_ptr<TVectorDataSet> MakeRooms(int Count) {
    auto Rooms = std::make_unique<TVectorDataSet>(
        nullptr, std::vector<TVectorColumn>{{"Room", TFieldType::ftInteger},
                                            {"Floor", TFieldType::ftInteger}});
    for (int i = 1; i <= Count; ++i)
        Rooms->AddRow({std::to_string(100 + i), std::to_string(i % 2)});
    return Rooms;
}

// A master link whose events are written down.
struct TMasterWatch {
    // Both handlers capture this, so a watch must not be copied or moved while its link can still
    // fire. The change handler writes "?" when the sender is anything but the link itself, which
    // lets the tests check that the link passes itself as sender.
    explicit TMasterWatch(TDataSet* Detail) : Link(Detail) {
        Link.OnMasterChange = [this](TObject* Sender) {
            Events.push_back(Sender == &Link ? "change" : "?");
        };
        Link.OnMasterDisable = [this](TObject*) { Events.push_back("disable"); };
    }
    // Built with the detail dataset, which DetailDataSet() then returns; the master comes later
    // through SetDataSource.
    TMasterDataLink Link;
    // Notifications in arrival order. The tests clear it before each step, so each check sees only
    // that step's notifications.
    std::vector<std::string> Events;
};

}  // namespace

TEST(DataLinkTest, LinkFollowsTheSourcesStateAndReadOnlyFlag) {
    auto Rooms = MakeRooms(3);
    TDataSource Source(nullptr);
    TDataLink Link;
    // The link joins the source before the source has a dataset. DataSet() is read through the
    // source, so it starts null and follows the later SetDataSet without the link being attached
    // again.
    Link.SetDataSource(&Source);
    EXPECT_EQ(Link.DataSet(), nullptr);
    Source.SetDataSet(Rooms.get());
    EXPECT_EQ(Link.DataSet(), Rooms.get());
    EXPECT_EQ(Source.DataLinkCount(), 1);
    // Attached but not active: the link counts as active only while its dataset is open.
    EXPECT_FALSE(Link.Active());
    Rooms->Open();
    EXPECT_TRUE(Link.Active());
    Rooms->Edit();
    EXPECT_TRUE(Link.Editing());
    // The dataset stays in edit mode here, yet a read-only link reports no editing, and its own
    // Edit refuses to start one.
    Link.SetReadOnly(true);
    EXPECT_FALSE(Link.Editing()) << "a read-only link never edits";
    EXPECT_FALSE(Link.Edit());
    // Cancel returns the dataset to browse before the link leaves.
    Rooms->Cancel();
    // Detaching takes the link out of the source's list, so the count drops from 1 to 0. The link
    // then reports inactive although the dataset is still open.
    Link.SetDataSource(nullptr);
    EXPECT_FALSE(Link.Active());
    EXPECT_EQ(Source.DataLinkCount(), 0);
}

TEST(DataLinkTest, WindowOfALinkOverTheRing) {
    auto Rooms = MakeRooms(6);
    TDataSource Source(nullptr);
    Source.SetDataSet(Rooms.get());
    TDataLink Wide, Narrow;
    // Wide asks for four buffers while Narrow keeps one. When the dataset opens, its ring is sized
    // to the largest count among its links.
    Wide.SetBufferCount(4);
    Wide.SetDataSource(&Source);
    Narrow.SetDataSource(&Source);
    Rooms->Open();
    EXPECT_EQ(Rooms->BufferCount(), 4) << "the largest link decides";
    EXPECT_EQ(Wide.RecordCount(), 4);
    EXPECT_EQ(Narrow.RecordCount(), 1);
    EXPECT_TRUE(Wide.Bof());
    // From the first record, two steps forward stay inside Wide's window of 101..104, so Wide's
    // active slot becomes 2. Narrow's window is one record, so its active slot stays 0.
    Rooms->MoveBy(2);
    EXPECT_EQ(Wide.ActiveRecord(), 2);
    EXPECT_EQ(Narrow.ActiveRecord(), 0);
    // Setting the link's active record points the dataset at that slot of the window without
    // moving the cursor, so field reads follow it: slot 0 gives 101 and slot 2 gives 103.
    Wide.SetActiveRecord(0);
    EXPECT_EQ(Rooms->FieldByName("Room")->AsInteger(), 101);
    Wide.SetActiveRecord(2);
    EXPECT_EQ(Rooms->FieldByName("Room")->AsInteger(), 103);
    // Last on six rows with a four-buffer ring leaves 103..106 in the window, with the last record
    // in slot 3, and sets Eof.
    Rooms->Last();
    EXPECT_TRUE(Wide.Eof());
    EXPECT_EQ(Wide.ActiveRecord(), 3);
    // A count below one is raised to one. Wide was the largest link, so the dataset's ring shrinks
    // with it to a single buffer.
    Wide.SetBufferCount(0);
    EXPECT_EQ(Wide.BufferCount(), 1) << "a link shows at least one record";
    EXPECT_EQ(Rooms->BufferCount(), 1);
}

TEST(DataLinkTest, MasterLinkTellsOfItsFieldsChanges) {
    auto Master = MakeRooms(3);
    auto Detail = MakeRooms(1);
    TDataSource Source(nullptr);
    Source.SetDataSet(Master.get());
    // The watch is made before it attaches, so its handlers are in place for the first
    // notification.
    TMasterWatch Watch(Detail.get());
    Watch.Link.SetFieldNames("Floor");
    Watch.Link.SetDataSource(&Source);
    // The detail opens first. The master link reports once when the master then opens, and it
    // resolves its field names against the master's fields.
    Detail->Open();
    Master->Open();
    EXPECT_EQ(Watch.Events, (std::vector<std::string>{"change"}));
    ASSERT_EQ(Watch.Link.Fields().size(), 1u);
    EXPECT_EQ(Watch.Link.Fields()[0], Master->FieldByName("Floor"));
    EXPECT_EQ(Watch.Link.DetailDataSet(), Detail.get());
    Watch.Events.clear();
    // Each move of the master reports one change.
    Master->Next();
    EXPECT_EQ(Watch.Events, (std::vector<std::string>{"change"}));
    Master->Edit();
    Watch.Events.clear();
    // Only a write to a field named in the link's list reports: Room is outside the list, Floor is
    // inside it.
    Master->FieldByName("Room")->SetAsInteger(999);
    EXPECT_TRUE(Watch.Events.empty()) << "a field outside the link's list changes nothing";
    Master->FieldByName("Floor")->SetAsInteger(7);
    EXPECT_EQ(Watch.Events, (std::vector<std::string>{"change"}));
    Master->Cancel();
    Watch.Events.clear();
    // Closing the master reports "disable" and drops the resolved fields, so Fields() stays empty
    // until the master opens again.
    Master->Close();
    EXPECT_EQ(Watch.Events, (std::vector<std::string>{"disable"}));
    EXPECT_TRUE(Watch.Link.Fields().empty());
}

TEST(DataLinkTest, MasterLinkIsQuietWhileItsDetailIsClosedAndNeedsFields) {
    auto Master = MakeRooms(2);
    auto Detail = MakeRooms(1);
    TDataSource Source(nullptr);
    Source.SetDataSet(Master.get());
    TMasterWatch Watch(Detail.get());
    // No field names are given, so opening and scrolling the master report nothing, although the
    // link is attached.
    Watch.Link.SetDataSource(&Source);
    Master->Open();
    Master->Next();
    EXPECT_TRUE(Watch.Events.empty());
    Detail->Open();
    // With master and detail both open, setting field names reports a change at once.
    Watch.Link.SetFieldNames("Room");
    EXPECT_EQ(Watch.Events, (std::vector<std::string>{"change"}));
    Watch.Events.clear();
    // Clearing the names reports "disable" instead.
    Watch.Link.SetFieldNames("");
    EXPECT_EQ(Watch.Events, (std::vector<std::string>{"disable"}))
        << "without fields the link gives up the range";
    // A name the master does not have raises EDatabaseError from SetFieldNames.
    EXPECT_THROW(Watch.Link.SetFieldNames("Nope"), EDatabaseError);
}

TEST(DataLinkTest, MasterCheckingBrowseModePostsThePendingDetailEdit) {
    auto Master = MakeRooms(2);
    auto Detail = MakeRooms(2);
    TDataSource Source(nullptr);
    Source.SetDataSet(Master.get());
    TMasterWatch Watch(Detail.get());
    Watch.Link.SetFieldNames("Room");
    Watch.Link.SetDataSource(&Source);
    Master->Open();
    Detail->Open();
    // The detail holds an unposted edit when the master is asked to check browse mode.
    Detail->Edit();
    Detail->FieldByName("Floor")->SetAsInteger(5);
    // The master passes the check on to its detail, which posts. The detail returns to browse with
    // Floor still 5, so the edit was not cancelled.
    Master->CheckBrowseMode();
    EXPECT_EQ(Detail->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Detail->FieldByName("Floor")->AsInteger(), 5);
}

TEST(DataLinkTest, SourceAndDatasetCanGoInEitherOrder) {
    auto Rooms = MakeRooms(2);
    TDataLink Link;
    {
        // The source lives only in this block. Its destruction detaches the link, which is left
        // with no source and inactive, while the dataset stays open.
        TDataSource Source(nullptr);
        Source.SetDataSet(Rooms.get());
        Link.SetDataSource(&Source);
        Rooms->Open();
        EXPECT_TRUE(Link.Active());
    }
    EXPECT_EQ(Link.DataSource(), nullptr);
    EXPECT_FALSE(Link.Active());
    Rooms->Next();  // the dataset no longer knows the source
    // Attaching to a new source over the same open dataset makes the link active again at once.
    TDataSource Other(nullptr);
    Other.SetDataSet(Rooms.get());
    Link.SetDataSource(&Other);
    EXPECT_TRUE(Link.Active());
    // Destroying the dataset clears the source's dataset and deactivates the link; both outlive
    // the dataset.
    Rooms.reset();
    EXPECT_EQ(Other.DataSet(), nullptr);
    EXPECT_FALSE(Link.Active());
}

TEST(DataLinkTest, SourceIsLinkedToItsDetailsChain) {
    auto A = MakeRooms(1), B = MakeRooms(1), C = MakeRooms(1);
    TDataSource SourceA(nullptr), SourceB(nullptr);
    // Builds a chain: B follows SourceA over A, and C follows SourceB over B.
    SourceA.SetDataSet(A.get());
    SourceB.SetDataSet(B.get());
    B->SetMasterSource(&SourceA);
    C->SetMasterSource(&SourceB);
    // IsLinkedTo follows the chain only downward: from a source to the datasets that take it as
    // master, and on through their sources. It finds nothing upward and nothing for null.
    EXPECT_TRUE(SourceA.IsLinkedTo(C.get())) << "C follows B, which follows A";
    EXPECT_TRUE(SourceB.IsLinkedTo(C.get()));
    EXPECT_FALSE(SourceB.IsLinkedTo(A.get()));
    EXPECT_FALSE(SourceA.IsLinkedTo(nullptr));
    // The dataset form asks the same downward question. A reaches SourceB through B, but C, at the
    // bottom, reaches nothing.
    EXPECT_TRUE(A->IsLinkedTo(&SourceB));
    EXPECT_FALSE(C->IsLinkedTo(&SourceB));
}

namespace {

// A link that fails when it is told the dataset went away.
class TFailingLink : public TDataLink {
protected:
    // Raises only when the link goes inactive, so attaching and opening go through and only
    // letting go fails.
    void ActiveChanged() override {
        if (!Active()) throw EDatabaseError("link failed");
    }
};

}  // namespace

TEST(DataLinkTest, FailuresWhileLettingGoAreReportedNotRaised) {
    std::vector<std::string> Reported;
    // Exceptions sent to the application handler are collected here instead of ending the test.
    SetApplicationExceptionHandler(
        [&](TObject*, const std::exception& E) { Reported.push_back(E.what()); });
    auto Rooms = MakeRooms(1);
    TFailingLink Link;
    {
        // Destroying the source detaches the link while the dataset is open. The link's failure
        // during that teardown goes to the application handler; the source's destruction does not
        // raise.
        TDataSource Source(nullptr);
        Source.SetDataSet(Rooms.get());
        Link.SetDataSource(&Source);
        Rooms->Open();
    }
    EXPECT_EQ(Link.DataSource(), nullptr);
    TDataSource Second(nullptr);
    Second.SetDataSet(Rooms.get());
    // The link is attached to a second source over the same open dataset, so a close tells it
    // again.
    Link.SetDataSource(&Second);
    // A failing close is the caller's to handle, but the dataset is closed all the same.
    EXPECT_THROW(Rooms->Close(), EDatabaseError);
    // Although Close raised from the link, the dataset ended inactive and freed every buffer it
    // made.
    EXPECT_FALSE(Rooms->Active());
    EXPECT_EQ(Rooms->BuffersMade(), Rooms->BuffersFreed());
    // The dataset opens again normally after the close that raised.
    Link.SetDataSource(nullptr);
    Rooms->Open();
    EXPECT_TRUE(Rooms->Active());
    // The handler is cleared before the check so later tests report nowhere. Exactly one message
    // arrived, from the source's destruction; the failing Close was raised to the caller instead.
    SetApplicationExceptionHandler(nullptr);
    EXPECT_EQ(Reported, (std::vector<std::string>{"link failed"}));
}

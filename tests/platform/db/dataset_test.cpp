// The dataset's record-buffer machine, driven through a small in-memory dataset: opening
// and closing, the buffer ring, navigation, bookmarks, editing, filters and searches,
// master-detail, calculated and lookup fields, events and data links.

#include "platform/db/dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "error_text.h"
#include "platform/db/data_link.h"
#include "platform/db/db_errors.h"
#include "platform/db/string_list.h"
#include "vector_dataset.h"

namespace {

// Name is the only column given a size, 20; Id and Amount take none.
std::vector<TVectorColumn> GuestColumns() {
    return {{"Id", TFieldType::ftInteger},
            {"Name", TFieldType::ftString, 20},
            {"Amount", TFieldType::ftFloat}};
}

// A dataset of Count guests: ids 1.., names "Guest1".., amounts 10 x id.
std::unique_ptr<TVectorDataSet> MakeGuests(int Count, TComponent* Owner = nullptr) {
    auto DataSet = std::make_unique<TVectorDataSet>(Owner, GuestColumns());
    // Values are given as text and the tests read them back as numbers, so row 3 reads Id 3, Name
    // "Guest3" and Amount 30.
    for (int i = 1; i <= Count; ++i)
        DataSet->AddRow({std::to_string(i), "Guest" + std::to_string(i), std::to_string(i * 10)});
    return DataSet;
}

// Raises through FieldByName if the dataset has no Id field. It reads the record the dataset
// currently points at, which a link's SetActiveRecord can change.
int32_t CurrentId(TDataSet& DataSet) { return DataSet.FieldByName("Id")->AsInteger(); }

// A data link that writes down every notification it gets.
class TRecordingLink : public TDataLink {
public:
    // Each notification is kept as "Kind:detail" text in arrival order, so tests can compare whole
    // sequences.
    std::vector<std::string> Events;
    void Reset() { Events.clear(); }
    // Looks for an event anywhere in the list, for checks where order or extra events do not
    // matter.
    bool Saw(const std::string& Event) const {
        return std::find(Events.begin(), Events.end(), Event) != Events.end();
    }

protected:
    // None of these overrides calls the base, so on each notification the link only records.
    void ActiveChanged() override {
        Events.push_back(std::string("Active:") + (Active() ? "1" : "0"));
    }
    void CheckBrowseMode() override { Events.push_back("CheckBrowseMode"); }
    void DataSetChanged() override { Events.push_back("DataSetChanged"); }
    // A forward step with a full ring arrives as -1 and a backward one as 1.
    void DataSetScrolled(int Distance) override {
        Events.push_back("Scrolled:" + std::to_string(Distance));
    }
    void EditingChanged() override {
        Events.push_back(std::string("Editing:") + (Editing() ? "1" : "0"));
    }
    void LayoutChanged() override { Events.push_back("LayoutChanged"); }
    // A null field means the whole record changed; it is recorded as "*".
    void RecordChanged(TField* Field) override {
        Events.push_back("RecordChanged:" +
                         (Field != nullptr ? Field->FieldName() : std::string("*")));
    }
    void UpdateData() override { Events.push_back("UpdateData"); }
};

// The ids of the records a link's window shows, read through the link's active record.
std::vector<int32_t> WindowIds(TDataSet& DataSet, TDataLink& Link) {
    std::vector<int32_t> Ids;
    // The active slot is saved and set back, so reading the window leaves the dataset on the
    // record it was on. Moving between slots does not scroll.
    int Saved = Link.ActiveRecord();
    for (int i = 0; i < Link.RecordCount(); ++i) {
        Link.SetActiveRecord(i);
        Ids.push_back(CurrentId(DataSet));
    }
    Link.SetActiveRecord(Saved);
    return Ids;
}

// Every id that the dataset shows from its current position to its end, then back.
std::vector<int32_t> AllIds(TDataSet& DataSet) {
    std::vector<int32_t> Ids;
    // Starts with First wherever the dataset is and stops at Eof, so it leaves the dataset past
    // its last record.
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) Ids.push_back(CurrentId(DataSet));
    return Ids;
}

}  // namespace

// ---- Opening and closing ----

TEST(DataSetTest, OpenRunsCursorFieldDefinitionsRecordsThenBrowses) {
    auto DataSet = MakeGuests(3);
    std::vector<std::string> Events;
    // States are recorded as numbers: 0 for inactive before the open, 1 for browse after it.
    DataSet->BeforeOpen = [&](TDataSet* D) {
        Events.push_back("BeforeOpen:" + std::to_string(int(D->State())));
    };
    DataSet->AfterOpen = [&](TDataSet* D) {
        Events.push_back("AfterOpen:" + std::to_string(int(D->State())));
    };
    // Landing on the first record at the open counts as one scroll, so AfterScroll fires once,
    // after AfterOpen.
    DataSet->AfterScroll = [&](TDataSet*) { Events.push_back("AfterScroll"); };
    DataSet->Open();
    // The engine cursor opens first, then the records; the field definitions are built last.
    EXPECT_EQ(DataSet->Calls,
              (std::vector<std::string>{"OpenEngineCursor", "OpenRecords", "BuildFieldDefs"}));
    EXPECT_EQ(Events, (std::vector<std::string>{"BeforeOpen:0", "AfterOpen:1", "AfterScroll"}));
    EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
    // No persistent fields were given, so fields are made from the definitions. Field numbers
    // count from 1, so the second field is 2.
    EXPECT_TRUE(DataSet->DefaultFields());
    ASSERT_EQ(DataSet->FieldCount(), 3);
    EXPECT_EQ(DataSet->Fields()[1]->FieldNo(), 2);
    EXPECT_EQ(DataSet->FieldDefs().Count(), 3);
    EXPECT_EQ(CurrentId(*DataSet), 1);
    EXPECT_TRUE(DataSet->Bof());
    EXPECT_FALSE(DataSet->Eof());
}

TEST(DataSetTest, CloseFreesBuffersAndDefaultFields) {
    auto DataSet = MakeGuests(5);
    std::vector<std::string> Events;
    // BeforeClose runs while the dataset is still in browse (1), and AfterClose once it is
    // inactive (0).
    DataSet->BeforeClose = [&](TDataSet* D) {
        Events.push_back("BeforeClose:" + std::to_string(int(D->State())));
    };
    DataSet->AfterClose = [&](TDataSet* D) {
        Events.push_back("AfterClose:" + std::to_string(int(D->State())));
    };
    DataSet->Open();
    DataSet->Close();
    EXPECT_EQ(Events, (std::vector<std::string>{"BeforeClose:1", "AfterClose:0"}));
    EXPECT_EQ(DataSet->State(), TDataSetState::dsInactive);
    // Default fields are freed with the close, so none remain, and every buffer made was freed.
    EXPECT_EQ(DataSet->FieldCount(), 0);
    EXPECT_EQ(DataSet->BuffersMade(), DataSet->BuffersFreed());
    EXPECT_EQ(DataSet->RecordCount(), 0);
    EXPECT_TRUE(DataSet->IsEmpty());
    // Opening again works the same way.
    DataSet->Open();
    EXPECT_EQ(CurrentId(*DataSet), 1);
}

TEST(DataSetTest, EmptyDatasetIsAtBothEndsWithoutScrollEvent) {
    // An empty dataset opens at both ends at once. With no record to land on, AfterScroll does not
    // run, fields read null and MoveBy(5) moves 0.
    auto DataSet = MakeGuests(0);
    int Scrolls = 0;
    DataSet->AfterScroll = [&](TDataSet*) { ++Scrolls; };
    DataSet->Open();
    EXPECT_TRUE(DataSet->IsEmpty());
    EXPECT_TRUE(DataSet->Bof());
    EXPECT_TRUE(DataSet->Eof());
    EXPECT_EQ(Scrolls, 0);
    EXPECT_TRUE(DataSet->FieldByName("Name")->IsNull());
    EXPECT_EQ(DataSet->MoveBy(5), 0);
}

TEST(DataSetTest, ChecksOfOpenAndClosedDatasetName) {
    auto DataSet = MakeGuests(1);
    // Messages of a named dataset start with its name and a colon.
    DataSet->SetName("Guests");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet->CheckActive(); }),
              "Guests: Cannot perform this operation on a closed dataset");
    DataSet->Open();
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet->CheckInactive(); }),
              "Guests: Cannot perform this operation on an open dataset");
    // Persistent settings of the fields cannot change while open.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet->Fields()[0]->SetSize(4); }),
              "Guests: Cannot perform this operation on an open dataset");
}

TEST(DataSetTest, FieldByNameOfUnknownNameRaisesTheLayersError) {
    // While unnamed, the message has no prefix; once named it gains "Guests: ".
    auto DataSet = MakeGuests(1);
    DataSet->Open();
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet->FieldByName("Nope"); }),
              "Field 'Nope' not found");
    DataSet->SetName("Guests");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet->FieldByName("Nope"); }),
              "Guests: Field 'Nope' not found");
    // FindField answers null where FieldByName raises; both ignore case.
    EXPECT_EQ(DataSet->FindField("nope"), nullptr);
    // Names are found ignoring case.
    EXPECT_EQ(DataSet->FieldByName("NAME"), DataSet->Fields()[1]);
}

TEST(DataSetTest, ReadingFieldDefinitionsOfAClosedDatasetOpensTheCursorForThemAlone) {
    auto DataSet = MakeGuests(2);
    // Reading the definitions of a closed dataset opens the cursor in an info mode, builds the
    // definitions and closes again, without making the dataset active.
    DataSet->FieldDefs().Update();
    EXPECT_EQ(DataSet->Calls, (std::vector<std::string>{"OpenEngineCursor(info)", "BuildFieldDefs",
                                                        "CloseRecords"}));
    EXPECT_EQ(DataSet->FieldDefs().Count(), 3);
    EXPECT_FALSE(DataSet->Active());
    EXPECT_FALSE(DataSet->IsEngineCursorOpen());
    // Up to date now: a second Update reads nothing.
    DataSet->Calls.clear();
    // The definitions are now current, so a second Update calls nothing.
    DataSet->FieldDefs().Update();
    EXPECT_TRUE(DataSet->Calls.empty());
}

// ---- The buffer ring and navigation ----

TEST(DataSetTest, BufferRingScrollsBothWaysThroughMoreRecordsThanBuffers) {
    auto DataSet = MakeGuests(10);
    TDataSource Source(nullptr);
    Source.SetDataSet(DataSet.get());
    TRecordingLink Link;
    // The link asks for three buffers before the open, so the ring is three wide.
    Link.SetBufferCount(3);
    Link.SetDataSource(&Source);
    DataSet->Open();
    EXPECT_EQ(DataSet->BufferCount(), 3);
    EXPECT_EQ(DataSet->BufferRecordCount(), 3);
    EXPECT_EQ(WindowIds(*DataSet, Link), (std::vector<int32_t>{1, 2, 3}));
    // The spare buffer is why four are made for a window of three.
    int Made = DataSet->BuffersMade();
    EXPECT_EQ(Made, 4);  // three records and the spare

    // The first two steps move inside the window 1, 2, 3. From 4 on, each step rotates the ring by
    // one buffer, so the window holds the three ids ending at the current one: on 5 it is 3, 4, 5
    // with the active slot at 2.
    for (int Expected = 2; Expected <= 10; ++Expected) {
        DataSet->Next();
        EXPECT_EQ(CurrentId(*DataSet), Expected);
        std::vector<int32_t> Window = WindowIds(*DataSet, Link);
        ASSERT_EQ(Window.size(), 3u);
        EXPECT_EQ(Window[static_cast<size_t>(Link.ActiveRecord())], Expected);
        EXPECT_EQ(Window[2] - Window[0], 2) << "the window holds consecutive records";
    }
    EXPECT_FALSE(DataSet->Eof());
    // Next on the last record sets Eof without moving: the id stays 10 and the window stays 8, 9,
    // 10.
    DataSet->Next();
    EXPECT_TRUE(DataSet->Eof());
    EXPECT_EQ(CurrentId(*DataSet), 10);
    EXPECT_EQ(WindowIds(*DataSet, Link), (std::vector<int32_t>{8, 9, 10}));
    EXPECT_TRUE(Link.Saw("Scrolled:-1")) << "a full ring rotates forward by one buffer";

    Link.Reset();
    // Going back, the current record stays in the window at each step. Prior on the first record
    // sets Bof and leaves the window at 1, 2, 3.
    for (int Expected = 9; Expected >= 1; --Expected) {
        DataSet->Prior();
        EXPECT_EQ(CurrentId(*DataSet), Expected);
        std::vector<int32_t> Window = WindowIds(*DataSet, Link);
        EXPECT_EQ(Window[static_cast<size_t>(Link.ActiveRecord())], Expected);
    }
    DataSet->Prior();
    EXPECT_TRUE(DataSet->Bof());
    EXPECT_EQ(WindowIds(*DataSet, Link), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(Link.Saw("Scrolled:1")) << "and backward the other way";
    // The ring kept its buffers while scrolling.
    EXPECT_EQ(DataSet->BuffersMade(), Made);
}

TEST(DataSetTest, MoveByLastAndRecordNumbers) {
    auto DataSet = MakeGuests(20);
    DataSet->Open();
    // MoveBy answers the distance actually moved. RecNo counts from 1, so seven steps from the
    // first record land on record 8.
    EXPECT_EQ(DataSet->MoveBy(7), 7);
    EXPECT_EQ(CurrentId(*DataSet), 8);
    EXPECT_EQ(DataSet->RecNo(), 8);
    EXPECT_EQ(DataSet->MoveBy(-3), -3);
    EXPECT_EQ(CurrentId(*DataSet), 5);
    // From 5 only 15 steps remain to 20, so MoveBy(100) answers 15 and sets Eof. Back from 20,
    // MoveBy(-100) answers -19 and sets Bof.
    EXPECT_EQ(DataSet->MoveBy(100), 15);
    EXPECT_TRUE(DataSet->Eof());
    EXPECT_EQ(DataSet->MoveBy(-100), -19);
    EXPECT_TRUE(DataSet->Bof());
    DataSet->Last();
    EXPECT_EQ(CurrentId(*DataSet), 20);
    EXPECT_TRUE(DataSet->Eof());
    DataSet->Prior();
    EXPECT_EQ(CurrentId(*DataSet), 19);
    // SetRecNo jumps straight to the record; RecordCount and a full walk both see all 20.
    DataSet->SetRecNo(12);
    EXPECT_EQ(CurrentId(*DataSet), 12);
    EXPECT_EQ(DataSet->RecordCount(), 20);
    EXPECT_EQ(AllIds(*DataSet).size(), 20u);
}

TEST(DataSetTest, LinkWithLargerBufferCountRegrowsTheRingAroundTheCurrentRecord) {
    auto DataSet = MakeGuests(10);
    DataSet->Open();
    // The dataset opens with its own ring and moves to 6 before the link arrives.
    DataSet->MoveBy(5);
    TDataSource Source(nullptr);
    Source.SetDataSet(DataSet.get());
    TRecordingLink Link;
    Link.SetDataSource(&Source);
    // Growing the ring to four refills it around the current record: the cursor stays on 6, and 6
    // is in the link's window.
    Link.SetBufferCount(4);
    EXPECT_EQ(DataSet->BufferCount(), 4);
    EXPECT_EQ(CurrentId(*DataSet), 6);
    std::vector<int32_t> Window = WindowIds(*DataSet, Link);
    ASSERT_EQ(Window.size(), 4u);
    EXPECT_EQ(Window[static_cast<size_t>(Link.ActiveRecord())], 6);
    // Shrinking back to one keeps the cursor on 6, and navigation goes on from there.
    Link.SetBufferCount(1);
    EXPECT_EQ(DataSet->BufferCount(), 1);
    EXPECT_EQ(CurrentId(*DataSet), 6);
    DataSet->Next();
    EXPECT_EQ(CurrentId(*DataSet), 7);
}

// A dataset of guests that may vouch that its records stay as read while it is open, and
// counts the records it loads.
class TStayingGuests : public TVectorDataSet {
public:
    // Same rows as MakeGuests, without an owner.
    explicit TStayingGuests(int Count) : TVectorDataSet(nullptr, GuestColumns()) {
        for (int i = 1; i <= Count; ++i)
            AddRow({std::to_string(i), "Guest" + std::to_string(i), std::to_string(i * 10)});
    }
    // Answered by RecordsStayWhileOpen; false means the dataset does not vouch for its records.
    bool Stay = false;
    // Counts every record load, including those made by Open, so tests compare differences.
    int Loads = 0;
    bool RecordsStayWhileOpen() override { return Stay; }
    TGetResult LoadRecordBuffer(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
        // Counting, then loading through the base, keeps the records the same as a
        // TVectorDataSet's.
        ++Loads;
        return TVectorDataSet::LoadRecordBuffer(Buffer, GetMode, DoCheck);
    }
};

// First right after the open of a dataset whose records stay keeps the records the open read,
// and tells what it tells otherwise; anything that moved, loaded or edited since makes it read
// them again. Each case shows the same, record for record and event for event, whether the
// dataset vouches for its records or not.
TEST(DataSetTest, FirstRightAfterTheOpenKeepsWhatTheOpenReadOfRecordsThatStay) {
    struct TCase {
        const char* What;
        int Rows;
        int Buffers;  // the link's window (0: no link)
        // Runs before Open; here it installs an AfterOpen handler that moves.
        std::function<void(TStayingGuests&)> BeforeOpen;
        // Runs after Open and after the link is attached, to do something between the open and
        // First.
        std::function<void(TStayingGuests&, TRecordingLink&)> AfterOpen;
        bool Keeps;  // First reads nothing when the records stay
    };
    const auto None = [](TStayingGuests&) {};
    const auto Nothing = [](TStayingGuests&, TRecordingLink&) {};
    // Only the first four cases keep: in them First follows the open directly, whatever the window
    // width or row count, even with no rows. Every later case moves, loads, edits, or changes the
    // window or the link's slot in between.
    const TCase Cases[] = {
        {"nothing between", 5, 0, None, Nothing, true},
        {"a window of three", 5, 3, None, Nothing, true},
        {"a window wider than the records", 2, 4, None, Nothing, true},
        {"no records", 0, 0, None, Nothing, true},
        {"a step forward", 5, 0, None, [](TStayingGuests& D, TRecordingLink&) { D.Next(); }, false},
        {"a step forward and back", 5, 3, None,
         [](TStayingGuests& D, TRecordingLink&) {
             D.Next();
             D.Prior();
         },
         false},
        {"the last record", 5, 0, None, [](TStayingGuests& D, TRecordingLink&) { D.Last(); },
         false},
        {"an edit given up", 5, 0, None,
         [](TStayingGuests& D, TRecordingLink&) {
             D.Edit();
             D.FieldByName("Name")->SetAsString("Changed");
             D.Cancel();
         },
         false},
        {"an insert given up", 5, 3, None,
         [](TStayingGuests& D, TRecordingLink&) {
             D.Insert();
             D.Cancel();
         },
         false},
        {"a refresh", 5, 0, None, [](TStayingGuests& D, TRecordingLink&) { D.Refresh(); }, false},
        {"a window widened", 5, 0, None,
         [](TStayingGuests&, TRecordingLink& Link) { Link.SetBufferCount(3); }, false},
        {"a link on another record of its window", 5, 3, None,
         [](TStayingGuests&, TRecordingLink& Link) { Link.SetActiveRecord(1); }, false},
        {"a step in AfterOpen", 5, 0,
         [](TStayingGuests& D) { D.AfterOpen = [](TDataSet* S) { S->Next(); }; }, Nothing, false},
    };
    for (const TCase& Case : Cases) {
        std::string Shown[2];
        int FirstLoads[2] = {0, 0};
        // Each case runs twice, Stay false then true, and the bool indexes Shown and FirstLoads as
        // 0 and 1.
        for (const bool Stay : {false, true}) {
            SCOPED_TRACE(std::string(Case.What) + (Stay ? ", records stay" : ""));
            TStayingGuests DataSet(Case.Rows);
            DataSet.Stay = Stay;
            TDataSource Source(nullptr);
            Source.SetDataSet(&DataSet);
            TRecordingLink Link;
            // A case without a window still gives the link one buffer but attaches it only after
            // the open, so the open uses the dataset's own ring. With a window, the link is
            // attached before the open and sizes the ring.
            Link.SetBufferCount(std::max(Case.Buffers, 1));
            if (Case.Buffers > 0) Link.SetDataSource(&Source);
            int Scrolls = 0;
            DataSet.AfterScroll = [&](TDataSet*) { ++Scrolls; };
            Case.BeforeOpen(DataSet);
            DataSet.Open();
            // For windowed cases this attaches again to the same source; for the others it is the
            // link's first attachment.
            Link.SetDataSource(&Source);
            Case.AfterOpen(DataSet, Link);
            // Events and the scroll count are cleared so that only what First does is compared.
            Link.Reset();
            Scrolls = 0;
            // Snapshot, so FirstLoads counts only the loads First itself made.
            const int Loads = DataSet.Loads;
            DataSet.First();
            FirstLoads[Stay] = DataSet.Loads - Loads;
            std::string& Text = Shown[Stay];
            // The text gathers everything First leaves visible: position, both flags, scroll
            // count, ring fill, active slot, and the link's window and events. A Next and a full
            // walk follow, so kept records that differ from freshly read ones would also show
            // later.
            Text = (DataSet.IsEmpty() ? std::string("empty") : std::to_string(CurrentId(DataSet))) +
                   " bof " + std::to_string(DataSet.Bof()) + " eof " +
                   std::to_string(DataSet.Eof()) + " scrolls " + std::to_string(Scrolls) +
                   " ring " + std::to_string(DataSet.BufferRecordCount()) + " active " +
                   std::to_string(DataSet.ActiveRecord()) + " window";
            for (int32_t Id : WindowIds(DataSet, Link)) Text += " " + std::to_string(Id);
            Text += " events";
            for (const std::string& Event : Link.Events) Text += " " + Event;
            DataSet.Next();
            Text += " next " +
                    (DataSet.Eof() ? std::string("eof") : std::to_string(CurrentId(DataSet)));
            Text += " all";
            for (int32_t Id : AllIds(DataSet)) Text += " " + std::to_string(Id);
        }
        SCOPED_TRACE(Case.What);
        // Both runs must read alike; the dataset that vouches may differ only in its load count.
        EXPECT_EQ(Shown[1], Shown[0]);
        // Without the vouch, First always loads. With it, the keeping cases load nothing and the
        // others load exactly as many as without.
        EXPECT_GT(FirstLoads[0], 0) << "a dataset that does not vouch reads again";
        if (Case.Keeps)
            EXPECT_EQ(FirstLoads[1], 0) << "the records the open read serve";
        else
            EXPECT_EQ(FirstLoads[1], FirstLoads[0]);
    }
}

// A dataset that does not vouch for its records shows at First what changed since the open.
TEST(DataSetTest, FirstAfterTheOpenShowsWhatChangedOfRecordsThatMayChange) {
    TStayingGuests DataSet(3);
    DataSet.Open();
    // The stored Name of the first row is rewritten in place after the open, without going through
    // the dataset.
    std::string& Name = *DataSet.FRows[0].Values[1];
    // Zeroing the stored value before writing keeps its length and leaves zeros after the seven
    // new letters.
    std::fill(Name.begin(), Name.end(), '\0');
    Name.replace(0, 7, "Changed");
    // Stay is false, so First reads the record again and shows the new text.
    DataSet.First();
    EXPECT_EQ(DataSet.FieldByName("Name")->AsString(), "Changed");
}

// ---- Bookmarks ----

TEST(DataSetTest, BookmarksLeadBackAndCompareInRecordOrder) {
    auto DataSet = MakeGuests(10);
    DataSet->Open();
    // Bookmarks of this dataset are four bytes long.
    DataSet->MoveBy(3);
    TBookmark Fourth = DataSet->GetBookmark();
    ASSERT_EQ(Fourth.size(), 4u);
    DataSet->MoveBy(4);
    TBookmark Eighth = DataSet->GetBookmark();
    DataSet->First();
    DataSet->GotoBookmark(Fourth);
    EXPECT_EQ(CurrentId(*DataSet), 4);
    // Comparison follows record order and answers -1, 0 or 1. An empty bookmark compares as
    // greater than any other, on either side.
    EXPECT_EQ(DataSet->CompareBookmarks(Fourth, Eighth), -1);
    EXPECT_EQ(DataSet->CompareBookmarks(Eighth, Fourth), 1);
    EXPECT_EQ(DataSet->CompareBookmarks(Fourth, Fourth), 0);
    EXPECT_EQ(DataSet->CompareBookmarks(TBookmark{}, Fourth), 1);
    EXPECT_EQ(DataSet->CompareBookmarks(Fourth, TBookmark{}), -1);
    EXPECT_TRUE(DataSet->BookmarkValid(Eighth));
    DataSet->GotoBookmark(Eighth);
    // Deleting the record makes its bookmark invalid, and going to it raises.
    DataSet->Delete();
    EXPECT_FALSE(DataSet->BookmarkValid(Eighth));
    EXPECT_THROW(DataSet->GotoBookmark(Eighth), EDatabaseError);
    // An empty bookmark goes nowhere.
    DataSet->GotoBookmark(TBookmark{});
    // FreeBookmark empties the vector passed in.
    DataSet->FreeBookmark(Fourth);
    EXPECT_TRUE(Fourth.empty());
}

TEST(DataSetTest, NoBookmarkForANewRecordOrAnEmptyDataset) {
    auto DataSet = MakeGuests(0);
    DataSet->Open();
    EXPECT_TRUE(DataSet->GetBookmark().empty());
    // A record appended but not yet posted has no bookmark, and its record number reads -1.
    DataSet->Append();
    EXPECT_FALSE(DataSet->BookmarkAvailable());
    EXPECT_TRUE(DataSet->GetBookmark().empty());
    EXPECT_EQ(DataSet->RecNo(), -1);
}

// ---- Editing ----

TEST(DataSetTest, EditPostWritesTheRecordWithEventsInOrder) {
    auto DataSet = MakeGuests(3);
    std::vector<std::string> Events;
    // Returns a handler that records the event name with the state as a number: 1 for browse, 2
    // for edit.
    auto Record = [&](const char* Name) {
        return [&Events, Name](TDataSet* D) {
            Events.push_back(std::string(Name) + ":" + std::to_string(int(D->State())));
        };
    };
    DataSet->BeforeEdit = Record("BeforeEdit");
    DataSet->AfterEdit = Record("AfterEdit");
    DataSet->BeforePost = Record("BeforePost");
    DataSet->AfterPost = Record("AfterPost");
    DataSet->Open();
    DataSet->Next();
    DataSet->Edit();
    EXPECT_EQ(DataSet->State(), TDataSetState::dsEdit);
    EXPECT_FALSE(DataSet->Modified());
    // Writing a field sets Modified. OldValue answers the value from before the edit, NewValue the
    // pending one.
    DataSet->FieldByName("Name")->SetAsString("Changed");
    EXPECT_TRUE(DataSet->Modified());
    EXPECT_EQ(DataSet->FieldByName("Name")->OldValue().AsUTF8String(), "Guest2");
    EXPECT_EQ(DataSet->FieldByName("Name")->NewValue().AsUTF8String(), "Changed");
    DataSet->Post();
    EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
    // BeforeEdit runs in browse, AfterEdit and BeforePost in edit, and AfterPost back in browse.
    EXPECT_EQ(Events, (std::vector<std::string>{"BeforeEdit:1", "AfterEdit:2", "BeforePost:2",
                                                "AfterPost:1"}));
    EXPECT_EQ(CurrentId(*DataSet), 2);
    EXPECT_EQ(DataSet->FieldByName("Name")->AsString(), "Changed");
    // Closing and reopening reads the rows again, so the posted name shows that it reached
    // storage.
    DataSet->Close();
    DataSet->Open();
    DataSet->Next();
    EXPECT_EQ(DataSet->FieldByName("Name")->AsString(), "Changed");
}

TEST(DataSetTest, CancelDropsTheEdit) {
    auto DataSet = MakeGuests(3);
    DataSet->Open();
    DataSet->Edit();
    DataSet->FieldByName("Amount")->SetAsFloat(99.5);
    EXPECT_DOUBLE_EQ(DataSet->FieldByName("Amount")->AsFloat(), 99.5);
    // Cancel restores the value read before the edit: the first guest's amount, 10.
    DataSet->Cancel();
    EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
    EXPECT_DOUBLE_EQ(DataSet->FieldByName("Amount")->AsFloat(), 10);
    // Writing outside edit mode is refused.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet->FieldByName("Amount")->SetAsFloat(1); }),
              "Dataset not in edit or insert mode");
    // These messages carry no prefix because the dataset has no name.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet->Post(); }),
              "Dataset not in edit or insert mode");
}

TEST(DataSetTest, InsertPutsTheNewRecordBeforeTheCurrentOne) {
    auto DataSet = MakeGuests(4);
    DataSet->Open();
    DataSet->MoveBy(2);  // on 3
    // Calls is cleared so that only the calls made by Insert are compared.
    DataSet->Calls.clear();
    std::vector<std::string> Events;
    // The new-record handler runs in insert state (3) and may set defaults.
    DataSet->OnNewRecord = [&](TDataSet* D) {
        Events.push_back("OnNewRecord:" + std::to_string(int(D->State())));
        D->FieldByName("Amount")->SetAsFloat(1.5);
    };
    DataSet->AfterInsert = [&](TDataSet*) { Events.push_back("AfterInsert"); };
    DataSet->Insert();
    // Insert initializes the buffer, places the new record, then runs the new-record event, all
    // before AfterInsert.
    EXPECT_EQ(DataSet->Calls, (std::vector<std::string>{"InitializeNewRecord", "InsertNewRecord",
                                                        "RunNewRecordEvent"}));
    EXPECT_EQ(Events, (std::vector<std::string>{"OnNewRecord:3", "AfterInsert"}));
    EXPECT_EQ(DataSet->State(), TDataSetState::dsInsert);
    // Values set in the new-record event do not count as changes, and fields left unset read null.
    EXPECT_FALSE(DataSet->Modified()) << "the new-record event's values do not count as a change";
    EXPECT_TRUE(DataSet->FieldByName("Id")->IsNull());
    EXPECT_DOUBLE_EQ(DataSet->FieldByName("Amount")->AsFloat(), 1.5);
    DataSet->FieldByName("Id")->SetAsInteger(100);
    DataSet->FieldByName("Name")->SetAsString("New");
    DataSet->Calls.clear();
    // Post writes the record through a single call.
    DataSet->Post();
    EXPECT_EQ(DataSet->Calls, (std::vector<std::string>{"PostCurrentRecord"}));
    EXPECT_EQ(CurrentId(*DataSet), 100);
    // Inserted while on 3, the new record takes its place before it: 1, 2, 100, 3, 4.
    EXPECT_EQ(AllIds(*DataSet), (std::vector<int32_t>{1, 2, 100, 3, 4}));
    EXPECT_EQ(DataSet->RecordCount(), 5);
}

TEST(DataSetTest, AppendAddsAtTheEndAndCancelledInsertLeavesNothing) {
    auto DataSet = MakeGuests(3);
    DataSet->Open();
    DataSet->Append();
    DataSet->FieldByName("Id")->SetAsInteger(50);
    DataSet->Post();
    // Append places the record after the last one, whatever the current record.
    EXPECT_EQ(AllIds(*DataSet), (std::vector<int32_t>{1, 2, 3, 50}));
    DataSet->First();
    DataSet->Next();
    DataSet->Insert();
    DataSet->FieldByName("Id")->SetAsInteger(60);
    // Giving up the insert leaves the cursor on the record it was inserted before, 2, and adds
    // nothing.
    DataSet->Cancel();
    EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(CurrentId(*DataSet), 2);
    EXPECT_EQ(AllIds(*DataSet), (std::vector<int32_t>{1, 2, 3, 50}));
}

TEST(DataSetTest, InsertIntoAnEmptyDatasetAndDeleteDownToEmpty) {
    auto DataSet = MakeGuests(0);
    DataSet->Open();
    // Insert works on an empty dataset. After the only record is deleted, another Delete raises.
    DataSet->Insert();
    DataSet->FieldByName("Id")->SetAsInteger(7);
    DataSet->Post();
    EXPECT_EQ(AllIds(*DataSet), (std::vector<int32_t>{7}));
    DataSet->Delete();
    EXPECT_TRUE(DataSet->IsEmpty());
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet->Delete(); }),
              "Cannot perform this operation on an empty dataset");
}

TEST(DataSetTest, EditOfAnEmptyDatasetInserts) {
    auto DataSet = MakeGuests(0);
    DataSet->Open();
    // With no record to edit, Edit starts an insert.
    DataSet->Edit();
    EXPECT_EQ(DataSet->State(), TDataSetState::dsInsert);
}

TEST(DataSetTest, RequiredFieldMustHaveAValueBeforePost) {
    std::vector<TVectorColumn> Columns = GuestColumns();
    // Marking the column required makes the Name field required.
    Columns[1].Required = true;
    TVectorDataSet DataSet(nullptr, Columns);
    DataSet.Open();
    EXPECT_TRUE(DataSet.FieldByName("Name")->Required());
    DataSet.Append();
    DataSet.FieldByName("Id")->SetAsInteger(1);
    // Post refuses while Name is null; the dataset stays in insert and stores no row.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet.Post(); }), "Field 'Name' must have a value");
    EXPECT_EQ(DataSet.State(), TDataSetState::dsInsert);
    EXPECT_TRUE(DataSet.FRows.empty());
    // Once a display label is set, the message names the field by it.
    DataSet.FieldByName("Name")->SetDisplayLabel("Guest name");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet.Post(); }),
              "Field 'Guest name' must have a value");
    DataSet.FieldByName("Name")->SetAsString("Present");
    DataSet.Post();
    EXPECT_EQ(DataSet.FRows.size(), 1u);
}

TEST(DataSetTest, FailedPostOfAnEditStaysInEditMode) {
    auto DataSet = MakeGuests(3);
    // A unique Id column makes a post with a duplicate id fail with "Key violation".
    DataSet->UniqueColumn = "Id";
    DataSet->Open();
    DataSet->Next();
    DataSet->Edit();
    DataSet->FieldByName("Id")->SetAsInteger(1);
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet->Post(); }), "Key violation");
    // The failed post leaves the dataset in edit with the edited value, so it can be corrected and
    // posted; 22 then takes the place of 2.
    EXPECT_EQ(DataSet->State(), TDataSetState::dsEdit);
    EXPECT_EQ(CurrentId(*DataSet), 1);
    DataSet->FieldByName("Id")->SetAsInteger(22);
    DataSet->Post();
    EXPECT_EQ(AllIds(*DataSet), (std::vector<int32_t>{1, 22, 3}));
}

TEST(DataSetTest, DeleteMovesToTheNextRecord) {
    auto DataSet = MakeGuests(4);
    std::vector<std::string> Events;
    DataSet->BeforeDelete = [&](TDataSet*) { Events.push_back("BeforeDelete"); };
    DataSet->AfterDelete = [&](TDataSet*) { Events.push_back("AfterDelete"); };
    DataSet->Open();
    DataSet->Next();
    // Deleting the second record lands on the third.
    DataSet->Delete();
    EXPECT_EQ(Events, (std::vector<std::string>{"BeforeDelete", "AfterDelete"}));
    EXPECT_EQ(CurrentId(*DataSet), 3);
    DataSet->Last();
    // The last record, 4, has no next one, so deleting it lands the cursor on the new last record,
    // 3.
    DataSet->Delete();
    EXPECT_EQ(CurrentId(*DataSet), 3);
    EXPECT_EQ(AllIds(*DataSet), (std::vector<int32_t>{1, 3}));
    // Delete while inserting gives up the new record.
    DataSet->Insert();
    // Delete during an insert gives up the new record instead of deleting a stored one.
    DataSet->Delete();
    EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(AllIds(*DataSet), (std::vector<int32_t>{1, 3}));
}

TEST(DataSetTest, MovingWhileEditingPostsAChangeAndCancelsAnUnchangedEdit) {
    auto DataSet = MakeGuests(3);
    DataSet->Open();
    DataSet->Edit();
    DataSet->FieldByName("Name")->SetAsString("Moved");
    // Moving off an edited record posts it first, and the change is found on return.
    DataSet->Next();
    EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(CurrentId(*DataSet), 2);
    DataSet->First();
    EXPECT_EQ(DataSet->FieldByName("Name")->AsString(), "Moved");
    int Posts = 0;
    DataSet->BeforePost = [&](TDataSet*) { ++Posts; };
    // An edit with no change is cancelled on moving, so BeforePost does not run.
    DataSet->Edit();
    DataSet->Next();
    EXPECT_EQ(Posts, 0);
    EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
}

TEST(DataSetTest, ClosingWhileEditingDropsTheEdit) {
    auto DataSet = MakeGuests(2);
    DataSet->Open();
    DataSet->Edit();
    DataSet->FieldByName("Name")->SetAsString("Lost");
    // Close drops the pending edit, so the reopened first record still has its stored name.
    DataSet->Close();
    DataSet->Open();
    EXPECT_EQ(DataSet->FieldByName("Name")->AsString(), "Guest1");
}

TEST(DataSetTest, ReadOnlyDatasetRefusesChanges) {
    auto DataSet = MakeGuests(2);
    // ReadOnly is set before the open. The dataset and its fields then refuse changes, with the
    // name as prefix.
    DataSet->ReadOnly = true;
    DataSet->SetName("Guests");
    DataSet->Open();
    EXPECT_FALSE(DataSet->CanModify());
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet->Edit(); }),
              "Guests: Cannot modify a read-only dataset");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet->Append(); }),
              "Guests: Cannot modify a read-only dataset");
    EXPECT_FALSE(DataSet->FieldByName("Name")->CanModify());
}

TEST(DataSetTest, ClearFieldsEmptiesTheRecordBeingEdited) {
    auto DataSet = MakeGuests(1);
    DataSet->Open();
    // ClearFields outside edit or insert raises; in edit it leaves every field null.
    EXPECT_THROW(DataSet->ClearFields(), EDatabaseError);
    DataSet->Edit();
    DataSet->ClearFields();
    EXPECT_TRUE(DataSet->FieldByName("Name")->IsNull());
    EXPECT_TRUE(DataSet->FieldByName("Id")->IsNull());
}

TEST(DataSetTest, RefreshRereadsChangedRows) {
    auto DataSet = MakeGuests(3);
    DataSet->Open();
    DataSet->Next();
    // The second row's stored Amount is overwritten with 77 in place, outside the dataset.
    TVectorDataSet::TRow& Row = DataSet->FRows[1];
    double NewAmount = 77;
    std::memcpy(Row.Values[2]->data(), &NewAmount, 8);
    // The active buffer still holds the 20 read before, until Refresh reads the rows again.
    // Refresh keeps the cursor on id 2.
    EXPECT_DOUBLE_EQ(DataSet->FieldByName("Amount")->AsFloat(), 20);
    DataSet->Refresh();
    EXPECT_DOUBLE_EQ(DataSet->FieldByName("Amount")->AsFloat(), 77);
    EXPECT_EQ(CurrentId(*DataSet), 2);
}

TEST(DataSetTest, TemporaryStateKeepsTheEditsModifiedFlag) {
    auto DataSet = MakeGuests(1);
    DataSet->Open();
    DataSet->Edit();
    DataSet->FieldByName("Name")->SetAsString("x");
    // SetTempState answers the state it replaced, so RestoreState can bring it back.
    TDataSetState Saved = DataSet->SetTempState(TDataSetState::dsOldValue);
    EXPECT_EQ(DataSet->State(), TDataSetState::dsOldValue);
    // In the old-value state, fields read their values from before the edit and Modified reads
    // false. Restoring brings back both the edit and its Modified flag.
    EXPECT_FALSE(DataSet->Modified());
    EXPECT_EQ(DataSet->FieldByName("Name")->AsString(), "Guest1");
    DataSet->RestoreState(Saved);
    EXPECT_EQ(DataSet->State(), TDataSetState::dsEdit);
    EXPECT_TRUE(DataSet->Modified());
}

// ---- Filters and searches ----

TEST(DataSetTest, FilterEventShowsOnlyAcceptedRecords) {
    auto DataSet = MakeGuests(10);
    // The handler accepts ids divisible by 3, so of 1..10 only 3, 6 and 9 show, and RecordCount
    // counts only them.
    DataSet->SetOnFilterRecord(
        [](TDataSet* D, bool& Accept) { Accept = D->FieldByName("Id")->AsInteger() % 3 == 0; });
    DataSet->SetFiltered(true);
    DataSet->Open();
    EXPECT_EQ(AllIds(*DataSet), (std::vector<int32_t>{3, 6, 9}));
    EXPECT_EQ(DataSet->RecordCount(), 3);
    // Turning the filter off shows all ten again.
    DataSet->SetFiltered(false);
    EXPECT_EQ(DataSet->RecordCount(), 10);
    // A handler given to an open, filtered dataset takes effect at once.
    DataSet->SetFiltered(true);
    // On an open, filtered dataset the new handler takes effect at once, and the cursor moves to
    // the first accepted record, 8.
    DataSet->SetOnFilterRecord(
        [](TDataSet* D, bool& Accept) { Accept = D->FieldByName("Id")->AsInteger() > 7; });
    EXPECT_EQ(CurrentId(*DataSet), 8);
    EXPECT_EQ(AllIds(*DataSet), (std::vector<int32_t>{8, 9, 10}));
}

TEST(DataSetTest, FilterHandlerThatRaisesGoesToTheApplicationHandler) {
    auto DataSet = MakeGuests(4);
    std::vector<std::string> Reported;
    SetApplicationExceptionHandler(
        [&](TObject*, const std::exception& E) { Reported.push_back(E.what()); });
    // The handler raises for id 2 before setting Accept.
    DataSet->SetOnFilterRecord([](TDataSet* D, bool& Accept) {
        if (D->FieldByName("Id")->AsInteger() == 2) throw EDatabaseError("bad record");
        Accept = true;
    });
    DataSet->SetFiltered(true);
    DataSet->Open();
    std::vector<int32_t> Ids = AllIds(*DataSet);
    // The handler is cleared before the checks so a failed expectation reports nowhere.
    SetApplicationExceptionHandler(nullptr);
    // The record whose check raised still shows, so all four ids come back; the raised message
    // reached the application handler.
    EXPECT_EQ(Ids, (std::vector<int32_t>{1, 2, 3, 4}));
    ASSERT_FALSE(Reported.empty());
    EXPECT_EQ(Reported[0], "bad record");
}

TEST(DataSetTest, FindNextSearchesWithTheFilterTextWithoutFiltering) {
    auto DataSet = MakeGuests(6);
    // These names are stored as four letters padded with zero bytes to 21 in all; rows 2 and 5
    // differ only in case.
    DataSet->FRows[1].Values[1] = std::string("Anna") + std::string(17, '\0');
    DataSet->FRows[4].Values[1] = std::string("anna") + std::string(17, '\0');
    DataSet->SetFilter("Name=Anna");
    DataSet->Open();
    // The Find methods use the filter text without filtering. Case counts by default, so only row
    // 2 matches, and FindNext finds nothing and stays on 2.
    EXPECT_TRUE(DataSet->FindFirst());
    EXPECT_EQ(CurrentId(*DataSet), 2);
    EXPECT_FALSE(DataSet->FindNext());
    EXPECT_FALSE(DataSet->Found());
    EXPECT_EQ(CurrentId(*DataSet), 2);
    // Ignoring case makes row 5 match too. FindPrior and FindLast then move between 2 and 5, and
    // the dataset stays unfiltered with all six records.
    DataSet->SetFilterOptions({TFilterOption::foCaseInsensitive});
    EXPECT_TRUE(DataSet->FindNext());
    EXPECT_EQ(CurrentId(*DataSet), 5);
    EXPECT_TRUE(DataSet->FindPrior());
    EXPECT_EQ(CurrentId(*DataSet), 2);
    EXPECT_TRUE(DataSet->FindLast());
    EXPECT_EQ(CurrentId(*DataSet), 5);
    EXPECT_FALSE(DataSet->Filtered());
    EXPECT_EQ(DataSet->RecordCount(), 6);
}

TEST(DataSetTest, LocateFindsByOneOrSeveralKeys) {
    auto DataSet = MakeGuests(8);
    DataSet->Open();
    // Locate matches exactly, with case, by default; a failed search leaves the cursor in place.
    EXPECT_TRUE(DataSet->Locate("Name", Variant::FromUTF8("Guest5"), {}));
    EXPECT_EQ(CurrentId(*DataSet), 5);
    EXPECT_FALSE(DataSet->Locate("Name", Variant::FromUTF8("guest6"), {}));
    EXPECT_EQ(CurrentId(*DataSet), 5) << "a failed search leaves the record where it was";
    EXPECT_TRUE(
        DataSet->Locate("Name", Variant::FromUTF8("guest6"), {TLocateOption::loCaseInsensitive}));
    EXPECT_EQ(CurrentId(*DataSet), 6);
    // With a partial key, "Guest" is a prefix of every name, so the first record, 1, matches.
    EXPECT_TRUE(DataSet->Locate("Name", Variant::FromUTF8("Guest"), {TLocateOption::loPartialKey}));
    EXPECT_EQ(CurrentId(*DataSet), 1);
    // Several fields are joined by semicolons, with their values passed as an array. All must
    // match, so Amount 71 finds no record with Id 7.
    EXPECT_TRUE(
        DataSet->Locate("Id;Amount", Variant::Array({Variant(int32_t{7}), Variant(70.0)}), {}));
    EXPECT_EQ(CurrentId(*DataSet), 7);
    EXPECT_FALSE(
        DataSet->Locate("Id;Amount", Variant::Array({Variant(int32_t{7}), Variant(71.0)}), {}));
    // An unknown field name raises.
    EXPECT_THROW(DataSet->Locate("Nope", Variant(int32_t{1}), {}), EDatabaseError);
}

TEST(DataSetTest, LookupAnswersValuesWithoutMoving) {
    auto DataSet = MakeGuests(5);
    DataSet->Open();
    DataSet->Next();
    // Lookup answers the result field of the matching record, while the cursor stays on 2 and the
    // state on browse.
    EXPECT_EQ(DataSet->Lookup("Id", Variant(int32_t{4}), "Name").AsUTF8String(), "Guest4");
    EXPECT_EQ(CurrentId(*DataSet), 2);
    // Two result fields give an array in the order named: "Guest3" and 30.
    Variant Both = DataSet->Lookup("Id", Variant(int32_t{3}), "Name;Amount");
    ASSERT_TRUE(Both.IsArray());
    EXPECT_EQ(Both.Item(0).AsUTF8String(), "Guest3");
    EXPECT_DOUBLE_EQ(Both.Item(1).AsDouble(), 30);
    // No matching record gives null.
    EXPECT_TRUE(DataSet->Lookup("Id", Variant(int32_t{99}), "Name").IsNull());
    EXPECT_EQ(CurrentId(*DataSet), 2);
    EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
}

// ---- Master-detail ----

namespace {

std::unique_ptr<TVectorDataSet> MakeBookings() {
    // Guest 1 has rooms 101, 102 and 103, guest 2 has 201 and 202, and guest 3 has 301.
    auto Bookings = std::make_unique<TVectorDataSet>(
        nullptr, std::vector<TVectorColumn>{{"GuestId", TFieldType::ftInteger},
                                            {"Room", TFieldType::ftInteger}});
    for (auto [Guest, Room] : std::vector<std::pair<int, int>>{
             {1, 101}, {2, 201}, {1, 102}, {3, 301}, {2, 202}, {1, 103}})
        Bookings->AddRow({std::to_string(Guest), std::to_string(Room)});
    return Bookings;
}

std::vector<int32_t> Rooms(TDataSet& Bookings) {
    std::vector<int32_t> Result;
    // Like AllIds but reads Room; it leaves the dataset at Eof on the last record.
    for (Bookings.First(); !Bookings.Eof(); Bookings.Next())
        Result.push_back(Bookings.FieldByName("Room")->AsInteger());
    return Result;
}

}  // namespace

TEST(DataSetTest, DetailFollowsItsMaster) {
    auto Guests = MakeGuests(3);
    auto Bookings = MakeBookings();
    TDataSource GuestSource(nullptr);
    GuestSource.SetDataSet(Guests.get());
    // The detail's GuestId is matched against the master's Id, and the master source also becomes
    // the detail's DataSource.
    Bookings->DetailFields = "GuestId";
    Bookings->SetMasterFields("Id");
    Bookings->SetMasterSource(&GuestSource);
    EXPECT_EQ(Bookings->DataSource(), &GuestSource);
    Guests->Open();
    Bookings->Open();
    // Each master record limits the detail to that guest's bookings.
    EXPECT_EQ(Rooms(*Bookings), (std::vector<int32_t>{101, 102, 103}));
    Guests->Next();
    EXPECT_EQ(Rooms(*Bookings), (std::vector<int32_t>{201, 202}));
    Guests->Last();
    EXPECT_EQ(Rooms(*Bookings), (std::vector<int32_t>{301}));
    // A new detail record takes the master's key.
    Bookings->Append();
    // The appended record takes the current master's key, 3, before anything is set.
    EXPECT_EQ(Bookings->FieldByName("GuestId")->AsInteger(), 3);
    Bookings->FieldByName("Room")->SetAsInteger(302);
    Bookings->Post();
    EXPECT_EQ(Rooms(*Bookings), (std::vector<int32_t>{301, 302}));
    // Moving the master posts a pending detail edit first.
    Bookings->Edit();
    // Rooms left the detail on its last record, 302, so this edit changes 302 to 399.
    Bookings->FieldByName("Room")->SetAsInteger(399);
    // Moving the master posts the detail edit; back on guest 3, the rooms are 301 and 399.
    Guests->First();
    EXPECT_EQ(Bookings->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Rooms(*Bookings), (std::vector<int32_t>{101, 102, 103}));
    Guests->Last();
    EXPECT_EQ(Rooms(*Bookings), (std::vector<int32_t>{301, 399}));
    // Without an open master the detail shows every record.
    Guests->Close();
    // The six bookings and the posted one make seven.
    EXPECT_EQ(Bookings->RecordCount(), 7);
}

TEST(DataSetTest, CircularMasterLinksAreRefused) {
    auto Guests = MakeGuests(1);
    auto Bookings = MakeBookings();
    TDataSource GuestSource(nullptr), BookingSource(nullptr);
    GuestSource.SetDataSet(Guests.get());
    BookingSource.SetDataSet(Bookings.get());
    // Bookings follows Guests, so Guests is linked to BookingSource. It may take neither that
    // source nor its own as master, and each refusal leaves Guests without one.
    Bookings->SetMasterSource(&GuestSource);
    Guests->SetName("Guests");
    EXPECT_TRUE(Guests->IsLinkedTo(&BookingSource));
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Guests->SetMasterSource(&BookingSource); }),
              "Guests: Circular datalinks are not allowed");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Guests->SetMasterSource(&GuestSource); }),
              "Guests: Circular datalinks are not allowed");
    EXPECT_EQ(Guests->DataSource(), nullptr);
    // A data source may not show a dataset that is already its master.
    BookingSource.SetName("BookingSource");
    TDataSource Third(nullptr);
    Third.SetName("Third");
    // Guests now follows Third. Showing Bookings, whose master is Guests, in Third would close a
    // loop, and the message carries the source's name.
    Guests->SetMasterSource(&Third);
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Third.SetDataSet(Bookings.get()); }),
              "Third: Circular datalinks are not allowed");
}

// ---- Calculated and lookup fields ----

namespace {

struct TOrderFields {
    // The four field pointers are owned by the orders dataset they are made with.
    TIntegerField* Qty;
    TFloatField* Price;
    TFloatField* Total;
    TStringField* Note;
};

// Persistent fields: two data fields and two calculated ones.
TOrderFields AddOrderFields(TVectorDataSet& Orders) {
    // Each field is named, given its kind and size, then attached with SetDataSet; these
    // persistent fields replace the default ones.
    TOrderFields Fields{};
    Fields.Qty = new TIntegerField(&Orders);
    Fields.Qty->SetFieldName("Qty");
    Fields.Qty->SetDataSet(&Orders);
    Fields.Price = new TFloatField(&Orders);
    Fields.Price->SetFieldName("Price");
    Fields.Price->SetDataSet(&Orders);
    Fields.Total = new TFloatField(&Orders);
    Fields.Total->SetFieldName("Total");
    Fields.Total->SetFieldKind(TFieldKind::fkCalculated);
    Fields.Total->SetDataSet(&Orders);
    Fields.Note = new TStringField(&Orders);
    Fields.Note->SetFieldName("Note");
    Fields.Note->SetSize(10);
    Fields.Note->SetFieldKind(TFieldKind::fkCalculated);
    Fields.Note->SetDataSet(&Orders);
    return Fields;
}

}  // namespace

TEST(DataSetTest, CalculatedFieldsAreComputedForEveryRecordAndEveryChange) {
    TVectorDataSet Orders(nullptr,
                          {{"Qty", TFieldType::ftInteger}, {"Price", TFieldType::ftFloat}});
    Orders.AddRow({"2", "5"});
    Orders.AddRow({"3", "1.5"});
    TOrderFields Fields = AddOrderFields(Orders);
    int Calculations = 0;
    // The handler runs in the calculation state and sets Total from Qty and Price.
    Orders.OnCalcFields = [&](TDataSet* D) {
        ++Calculations;
        EXPECT_EQ(D->State(), TDataSetState::dsCalcFields);
        Fields.Total->SetAsFloat(Fields.Qty->AsInteger() * Fields.Price->AsFloat());
    };
    Orders.Open();
    // Persistent fields mean no default fields, and calculated fields have no field number: -1.
    EXPECT_FALSE(Orders.DefaultFields());
    EXPECT_EQ(Orders.FieldCount(), 4);
    EXPECT_EQ(Fields.Total->FieldNo(), -1);
    // Calculated values sit in their own area. Total takes 8 + 1 bytes at offset 0, and Note (size
    // 10) takes 11 + 1 at offset 9, for 21 in all.
    EXPECT_EQ(Orders.CalcFieldsSize(), (8 + 1) + (11 + 1));
    EXPECT_EQ(Fields.Total->Offset(), 0);
    EXPECT_EQ(Fields.Note->Offset(), 9);
    // For the first record Total is 2 x 5 = 10; for the second, 3 x 1.5 = 4.5.
    EXPECT_DOUBLE_EQ(Fields.Total->AsFloat(), 10);
    EXPECT_TRUE(Fields.Note->IsNull()) << "a calculated field never set has no value";
    Orders.Next();
    EXPECT_DOUBLE_EQ(Fields.Total->AsFloat(), 4.5);
    int Before = Calculations;
    // Writing a data field while editing runs the calculation again: 10 x 1.5 = 15.
    Orders.Edit();
    Fields.Qty->SetAsInteger(10);
    EXPECT_GT(Calculations, Before);
    EXPECT_DOUBLE_EQ(Fields.Total->AsFloat(), 15);
    // Without automatic calculation a change leaves the value until the record is re-read.
    Orders.SetAutoCalcFields(false);
    // With automatic calculation off, the write to Qty leaves Total at 15. The post reads the
    // record again and calculates 20 x 1.5 = 30.
    Fields.Qty->SetAsInteger(20);
    EXPECT_DOUBLE_EQ(Fields.Total->AsFloat(), 15);
    Orders.Post();
    EXPECT_DOUBLE_EQ(Fields.Total->AsFloat(), 30);
    // Writing a calculated field outside the calculation is refused in browse mode.
    EXPECT_THROW(Fields.Total->SetAsFloat(1), EDatabaseError);
}

TEST(DataSetTest, LookupFieldsTakeTheirValueFromAnotherDataset) {
    auto Guests = MakeGuests(3);
    auto Bookings = MakeBookings();
    // These fields are owned by Bookings and attached to it before the open.
    auto* GuestId = new TIntegerField(Bookings.get());
    GuestId->SetFieldName("GuestId");
    GuestId->SetDataSet(Bookings.get());
    auto* Room = new TIntegerField(Bookings.get());
    Room->SetFieldName("Room");
    Room->SetDataSet(Bookings.get());
    auto* GuestName = new TStringField(Bookings.get());
    GuestName->SetFieldName("GuestName");
    // The booking's GuestId is looked up as Id in Guests, and Name is returned.
    GuestName->SetFieldKind(TFieldKind::fkLookup);
    GuestName->SetLookupDataSet(Guests.get());
    GuestName->SetKeyFields("GuestId");
    GuestName->SetLookupKeyFields("Id");
    GuestName->SetLookupResultField("Name");
    GuestName->SetDataSet(Bookings.get());
    Guests->Open();
    Bookings->Open();
    std::vector<std::string> Names;
    for (Bookings->First(); !Bookings->Eof(); Bookings->Next())
        Names.push_back(GuestName->AsString());
    // Names follow the bookings' guest ids 1, 2, 1, 3, 2, 1.
    EXPECT_EQ(Names, (std::vector<std::string>{"Guest1", "Guest2", "Guest1", "Guest3", "Guest2",
                                               "Guest1"}));
    EXPECT_EQ(CurrentId(*Guests), 1) << "looking up does not move the other dataset";
    // The lookup dataset going away leaves the field without one.
    Bookings->Close();
    // Destroying the lookup dataset clears the field's reference to it.
    Guests.reset();
    EXPECT_EQ(GuestName->LookupDataSet(), nullptr);
}

// ---- Data links and controls ----

TEST(DataSetTest, DataLinkSeesEveryChange) {
    auto DataSet = MakeGuests(5);
    TDataSource Source(nullptr);
    Source.SetDataSet(DataSet.get());
    TRecordingLink Link;
    Link.SetDataSource(&Source);
    EXPECT_FALSE(Link.Active());
    DataSet->Open();
    // Opening the dataset activates the link with a single notification.
    EXPECT_TRUE(Link.Active());
    EXPECT_EQ(Link.Events, (std::vector<std::string>{"Active:1"}));
    EXPECT_EQ(Source.State(), TDataSetState::dsBrowse);

    Link.Reset();
    // A step reports CheckBrowseMode, then a scroll of -1 with the one-buffer ring.
    DataSet->Next();
    EXPECT_EQ(Link.Events, (std::vector<std::string>{"CheckBrowseMode", "Scrolled:-1"}));

    Link.Reset();
    // Starting an edit reports the editing change and a whole-record change.
    DataSet->Edit();
    EXPECT_TRUE(Link.Editing());
    EXPECT_TRUE(Link.Saw("Editing:1"));
    EXPECT_TRUE(Link.Saw("RecordChanged:*"));

    Link.Reset();
    // A field write reports only that field.
    DataSet->FieldByName("Name")->SetAsString("Seen");
    EXPECT_EQ(Link.Events, (std::vector<std::string>{"RecordChanged:Name"}));

    Link.Reset();
    // Post asks the link for its data, checks browse mode, ends editing and reports the dataset as
    // changed, in that order.
    DataSet->Post();
    EXPECT_EQ(Link.Events, (std::vector<std::string>{"UpdateData", "CheckBrowseMode", "Editing:0",
                                                     "DataSetChanged"}));

    Link.Reset();
    DataSet->Append();
    DataSet->Cancel();
    EXPECT_TRUE(Link.Saw("Editing:1"));
    EXPECT_TRUE(Link.Saw("Editing:0"));

    Link.Reset();
    // Deleting reports a dataset change.
    DataSet->Delete();
    EXPECT_TRUE(Link.Saw("DataSetChanged"));

    Link.Reset();
    // First on a one-buffer ring reports a whole dataset change rather than a scroll.
    DataSet->First();
    EXPECT_EQ(Link.Events, (std::vector<std::string>{"CheckBrowseMode", "DataSetChanged"}));

    Link.Reset();
    // Closing reports only the link going inactive.
    DataSet->Close();
    EXPECT_EQ(Link.Events, (std::vector<std::string>{"Active:0"}));
    EXPECT_EQ(Source.State(), TDataSetState::dsInactive);
}

TEST(DataSetTest, DisabledControlsHearOneChangeWhenEnabledAgain) {
    auto DataSet = MakeGuests(5);
    TDataSource Source(nullptr);
    Source.SetDataSet(DataSet.get());
    TRecordingLink Link;
    Link.SetDataSource(&Source);
    DataSet->Open();
    Link.Reset();
    // Disabling nests: two calls need two EnableControls before links hear again.
    DataSet->DisableControls();
    DataSet->DisableControls();
    EXPECT_TRUE(DataSet->ControlsDisabled());
    DataSet->Next();
    DataSet->Next();
    DataSet->Edit();
    DataSet->FieldByName("Name")->SetAsString("Quiet");
    DataSet->Post();
    // Moves, an edit and a post all go unreported while controls are disabled.
    EXPECT_TRUE(Link.Events.empty());
    DataSet->EnableControls();
    EXPECT_TRUE(Link.Events.empty());
    DataSet->EnableControls();
    EXPECT_FALSE(DataSet->ControlsDisabled());
    // The last EnableControls sends one DataSetChanged for everything missed.
    EXPECT_EQ(Link.Events, (std::vector<std::string>{"DataSetChanged"}));
}

TEST(DataSetTest, DataSourceOnlyPassesEventsWhileEnabled) {
    auto DataSet = MakeGuests(3);
    TDataSource Source(nullptr);
    std::vector<std::string> Events;
    Source.OnStateChange = [&](TObject*) {
        Events.push_back("State:" + std::to_string(int(Source.State())));
    };
    Source.OnDataChange = [&](TObject*, TField* Field) {
        Events.push_back("Data:" + (Field != nullptr ? Field->FieldName() : std::string("*")));
    };
    // The handlers are set before the dataset, so the open reports a state change to browse and a
    // whole-record change.
    Source.SetDataSet(DataSet.get());
    TRecordingLink Link;
    Link.SetDataSource(&Source);
    DataSet->Open();
    EXPECT_EQ(Events, (std::vector<std::string>{"State:1", "Data:*"}));
    Events.clear();
    // Disabling the source deactivates its links and makes its state read inactive, reported once
    // as a state change to 0. Moves then report nothing.
    Source.SetEnabled(false);
    EXPECT_FALSE(Link.Active());
    EXPECT_EQ(Source.State(), TDataSetState::dsInactive);
    DataSet->Next();
    EXPECT_EQ(Events, (std::vector<std::string>{"State:0"}));
    Source.SetEnabled(true);
    EXPECT_TRUE(Link.Active());
    // AutoEdit lets a control start the edit.
    EXPECT_TRUE(Link.Edit());
    // With AutoEdit, Link.Edit starts the edit; once AutoEdit is turned off, Link.Edit answers
    // false and the dataset stays in browse.
    EXPECT_EQ(DataSet->State(), TDataSetState::dsEdit);
    DataSet->Cancel();
    Source.SetAutoEdit(false);
    EXPECT_FALSE(Link.Edit());
    EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
}

TEST(DataSetTest, DestroyingTheDatasetDetachesItsSourcesAndFields) {
    auto DataSet = MakeGuests(2);
    TDataSource Source(nullptr);
    Source.SetDataSet(DataSet.get());
    TRecordingLink Link;
    Link.SetDataSource(&Source);
    DataSet->Open();
    TComponent Owner(nullptr);
    // The field is owned by Owner, not by the dataset, and is attached while the dataset is
    // closed.
    auto* Persistent = new TIntegerField(&Owner);
    Persistent->SetFieldName("Extra");
    DataSet->Close();
    Persistent->SetDataSet(DataSet.get());
    // Destroying the dataset clears the source's dataset, deactivates the link and detaches the
    // field; Owner still owns the field.
    DataSet.reset();
    EXPECT_EQ(Source.DataSet(), nullptr);
    EXPECT_FALSE(Link.Active());
    EXPECT_EQ(Persistent->DataSet(), nullptr);
}

TEST(DataSetTest, ComponentReadingDefersOpeningUntilLoaded) {
    auto DataSet = MakeGuests(2);
    // While loading, SetActive(true) is held back; the open happens at EndLoading.
    DataSet->BeginLoading();
    DataSet->SetActive(true);
    EXPECT_FALSE(DataSet->Active());
    DataSet->EndLoading();
    EXPECT_TRUE(DataSet->Active());
}

TEST(DataSetTest, BlobFieldsWriteThroughStreamsUntilPosted) {
    TVectorDataSet Notes(nullptr, {{"Id", TFieldType::ftInteger}, {"Text", TFieldType::ftMemo}});
    Notes.AddRow({"1", "first note"});
    Notes.Open();
    TField* Text = Notes.FieldByName("Text");
    EXPECT_EQ(Text->AsString(), "first note");
    // BlobSize is the length of the stored text: 10 for "first note".
    EXPECT_EQ(static_cast<TBlobField*>(Text)->BlobSize(), 10);
    Notes.Edit();
    Text->SetAsString("changed");
    EXPECT_TRUE(Notes.Modified());
    EXPECT_EQ(Text->AsString(), "changed");
    // Cancel throws away the text written during the edit, while a post keeps it.
    Notes.Cancel();
    EXPECT_EQ(Text->AsString(), "first note");
    Notes.Edit();
    Text->SetAsString("kept");
    Notes.Post();
    EXPECT_EQ(Text->AsString(), "kept");
    Notes.Edit();
    // Clearing and posting leaves the field null, which reads as an empty string.
    Text->Clear();
    Notes.Post();
    EXPECT_TRUE(Text->IsNull());
    EXPECT_EQ(Text->AsString(), "");
}

TEST(DataSetTest, ProviderOperationsHaveEmptyDefaults) {
    auto DataSet = MakeGuests(1);
    TDataSet* Base = DataSet.get();
    // Each provider operation of the base answers zero, empty, false or null and does nothing. The
    // result dataset is set to null although it pointed at the dataset before.
    EXPECT_EQ(Base->ProviderExecuteStatement("UPDATE x SET y = 1", nullptr), 0);
    TDataSet* Result = Base;
    EXPECT_EQ(Base->ProviderExecuteStatementWithResult("SELECT 1", nullptr, Result), 0);
    EXPECT_EQ(Result, nullptr);
    EXPECT_EQ(Base->ProviderQuoteChar(), "");
    EXPECT_FALSE(Base->ProviderInTransaction());
    EXPECT_FALSE(Base->ProviderIsSQLBased());
    EXPECT_FALSE(Base->ProviderIsSQLSupported());
    EXPECT_FALSE(Base->ProviderUpdateRecord(TUpdateKind::ukModify, nullptr));
    EDatabaseError Error("x");
    EXPECT_EQ(Base->ProviderUpdateException(Error, nullptr), nullptr);
    EXPECT_EQ(Base->ProviderDefaultOrder(), nullptr);
    EXPECT_EQ(Base->ProviderIndexDefs({}), nullptr);
    EXPECT_EQ(Base->ProviderParams(), nullptr);
    EXPECT_EQ(Base->ProviderTableName(), "");
    EXPECT_EQ(Base->ProviderKeyFields(), "");
    Base->ProviderStartTransaction();
    Base->ProviderEndTransaction(true);
    Base->ProviderReset();
    Base->ProviderExecute();
    Base->ProviderSetCommandText("x");
    Base->ProviderSetParams(nullptr);
    TStringList Attributes;
    Base->ProviderAttributes(Attributes);
    EXPECT_EQ(Attributes.Count(), 0);
}

TEST(DataSetTest, FieldNamesAreTakenApartAtSemicolons) {
    // Names are trimmed, and an empty entry between two semicolons comes back as "". Pos ends at
    // the length.
    std::string Fields = " Id ; Name;;Room";
    size_t Pos = 0;
    std::vector<std::string> Names;
    while (Pos < Fields.size()) Names.push_back(ExtractFieldName(Fields, Pos));
    EXPECT_EQ(Names, (std::vector<std::string>{"Id", "Name", "", "Room"}));
    EXPECT_EQ(Pos, Fields.size());
    Pos = 0;
    // On an empty string the call returns "" without moving Pos, so a loop must stop when Pos
    // reaches the length.
    EXPECT_EQ(ExtractFieldName("", Pos), "");
    EXPECT_EQ(Pos, 0u);
}

TEST(DataSetTest, RecordAddedFromABufferComesFromTheArrayFormToo) {
    auto DataSet = MakeGuests(1);
    DataSet->Open();
    DataSet->Append();
    DataSet->FieldByName("Id")->SetAsInteger(5);
    // The bytes of the unposted appended record are copied before Cancel throws it away.
    std::vector<uint8_t> Copy(DataSet->ActiveBuffer(),
                              DataSet->ActiveBuffer() + DataSet->RecordBufferSize());
    DataSet->Cancel();
    // Called through TDataSet so that the overload taking a vector is reached.
    TDataSet* Base = DataSet.get();
    Base->AddRecordFromBuffer(Copy, true);
    // An added record shows only after Refresh reads the rows again: 1, then 5.
    DataSet->Refresh();
    EXPECT_EQ(AllIds(*DataSet), (std::vector<int32_t>{1, 5}));
}

namespace {

// A dataset that supplies only what the layer cannot do itself, to show the layer's own
// answers to everything else.
class TBareDataSet : public TDataSet {
public:
    TBareDataSet() : TDataSet(nullptr) {}
    // Closes here because a close from the base destructor could no longer reach these overrides.
    ~TBareDataSet() override { Close(); }
    void BuildFieldDefs() override {}
    void OpenRecords() override {}
    void CloseRecords() override {}
    bool IsEngineCursorOpen() override { return false; }
    // No buffers: the buffer is null and the record size is 0.
    TRecordBuffer NewRecordBuffer() override { return nullptr; }
    void DisposeRecordBuffer(TRecordBuffer&) override {}
    int32_t GetRecordSize() override { return 0; }
    TGetResult LoadRecordBuffer(TRecordBuffer, TGetMode, bool) override {
        // Every load answers end of file, so the dataset has no records.
        return TGetResult::grEOF;
    }
    void ClearRecordBuffer(TRecordBuffer) override {}
    void MoveToFirst() override {}
    void MoveToLast() override {}
    void MoveToBookmark(const TBookmark&) override {}
    void MoveToRecord(TRecordBuffer) override {}
    void ReadBookmarkData(TRecordBuffer Buffer, void* Data) override {
        // A bookmark is the first three bytes of a buffer. The using declarations keep the base's
        // other overloads of each overridden name visible.
        std::memcpy(Data, Buffer, 3);
    }
    using TDataSet::ReadBookmarkData;
    void WriteBookmarkData(TRecordBuffer Buffer, const void* Data) override {
        if (Data != nullptr) std::memcpy(Buffer, Data, 3);
    }
    using TDataSet::WriteBookmarkData;
    TBookmarkFlag ReadBookmarkFlag(TRecordBuffer) override { return TBookmarkFlag::bfCurrent; }
    void WriteBookmarkFlag(TRecordBuffer, TBookmarkFlag) override {}
    bool GetFieldData(TField*, void* Buffer) override {
        // Field data is one four-byte store shared by every field.
        if (Buffer != nullptr) std::memcpy(Buffer, Stored, 4);
        return true;
    }
    using TDataSet::GetFieldData;
    void WriteFieldData(TField*, const void* Buffer) override { std::memcpy(Stored, Buffer, 4); }
    using TDataSet::WriteFieldData;
    void AddRecordFromBuffer(TRecordBuffer, bool) override {}
    using TDataSet::AddRecordFromBuffer;
    void DeleteCurrentRecord() override {}
    uint8_t Stored[4] = {};
};

}  // namespace

TEST(DataSetTest, TheLayersOwnAnswersToTheOverridableOperations) {
    TBareDataSet DataSet;
    TDataSet& Base = DataSet;
    // Without engine answers, the layer reports the record count and record number as -1, and
    // SetRecNo does nothing.
    EXPECT_EQ(Base.GetRecordCount(), -1);
    EXPECT_EQ(Base.GetRecNo(), -1);
    Base.SetRecNo(3);
    EXPECT_TRUE(Base.GetCanModify());
    EXPECT_FALSE(Base.IsIndexField(nullptr));
    EXPECT_FALSE(Base.BookmarkValid(TBookmark{1, 2, 3}));
    // The base compares no bookmarks, answering 0, and calls none valid.
    EXPECT_EQ(Base.CompareBookmarks(TBookmark{1}, TBookmark{2}), 0);
    uint8_t Record[8] = {1, 2, 3};
    EXPECT_FALSE(Base.GetCurrentRecord(Record));
    EXPECT_EQ(Base.CreateBlobStream(nullptr, TBlobStreamMode::bmRead), nullptr);
    Base.CloseBlob(nullptr);
    Base.InsertNewRecord();
    Base.EditCurrentRecord();
    Base.CancelCurrentRecord();
    Base.RefreshRecords();
    Base.ClearCalculatedFields(Record);
    EXPECT_FALSE(Base.FindRecord(true, true));
    EXPECT_FALSE(Base.Locate("A", Variant(int32_t{1}), {}));
    EXPECT_TRUE(Base.Lookup("A", Variant(int32_t{1}), "B").IsNull());
    std::vector<TField*> Master{nullptr}, Detail{nullptr};
    // GetDetailLinkFields empties both vectors passed in.
    Base.GetDetailLinkFields(Master, Detail);
    EXPECT_TRUE(Master.empty());
    EXPECT_TRUE(Detail.empty());
    // The array forms pass their bytes to the pointer forms.
    Base.FBookmarkSize = 3;
    TBookmark Read;
    Base.ReadBookmarkData(Record, Read);
    EXPECT_EQ(Read, (TBookmark{1, 2, 3}));
    // Writing 7, 8, 9 puts 9 in Record[2].
    Base.WriteBookmarkData(Record, TBookmark{7, 8, 9});
    EXPECT_EQ(Record[2], 9);
    TIntegerField Field(nullptr);
    // The four bytes written come back through the array form of GetFieldData.
    Base.WriteFieldData(&Field, std::vector<uint8_t>{5, 0, 0, 0});
    std::vector<uint8_t> Value;
    EXPECT_TRUE(Base.GetFieldData(&Field, Value));
    EXPECT_EQ(Value, (std::vector<uint8_t>{5, 0, 0, 0}));
}

TEST(DataSetTest, ConvertFieldDataTurnsNativeDatesIntoDateTimesAndBack) {
    TBareDataSet DataSet;
    TDateField Date(nullptr);
    TTimeField Time(nullptr);
    TDateTimeField Stamp(nullptr);
    TIntegerField Whole(nullptr);
    // A four-byte native date becomes an eight-byte date-time, and converting back gives the same
    // bytes.
    int32_t NativeDate = 735658;
    std::vector<uint8_t> Native(4), Converted;
    std::memcpy(Native.data(), &NativeDate, 4);
    DataSet.ConvertFieldData(&Date, Native, Converted, false);
    double Value = 0;
    ASSERT_EQ(Converted.size(), 8u);
    std::memcpy(&Value, Converted.data(), 8);
    EXPECT_DOUBLE_EQ(Value, 42064);
    std::vector<uint8_t> Back;
    DataSet.ConvertFieldData(&Date, Converted, Back, true);
    EXPECT_EQ(Back, Native);
    // A time a fraction of a millisecond before midnight rounds to the full day.
    double AlmostMidnight = 0.99999999999;
    int32_t Millis = 0;
    // The time is rounded to milliseconds, so 0.99999999999 of a day gives 86400000, a whole day,
    // not 86399999.
    DataSet.ConvertFieldData(&Time, &AlmostMidnight, &Millis, true);
    EXPECT_EQ(Millis, 86400000);
    double Moment = -1.25;  // 1899-12-29 06:00
    double NativeStamp = 0;
    // Whole days become milliseconds, 86400000 each, and the fraction is read as a time of day
    // whatever the sign, so the 0.25 of -1.25 adds six hours. Converting back gives -1.25.
    DataSet.ConvertFieldData(&Stamp, &Moment, &NativeStamp, true);
    EXPECT_DOUBLE_EQ(NativeStamp, 693593.0 * 86400000 + 6 * 3600000);
    double Again = 0;
    DataSet.ConvertFieldData(&Stamp, &NativeStamp, &Again, false);
    EXPECT_DOUBLE_EQ(Again, -1.25);
    int32_t Copied = 0, Source = 12345;
    // Other field types pass their bytes through unchanged.
    DataSet.ConvertFieldData(&Whole, &Source, &Copied, true);
    EXPECT_EQ(Copied, 12345) << "other types are copied";
    std::vector<uint8_t> Short(2);
    // A native value shorter than the date's four bytes raises.
    EXPECT_THROW(DataSet.ConvertFieldData(&Date, Short, Converted, false), EDatabaseError);
}

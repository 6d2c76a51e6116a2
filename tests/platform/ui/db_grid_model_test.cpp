// The table model over a dataset: rows read when asked for, the dataset put back where it
// stood, nothing read during an edit, forward-only datasets read as far as needed, sorting.

#include "platform/ui/db_grid_model.h"

#include <gtest/gtest.h>

#include <QTableView>
#include <QTest>

#include "generated_dataset.h"
#include "gui_test_support.h"
#include "platform/db/data_link.h"

namespace {

// Each test gets a dataset of Count generated records and a source, both owned by Owner, with the
// model showing four columns over it. The fourth column, marked true, is read back as a check box
// with no text. The read count is cleared last, so the reads made during setup are not charged to
// the test.
struct TGuests {
    TComponent Owner{nullptr};
    TGeneratedDataSet* Data;
    TDataSource* Source;
    TDataSetTableModel Model;
    // With RandomAccess false the dataset is forward-only, and the model then starts with no rows
    // and grows as it reads.
    explicit TGuests(int Count, bool RandomAccess = true) {
        Data = new TGeneratedDataSet(&Owner, Count, RandomAccess);
        Source = new TDataSource(&Owner);
        Source->SetDataSet(Data);
        Data->Open();
        Model.SetColumns({{"ID", "ID"},
                          {"Name", "Guest"},
                          {"Rate", "Rate", false, 2},
                          {"CheckedIn", "In", true}});
        Model.SetDataSet(Data);
        Data->ResetReads();
    }
    // The model is detached in the destructor body, which runs before any member is destroyed, so
    // it lets go of the dataset while Owner still holds it.
    ~TGuests() { Model.SetDataSet(nullptr); }
};

}  // namespace

TEST(DataSetTableModel, ReadsOnlyTheRowsAskedForAndPutsTheDatasetBack) {
    TGuests G(100000);
    // From the first record, MoveBy(4) lands on record 5, which the model reports as row 4 because
    // its rows count from zero.
    G.Data->MoveBy(4);  // the user stands on record 5
    G.Data->ResetReads();
    EXPECT_EQ(G.Model.rowCount(), 100000);
    EXPECT_EQ(G.Model.columnCount(), 4);
    EXPECT_EQ(G.Model.headerData(1, Qt::Horizontal).toString(), "Guest");
    // The range is inclusive, so 30 rows. The limit of 40 reads leaves room for positioning, but
    // not for reading every row up to 50000.
    G.Model.FetchRows(50000, 50029);
    EXPECT_LE(G.Data->Reads(), 40);
    EXPECT_TRUE(G.Model.RowLoaded(50000));
    EXPECT_TRUE(G.Model.RowLoaded(50029));
    EXPECT_FALSE(G.Model.RowLoaded(49999));
    EXPECT_FALSE(G.Model.RowLoaded(50030));
    EXPECT_EQ(G.Model.Text(50000, 1), "Guest 050000");
    // The rate column is formatted with two decimals and a comma as the separator.
    EXPECT_EQ(G.Model.Text(50001, 2), "75001,50");
    EXPECT_TRUE(G.Model.Checked(50000, 3));
    EXPECT_FALSE(G.Model.Checked(50001, 3));
    EXPECT_EQ(G.Model.Text(50000, 3), "");  // a check box has no text
    // After fetching, the dataset is back on record 5 and still browsing, and the model no longer
    // marks it as being read.
    EXPECT_EQ(G.Data->RecNo(), 5);
    EXPECT_EQ(G.Data->State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(TDataSetTableModel::Reading(G.Data));
    EXPECT_EQ(G.Model.RowOfCurrentRecord(), 4);
    // Asked again, nothing is read again.
    G.Data->ResetReads();
    G.Model.FetchRows(50000, 50029);
    EXPECT_EQ(G.Data->Reads(), 0);
}

// FetchRows would have to move the dataset, which would disturb the pending edit, so it reads
// nothing. Once Post ends the edit, row 0, the edited record, shows the new name.
TEST(DataSetTableModel, NothingIsReadWhileTheDatasetIsEdited) {
    TGuests G(100);
    G.Data->Edit();
    G.Data->FieldByName("Name")->SetAsString("Changed");
    G.Model.FetchRows(0, 9);
    EXPECT_EQ(G.Data->Reads(), 0);
    EXPECT_FALSE(G.Model.RowLoaded(0));
    EXPECT_EQ(G.Data->State(), TDataSetState::dsEdit);  // the edit was not posted
    EXPECT_EQ(G.Data->FieldByName("Name")->AsString(), "Changed");
    G.Data->Post();
    G.Model.FetchRows(0, 9);
    EXPECT_EQ(G.Model.Text(0, 1), "Changed");
}

TEST(DataSetTableModel, AForwardOnlyDatasetGrowsAsItIsRead) {
    TGuests G(1000, false);
    // A forward-only dataset has no known size, so rowCount is 0 and canFetchMore is true.
    // fetchMore adds one block of fewer than 100 rows, and FetchRows(0, 99) reads just far enough
    // to make 100 rows, within 10 reads of the minimum.
    EXPECT_EQ(G.Model.rowCount(), 0);
    EXPECT_TRUE(G.Model.canFetchMore());
    G.Model.fetchMore();
    const int Block = G.Model.rowCount();
    EXPECT_GT(Block, 0);
    EXPECT_LT(Block, 100);
    G.Model.FetchRows(0, 99);
    EXPECT_EQ(G.Model.rowCount(), 100);
    EXPECT_EQ(G.Model.Text(99, 1), "Guest 000099");
    EXPECT_LE(G.Data->Reads(), 100 + 10);
    // The dataset was put back on its first record, so MoveBy(3) reaches ID 4, the record checked
    // again at the end after FetchAll.
    G.Data->MoveBy(3);
    EXPECT_EQ(G.Model.RowOfCurrentRecord(), 3);  // found by its bookmark
    G.Model.FetchAll();
    EXPECT_EQ(G.Model.rowCount(), 1000);
    EXPECT_FALSE(G.Model.canFetchMore());
    EXPECT_EQ(G.Model.Text(999, 1), "Guest 000999");
    EXPECT_EQ(G.Data->FieldByName("ID")->AsInteger(), 4);  // still on the record it was on
}

TEST(DataSetTableModel, SortingOrdersTheRowsAndKeepsFindingTheCurrentRecord) {
    TGuests G(50);
    // Sorting numerically by the rate column, highest first, reverses the order: the 50 rows run
    // from Guest 000049 down to Guest 000000.
    G.Model.Sort(2, false, TGridSortKind::Number);  // by rate, highest first
    EXPECT_EQ(G.Model.Text(0, 1), "Guest 000049");
    EXPECT_EQ(G.Model.Text(49, 1), "Guest 000000");
    EXPECT_EQ(G.Model.RowOfCurrentRecord(), 49);  // the dataset is on its first record
    // The record ten past the first is Guest 000010, which sits at row 49 - 10 = 39 in the sorted
    // order.
    G.Data->MoveBy(10);
    EXPECT_EQ(G.Model.RowOfCurrentRecord(), 39);
    EXPECT_EQ(G.Model.BookmarkOfRow(39), G.Data->GetBookmark());
    // Column -1 drops the sort, so the rows return to dataset order and the same record is found
    // at row 10.
    G.Model.Sort(-1, true, TGridSortKind::Text);
    EXPECT_EQ(G.Model.Text(0, 1), "Guest 000000");
    EXPECT_EQ(G.Model.RowOfCurrentRecord(), 10);
}

// A 500 by 400 view shows only a few dozen rows, so fewer than 200 reads proves it did not read
// all 100000. Scrolling to row 70000 and waiting 20 ms lets it repaint and read just that stretch.
TEST(DataSetTableModel, AQtTableViewReadsOnlyTheRowsItShows) {
    TGuests G(100000);
    QTableView View;
    View.resize(500, 400);
    View.setModel(&G.Model);
    ShowAndWait(View);
    GrabAndSave(View, "db_model_table_view");
    EXPECT_GT(G.Data->Reads(), 0);
    EXPECT_LT(G.Data->Reads(), 200);
    EXPECT_EQ(G.Model.data(G.Model.index(0, 1)).toString(), "Guest 000000");
    EXPECT_EQ(G.Model.data(G.Model.index(0, 3), Qt::CheckStateRole).toInt(), Qt::Checked);
    G.Data->ResetReads();
    View.scrollTo(G.Model.index(70000, 0));
    QTest::qWait(20);
    GrabAndSave(View, "db_model_table_view_scrolled");
    EXPECT_LT(G.Data->Reads(), 200);
    EXPECT_TRUE(G.Model.RowLoaded(70000));
}

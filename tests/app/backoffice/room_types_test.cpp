// The room types and room extras windows: the limit of 15 types and their occupancy names, the
// refused delete of a type in use, the questions before deleting, and "Close", Esc and "Save
// and Close" over the pending edit.

#include "app/backoffice/room_types.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/backoffice/settings_edit_form.h"
#include "platform/ui/db_controls.h"
#include "tests/app/shell/program_test_support.h"

namespace {

// Opens the room types and extras windows with MainStandIn as their owner instead of a started
// program, and reads the database directly to check what the windows stored.
class TRoomTypesTest : public TProgramTest {
protected:
    void SetUp() override {
        TProgramTest::SetUp();
        // MainStandIn is shown so tests can see it disabled while a window is open over it and
        // enabled again once the window closes.
        MainStandIn.show();
    }
    ~TRoomTypesTest() override {
        Settings_EditForm.Free();
        RoomTypes.Free();
        RoomExtras.Free();
    }

    void Sql(const std::string& Text, const TSQLBindings& Values = {}) {
        ExecuteSQL(*Data->SKNUniversal, Text, Values);
    }
    // A separate query on the same database reads the rows, so it doesn't move the current row of
    // the data module's queries. It returns the first column of each row as text, and an empty
    // list when there are no rows.
    QStringList Column(const std::string& Text, const TSQLBindings& Values = {}) {
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
        OpenSQL(Query, Text, Values);
        QStringList Found;
        for (Query.First(); !Query.Eof(); Query.Next()) Found << Q(Query.Fields()[0]->AsString());
        return Found;
    }
    // Rows written through Sql are read into the query again before a window shows them.
    void Reopen(TSKNQuery& Query) {
        Query.Close();
        Query.Open();
    }
    // The demo's rooms all move to the single rooms' type, so the other types are unused.
    void FreeTypesOfRooms() { Sql("UPDATE Settings_Rooms SET [TYPE] = 'TYPE1', RoomType = 'SGL'"); }
    // ShowWindow with MainStandIn as owner is what disables MainStandIn, as the first test checks.
    TRoomTypes& ShowRoomTypes() {
        TRoomTypes& Window = RoomTypes.Create();
        Window.ShowWindow(&MainStandIn);
        return Window;
    }
    TRoomExtras& ShowRoomExtras() {
        TRoomExtras& Window = RoomExtras.Create();
        Window.ShowWindow(&MainStandIn);
        return Window;
    }
    void GoToType(const char* RoomType) {
        // Moves the current row that the Edit and Delete buttons act on, and fails the test when
        // no row has that RoomType.
        ASSERT_TRUE(Data->SKNRoomTypes->Locate("RoomType", Variant::FromUTF8(RoomType), {}));
    }
    TSettings_EditForm* Editor() { return Settings_EditForm.Get(); }
    void EditorGone() {
        // Deletions posted with deleteLater would otherwise wait for the event loop. Running them
        // here lets Assigned report a closed editor as gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(Settings_EditForm.Assigned());
    }
    QStringList StoredTypes() {
        // Ordered by ID, so a deleted and reinserted type shows where it was stored, not by name.
        return Column("select [TYPE] from Settings_RoomGroups order by ID");
    }
    QStringList GridColumn(TDBGrid& Grid, int Col) {
        // Rows are loaded first so every cell is filled. Row 0 is the header (see "Room Type"
        // below), so reading starts at row 1.
        Grid.LoadRows(0, Grid.RowCount());
        QStringList Cells;
        for (int Row = 1; Row < Grid.RowCount(); ++Row) Cells << Grid.Cell(Col, Row);
        return Cells;
    }

    QWidget MainStandIn;
};

TEST_F(TRoomTypesTest, TheWindowListsTheTypesOverTheMainWindow) {
    TRoomTypes& Window = ShowRoomTypes();
    EXPECT_EQ(Window.Caption(), "RoomTypes");
    EXPECT_EQ(Window.Grid->objectName(), "DBAdvGrid2");
    EXPECT_FALSE(MainStandIn.isEnabled());
    // The demo holds three types, in this order.
    EXPECT_EQ(GridColumn(*Window.Grid, 0), (QStringList{"SGL", "DBL", "TRPL"}));
    EXPECT_EQ(Window.Grid->Cell(0, 0), "Room Type");
    Window.CloseButton->click();
    EXPECT_TRUE(MainStandIn.isEnabled());
}

TEST_F(TRoomTypesTest, TheLowestFreeOccupancyNameIsGiven) {
    struct TCase {
        std::vector<const char*> Stored;
        const char* Free;
    };
    // Cases: an empty table gives TYPE1; the gap TYPE2 is found between TYPE1 and TYPE3; TYPE1
    // alone missing is found although it is first; all fifteen taken gives "". Names outside the
    // TYPEn pattern, and TYPE10, don't fill TYPE2.
    const TCase Cases[] = {
        {{}, "TYPE1"},
        {{"TYPE1", "TYPE3"}, "TYPE2"},
        {{"TYPE2", "TYPE3", "TYPE4", "TYPE5", "TYPE6", "TYPE7", "TYPE8", "TYPE9", "TYPE10",
          "TYPE11", "TYPE12", "TYPE13", "TYPE14", "TYPE15"},
         "TYPE1"},
        {{"TYPE1", "TYPE2", "TYPE3", "TYPE4", "TYPE5", "TYPE6", "TYPE7", "TYPE8", "TYPE9", "TYPE10",
          "TYPE11", "TYPE12", "TYPE13", "TYPE14", "TYPE15"},
         ""},
        {{"TYPE1", "X", "TYPE10"}, "TYPE2"},
    };
    for (const TCase& Case : Cases) {
        // The table is emptied per case so one case's rows don't count in the next.
        Sql("DELETE FROM Settings_RoomGroups");
        QStringList Names;
        for (const char* Name : Case.Stored) {
            Sql("INSERT INTO Settings_RoomGroups ([TYPE]) VALUES (:t)", {{"t", Name}});
            Names << Name;
        }
        // The stored names are streamed so a failure shows which case broke.
        EXPECT_EQ(TRoomTypes::FreeTypeName(), Case.Free) << Names.join(",").toStdString();
    }
}

TEST_F(TRoomTypesTest, FifteenTypesRefuseASixteenth) {
    // With the demo's TYPE1–TYPE3 this makes exactly fifteen. The RoomType values R4–R15 differ
    // from the demo's codes.
    for (int Number = 4; Number <= 15; ++Number)
        Sql("INSERT INTO Settings_RoomGroups ([TYPE], RoomType) VALUES (:t, :r)",
            {{"t", "TYPE" + std::to_string(Number)}, {"r", "R" + std::to_string(Number)}});
    Reopen(*Data->SKNRoomTypes);
    TRoomTypes& Window = ShowRoomTypes();
    Window.InsertButton->click();
    EXPECT_EQ(Messages(), QStringList{"You have exceeded the maximum allowable Room Types limit"});
    // The refusal opens no editor and leaves the query in browse, so the Save and Close that
    // follows has nothing to store.
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(Data->SKNRoomTypes->State(), TDataSetState::dsBrowse);
    Window.SaveAndCloseButton->click();
    EXPECT_EQ(StoredTypes().size(), 15);
}

// A deleted type's name is given again, so no two types share a rate or occupancy column.
TEST_F(TRoomTypesTest, AnInsertAfterADeleteTakesTheFreedName) {
    // The demo's rooms would otherwise keep DBL in use, and its delete would be refused as in the
    // next test.
    FreeTypesOfRooms();
    TRoomTypes& Window = ShowRoomTypes();
    GoToType("DBL");
    // The answer is set before the click, because the question is asked during it.
    Dialogs->AnswerMessage(mrYes);
    Window.DeleteButton->click();
    EXPECT_EQ(Messages(), QStringList{"Delete:  DBL ?"});
    EXPECT_EQ(StoredTypes(), (QStringList{"TYPE1", "TYPE3"}));

    Window.InsertButton->click();
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->ActivePage(), sepRoomTypes);
    EXPECT_EQ(Editor()->Caption(), "RoomTypes ➟ Insert");
    EXPECT_FALSE(Window.isEnabled());
    // The insert was given TYPE2, the name the delete freed, not a fourth name.
    EXPECT_EQ(Data->SKNRoomTypes->FieldByName("TYPE")->AsString(), "TYPE2");
    // The combo is set through setEditText, while the description is typed key by key.
    Editor()->DBComboRoomType->setEditText("QUAD");
    QTest::keyClicks(Editor()->DBEditRoomTypeDescription, "Quadruple Room");
    Editor()->SaveButton->click();
    EditorGone();
    EXPECT_TRUE(Window.isEnabled());
    Window.SaveAndCloseButton->click();
    EXPECT_FALSE(Window.isVisible());
    EXPECT_EQ(Column("select [TYPE] from Settings_RoomGroups where RoomType = 'QUAD'"),
              QStringList{"TYPE2"});
    QStringList Types = StoredTypes();
    Types.sort();
    EXPECT_EQ(Types, (QStringList{"TYPE1", "TYPE2", "TYPE3"}));
}

TEST_F(TRoomTypesTest, ATypeARoomUsesIsNotDeleted) {
    TRoomTypes& Window = ShowRoomTypes();
    GoToType("SGL");
    Window.DeleteButton->click();
    // The refusal names the room, and no question is asked.
    EXPECT_EQ(Messages(), QStringList{"Room Type is used by Room 101!"});
    EXPECT_EQ(StoredTypes(), (QStringList{"TYPE1", "TYPE2", "TYPE3"}));
    // Once no room uses it, it is asked for, and No keeps it.
    Sql("UPDATE Settings_Rooms SET [TYPE] = 'TYPE2' WHERE [TYPE] = 'TYPE1'");
    // Clearing the recorded requests lets Messages() below hold only the second question.
    Dialogs->ClearRequests();
    Dialogs->AnswerMessage(mrNo);
    GoToType("SGL");
    Window.DeleteButton->click();
    // Room type questions have two spaces after "Delete:", while extras have one (see below).
    EXPECT_EQ(Messages(), QStringList{"Delete:  SGL ?"});
    EXPECT_EQ(StoredTypes(), (QStringList{"TYPE1", "TYPE2", "TYPE3"}));
}

// An edit the editor left with Esc is dropped there, whatever closes the window then; one the
// editor's Save posted is stored.
TEST_F(TRoomTypesTest, ClosingDropsThePendingEditAndSavingStoresIt) {
    // One round per window ending with the edit dropped by the editor's Esc, and one where Save
    // posted it before Save and Close.
    enum class TEnd { CloseButton, Escape, SaveAndClose };
    const std::pair<TEnd, bool> Cases[] = {{TEnd::CloseButton, false},
                                           {TEnd::Escape, false},
                                           {TEnd::SaveAndClose, false},
                                           {TEnd::SaveAndClose, true}};
    for (const auto& [End, Saved] : Cases) {
        // The trace numbers the rounds 0, 2, 4 and 5.
        SCOPED_TRACE(int(End) * 2 + Saved);
        // Each round restores "Double Room" and reopens the query, so an earlier round's save
        // can't affect this one.
        Sql("UPDATE Settings_RoomGroups SET Description = 'Double Room' WHERE RoomType = 'DBL'");
        Reopen(*Data->SKNRoomTypes);
        TRoomTypes& Window = ShowRoomTypes();
        GoToType("DBL");
        Window.EditButton->click();
        ASSERT_NE(Editor(), nullptr);
        QLineEdit* Description = Editor()->DBEditRoomTypeDescription;
        Description->selectAll();
        QTest::keyClicks(Description, "Big Double");
        // Return puts the text into the field, as the next check shows, without posting it.
        QTest::keyClick(Description, Qt::Key_Return);
        EXPECT_EQ(Data->SKNRoomTypes->FieldByName("Description")->AsString(), "Big Double");
        if (Saved) {
            Editor()->SaveButton->click();
        } else {
            // The editor closed with Esc drops the edit it left pending in the shared query.
            QTest::keyClick(Editor(), Qt::Key_Escape);
        }
        EditorGone();
        EXPECT_EQ(Data->SKNRoomTypes->State(), TDataSetState::dsBrowse);
        switch (End) {
            case TEnd::CloseButton:
                Window.CloseButton->click();
                break;
            case TEnd::Escape:
                QTest::keyClick(&Window, Qt::Key_Escape);
                break;
            case TEnd::SaveAndClose:
                Window.SaveAndCloseButton->click();
                break;
        }
        EXPECT_FALSE(Window.isVisible());
        EXPECT_TRUE(MainStandIn.isEnabled());
        EXPECT_EQ(Data->SKNRoomTypes->State(), TDataSetState::dsBrowse);
        // The next post of another window stores only its own row.
        Data->SKNQueryConfig->Edit();
        Data->SKNQueryConfig->Post();
        EXPECT_EQ(Column("select Description from Settings_RoomGroups where RoomType = 'DBL'"),
                  QStringList{Saved ? "Big Double" : "Double Room"});
    }
}

// An insert left with close() must store nothing, even though a room type code was already
// entered.
TEST_F(TRoomTypesTest, ClosingDropsAPendingInsert) {
    TRoomTypes& Window = ShowRoomTypes();
    Window.InsertButton->click();
    ASSERT_NE(Editor(), nullptr);
    Editor()->DBComboRoomType->setEditText("TWN");
    Editor()->close();
    EditorGone();
    Window.CloseButton->click();
    EXPECT_EQ(Data->SKNRoomTypes->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(StoredTypes(), (QStringList{"TYPE1", "TYPE2", "TYPE3"}));
}

TEST_F(TRoomTypesTest, ExtrasStaySortedByNameAfterPosting) {
    for (const char* Name : {"Breakfast", "Parking"})
        Sql("INSERT INTO Settings_RoomExtras (RoomExtraName, Price) VALUES (:n, '5')",
            {{"n", Name}});
    Reopen(*Data->SKNRoomExtras);
    TRoomExtras& Window = ShowRoomExtras();
    EXPECT_EQ(Window.Caption(), "RoomExtras");
    EXPECT_EQ(Window.Grid->objectName(), "DBAdvGrid1");
    // Column 3's header is checked by its text.
    EXPECT_EQ(Window.Grid->Cell(3, 0), "Charge/Stay");
    Window.InsertButton->click();
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->ActivePage(), sepRoomExtras);
    EXPECT_EQ(Editor()->Caption(), "RoomExtras ➟ Insert");
    QTest::keyClicks(Editor()->DBEditRoomExtraName, "Airport Transfer");
    Editor()->SaveButton->click();
    EditorGone();
    // Save and Close is followed by a second ShowWindow so the grid is read again from the query.
    Window.SaveAndCloseButton->click();
    const QStringList Sorted{"Airport Transfer", "Breakfast", "Parking"};
    EXPECT_EQ(Column("select RoomExtraName from Settings_RoomExtras order by RoomExtraName"),
              Sorted);
    Window.ShowWindow(&MainStandIn);
    EXPECT_EQ(GridColumn(*Window.Grid, 0), Sorted);

    // An edit that renames an extra moves it into its place.
    ASSERT_TRUE(Data->SKNRoomExtras->Locate("RoomExtraName", Variant::FromUTF8("Parking"), {}));
    Window.EditButton->click();
    ASSERT_NE(Editor(), nullptr);
    QLineEdit* Name = Editor()->DBEditRoomExtraName;
    Name->selectAll();
    QTest::keyClicks(Name, "Airport Parking");
    Editor()->SaveButton->click();
    EditorGone();
    Window.SaveAndCloseButton->click();
    Window.ShowWindow(&MainStandIn);
    // "Airport Parking" now sorts before "Airport Transfer", so the renamed row moved from last to
    // first.
    EXPECT_EQ(GridColumn(*Window.Grid, 0),
              (QStringList{"Airport Parking", "Airport Transfer", "Breakfast"}));
}

TEST_F(TRoomTypesTest, AnExtraIsDeletedOnYes) {
    Sql("INSERT INTO Settings_RoomExtras (RoomExtraName) VALUES ('Breakfast')");
    Reopen(*Data->SKNRoomExtras);
    TRoomExtras& Window = ShowRoomExtras();
    // The first click answers No and keeps the row; the second answers Yes. Both questions are
    // recorded.
    Dialogs->AnswerMessage(mrNo);
    Window.DeleteButton->click();
    EXPECT_EQ(Column("select RoomExtraName from Settings_RoomExtras"), QStringList{"Breakfast"});
    Dialogs->AnswerMessage(mrYes);
    Window.DeleteButton->click();
    EXPECT_EQ(Messages(), (QStringList{"Delete: Breakfast ?", "Delete: Breakfast ?"}));
    EXPECT_TRUE(Column("select RoomExtraName from Settings_RoomExtras").isEmpty());
}

// The main window's settings menu opens both windows.
class TRoomTypesMenuTest : public TStartedProgramTest {};

// The main window's own menu handlers are checked here, with Esc closing the extras window as its
// Close button does.
TEST_F(TRoomTypesMenuTest, TheSettingsMenuOpensBothWindows) {
    StartAndShow();
    Main->RoomTypes1Click();
    ASSERT_TRUE(RoomTypes.Assigned());
    EXPECT_TRUE(RoomTypes->isVisible());
    EXPECT_FALSE(Main->isEnabled());
    RoomTypes->CloseButton->click();
    EXPECT_TRUE(Main->isEnabled());
    Main->RoomExtraSales1Click();
    EXPECT_TRUE(RoomExtras->isVisible());
    EXPECT_FALSE(Main->isEnabled());
    QTest::keyClick(RoomExtras.Get(), Qt::Key_Escape);
    EXPECT_FALSE(RoomExtras->isVisible());
    EXPECT_TRUE(Main->isEnabled());
}

}  // namespace

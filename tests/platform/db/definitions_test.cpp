// Field and index definitions: lookups, errors, filling by the dataset and change news.

#include "platform/db/definitions.h"

#include <gtest/gtest.h>

#include <string>

#include "error_text.h"
#include "platform/db/db_errors.h"
#include "vector_dataset.h"

namespace {

// Counts the dataset's fills and the change news it hears.
class TDefinitionsDataSet : public TVectorDataSet {
public:
    // The two columns, Id and Name, are what Open turns into field definitions. Indexes is built
    // with this dataset as its dataset, so Indexes.Update calls back into LoadIndexDefs below.
    TDefinitionsDataSet()
        : TVectorDataSet(nullptr,
                         {{"Id", TFieldType::ftInteger}, {"Name", TFieldType::ftString, 30}}),
          Indexes(this) {}
    TIndexDefs Indexes;
    // Changes counts DefinitionsChanged calls and IndexLoads counts LoadIndexDefs calls, so the
    // tests can tell edits made from outside from the dataset's own fills.
    int Changes = 0;
    int IndexLoads = 0;
    void DefinitionsChanged(TObject*) override { ++Changes; }
    // Clears before adding, so each load leaves exactly one index, "PK", however often it runs.
    // The Update test expects this fill to send no change news.
    void LoadIndexDefs() override {
        ++IndexLoads;
        Indexes.Clear();
        Indexes.Add("PK", "Id", {TIndexOption::ixPrimary, TIndexOption::ixUnique});
    }
};

}  // namespace

// FieldNo counts from 1 and Index from 0. Rate is the third definition added, so its FieldNo is 3
// and its Index is 2. Find and IndexOf ignore case. FindDef gives null for an unknown name where
// Find raises, and the message starts with the dataset's name.
TEST(FieldDefsTest, AddFindAndNumbers) {
    TDefinitionsDataSet DataSet;
    DataSet.SetName("Rooms");
    TFieldDefs& Defs = DataSet.FieldDefs();
    TFieldDef* Date = Defs.Add("OccDate", TFieldType::ftDate);
    Defs.Add("Room", TFieldType::ftString, 10);
    TFieldDef* Rate = Defs.Add("Rate", TFieldType::ftCurrency, 0, true);
    EXPECT_EQ(Defs.Count(), 3);
    EXPECT_EQ(Date->FieldNo(), 1);
    EXPECT_EQ(Rate->FieldNo(), 3);
    EXPECT_EQ(Rate->Index(), 2);
    EXPECT_TRUE(Rate->Required());
    EXPECT_EQ(Defs.Find("room")->Size(), 10);
    EXPECT_EQ(Defs.IndexOf("RATE"), 2);
    EXPECT_EQ(Defs.FindDef("Nope"), nullptr);
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Defs.Find("Nope"); }),
              "Rooms: Field 'Nope' not found");
    // The duplicate check ignores case, so "ROOM" clashes with the existing "Room".
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Defs.Add("ROOM", TFieldType::ftInteger); }),
              "Rooms: Duplicate field name 'ROOM'");
    Rate->SetSize(4);
    Rate->SetRequired(false);
    Rate->SetDataType(TFieldType::ftFloat);
    EXPECT_EQ(Rate->DataType(), TFieldType::ftFloat);
    // Deleting the first definition shifts the rest down, so "Room" moves from position 1 to 0.
    Defs.Delete(0);
    EXPECT_EQ(Defs[0]->Name(), "Room");
}

// Add, SetName and Clear each count one change. Open then fills the definitions from the dataset's
// two columns without any news and marks them Updated.
TEST(FieldDefsTest, EditsFromOutsideTellTheDatasetButItsOwnFillDoesNot) {
    TDefinitionsDataSet DataSet;
    DataSet.FieldDefs().Add("A", TFieldType::ftInteger);
    EXPECT_EQ(DataSet.Changes, 1);
    DataSet.FieldDefs()[0]->SetName("B");
    EXPECT_EQ(DataSet.Changes, 2);
    DataSet.FieldDefs().Clear();
    EXPECT_EQ(DataSet.Changes, 3);
    // Reset here so that the check after Open sees only news caused by the dataset's own fill.
    DataSet.Changes = 0;
    DataSet.Open();
    EXPECT_EQ(DataSet.Changes, 0);
    EXPECT_EQ(DataSet.FieldDefs().Count(), 2);
    EXPECT_TRUE(DataSet.FieldDefs().Updated());
}

// CreateField picks the field class from the definition's type and copies its name, size and
// Required flag. The field joins the dataset's fields, so the case-blind FindField("NAME") returns
// it.
TEST(FieldDefsTest, CreateFieldMakesTheFieldOfTheType) {
    TDefinitionsDataSet DataSet;
    DataSet.FieldDefs().Add("Name", TFieldType::ftString, 30, true);
    DataSet.FieldDefs().Add("Key", TFieldType::ftGuid, 10);
    TField* Field = DataSet.FieldDefs()[0]->CreateField(&DataSet);
    EXPECT_NE(dynamic_cast<TStringField*>(Field), nullptr);
    EXPECT_EQ(Field->FieldName(), "Name");
    EXPECT_EQ(Field->Size(), 30);
    EXPECT_TRUE(Field->Required());
    EXPECT_EQ(Field->DataSet(), &DataSet);
    EXPECT_EQ(DataSet.FindField("NAME"), Field);
    TField* Key = DataSet.FieldDefs()[1]->CreateField(&DataSet);
    // The Guid definition asked for size 10, but the field created from it has 38.
    EXPECT_EQ(Key->Size(), 38) << "a GUID field is always 38 characters";
}

// SetFieldDefs replaces B's single "Old" definition with copies of A's two. The replacement counts
// as one change, not one per definition, and FieldNo is renumbered for B's list.
TEST(FieldDefsTest, AssignCopiesTheDefinitions) {
    TDefinitionsDataSet A, B;
    A.FieldDefs().Add("X", TFieldType::ftInteger);
    A.FieldDefs().Add("Y", TFieldType::ftString, 5, true);
    B.FieldDefs().Add("Old", TFieldType::ftDate);
    B.Changes = 0;
    B.SetFieldDefs(A.FieldDefs());
    ASSERT_EQ(B.FieldDefs().Count(), 2);
    EXPECT_EQ(B.FieldDefs()[1]->Name(), "Y");
    EXPECT_EQ(B.FieldDefs()[1]->Size(), 5);
    EXPECT_TRUE(B.FieldDefs()[1]->Required());
    EXPECT_EQ(B.FieldDefs()[1]->FieldNo(), 2);
    EXPECT_EQ(B.Changes, 1);
    // A definition with no collection can still take another's values through Assign.
    TFieldDef Single(nullptr, "", TFieldType::ftUnknown, 0, false, 0);
    Single.Assign(A.FieldDefs()[0]);
    EXPECT_EQ(Single.Name(), "X");
}

// Options form a set that Contains tests. Find and IndexOf ignore case. AddIndexDef appends an
// empty definition that the setters fill; it lands after the three added before, at Index 3.
TEST(IndexDefsTest, FindAndOptions) {
    TDefinitionsDataSet DataSet;
    DataSet.SetName("Rooms");
    TIndexDefs& Defs = DataSet.Indexes;
    TIndexDef* Primary = Defs.Add("PK", "Id", {TIndexOption::ixPrimary, TIndexOption::ixUnique});
    Defs.Add("ByName", "Name;Floor", {TIndexOption::ixCaseInsensitive});
    TIndexDef* Descending = Defs.Add("ByRateDesc", "Rate", {TIndexOption::ixDescending});
    Descending->SetDescFields("Rate");
    EXPECT_EQ(Descending->DescFields(), "Rate");
    EXPECT_TRUE(Primary->Options().Contains(TIndexOption::ixPrimary));
    EXPECT_EQ(Defs.Find("byname")->Fields(), "Name;Floor");
    EXPECT_EQ(Defs.IndexOf("BYRATEDESC"), 2);
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Defs.Find("Nope"); }),
              "Rooms: Index 'Nope' not found");
    TIndexDef* Expression = Defs.AddIndexDef();
    Expression->SetName("Expr");
    Expression->SetExpression("UPPER(Name)");
    Expression->SetOptions({TIndexOption::ixExpression});
    Expression->SetCaseInsFields("Name");
    EXPECT_EQ(Expression->CaseInsFields(), "Name");
    EXPECT_EQ(Expression->Index(), 3);
}

// The second argument of GetIndexForFields asks for an index that ignores case. Whole field lists
// are tried first, then leading fields of a longer index.
TEST(IndexDefsTest, IndexForFieldsMatchesWholeListsThenLeadingFields) {
    TDefinitionsDataSet DataSet;
    TIndexDefs& Defs = DataSet.Indexes;
    Defs.Add("ByRate", "Rate", {TIndexOption::ixDescending});
    Defs.Add("ByNameFloor", "Name;Floor", {});
    Defs.Add("ByName", "NAME", {TIndexOption::ixCaseInsensitive});
    Defs.Add("ByExpr", "Rate", {TIndexOption::ixExpression});
    // "name" matches the whole list "NAME" of ByName without regard to case. Because ByName is
    // case-insensitive, it also serves the case-insensitive call below.
    EXPECT_EQ(Defs.GetIndexForFields("name", false)->Name(), "ByName");
    EXPECT_EQ(Defs.GetIndexForFields("Name", true)->Name(), "ByName");
    // Spaces around ";" do not count, so "Name ; Floor" matches ByNameFloor's "Name;Floor".
    EXPECT_EQ(Defs.GetIndexForFields("Name ; Floor", false)->Name(), "ByNameFloor");
    // Here the comma is taken as a separator too. The call still finds nothing, because
    // ByNameFloor would match but lacks ixCaseInsensitive.
    EXPECT_EQ(Defs.GetIndexForFields("Name,Floor", true), nullptr)
        << "that index does not ignore case";
    EXPECT_EQ(Defs.GetIndexForFields("Rate", false), nullptr)
        << "descending and expression indexes do not serve";
    // Deleting ByName at position 2 leaves ByNameFloor, whose leading field answers a request for
    // "Name".
    Defs.Delete(2);
    EXPECT_EQ(Defs.GetIndexForFields("Name", false)->Name(), "ByNameFloor")
        << "leading fields of a longer index";
    DataSet.SetName("Rooms");
    // FindIndexForFields raises where GetIndexForFields returns null. Floor is only the second
    // field of ByNameFloor, so no index leads with it.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Defs.FindIndexForFields("Floor"); }),
              "Rooms: No index for fields 'Floor'");
}

// Update asks the dataset only while the list is not Updated. SetUpdated(false) forces one more
// load. A list with no dataset copies definitions by Assign, and its Update has no dataset to ask.
TEST(IndexDefsTest, UpdateAsksTheDatasetOnceUntilOutOfDate) {
    TDefinitionsDataSet DataSet;
    DataSet.Indexes.Update();
    DataSet.Indexes.Update();
    EXPECT_EQ(DataSet.IndexLoads, 1);
    EXPECT_EQ(DataSet.Changes, 0);
    ASSERT_EQ(DataSet.Indexes.Count(), 1);
    DataSet.Indexes.SetUpdated(false);
    DataSet.Indexes.Update();
    EXPECT_EQ(DataSet.IndexLoads, 2);
    TIndexDefs Copy(nullptr);
    Copy.Assign(&DataSet.Indexes);
    ASSERT_EQ(Copy.Count(), 1);
    EXPECT_EQ(Copy[0]->Name(), "PK");
    EXPECT_TRUE(Copy[0]->Options().Contains(TIndexOption::ixUnique));
    Copy.Update();  // without a dataset there is nothing to ask
    Copy.Clear();
    EXPECT_EQ(Copy.Count(), 0);
}

// A dePropertyChange event clears Updated, so the next Update refills the field definitions.
TEST(FieldDefsTest, PropertyChangeMarksTheFieldDefinitionsOutOfDate) {
    TDefinitionsDataSet DataSet;
    DataSet.FieldDefs().Update();
    EXPECT_TRUE(DataSet.FieldDefs().Updated());
    DataSet.DataEvent(TDataEvent::dePropertyChange, 0);
    EXPECT_FALSE(DataSet.FieldDefs().Updated());
}

// SQL parameters and the parameter parser.

#include "platform/db/params.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/db/db_errors.h"
#include "vector_dataset.h"

namespace {

// Collects the parameter names in collection order, for comparison with the expected lists.
std::vector<std::string> Names(const TParams& Params) {
    std::vector<std::string> Result;
    for (int i = 0; i < Params.Count(); ++i) Result.push_back(Params[i]->Name());
    return Result;
}

}  // namespace

// ParseSQL puts "?" for each :name outside quotes and adds each name once, in order of first
// appearance. The repeated :a gives three "?" but two names. Quoted text is left alone, including
// '' inside it and a quote never closed. "::" becomes ":", and a ":" before a space or at the end
// stays. A double-quoted name may hold spaces, a name ends at ")", and Greek letters count as name
// characters.
TEST(ParamsTest, ParserFindsNamesOutsideQuotesAndSkipsDoubleColons) {
    struct TCase {
        std::string SQL;
        std::string Parsed;
        std::vector<std::string> Names;
    };
    std::vector<TCase> Cases = {
        {"SELECT * FROM Guests WHERE Id = :Id", "SELECT * FROM Guests WHERE Id = ?", {"Id"}},
        {"UPDATE R SET A=:a, B=:b_2 WHERE C=:a", "UPDATE R SET A=?, B=? WHERE C=?", {"a", "b_2"}},
        {"SELECT ':NotAParam' FROM T WHERE X=:x", "SELECT ':NotAParam' FROM T WHERE X=?", {"x"}},
        {"SELECT \"a:b\" FROM T", "SELECT \"a:b\" FROM T", {}},
        {"SELECT 'it''s :not' , :yes", "SELECT 'it''s :not' , ?", {"yes"}},
        {"SELECT '12:30' AS T, \":\" FROM X", "SELECT '12:30' AS T, \":\" FROM X", {}},
        {"SELECT X::INTEGER FROM T", "SELECT X:INTEGER FROM T", {}},
        {"SELECT a FROM t WHERE b = : c", "SELECT a FROM t WHERE b = : c", {}},
        {"WHERE x = :\"my param\"", "WHERE x = ?", {"my param"}},
        {"WHERE x=:p)", "WHERE x=?)", {"p"}},
        {"WHERE name=:Όνομα", "WHERE name=?", {"Όνομα"}},
        {"WHERE x = 'unterminated :p", "WHERE x = 'unterminated :p", {}},
        {":first", "?", {"first"}},
        {"ends with :", "ends with :", {}},
    };
    for (const TCase& Case : Cases) {
        TParams Params;
        EXPECT_EQ(Params.ParseSQL(Case.SQL, true), Case.Parsed) << Case.SQL;
        EXPECT_EQ(Names(Params), Case.Names) << Case.SQL;
    }
}

// With false, the text is still rewritten but no parameter is added. With true, only "new" is
// added, because ":KEPT" matches "Kept" without regard to case. A parameter added this way has
// type ftUnknown.
TEST(ParamsTest, ParsingWithoutCreatingKeepsTheCollection) {
    TParams Params;
    Params.CreateParam(TFieldType::ftInteger, "Kept", TParamType::ptInput);
    EXPECT_EQ(Params.ParseSQL("SELECT :a, :b", false), "SELECT ?, ?");
    EXPECT_EQ(Names(Params), (std::vector<std::string>{"Kept"}));
    // Names already there are not added twice, whatever their case.
    Params.ParseSQL("SELECT :KEPT, :new", true);
    EXPECT_EQ(Names(Params), (std::vector<std::string>{"Kept", "new"}));
    EXPECT_EQ(Params.ParamByName("kept")->DataType(), TFieldType::ftInteger);
    EXPECT_EQ(Params.ParamByName("NEW")->DataType(), TFieldType::ftUnknown);
}

// ParamByName raises with the owner's name in front of the message, while FindParam returns null.
// "b" does not match "A" in either case.
TEST(ParamsTest, ParamByNameOfAnUnknownNameRaises) {
    TComponent Owner(nullptr);
    Owner.SetName("Query1");
    TParams Params(&Owner);
    Params.CreateParam(TFieldType::ftString, "A", TParamType::ptInput);
    try {
        Params.ParamByName("B");
        FAIL() << "no error";
    } catch (const EDatabaseError& E) {
        EXPECT_EQ(E.Message(), "Query1: Parameter 'B' not found");
    }
    EXPECT_EQ(Params.FindParam("b"), nullptr);
}

// SetBound(false) before each case shows that the typed setter itself binds the parameter and sets
// its type. Clear then empties the value but keeps the last type, ftBoolean.
TEST(ParamsTest, TypedValuesSetTheTypeAndBind) {
    TParams Params;
    TParam* P = Params.CreateParam(TFieldType::ftUnknown, "P", TParamType::ptInput);
    EXPECT_FALSE(P->Bound());
    EXPECT_TRUE(P->IsNull());
    struct TCase {
        std::function<void()> Set;
        TFieldType Type;
    };
    std::vector<TCase> Cases = {
        {[&] { P->SetAsString("Ωμέγα"); }, TFieldType::ftString},
        {[&] { P->SetAsWideString("Ωμέγα"); }, TFieldType::ftWideString},
        {[&] { P->SetAsInteger(-5); }, TFieldType::ftInteger},
        {[&] { P->SetAsLargeInt(1LL << 40); }, TFieldType::ftLargeint},
        {[&] { P->SetAsFloat(2.5); }, TFieldType::ftFloat},
        {[&] { P->SetAsCurrency(3.25); }, TFieldType::ftCurrency},
        {[&] { P->SetAsBoolean(true); }, TFieldType::ftBoolean},
        {[&] { P->SetAsDateTime(42064.5); }, TFieldType::ftDateTime},
        {[&] { P->SetAsDate(42064); }, TFieldType::ftDate},
        {[&] { P->SetAsTime(0.25); }, TFieldType::ftTime},
        {[&] {
             P->SetAsBlob({1, 2, 3});
         },
         TFieldType::ftBlob},
        {[&] { P->SetAsMemo("memo"); }, TFieldType::ftMemo},
        {[&] { P->SetAsWideMemo("wide"); }, TFieldType::ftWideMemo},
    };
    for (size_t i = 0; i < Cases.size(); ++i) {
        P->SetBound(false);
        Cases[i].Set();
        EXPECT_EQ(P->DataType(), Cases[i].Type) << i;
        EXPECT_TRUE(P->Bound()) << i;
        EXPECT_FALSE(P->IsNull()) << i;
    }
    P->SetAsString("Ωμέγα");
    EXPECT_EQ(P->AsString(), "Ωμέγα");
    P->SetAsLargeInt(1LL << 40);
    EXPECT_EQ(P->AsLargeInt(), 1LL << 40);
    P->SetAsBlob({1, 2, 3});
    EXPECT_EQ(P->AsBlob(), (std::vector<uint8_t>{1, 2, 3}));
    P->SetAsDateTime(42064.5);
    EXPECT_DOUBLE_EQ(P->AsDateTime(), 42064.5);
    P->SetAsBoolean(true);
    EXPECT_TRUE(P->AsBoolean());
    P->Clear();
    EXPECT_TRUE(P->IsNull());
    EXPECT_EQ(P->DataType(), TFieldType::ftBoolean) << "clearing keeps the type";
}

// A parameter with no type takes one from the Variant's kind. UTF-8 and OLE strings both give
// ftWideString, an ANSI string gives ftString, a Variant date gives ftDateTime, and bytes give
// ftBlob. Null gives ftUnknown but still binds, unlike the empty Variant at the end.
TEST(ParamsTest, AValueWithoutATypeGivesItsOwn) {
    struct TCase {
        Variant Value;
        TFieldType Type;
    };
    for (const TCase& Case : {TCase{Variant(int32_t{1}), TFieldType::ftInteger},
                              TCase{Variant(1.5), TFieldType::ftFloat},
                              TCase{Variant::FromUTF8("x"), TFieldType::ftWideString},
                              TCase{Variant::FromOleStr(u"x"), TFieldType::ftWideString},
                              TCase{Variant::FromAnsiString("x"), TFieldType::ftString},
                              TCase{Variant(true), TFieldType::ftBoolean},
                              TCase{Variant::FromDate(1.0), TFieldType::ftDateTime},
                              TCase{Variant(int64_t{1}), TFieldType::ftLargeint},
                              TCase{Variant::FromSmallint(1), TFieldType::ftSmallint},
                              TCase{Variant::FromCurrency(1), TFieldType::ftCurrency},
                              TCase{Variant::FromBytes({1}), TFieldType::ftBlob},
                              TCase{Variant::Null(), TFieldType::ftUnknown}}) {
        TParam P(nullptr);
        P.SetValue(Case.Value);
        EXPECT_EQ(P.DataType(), Case.Type) << Case.Value.VarType();
        EXPECT_TRUE(P.Bound());
    }
    TParam Typed(nullptr);
    Typed.SetDataType(TFieldType::ftString);
    // The type set before stays, and the integer 5 is kept as the text "5".
    Typed.SetValue(Variant(int32_t{5}));
    EXPECT_EQ(Typed.DataType(), TFieldType::ftString) << "a set type stays";
    EXPECT_EQ(Typed.AsString(), "5");
    TParam Empty(nullptr);
    Empty.SetValue(Variant());
    EXPECT_FALSE(Empty.Bound()) << "an empty value binds nothing";
}

// Assign copies the whole collection into Copy's own parameters, and IsEqual compares their
// values. AssignValues matches names without regard to case: "b" takes B's value and type, while
// "C" has no match and stays null.
TEST(ParamsTest, AssignCopiesParametersAndValuesByName) {
    TParams Source;
    Source.CreateParam(TFieldType::ftInteger, "A", TParamType::ptInput)->SetAsInteger(1);
    Source.CreateParam(TFieldType::ftString, "B", TParamType::ptInput)->SetAsString("two");
    TParams Copy;
    Copy.Assign(&Source);
    EXPECT_TRUE(Copy.IsEqual(Source));
    EXPECT_EQ(Copy[0]->Collection(), &Copy);
    Copy.ParamByName("A")->SetAsInteger(9);
    EXPECT_FALSE(Copy.IsEqual(Source));
    TParams Target;
    Target.CreateParam(TFieldType::ftUnknown, "b", TParamType::ptInput);
    Target.CreateParam(TFieldType::ftUnknown, "C", TParamType::ptInput);
    Target.AssignValues(Source);
    EXPECT_EQ(Target.ParamByName("B")->AsString(), "two");
    EXPECT_EQ(Target.ParamByName("B")->DataType(), TFieldType::ftString);
    EXPECT_TRUE(Target.ParamByName("C")->IsNull());
    Target.RemoveParam(Target.ParamByName("C"));
    EXPECT_EQ(Target.Count(), 1);
    TParam Single(nullptr);
    Single.Assign(Source[1]);
    EXPECT_EQ(Single.Name(), "B");
    EXPECT_EQ(Single.AsString(), "two");
}

// AssignField takes the field's name, type and current value and binds the parameter. Assign with
// a null field gives the type and a null value. AssignFieldValue takes its value from the given
// Variant rather than from the field.
TEST(ParamsTest, AssignFieldTakesNameTypeAndValue) {
    TVectorDataSet DataSet(nullptr,
                           {{"Room", TFieldType::ftInteger}, {"Note", TFieldType::ftString, 10}});
    DataSet.AddRow({"101", std::nullopt});
    DataSet.Open();
    TParam P(nullptr);
    P.AssignField(DataSet.FieldByName("Room"));
    EXPECT_EQ(P.Name(), "Room");
    EXPECT_EQ(P.DataType(), TFieldType::ftInteger);
    EXPECT_EQ(P.AsInteger(), 101);
    EXPECT_TRUE(P.Bound());
    TParam Q(nullptr);
    Q.Assign(DataSet.FieldByName("Note"));
    EXPECT_EQ(Q.DataType(), TFieldType::ftString);
    EXPECT_TRUE(Q.IsNull());
    Q.AssignFieldValue(DataSet.FieldByName("Note"), Variant::FromUTF8("given"));
    EXPECT_EQ(Q.AsString(), "given");
}

namespace {

// The texts a receptionist types for a guest: Greek with accents and a final sigma, a
// diaeresis, and a character outside the 16-bit plane (a surrogate pair in UTF-16).
const std::string GreekGuestName = "Ελένη Παπαδοπούλου-Ϊωάννου 🛎";

}  // namespace

TEST(ParamsTest, WideTextKeepsEveryCharacterAndItsType) {
    TParams Params;
    TParam* P = Params.CreateParam(TFieldType::ftUnknown, "Name", TParamType::ptInput);
    // SetAsWideString stores the text as an OLE string and sets ftWideString. AsString gives back
    // the same UTF-8 text.
    P->SetAsWideString(GreekGuestName);
    EXPECT_EQ(P->DataType(), TFieldType::ftWideString);
    EXPECT_EQ(P->Value().VarType(), varOleStr);
    EXPECT_EQ(P->AsWideString(), GreekGuestName);
    EXPECT_EQ(P->AsString(), GreekGuestName);
    // The same name in UTF-16, where the bell takes a surrogate pair.
    EXPECT_EQ(P->Value().AsWideString(),
              u"Ελένη Παπαδοπούλου-Ϊωάννου 🛎");

    // Copies of the collection, one parameter, and values by name keep the wide type.
    TParams Copy;
    Copy.Assign(&Params);
    EXPECT_TRUE(Copy.IsEqual(Params));
    EXPECT_EQ(Copy[0]->DataType(), TFieldType::ftWideString);
    EXPECT_EQ(Copy[0]->AsWideString(), GreekGuestName);
    TParam Single(nullptr);
    Single.Assign(P);
    EXPECT_EQ(Single.DataType(), TFieldType::ftWideString);
    EXPECT_EQ(Single.Value().VarType(), varOleStr);
    TParams Target;
    Target.CreateParam(TFieldType::ftUnknown, "NAME", TParamType::ptInput);
    Target.AssignValues(Params);
    EXPECT_EQ(Target[0]->DataType(), TFieldType::ftWideString);
    EXPECT_EQ(Target[0]->AsWideString(), GreekGuestName);
    EXPECT_TRUE(Target[0]->Bound());

    // A copy that differs only in the text's kind is not the same parameter list.
    Copy[0]->SetAsString(GreekGuestName);
    EXPECT_FALSE(Copy.IsEqual(Params));
    P->Clear();
    EXPECT_EQ(P->AsWideString(), "");
    EXPECT_EQ(P->DataType(), TFieldType::ftWideString) << "clearing keeps the type";
}

TEST(ParamsTest, GreekTextGoesThroughAParameterIntoAWideColumnAndBack) {
    TVectorDataSet DataSet(nullptr, {{"GuestCode", TFieldType::ftInteger},
                                     {"LastName", TFieldType::ftWideString, 40}});
    DataSet.AddRow({"7", std::nullopt});
    DataSet.Open();

    // The new name arrives through a parameter, as an UPDATE ... SET LastName = :Name would
    // carry it, and is written into the wide column.
    TParams Params;
    TParam* Name = Params.CreateParam(TFieldType::ftUnknown, "Name", TParamType::ptInput);
    Name->SetAsWideString(GreekGuestName);
    DataSet.Edit();
    // The Variant holds an OLE string, which the wide column takes whole. Closing and opening
    // again shows the text was kept in the row.
    DataSet.FieldByName("LastName")->AssignValue(Name->Value());
    DataSet.Post();
    DataSet.Close();
    DataSet.Open();
    EXPECT_EQ(DataSet.FieldByName("LastName")->AsString(), GreekGuestName);

    // Read back into a parameter (as a detail query takes its master's value), the column
    // gives a wide parameter, and so does its value given alone.
    TParam FromField(nullptr);
    FromField.AssignField(DataSet.FieldByName("LastName"));
    EXPECT_EQ(FromField.Name(), "LastName");
    EXPECT_EQ(FromField.DataType(), TFieldType::ftWideString);
    EXPECT_EQ(FromField.AsWideString(), GreekGuestName);
    TParam FromValue(nullptr);
    // The wide column's Variant is an OLE string, so the untyped parameter takes ftWideString, as
    // in the Variant-kind table above.
    FromValue.SetValue(DataSet.FieldByName("LastName")->AsVariant());
    EXPECT_EQ(FromValue.DataType(), TFieldType::ftWideString);
    EXPECT_EQ(FromValue.AsWideString(), GreekGuestName);

    // The round trip once more, from that parameter into the column.
    DataSet.Edit();
    // Clearing first makes sure the value read after Post comes from this AssignValue and not from
    // the earlier post.
    DataSet.FieldByName("LastName")->Clear();
    DataSet.FieldByName("LastName")->AssignValue(FromValue.Value());
    DataSet.Post();
    EXPECT_EQ(DataSet.FieldByName("LastName")->AsString(), GreekGuestName);
}

// A compaction that copies the records as stored and fills each new table's indexes after its
// records, from the stored records at once, against the general one (values through the fields,
// indexes kept record by record): the same records, BLOBs and index orders, the same
// constraints and counters, for plain and encrypted files, compressed BLOBs, empty tables,
// deep trees, descending, case-insensitive and cut keys; a unique index over equal keys stops
// it with the original left as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/copy_engine.h"
#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/db/string_list.h"
#include "platform/os/exception.h"
#include "temp_dir.h"

namespace {

using Names = std::vector<std::string>;

// Every index of LEDGER: name, fields and options as given to the table.
struct TLedgerIndex {
    const char* Name;
    const char* Fields;
    TIndexOptions Options;
    const char* DescFields;
    const char* CaseInsFields;
    const char* MaxIndexedSizes;
};

const TLedgerIndex LedgerIndexes[] = {
    {"PK", "ID", {TIndexOption::ixPrimary}, "", "", ""},
    // Unique without case: "Code-7" and "CODE-7" would be one key.
    {"BYCODE", "CODE", {TIndexOption::ixUnique, TIndexOption::ixCaseInsensitive}, "", "CODE", ""},
    // Long keys, descending: few entries a page, so a tree of several levels.
    {"BYNAME", "NAME", {TIndexOption::ixDescending}, "NAME", "", ""},
    // Keys cut to four characters, which many records share.
    {"BYTAG", "TAG;AMOUNT", {}, "", "TAG", "4;"},
    // Nulls and repeats.
    {"BYAMOUNT", "AMOUNT", {}, "", "", ""},
};

// Short texts for most records; every ninth BLOB long enough for a chain of pages.
std::string PhotoOf(int Row) {
    std::string Bytes;
    const size_t Length = Row % 9 == 0 ? 12000 : 30 + Row % 50;
    for (size_t i = 0; Bytes.size() < Length; ++i)
        Bytes.push_back(static_cast<char>((Row * 31 + i * 7) % 256));
    return Bytes;
}

std::string NameOf(int Row) {
    // Names share long prefixes; the number comes last.
    return std::string(150, static_cast<char>('a' + Row % 5)) + "-" + std::to_string(Row % 997) +
           "-" + std::to_string(Row);
}

class CopyIndexBuild : public ::testing::Test {
protected:
    void TearDown() override {
        SKNSetCopyAsStored(true);
        Tables.clear();
        if (Database) Database->Close();
        Database.reset();
    }

    std::string LedgerFile() const { return Dir.File("ledger.db"); }

    TSKNDatabase& OpenComponent(const std::string& FileName, const std::string& Password = "",
                                bool Create = false) {
        Tables.clear();
        if (Database) Database->Close();
        Database = std::make_unique<TSKNDatabase>(nullptr);
        Database->SetName("DB1");
        Database->SetDatabaseName("Ledger");
        Database->SetDatabaseFileName(FileName);
        Database->SetPassword(Password);
        Database->SetSilentMode(true);
        if (Create) Database->CreateDatabase();
        return *Database;
    }

    TSKNTable& NewTable(const std::string& TableName) {
        auto& Table = Tables.emplace_back(std::make_unique<TSKNTable>(nullptr));
        Table->SetName("Table" + std::to_string(Tables.size()));
        Table->SetDatabaseName("Ledger");
        Table->SetTableName(TableName);
        return *Table;
    }

    TSKNTable& CreateLedgerTable(const std::string& TableName) {
        TSKNTable& Table = NewTable(TableName);
        Table.AdvFieldDefs().Add("ID", aftAutoIncInteger, 0, true);
        Table.AdvFieldDefs().Add("CODE", aftString, 20);
        Table.AdvFieldDefs().Add("NAME", aftString, 200);
        Table.AdvFieldDefs().Add("TAG", aftString, 30);
        Table.AdvFieldDefs().Add("AMOUNT", aftInteger);
        Table.AdvFieldDefs().Add("PHOTO", aftBlob, 0, false, caZLIB, 6);
        Table.AdvFieldDefs().Add("NOTE", aftMemo);
        for (const TLedgerIndex& Index : LedgerIndexes)
            Table.AdvIndexDefs().Add(Index.Name, Index.Fields, Index.Options, false,
                                     Index.DescFields, Index.CaseInsFields, Index.MaxIndexedSizes);
        Table.CreateTable();
        Table.Open();
        return Table;
    }

    // LEDGER with Rows records, of which every third is deleted again, and EMPTY with none;
    // both with every index.
    void MakeLedger(int Rows, const std::string& Password = "") {
        OpenComponent(LedgerFile(), Password, true);
        TSKNTable& Ledger = CreateLedgerTable("LEDGER");
        for (int Row = 1; Row <= Rows; ++Row) {
            Ledger.Append();
            Ledger.FieldByName("CODE")->SetAsString((Row % 2 ? "Code-" : "cOdE-") +
                                                    std::to_string(Row));
            Ledger.FieldByName("NAME")->SetAsString(NameOf(Row));
            Ledger.FieldByName("TAG")->SetAsString((Row % 3 ? "Room" : "ROOM") +
                                                   std::to_string(Row % 13));
            if (Row % 4 != 0) Ledger.FieldByName("AMOUNT")->SetAsInteger(Row % 17);
            if (Row % 5 != 0) Ledger.FieldByName("PHOTO")->SetAsString(PhotoOf(Row));
            Ledger.FieldByName("NOTE")->SetAsString("note " + std::to_string(Row));
            Ledger.Post();
        }
        for (Ledger.First(); !Ledger.Eof();)
            if (Ledger.FieldByName("ID")->AsInteger() % 3 == 0)
                Ledger.Delete();
            else
                Ledger.Next();
        Ledger.Close();
        CreateLedgerTable("EMPTY").Close();
        Tables.clear();
        Database->Close();
    }

    // Every table read through every index: the records (every field, BLOBs whole) in the
    // index's order, one line each.
    std::map<std::string, Names> ReadThroughIndexes(const std::string& FileName,
                                                    const std::string& Password = "") {
        OpenComponent(FileName, Password);
        Database->Open();
        TStringList List;
        Database->GetTablesList(List);
        std::map<std::string, Names> Result;
        for (int i = 0; i < List.Count(); ++i) {
            for (const TLedgerIndex& Index : LedgerIndexes) {
                TSKNTable& Table = NewTable(List.Strings(i));
                Table.SetIndexName(Index.Name);
                Table.Open();
                Names& Lines = Result[List.Strings(i) + " by " + Index.Name];
                for (Table.First(); !Table.Eof(); Table.Next()) {
                    std::string Line;
                    for (const char* Field :
                         {"ID", "CODE", "NAME", "TAG", "AMOUNT", "PHOTO", "NOTE"}) {
                        TField* Value = Table.FieldByName(Field);
                        Line += Value->IsNull() ? std::string("<null>") : Value->AsString();
                        Line += "|";
                    }
                    Lines.push_back(Line);
                }
                EXPECT_EQ(static_cast<int64_t>(Lines.size()), Table.RecordCount())
                    << List.Strings(i) << " by " << Index.Name;
                Table.Close();
            }
        }
        Tables.clear();
        Database->Close();
        return Result;
    }

    // The same contents whatever the order: each index's lines sorted.
    static std::map<std::string, Names> Sorted(std::map<std::string, Names> Contents) {
        for (auto& [Name, Lines] : Contents) std::sort(Lines.begin(), Lines.end());
        return Contents;
    }

    // The message of what the action raises; empty when it raises nothing.
    static std::string RefusalOf(const std::function<void()>& Action) {
        try {
            Action();
        } catch (const Exception& E) {
            return E.Message();
        }
        return "";
    }

    // What the file does with a new record and with keys that are taken: the new ID, then the
    // refusals of a record with a taken code (in other letters) and of one with a taken ID.
    Names ConstraintsAndCounter(const std::string& FileName, const std::string& Password = "") {
        OpenComponent(FileName, Password);
        TSKNTable& Ledger = NewTable("LEDGER");
        Ledger.Open();
        Names Result;
        Ledger.Append();
        Ledger.FieldByName("CODE")->SetAsString("new");
        Ledger.Post();
        Result.push_back(Ledger.FieldByName("ID")->AsString());
        Result.push_back(RefusalOf([&] {
            Ledger.Append();
            Ledger.FieldByName("CODE")->SetAsString("CODE-1");
            Ledger.Post();
        }));
        Ledger.Cancel();
        Result.push_back(RefusalOf([&] {
            Ledger.Append();
            Ledger.FieldByName("ID")->SetAsInteger(2);
            Ledger.FieldByName("CODE")->SetAsString("other");
            Ledger.Post();
        }));
        Ledger.Cancel();
        Ledger.Close();
        Tables.clear();
        Database->Close();
        return Result;
    }

    // A compaction of a copy of the ledger file made with the given way of building indexes;
    // answers the compacted file's name.
    std::string CompactCopy(const std::string& Name, bool IndexesAfterRows,
                            const std::string& Password = "") {
        const std::string FileName = Dir.File(Name);
        std::filesystem::copy_file(LedgerFile(), FileName);
        SKNSetCopyAsStored(IndexesAfterRows);
        OpenComponent(FileName, Password);
        EXPECT_TRUE(Database->CompactDatabase());
        SKNSetCopyAsStored(true);
        Database->Close();
        return FileName;
    }

    Names FolderFiles() const {
        Names Result;
        for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
            Result.push_back(Entry.path().filename().string());
        std::sort(Result.begin(), Result.end());
        return Result;
    }

    TTempDir Dir;
    TSKNComponentsScope Components;
    std::unique_ptr<TSKNDatabase> Database;
    std::vector<std::unique_ptr<TSKNTable>> Tables;
};

}  // namespace

TEST_F(CopyIndexBuild, BothWaysGiveTheSameRecordsIndexOrdersConstraintsAndCounters) {
    struct TCase {
        const char* Title;
        int Rows;
        const char* Password;
    };
    const TCase Cases[] = {
        {"plain, trees of several levels", 1500, ""},
        {"encrypted", 200, "Secret-1"},
        {"one record", 1, ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        MakeLedger(Case.Rows, Case.Password);
        const auto Original = ReadThroughIndexes(LedgerFile(), Case.Password);
        const std::string General = CompactCopy("general.db", false, Case.Password);
        const std::string AfterRows = CompactCopy("after-rows.db", true, Case.Password);

        const auto Built = ReadThroughIndexes(AfterRows, Case.Password);
        EXPECT_EQ(Built, ReadThroughIndexes(General, Case.Password))
            << "the same records in the same order through every index";
        EXPECT_EQ(Sorted(Built), Sorted(Original)) << "every record, field and BLOB kept";
        const int Kept = Case.Rows - Case.Rows / 3;
        EXPECT_EQ(Built.at("LEDGER by PK").size(), static_cast<size_t>(Kept));
        EXPECT_TRUE(Built.at("EMPTY by PK").empty());
        for (const auto& [Name, Lines] : Built)
            EXPECT_EQ(Lines.size(), Built.at(Name.substr(0, Name.find(' ')) + " by PK").size())
                << Name << ": every index holds every record";

        // Taken keys are refused in every file alike. A new record takes the ID after the
        // highest one kept in either copy (the original's counter also counts deleted ones).
        const Names Expected = ConstraintsAndCounter(General, Case.Password);
        ASSERT_EQ(Expected.size(), 3u);
        int Highest = Case.Rows;
        while (Highest % 3 == 0) --Highest;
        EXPECT_EQ(Expected[0], std::to_string(Highest + 1));
        EXPECT_NE(Expected[1].find("C_Unique$CODE"), std::string::npos)
            << "a code taken in other letters: " << Expected[1];
        EXPECT_NE(Expected[2].find("C_PK$ID"), std::string::npos) << "a taken ID: " << Expected[2];
        EXPECT_EQ(ConstraintsAndCounter(AfterRows, Case.Password), Expected);
        const Names Before = ConstraintsAndCounter(LedgerFile(), Case.Password);
        EXPECT_EQ(Names(Before.begin() + 1, Before.end()),
                  Names(Expected.begin() + 1, Expected.end()));
        std::filesystem::remove(General);
        std::filesystem::remove(AfterRows);
        std::filesystem::remove(LedgerFile());
    }
}

TEST_F(CopyIndexBuild, AUniqueIndexOverEqualKeysStopsTheCompactionAndLeavesTheOriginal) {
    // Equal codes under a unique index that was added over them, which its build does not
    // check: the compaction's copy must not carry them over.
    OpenComponent(LedgerFile(), "", true);
    TSKNTable& Table = NewTable("GUESTS");
    Table.AdvFieldDefs().Add("ID", aftInteger, 0, true);
    Table.AdvFieldDefs().Add("CODE", aftString, 20);
    Table.AdvIndexDefs().Add("PK", "ID", {TIndexOption::ixPrimary});
    Table.CreateTable();
    Table.Open();
    for (int Row = 1; Row <= 40; ++Row) {
        Table.Append();
        Table.FieldByName("ID")->SetAsInteger(Row);
        Table.FieldByName("CODE")->SetAsString(Row == 40 ? "code-7"
                                                         : "code-" + std::to_string(Row));
        Table.Post();
    }
    Table.Close();
    Table.AddIndex("BYCODE", "CODE", {TIndexOption::ixUnique});
    Tables.clear();
    Database->Close();
    const std::string Original = ReadWholeFile(LedgerFile());

    for (bool AfterRows : {true, false}) {
        SCOPED_TRACE(AfterRows ? "indexes after the records" : "indexes record by record");
        SKNSetCopyAsStored(AfterRows);
        OpenComponent(LedgerFile());
        EXPECT_NE(CodeOf([&] { Database->CompactDatabase(); }), 0);
        EXPECT_EQ(FolderFiles(), Names{"ledger.db"}) << "no copy is left";
        EXPECT_EQ(ReadWholeFile(LedgerFile()), Original);
    }
}

TEST_F(CopyIndexBuild, ABlobThatBeginsLikeAPictureHeaderKeepsEveryByte) {
    // Count 1, type 0x0100, then the size of what follows: the general copy takes such bytes
    // for a picture and leaves the header out.
    std::string Bytes(
        "\x01\x00\x00\x01\x04\x00\x00\x00"
        "data",
        12);
    OpenComponent(LedgerFile(), "", true);
    TSKNTable& Table = NewTable("PICTURES");
    Table.AdvFieldDefs().Add("ID", aftInteger, 0, true);
    Table.AdvFieldDefs().Add("PHOTO", aftBlob);
    Table.AdvIndexDefs().Add("PK", "ID", {TIndexOption::ixPrimary});
    Table.CreateTable();
    Table.Open();
    Table.Append();
    Table.FieldByName("ID")->SetAsInteger(1);
    Table.FieldByName("PHOTO")->SetAsString(Bytes);
    Table.Post();
    Table.Close();
    Tables.clear();
    Database->Close();

    OpenComponent(LedgerFile());
    EXPECT_TRUE(Database->CompactDatabase());
    Database->Open();
    TSKNTable& Reader = NewTable("PICTURES");
    Reader.Open();
    ASSERT_EQ(Reader.RecordCount(), 1);
    EXPECT_EQ(Reader.FieldByName("PHOTO")->AsString(), Bytes);
    Reader.Close();
}

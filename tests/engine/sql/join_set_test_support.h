// Tables of integer columns (a null where a value is missing) in the memory database for the
// join and set operator tests, table operators over them, and an operator's result rows sorted,
// so that a test states the rows whatever order the merge gave them in.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/table.h"
#include "error_codes.h"
#include "relational_operator_test_support.h"
#include "sql_test_support.h"

using TCell = std::optional<int>;
inline constexpr TCell NullCell = std::nullopt;

class TJoinSetTest : public TRoomsTest {
protected:
    // A table of integer columns holding Rows.
    void MakeTable(const std::string& Name, const std::vector<std::string>& Columns,
                   const std::vector<std::vector<TCell>>& Values) {
        std::vector<TTestField> Fields;
        for (const std::string& Column : Columns) Fields.push_back({Column, aftInteger, 0});
        CreateMemoryTable(Memory->Handle(), Name, Fields);
        TSKNTable Filler(nullptr);
        Filler.SetDatabaseName("MEMORY");
        Filler.SetTableName(Name);
        Filler.Open();
        for (const auto& Row : Values) {
            Filler.Append();
            for (size_t i = 0; i < Row.size(); ++i)
                if (Row[i]) Filler.FieldByName(Columns[i])->SetAsInteger(*Row[i]);
            Filler.Post();
        }
    }
    static std::unique_ptr<TSKNTable> StoredTable(const std::string& Name) {
        auto Table = std::make_unique<TSKNTable>(nullptr);
        Table->SetDatabaseName("MEMORY");
        Table->SetTableName(Name);
        return Table;
    }
    static std::unique_ptr<TSKNAO> TableAO(const std::string& Name, const std::string& Alias = "") {
        return std::make_unique<TSKNAOTable>(Name, Alias, nullptr, StoredTable(Name));
    }
    static int32_t IndexCount(const std::string& Name) {
        auto Table = StoredTable(Name);
        Table->Open();
        Table->IndexDefs().Update();
        return Table->IndexDefs().Count();
    }

    // Every row the dataset shows, fields joined by "," (NULL for a null), sorted.
    static Rows SortedRows(TDataSet& Data) { return Sorted(ShownRows(Data, "NULL")); }
    static Rows Sorted(Rows Values) {
        std::sort(Values.begin(), Values.end());
        return Values;
    }
    // Shows every column of AO, runs it as the root and answers its sorted rows.
    static Rows RunAll(TSKNAO& AO) {
        std::vector<TSKNSelectListItem> All;
        AO.SetResultFields(All, false);
        AO.Execute(true, nullptr, nullptr);
        return SortedRows(*AO.ResultDataset());
    }
};

// The same tables reached through SQL text: the statement processor over the memory database.
class TJoinSetSQLTest : public TJoinSetTest {
protected:
    // Runs Text and answers the rows of its result in their order.
    Rows Run(const std::string& Text) { return SQL.Select(Text, "NULL"); }
    Rows RunSorted(const std::string& Text) { return Sorted(Run(Text)); }
    std::vector<std::string> ResultNames() { return FieldNames(*SQL.Result()); }
    int32_t RunCode(const std::string& Text, std::string* Message = nullptr) {
        return SQL.ExecCode(Text, Message);
    }

    TSQLRunner SQL{"MEMORY"};
};

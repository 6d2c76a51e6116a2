#include "workloads.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>

#include "hotel_data.h"
#include "hotel_screens.h"

namespace {

constexpr const char* SEngines[2] = {"ours", "sqlite"};
constexpr uint64_t SSeed = 35;
constexpr int64_t SRowsPerValues = 100;
const std::string SMultiRowInsert = "1 insert, multi-row VALUES (100 a statement)";
constexpr int64_t SStayDays = 3650;  // the days the stays of s arrive on

const TSuiteStorage SStorages[] = {TSuiteStorage::DiskDurable, TSuiteStorage::DiskRelaxed,
                                   TSuiteStorage::Memory};

// Size 0 stands for the hotel data set.
std::string SizeText(int64_t Size) {
    if (Size == 0) return "hotel";
    int Power = 0;
    int64_t Rest = Size;
    while (Rest % 10 == 0 && Rest > 1) {
        Rest /= 10;
        ++Power;
    }
    return Rest == 1 ? "10^" + std::to_string(Power) : std::to_string(Size);
}

int Repetitions(int64_t Size) {
    if (Size <= 1000) return 5;
    if (Size <= 10000) return 3;
    if (Size <= 100000) return 2;
    return 1;
}

// The suite's main table t (Size rows) with an index on k; k2 holds the same values as k
// without an index. d (Size/10 rows) and e (Size/100 rows) are the tables t joins, by their
// keys (id) or by the same values in columns without an index (id2).
struct TSuiteTables {
    int64_t Size;
    int64_t DSize() const { return std::max<int64_t>(1, Size / 10); }
    int64_t ESize() const { return std::max<int64_t>(1, Size / 100); }
    int64_t K(int64_t i) const { return (i - 1) * 7919 % Size + 1; }
};

void CreateTables(TSuiteEngine& Engine) {
    Engine.Execute(
        "create table t (id integer, k integer, k2 integer, grp integer, dkey integer, "
        "amount integer, name varchar(30), primary key (id))");
    Engine.Execute("create index t_k on t (k)");
}

// The values of row i of t, the same for both engines.
struct TRowValues {
    int64_t Values[6];
    std::string Name;
};

TRowValues RowOf(const TSuiteTables& Tables, TSuiteRandom& Random, int64_t i) {
    const int64_t K = Tables.K(i);
    return {{i, K, K, i % 100, i % Tables.DSize() + 1, Random.Below(10000)},
            "name " + std::to_string(Random.Below(1000000))};
}

std::string LiteralRow(const TRowValues& Row) {
    std::string Text = "(";
    for (int64_t Value : Row.Values) Text += std::to_string(Value) + ", ";
    return Text + "'" + Row.Name + "')";
}

void InsertLiterals(TSuiteEngine& Engine, const TSuiteTables& Tables, int64_t RowsPerStatement) {
    TSuiteRandom Random(SSeed);
    Engine.Begin();
    std::string Text;
    for (int64_t i = 1; i <= Tables.Size; ++i) {
        Text += Text.empty() ? "insert into t values " : ", ";
        Text += LiteralRow(RowOf(Tables, Random, i));
        if (i % RowsPerStatement == 0 || i == Tables.Size) {
            Engine.Execute(Text);
            Text.clear();
        }
    }
    Engine.Commit();
}

// Every row an insert of its own, all of them one script run by one call.
void InsertScript(TSuiteEngine& Engine, const TSuiteTables& Tables) {
    TSuiteRandom Random(SSeed);
    std::string Script;
    for (int64_t i = 1; i <= Tables.Size; ++i)
        Script += "insert into t values " + LiteralRow(RowOf(Tables, Random, i)) + ";\n";
    Engine.Begin();
    Engine.Execute(Script);
    Engine.Commit();
}

void InsertWithParameters(TSuiteEngine& Engine, const TSuiteTables& Tables) {
    TSuiteRandom Random(SSeed);
    Engine.Begin();
    auto Insert = Engine.Prepare("insert into t values (:p1, :p2, :p3, :p4, :p5, :p6, :p7)");
    for (int64_t i = 1; i <= Tables.Size; ++i) {
        const TRowValues Row = RowOf(Tables, Random, i);
        for (int c = 0; c < 6; ++c) Insert->BindInt(c + 1, Row.Values[c]);
        Insert->BindText(7, Row.Name);
        Insert->Execute();
    }
    Engine.Commit();
}

void LoadJoinTables(TSuiteEngine& Engine, const TSuiteTables& Tables) {
    Engine.Execute(
        "create table d (id integer, id2 integer, ekey integer, x integer, primary key (id))");
    Engine.Execute("create table e (id integer, id2 integer, y integer, primary key (id))");
    Engine.Begin();
    auto D = Engine.Prepare("insert into d values (:p1, :p2, :p3, :p4)");
    for (int64_t i = 1; i <= Tables.DSize(); ++i) {
        D->BindInt(1, i);
        D->BindInt(2, i);
        D->BindInt(3, i % Tables.ESize() + 1);
        D->BindInt(4, i % 7);
        D->Execute();
    }
    auto E = Engine.Prepare("insert into e values (:p1, :p2, :p3)");
    for (int64_t i = 1; i <= Tables.ESize(); ++i) {
        E->BindInt(1, i);
        E->BindInt(2, i);
        E->BindInt(3, i % 5);
        E->Execute();
    }
    Engine.Commit();
}

// The stays of ten years in the rooms of e (Size/10 rows, days numbered from 0), indexed by
// room and by arrival: the rooms joined to one year's stays.
void LoadStayTable(TSuiteEngine& Engine, const TSuiteTables& Tables) {
    Engine.Execute(
        "create table s (id integer, room integer, arrival integer, nights integer, "
        "primary key (id))");
    Engine.Begin();
    auto S = Engine.Prepare("insert into s values (:p1, :p2, :p3, :p4)");
    const int64_t Rows = Tables.DSize();
    for (int64_t i = 1; i <= Rows; ++i) {
        S->BindInt(1, i);
        S->BindInt(2, i * 7 % Tables.ESize() + 1);
        S->BindInt(3, i * SStayDays / Rows);
        S->BindInt(4, 1 + i % 6);
        S->Execute();
    }
    Engine.Commit();
    Engine.Execute("create index s_room on s (room)");
    Engine.Execute("create index s_arrival on s (arrival)");
}

// Loads with the quickest form of insert of both engines: many rows a statement.
void LoadTables(TSuiteEngine& Engine, const TSuiteTables& Tables) {
    CreateTables(Engine);
    InsertLiterals(Engine, Tables, SRowsPerValues);
    LoadJoinTables(Engine, Tables);
    LoadStayTable(Engine, Tables);
}

// ---- The reading workloads, on loaded tables ----

using TTimedRun = std::function<int64_t(TSuiteEngine&, int Repetition)>;

struct TWorkload {
    std::string Name;
    TTimedRun Run;
};

int64_t RangeQueries(TSuiteEngine& Engine, const TSuiteTables& Tables, const char* Column) {
    const std::string Field = Column;
    auto Query = Engine.Prepare("select id, amount from t where " + Field + " >= :p1 and " + Field +
                                " <= :p2");
    const int64_t Width = std::max<int64_t>(1, Tables.Size / 100);
    int64_t Sum = 0;
    for (int64_t r = 0; r < 10; ++r) {
        const int64_t From = 1 + r * Tables.Size / 10;
        Query->BindInt(1, From);
        Query->BindInt(2, From + Width - 1);
        Sum += Query->Fetch();
    }
    return Sum;
}

// Ten prepared runs of a query, each asking for the rows of a key range of ten values of k
// (about ten rows), read whole; live or not.
int64_t KeyRangeQueries(TSuiteEngine& Engine, const TSuiteTables& Tables, const std::string& SQL,
                        bool Live) {
    auto Query = Live ? Engine.PrepareLive(SQL) : Engine.Prepare(SQL);
    int64_t Sum = 0;
    for (int64_t r = 0; r < 10; ++r) {
        const int64_t From = 1 + r * Tables.Size / 10;
        Query->BindInt(1, From);
        Query->BindInt(2, From + 9);
        Sum += Query->Fetch();
    }
    return Sum;
}

// The first 40 rows of a query, as a grid shows them when it opens; ten opens.
int64_t FirstRows(TSuiteEngine& Engine, const std::string& SQL, bool Live) {
    auto Query = Live ? Engine.PrepareLive(SQL) : Engine.Prepare(SQL);
    int64_t Sum = 0;
    for (int r = 0; r < 10; ++r) Sum += Query->FetchFirst(40);
    return Sum;
}

// TOP in our dialect, LIMIT in SQLite's.
std::string TopQuery(const TSuiteEngine& Engine, int Count, const std::string& Columns,
                     const std::string& Rest) {
    if (std::string(Engine.Name()) == "ours")
        return "select top " + std::to_string(Count) + " " + Columns + " " + Rest;
    return "select " + Columns + " " + Rest + " limit " + std::to_string(Count);
}

std::vector<TWorkload> OrderingWorkloads(const TSuiteTables& Tables) {
    const std::string Ranged = "select * from t where k >= :p1 and k <= :p2 order by ";
    auto Ranges = [Tables](std::string SQL, bool Live) {
        return [Tables, SQL, Live](TSuiteEngine& Engine, int) {
            return KeyRangeQueries(Engine, Tables, SQL, Live);
        };
    };
    auto First = [](std::string SQL, bool Live) {
        return [SQL, Live](TSuiteEngine& Engine, int) { return FirstRows(Engine, SQL, Live); };
    };
    auto Top = [](std::string Columns, std::string Rest) {
        return [Columns, Rest](TSuiteEngine& Engine, int) {
            return Engine.Fetch(TopQuery(Engine, 10, Columns, Rest));
        };
    };
    return {
        {"9 live order by other column, indexed where, 10 x 10 rows",
         Ranges(Ranged + "amount desc, id", true)},
        {"9 not live order by other column, indexed where, 10 x 10 rows",
         Ranges(Ranged + "amount desc, id", false)},
        {"9 live order by the where's index, descending, 10 x 10 rows",
         Ranges(Ranged + "k desc", true)},
        {"9 live order by, where without index, 10 x 10 rows",
         Ranges("select * from t where k2 >= :p1 and k2 <= :p2 order by amount, id", true)},
        {"9 live first 40 rows, indexed order, 10 opens",
         First("select * from t order by k", true)},
        {"9 live first 40 rows, indexed order descending, 10 opens",
         First("select * from t order by k desc", true)},
        {"9 first 40 rows, indexed order, 10 opens",
         First("select id, k, name from t order by k", false)},
        {"9 first 40 rows, indexed order descending, 10 opens",
         First("select id, k, name from t order by k desc", false)},
        {"9 top 10 order by, no index", Top("id, amount", "from t order by amount, id")},
        {"9 top 10 order by descending, no index",
         Top("id, name", "from t order by name desc, id")},
    };
}

std::vector<TWorkload> ReadingWorkloads(const TSuiteTables& Tables) {
    auto Fetch = [](std::string SQL) {
        return [SQL](TSuiteEngine& Engine, int) { return Engine.Fetch(SQL); };
    };
    // A thousand lookups of random keys through one statement of SQL, prepared as the
    // program's windows prepare it (AsTheProgram) or once and bound again.
    auto Lookups = [Tables](std::string SQL, bool AsTheProgram) {
        return [Tables, SQL, AsTheProgram](TSuiteEngine& Engine, int) {
            auto Query = AsTheProgram ? Engine.PrepareAsTheProgram(SQL) : Engine.Prepare(SQL);
            TSuiteRandom Random(SSeed);
            int64_t Sum = 0;
            for (int i = 0; i < 1000; ++i) {
                Query->BindInt(1, 1 + Random.Below(Tables.Size));
                Sum += Query->Fetch();
            }
            return Sum;
        };
    };
    return {
        {"2 point lookup by key, 1000 lookups",
         Lookups("select name, amount from t where id = :p1", false)},
        // The same lookups as the program's windows run them: the whole row, live, the text set
        // again before each run with the next key.
        {"2 point lookup by key, text set again, live, 1000 lookups",
         Lookups("select * from t where id = :p1", true)},
        // The same lookups as statement texts, each parsed and planned again.
        {"2 point lookup, unprepared text, 1000 lookups",
         [Tables](TSuiteEngine& Engine, int) {
             TSuiteRandom Random(SSeed);
             int64_t Sum = 0;
             for (int i = 0; i < 1000; ++i)
                 Sum += Engine.Fetch("select name, amount from t where id = " +
                                     std::to_string(1 + Random.Below(Tables.Size)));
             return Sum;
         }},
        {"2 range scan, indexed, 10 x 1%",
         [Tables](TSuiteEngine& Engine, int) { return RangeQueries(Engine, Tables, "k"); }},
        {"2 range scan, no index, 10 x 1%",
         [Tables](TSuiteEngine& Engine, int) { return RangeQueries(Engine, Tables, "k2"); }},
        {"3 order by, no index", Fetch("select id, amount from t order by amount, id")},
        {"3 group by, count and sum",
         Fetch("select grp, count(*), sum(amount) from t group by grp")},
        // The largest key, as the front desk asks for the next number, prepared once.
        {"3 max of the key, 1000 runs",
         [](TSuiteEngine& Engine, int) {
             auto Query = Engine.Prepare("select max(id) as MaxID from t");
             int64_t Sum = 0;
             for (int i = 0; i < 1000; ++i) Sum += Query->Fetch();
             return Sum;
         }},
        {"4 join 2 tables, key indexed",
         Fetch("select count(*), sum(d.x) from t join d on d.id = t.dkey")},
        {"4 join 2 tables, no index",
         Fetch("select count(*), sum(d.x) from t join d on d.id2 = t.dkey")},
        {"4 join 3 tables, keys indexed",
         Fetch("select count(*), sum(e.y) from t join d on d.id = t.dkey "
               "join e on e.id = d.ekey")},
        {"4 join 3 tables, no index",
         Fetch("select count(*), sum(e.y) from t join d on d.id2 = t.dkey "
               "join e on e.id2 = d.ekey")},
        // Each room's stays of one year, by a room number no index of the rooms holds: the
        // stays' room and arrival both indexed.
        {"4 join, rooms to a year's stays (room, arrival indexed)",
         Fetch("select count(*), sum(s.nights) from e join s on s.room = e.id2 "
               "where s.arrival >= 1000 and s.arrival <= 1364")},
        // Groups on a column of the joined table over every row, as the reports count stays by
        // their guest's country.
        {"4 group by a joined table's column",
         Fetch("select d.x, count(*), sum(t.amount) from t join d on d.id = t.dkey group by d.x")},
        // A join by keys both tables' indexes order, under a filter no index serves that keeps
        // one row in two hundred, as the reports' guests whose payments pass their total.
        {"4 join, filter no index serves, few rows kept",
         Fetch("select a.id, a.amount, b.name from t a join t b on b.id = a.k where a.amount < "
               "a.grp order by a.id")},
    };
}

// Each repetition changes or removes its own tenth of t, by the indexed column.
std::vector<TWorkload> ChangingWorkloads(const TSuiteTables& Tables) {
    auto Tenth = [Tables](const std::string& Head) {
        return [Tables, Head](TSuiteEngine& Engine, int Repetition) {
            const int64_t From = 1 + Repetition * Tables.Size / 10;
            const int64_t To = (Repetition + 1) * Tables.Size / 10;
            Engine.Begin();
            Engine.Execute(Head + " where k >= " + std::to_string(From) +
                           " and k <= " + std::to_string(To));
            Engine.Commit();
            return int64_t{0};
        };
    };
    return {{"5 update 10%, indexed condition", Tenth("update t set amount = amount + 1")},
            // As the purge of card data clears its text columns.
            {"5 update 10% to null, text column", Tenth("update t set name = null")},
            {"5 delete 10%, indexed condition", Tenth("delete from t")}};
}

// ---- Measuring ----

class TSuiteRunner {
public:
    explicit TSuiteRunner(const TSuiteOptions& Options) : FOptions(Options) {}

    std::vector<TSuiteRow> Run() {
        // The hotel runs first, so that the sizes, not the hotel, meet the end of the budget;
        // its rows are listed last.
        if (FOptions.Hotel) {
            RunHotelScreens();
            RunHotel();
            RunGuestSearch();
        }
        const size_t HotelRows = FRows.size();
        for (int64_t Size : FOptions.Sizes) RunSize(Size);
        std::rotate(FRows.begin(), FRows.begin() + static_cast<std::ptrdiff_t>(HotelRows),
                    FRows.end());
        return FRows;
    }

private:
    using Clock = std::chrono::steady_clock;

    static double Since(Clock::time_point Start) {
        return std::chrono::duration<double>(Clock::now() - Start).count();
    }

    TSuiteRow& Row(const std::string& Workload, const std::string& Size) {
        const auto Key = std::make_pair(Workload, Size);
        auto Found = FIndex.find(Key);
        if (Found != FIndex.end()) return FRows[Found->second];
        FIndex[Key] = FRows.size();
        FRows.push_back(TSuiteRow{Workload, Size, {-1, -1}, {0, 0}, ""});
        return FRows.back();
    }

    // The expected time of one run at Size, from the times at the smaller sizes: the growth
    // between the last two sizes, never less than linear.
    double Estimate(const std::string& Key, int64_t Size) const {
        auto Found = FHistory.find(Key);
        if (Found == FHistory.end() || Found->second.empty()) return 0;
        const auto& Times = Found->second;
        const auto [LastSize, LastTime] = Times.back();
        const double Steps = std::log10(static_cast<double>(Size) / LastSize);
        double Growth = 10;
        if (Times.size() >= 2) {
            const auto [PrevSize, PrevTime] = Times[Times.size() - 2];
            if (PrevTime > 0.002)
                Growth = std::max(Growth, std::pow(LastTime / PrevTime,
                                                   1 / std::log10(double(LastSize) / PrevSize)));
        }
        return LastTime * std::pow(Growth, Steps);
    }

    bool Excluded(const std::string& Workload) const {
        if (FOptions.Only.empty()) return false;
        // "a|b" runs the workloads whose name holds either, to see what one leaves to another.
        size_t From = 0;
        for (;;) {
            const size_t Bar = FOptions.Only.find('|', From);
            const std::string Part = FOptions.Only.substr(From, Bar - From);
            if (Workload.find(Part) != std::string::npos) return false;
            if (Bar == std::string::npos) return true;
            From = Bar + 1;
        }
    }

    bool TooLong(const std::string& Key, int64_t Size, std::string& Note, double Limit = -1) const {
        const double Expected = Estimate(Key, Size);
        char Text[96];
        if (Expected > (Limit < 0 ? FOptions.RunLimitSeconds : Limit)) {
            std::snprintf(Text, sizeof Text, "not run: about %.0f s a run", Expected);
        } else if (Since(FStart) + Expected * Repetitions(Size) > FOptions.TotalSeconds) {
            std::snprintf(Text, sizeof Text, "not run: about %.0f s, past the suite's %.0f s",
                          Expected * Repetitions(Size), FOptions.TotalSeconds);
        } else {
            return false;
        }
        Note = Text;
        return true;
    }

    void Store(const std::string& Workload, int64_t Size, int Engine, double Seconds,
               int64_t Checksum) {
        TSuiteRow& Target = Row(Workload, SizeText(Size));
        Target.Seconds[Engine] = Seconds;
        Target.Checksum[Engine] = Checksum;
        FHistory[Workload + SEngines[Engine]].emplace_back(Size, Seconds);
        std::fprintf(stderr, "  %-52s %-5s %-6s %10.4f s\n", Workload.c_str(),
                     SizeText(Size).c_str(), SEngines[Engine], Seconds);
    }

    void Skip(const std::string& Workload, int64_t Size, int Engine, const std::string& Note) {
        TSuiteRow& Target = Row(Workload, SizeText(Size));
        Target.Note = std::string(SEngines[Engine]) + " " + Note;
    }

    std::unique_ptr<TSuiteEngine> Open(int Engine, TSuiteStorage Storage) {
        std::filesystem::remove_all(FOptions.Folder);
        std::filesystem::create_directories(FOptions.Folder);
        return OpenSuiteEngine(SEngines[Engine], Storage, FOptions.Folder);
    }

    // Times Run on a fresh database made by Setup, the best of Repetitions runs.
    void MeasureFresh(const std::string& Workload, int64_t Size, TSuiteStorage Storage,
                      const std::function<void(TSuiteEngine&)>& Setup,
                      const std::function<void(TSuiteEngine&)>& Timed) {
        if (Excluded(Workload)) return;
        for (int Engine = 0; Engine < 2; ++Engine) {
            std::string Note;
            if (TooLong(Workload + SEngines[Engine], Size, Note)) {
                Skip(Workload, Size, Engine, Note);
                continue;
            }
            double Best = -1;
            for (int r = 0; r < Repetitions(Size); ++r) {
                auto Database = Open(Engine, Storage);
                Setup(*Database);
                const Clock::time_point Start = Clock::now();
                Timed(*Database);
                const double Seconds = Since(Start);
                if (Best < 0 || Seconds < Best) Best = Seconds;
            }
            Store(Workload, Size, Engine, Best, 0);
        }
    }

    void RunSize(int64_t Size) {
        const TSuiteTables Tables{Size};
        for (TSuiteStorage Storage : SStorages) {
            const std::string In = std::string(" [") + SuiteStorageName(Storage) + "]";
            MeasureFresh("1 insert, one row a statement" + In, Size, Storage, CreateTables,
                         [&](TSuiteEngine& E) { InsertLiterals(E, Tables, 1); });
            MeasureFresh("1 insert, one script of one-row inserts" + In, Size, Storage,
                         CreateTables, [&](TSuiteEngine& E) { InsertScript(E, Tables); });
            MeasureFresh("1 insert, with parameters" + In, Size, Storage, CreateTables,
                         [&](TSuiteEngine& E) { InsertWithParameters(E, Tables); });
            MeasureFresh(SMultiRowInsert + In, Size, Storage, CreateTables,
                         [&](TSuiteEngine& E) { InsertLiterals(E, Tables, SRowsPerValues); });
            RunOnLoadedTables(Tables, Storage, In);
        }
    }

    // Reads (disk and memory; the durability setting changes no read), then the changes, then
    // (disk, durable) the compaction of the file the deletes left.
    void RunOnLoadedTables(const TSuiteTables& Tables, TSuiteStorage Storage,
                           const std::string& In) {
        const int64_t Size = Tables.Size;
        const std::string Where = Storage == TSuiteStorage::Memory ? " [memory]" : " [disk]";
        std::vector<TWorkload> Reads;
        if (Storage != TSuiteStorage::DiskRelaxed) {
            Reads = ReadingWorkloads(Tables);
            for (TWorkload& W : OrderingWorkloads(Tables)) Reads.push_back(std::move(W));
        }
        std::vector<TWorkload> Changes = ChangingWorkloads(Tables);
        const std::string Compact = "6 compact (ours) / VACUUM (SQLite)";
        for (int Engine = 0; Engine < 2; ++Engine) {
            std::string Note;
            const std::string Load = SMultiRowInsert + In;
            if (TooLong(Load + SEngines[Engine], Size, Note, FOptions.LoadLimitSeconds)) {
                for (const TWorkload& W : Reads)
                    Skip(W.Name + Where, Size, Engine, Note + " to load");
                for (const TWorkload& W : Changes)
                    Skip(W.Name + In, Size, Engine, Note + " to load");
                if (Storage == TSuiteStorage::DiskDurable)
                    Skip(Compact, Size, Engine, Note + " to load");
                continue;
            }
            auto Database = Open(Engine, Storage);
            LoadTables(*Database, Tables);
            for (const TWorkload& W : Reads)
                Measure(*Database, W.Name + Where, Size, Engine, W.Run);
            for (const TWorkload& W : Changes) Measure(*Database, W.Name + In, Size, Engine, W.Run);
            if (Storage == TSuiteStorage::DiskDurable && !Excluded(Compact)) {
                if (TooLong(Compact + SEngines[Engine], Size, Note)) {
                    Skip(Compact, Size, Engine, Note);
                    continue;
                }
                const Clock::time_point Start = Clock::now();
                Database->Compact();
                Store(Compact, Size, Engine, Since(Start), 0);
            }
        }
    }

    void Measure(TSuiteEngine& Database, const std::string& Workload, int64_t Size, int Engine,
                 const TTimedRun& Run) {
        if (Excluded(Workload)) return;
        std::string Note;
        if (TooLong(Workload + SEngines[Engine], Size, Note)) {
            Skip(Workload, Size, Engine, Note);
            return;
        }
        double Best = -1;
        int64_t Checksum = 0;
        for (int r = 0; r < Repetitions(Size); ++r) {
            const Clock::time_point Start = Clock::now();
            Checksum = Run(Database, r);
            const double Seconds = Since(Start);
            if (Best < 0 || Seconds < Best) Best = Seconds;
        }
        Store(Workload, Size, Engine, Best, Checksum);
    }

    void RunHotel() {
        const THotelCounts Counts;
        for (TSuiteStorage Storage : {TSuiteStorage::DiskDurable, TSuiteStorage::Memory}) {
            const std::string Where = Storage == TSuiteStorage::Memory ? " [memory]" : " [disk]";
            if (Excluded("7 hotel data, generate and write" + Where) &&
                Excluded("7 hotel report, one month" + Where))
                continue;
            for (int Engine = 0; Engine < 2; ++Engine) {
                auto Database = Open(Engine, Storage);
                const Clock::time_point Start = Clock::now();
                WriteHotelData(*Database, Counts, SSeed);
                Store("7 hotel data, generate and write" + Where, 0, Engine, Since(Start), 0);
                Measure(*Database, "7 hotel report, one month" + Where, 0, Engine,
                        [](TSuiteEngine& E, int) { return E.Fetch(HotelReportQuery()); });
            }
        }
    }

    // The guest search of the front desk, as a receptionist types a name: the guests of the
    // hotel plan (Greek and Latin names, phones, mails, cities) in wide text columns, searched
    // by UPPER(column) LIKE UPPER(:p1) over nine of them, for each key of a name typed. The
    // typed text is Latin: SQLite's UPPER and LIKE change the case of ASCII letters only, and
    // the rows found are then the same. The IDs found are read (SQLite keeps a column of a
    // type name like WIDESTRING with numeric affinity, so a code of digits reads as a number).
    void RunGuestSearch() {
        const std::string Name = "7 guest search, upper like over 9 wide columns, 4 keys";
        const std::string Where = " [disk]";
        if (Excluded(Name + Where)) return;
        THotelPlanSize Size;
        Size.Guests = 50000;
        Size.Stays = 1000;
        const THotelPlan Plan = MakeHotelPlan(Size, SSeed);
        const char* const Columns[] = {"code",  "first_name", "last_name", "phone",  "mobile",
                                       "email", "city",       "country",   "company"};
        std::string Search;
        for (const char* Column : Columns)
            Search +=
                std::string(Search.empty() ? "" : " or ") + "upper(" + Column + ") like upper(:p1)";
        Search = "select id from guest_search where " + Search + " order by code";
        for (int Engine = 0; Engine < 2; ++Engine) {
            auto Database = Open(Engine, TSuiteStorage::DiskDurable);
            Database->Execute(
                "create table guest_search (id integer, code widestring(10), first_name "
                "widestring(50), last_name widestring(50), phone widestring(30), mobile "
                "widestring(30), email widestring(100), city widestring(50), country "
                "widestring(50), company widestring(100), notes widestring(500), primary key "
                "(id))");
            Database->Execute("create unique index guest_search_code on guest_search (code)");
            Database->Begin();
            auto Insert = Database->Prepare(
                "insert into guest_search values (:p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, :p9, "
                ":p10, :p11)");
            for (size_t i = 0; i < Plan.Guests.size(); ++i) {
                const TPlanGuest& Guest = Plan.Guests[i];
                char Code[24];
                std::snprintf(Code, sizeof Code, "%06zu", i + 1);
                const std::string Texts[] = {Code,
                                             Guest.FirstName,
                                             Guest.LastName,
                                             Guest.Phone,
                                             Guest.Mobile,
                                             Guest.Email,
                                             Guest.City,
                                             Guest.Country,
                                             Guest.LatinLastName + " Ltd",
                                             "guest " + std::string(Code)};
                Insert->BindInt(1, int64_t(i) + 1);
                for (int c = 0; c < 10; ++c) Insert->BindWideText(c + 2, Texts[c]);
                Insert->Execute();
            }
            Database->Commit();
            Measure(*Database, Name + Where, 0, Engine, [&Search](TSuiteEngine& E, int) {
                auto Query = E.Prepare(Search);
                int64_t Sum = 0;
                for (const char* Typed : {"%p%", "%pa%", "%pap%", "%papa%"}) {
                    Query->BindWideText(1, Typed);
                    Sum += Query->Fetch();
                }
                return Sum;
            });
        }
    }

    // The hotel screens: the program's statements, read from its trace, replayed over a copy
    // of its database on our engine and, translated, on SQLite over the same rows and indexes
    // (see hotel_screens.h, which prints a table of its own, worst first). The suite's table
    // gets their sum.
    void RunHotelScreens() {
        const std::string Name = "8 hotel screens, the program's trace replayed";
        if (Excluded(Name)) return;
        if (FOptions.HotelDatabase.empty()) {
            Row(Name, SizeText(0)).Note = "not run: no program database given (--hotel-db)";
            return;
        }
        THotelReplayOptions Replay;
        Replay.Trace = FOptions.HotelTrace;
        Replay.Database = FOptions.HotelDatabase;
        Replay.Folder = FOptions.Folder + "/hotel_screens";
        const THotelReplayResult Result = ReplayHotelTrace(Replay);
        std::filesystem::remove_all(Replay.Folder);
        for (int Engine = 0; Engine < 2; ++Engine)
            Store(Name, 0, Engine, Result.Seconds[Engine], Result.Checksum[Engine]);
        int64_t Skipped = 0;
        for (const auto& Reason : Result.Skipped) Skipped += Reason.second;
        Row(Name, SizeText(0)).Note = std::to_string(Result.Statements) + " runs, " +
                                      std::to_string(Result.Distinct) + " texts; " +
                                      std::to_string(Skipped) + " not translated, " +
                                      std::to_string(Result.Failed) + " failed, " +
                                      std::to_string(Result.Differing) + " differ";
    }

    const TSuiteOptions& FOptions;
    const Clock::time_point FStart = Clock::now();
    std::vector<TSuiteRow> FRows;
    std::map<std::pair<std::string, std::string>, size_t> FIndex;
    std::map<std::string, std::vector<std::pair<int64_t, double>>> FHistory;
};

}  // namespace

std::vector<TSuiteRow> RunSuite(const TSuiteOptions& Options) {
    return TSuiteRunner(Options).Run();
}

void RunSuiteOnce(TSuiteEngine& Engine, int64_t Size, const std::string& Only) {
    const TSuiteTables Tables{Size};
    LoadTables(Engine, Tables);
    for (const TWorkload& W : ReadingWorkloads(Tables))
        if ((W.Name[0] == '3' || W.Name == "4 join 2 tables, key indexed") &&
            (Only.empty() || W.Name.find(Only) != std::string::npos))
            W.Run(Engine, 0);
}

void RunInsertScriptOnce(TSuiteEngine& Engine, int64_t Size) {
    CreateTables(Engine);
    InsertScript(Engine, TSuiteTables{Size});
}

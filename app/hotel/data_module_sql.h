// How the program hands values to SQL and groups its writes. Every value that comes from a user
// or a file reaches a statement as a bound parameter, never as part of the text, so a quote in
// a guest's name cannot break or rewrite the statement; texts are bound wide, so Greek (or any)
// letters reach the wide columns unchanged. Every piece of work that must happen whole runs
// through RunInTransaction, which joins a transaction already open instead of nesting one.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class TParam;
class TSKNDatabase;
class TSKNQuery;

// One parameter value: a text (an empty text stores null, as every empty value does), a whole
// number, a number with decimals, a date, or null.
class TSQLValue {
public:
    TSQLValue(const QString& Text) : FKind(TKind::Text), FText(Text.toStdString()) {}
    TSQLValue(const char* Text) : FKind(TKind::Text), FText(Text) {}
    TSQLValue(const std::string& Text) : FKind(TKind::Text), FText(Text) {}
    TSQLValue(int32_t Number) : FKind(TKind::Integer), FInteger(Number) {}
    static TSQLValue Null() { return TSQLValue(); }
    // A date (the whole days of a date-time) for a DATE column.
    static TSQLValue Date(double Value) {
        TSQLValue Result;
        Result.FKind = TKind::Date;
        Result.FDate = Value;
        return Result;
    }

    // A number with decimals for a FLOAT or CURRENCY column.
    static TSQLValue Float(double Value) {
        TSQLValue Result;
        Result.FKind = TKind::Float;
        Result.FDate = Value;
        return Result;
    }

    // Gives Param this value (texts with SetAsWideString).
    void BindTo(TParam& Param) const;

private:
    enum class TKind { Null, Text, Integer, Float, Date };
    TSQLValue() : FKind(TKind::Null) {}
    TKind FKind;
    std::string FText;
    int32_t FInteger = 0;
    double FDate = 0;  // the date, or the number with decimals
};

// A parameter's name as the text writes it after the colon, and its value.
struct TSQLBinding {
    std::string Name;
    TSQLValue Value;
};
using TSQLBindings = std::vector<TSQLBinding>;

// The binding helper: closes Query, replaces its text with Text and gives every parameter of
// the text (":name") its value. A name given that the text lacks raises the dataset layer's
// "Parameter '<name>' not found"; a parameter of the text left without a value raises
// EDatabaseError "No value for parameter '<name>'", so no value of an earlier text is reused.
void BindSQL(TSKNQuery& Query, const std::string& Text, const TSQLBindings& Values = {});
// BindSQL, then opens the query (its result is the query's records).
//
// A query browsing its records is closed and opened again with its controls told once, when it
// stands open on the new records (a close and an open tell each control twice, the first time
// to show nothing); switched off, they are told of the close and of the open. The counter says
// how many opens told them once.
void OpenSQL(TSKNQuery& Query, const std::string& Text, const TSQLBindings& Values = {});
void SetReopenTellsControlsOnce(bool On);
bool ReopenTellsControlsOnce();
int64_t ReopenTellsControlsOnceRuns();
// A search typed key by key: OpenSQL of Statement with its :Text bound to "%Text%" (a
// statement without :Text, no value bound). Found keeps what the search finds, and where
// Searched, the text of the search Found stands open on with Statement, is held in Text, the
// search reads only what the last one found (unless a table was changed since: it reads them
// whole then).
void OpenNarrowingSearch(TSKNQuery& Found, const std::string& Statement, const QString& Searched,
                         const QString& Text);
// BindSQL, then runs the text for its effect; answers the rows it affected.
int32_t ExecuteSQL(TSKNQuery& Query, const std::string& Text, const TSQLBindings& Values = {});

// The transaction helper: runs Work inside a transaction of Database (connecting it first when
// it is closed). When Database is already in a transaction, Work joins it and this call neither
// commits nor rolls back. Otherwise the transaction started here is committed when Work
// returns; when Work (or the commit) raises, it is rolled back, only while the database is
// still in it, and the error is raised again unchanged.
void RunInTransaction(TSKNDatabase& Database, const std::function<void()>& Work);
// Runs Action once the transaction RunInTransaction has open on Database commits (after the
// commit, in the order given), or at once when none is open; a rollback drops it. For what
// shows a change (the booking sheet), which must not show work that is undone.
void AfterCommit(TSKNDatabase& Database, std::function<void()> Action);

// A stay is cancelled only when its flag says "True"; one without a flag (null or empty) is a
// live stay and is stored as "False", so that the sheet, the lists and the counts, which ask for
// "False", all show it. Runs through Query.
void MarkUnflaggedStaysLive(TSKNQuery& Query);
// The same for the stays written since the last start, through Query, a query over Database:
// the stays up to the highest stay ID the last start read were made live then, and this program
// writes no stay without the flag. The highest stay ID is noted in the database's corrections
// table (made when missing); while nothing is noted every stay is read.
void MarkNewUnflaggedStaysLive(TSKNDatabase& Database, TSKNQuery& Query);

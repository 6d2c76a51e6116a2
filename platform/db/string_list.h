// Lists of text lines: TStrings, the abstract list the components fill and read (table
// lists, SQL text, field lists), and TStringList, the concrete one with change events.
// Text joins the lines, each followed by a CR LF; setting it splits at CR LF, CR or LF.
// A TStringList tells OnChanging before and OnChange after each change, and only once for a
// BeginUpdate ... EndUpdate bracket (EndUpdate always tells OnChange).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/component.h"
#include "platform/os/exception.h"

QUORVANE_EXCEPTION_KIND(EStringListError, Exception);

inline constexpr const char* sLineBreak = "\r\n";

class TStrings : public TPersistent {
public:
    virtual int Count() const = 0;
    // Raise EStringListError "List index out of bounds (<index>)" for a bad index.
    virtual std::string Strings(int Index) const = 0;
    virtual void SetStrings(int Index, const std::string& Value) = 0;
    virtual void Insert(int Index, const std::string& Value) = 0;
    virtual void Delete(int Index) = 0;
    virtual void Clear() = 0;

    // Appends a line and answers its position.
    virtual int Add(const std::string& Value);
    void AddStrings(const TStrings& Lines);
    // The first line equal to Value (ignoring ASCII case), or -1.
    virtual int IndexOf(const std::string& Value) const;

    // A list that holds its lines joined already answers these from what it holds.
    virtual std::string Text() const;
    virtual void SetText(const std::string& Value);
    // The length of Text, and whether Text equals Value, without making Text: a long text
    // (a script) is not copied for either.
    virtual size_t TextSize() const;
    virtual bool TextEquals(std::string_view Value) const;
    // The line at Index as the list holds it, for reading without a copy; nil where the list
    // holds no line object (the default), and Strings then makes the line.
    virtual const std::string* HeldLine(int /*Index*/) const { return nullptr; }

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // Copies the lines of another list.
    void Assign(const TPersistent* Source) override;

protected:
    // Calls Line with each line of Value as SetText splits it: at CR LF, CR or LF, a break at
    // the very end ending the last line.
    template <typename TLine>
    static void ForEachLineOf(std::string_view Value, TLine Line) {
        size_t Start = 0;
        while (Start < Value.size()) {
            const size_t End = Value.find_first_of("\r\n", Start);
            if (End == std::string_view::npos) {
                Line(Value.substr(Start));
                return;
            }
            Line(Value.substr(Start, End - Start));
            Start = End + 1;
            if (Value[End] == '\r' && Start < Value.size() && Value[Start] == '\n') ++Start;
        }
    }
    // Called when the first BeginUpdate starts (true) and the last EndUpdate ends (false).
    virtual void SetUpdateState(bool Updating);
    static void RaiseIndexError(int Index);

private:
    int FUpdateCount = 0;
};

enum class TDuplicates : uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

class TStringList : public TStrings {
public:
    int Count() const override { return static_cast<int>(FList.size()); }
    std::string Strings(int Index) const override;
    const std::string* HeldLine(int Index) const override {
        return Index >= 0 && Index < Count() ? &FList[static_cast<size_t>(Index)] : nullptr;
    }
    void SetStrings(int Index, const std::string& Value) override;
    // Raises EStringListError "Operation not allowed on sorted list" while Sorted.
    void Insert(int Index, const std::string& Value) override;
    void Delete(int Index) override;
    void Clear() override;
    // In a sorted list the line goes to its place; a duplicate is ignored, accepted or
    // refused ("String list does not allow duplicates") as Duplicates says.
    int Add(const std::string& Value) override;
    int IndexOf(const std::string& Value) const override;

    // Orders the lines by their text (ignoring ASCII case unless CaseSensitive).
    void Sort();
    bool Sorted() const { return FSorted; }
    void SetSorted(bool Value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value);
    // Where Value is or would go in a sorted list; true when it is there.
    bool Find(const std::string& Value, int& Index) const;

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void SetUpdateState(bool Updating) override;
    void Changed();
    void Changing();
    int CompareStrings(const std::string& A, const std::string& B) const;

private:
    std::vector<std::string> FList;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
};

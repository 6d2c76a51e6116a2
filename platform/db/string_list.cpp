// Lists of text lines with change events.

#include "platform/db/string_list.h"

#include <algorithm>
#include <cctype>

namespace {

// Compares unsigned bytes, folding each through std::toupper unless case sensitive; on a common
// prefix the shorter text sorts first. Ignoring case, "abc" against "ABD" meets C against D and
// answers -1, and "ab" against "abc" answers -1 by length.
int CompareAsciiText(const std::string& A, const std::string& B, bool CaseSensitive) {
    size_t Length = std::min(A.size(), B.size());
    for (size_t i = 0; i < Length; ++i) {
        int x = static_cast<unsigned char>(A[i]);
        int y = static_cast<unsigned char>(B[i]);
        if (!CaseSensitive) {
            x = std::toupper(x);
            y = std::toupper(y);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    if (A.size() == B.size()) return 0;
    return A.size() < B.size() ? -1 : 1;
}

}  // namespace

// Inserts at the old count and answers it; a sorted TStringList does not come here, since its Add
// override handles that case itself.
int TStrings::Add(const std::string& Value) {
    int Index = Count();
    Insert(Index, Value);
    return Index;
}

void TStrings::AddStrings(const TStrings& Lines) {
    // One update bracket around all the Adds, so a TStringList tells its events once, not once per
    // line.
    BeginUpdate();
    try {
        // The lines are read where the other list holds them, not copied twice.
        for (int i = 0; i < Lines.Count(); ++i) {
            if (const std::string* Line = Lines.HeldLine(i))
                Add(*Line);
            else
                Add(Lines.Strings(i));
        }
    } catch (...) {
        // EndUpdate runs on failure too, or the count stays raised and every later change goes
        // untold.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Always ignores ASCII case, whatever the list's own setting, and reads every line through
// Strings.
int TStrings::IndexOf(const std::string& Value) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareAsciiText(Strings(i), Value, false) == 0) return i;
    return -1;
}

std::string TStrings::Text() const {
    std::string Result;
    Result.reserve(TextSize());
    for (int i = 0; i < Count(); ++i) {
        if (const std::string* Line = HeldLine(i))
            Result += *Line;
        else
            Result += Strings(i);
        // The last line gets a break too; an empty list gives an empty text.
        Result += sLineBreak;
    }
    return Result;
}

size_t TStrings::TextSize() const {
    const size_t Break = std::string_view(sLineBreak).size();
    size_t Size = 0;
    for (int i = 0; i < Count(); ++i) {
        const std::string* Line = HeldLine(i);
        Size += (Line ? Line->size() : Strings(i).size()) + Break;
    }
    return Size;
}

// Walks Value piece by piece, line then break: lines "a" and "b" match "a" CR LF "b" CR LF but not
// "a" CR LF "b", which ends before the last break.
bool TStrings::TextEquals(std::string_view Value) const {
    const std::string_view Break(sLineBreak);
    std::string Made;
    size_t At = 0;
    auto Next = [&](std::string_view Piece) {
        // At only passes matched pieces, so it never exceeds Value.size() and the subtraction
        // cannot wrap.
        if (Value.size() - At < Piece.size() || Value.substr(At, Piece.size()) != Piece)
            return false;
        At += Piece.size();
        return true;
    };
    for (int i = 0; i < Count(); ++i) {
        const std::string* Line = HeldLine(i);
        if (!Line) {
            Made = Strings(i);
            Line = &Made;
        }
        if (!Next(*Line) || !Next(Break)) return false;
    }
    // A Value longer than the text has a tail left over and does not match.
    return At == Value.size();
}

void TStrings::SetText(const std::string& Value) {
    // One bracket for Clear and the Adds, so listeners see one change. "a" LF LF "b" gives "a", ""
    // and "b"; a final break adds no empty line.
    BeginUpdate();
    try {
        Clear();
        ForEachLineOf(Value, [this](std::string_view Line) { Add(std::string(Line)); });
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::BeginUpdate() {
    // Only the outermost call reaches SetUpdateState, and before the count rises, so
    // TStringList::Changing still sees zero and fires OnChanging.
    if (FUpdateCount == 0) SetUpdateState(true);
    ++FUpdateCount;
}

void TStrings::EndUpdate() {
    // An unmatched EndUpdate is ignored, keeping the count from going negative.
    if (FUpdateCount == 0) return;
    --FUpdateCount;
    // The count is zero by now, so TStringList::Changed fires OnChange.
    if (FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::Assign(const TPersistent* Source) {
    if (const auto* Lines = dynamic_cast<const TStrings*>(Source)) {
        // Without this, Clear would empty the source before AddStrings reads it.
        if (Lines == this) return;
        BeginUpdate();
        try {
            Clear();
            AddStrings(*Lines);
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
        return;
    }
    TPersistent::Assign(Source);
}

void TStrings::SetUpdateState(bool) {}

void TStrings::RaiseIndexError(int Index) {
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

std::string TStringList::Strings(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
    return FList[static_cast<size_t>(Index)];
}

void TStringList::SetStrings(int Index, const std::string& Value) {
    if (FSorted) throw EStringListError("Operation not allowed on sorted list");
    if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
    Changing();
    FList[static_cast<size_t>(Index)] = Value;
    Changed();
}

void TStringList::Insert(int Index, const std::string& Value) {
    if (FSorted) throw EStringListError("Operation not allowed on sorted list");
    if (Index < 0 || Index > Count()) RaiseIndexError(Index);
    Changing();
    FList.insert(FList.begin() + Index, Value);
    Changed();
}

void TStringList::Delete(int Index) {
    if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
    Changing();
    FList.erase(FList.begin() + Index);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list tells no events.
    if (FList.empty()) return;
    Changing();
    FList.clear();
    Changed();
}

int TStringList::Add(const std::string& Value) {
    if (!FSorted) return TStrings::Add(Value);
    // Find answers where the line goes: "b" into "a","c" lands at 1. dupIgnore answers the
    // existing line's position; with dupAccept the duplicate goes before the equal lines already
    // there.
    int Index = 0;
    if (Find(Value, Index)) {
        if (FDuplicates == TDuplicates::dupIgnore) return Index;
        if (FDuplicates == TDuplicates::dupError)
            throw EStringListError("String list does not allow duplicates");
    }
    Changing();
    FList.insert(FList.begin() + Index, Value);
    Changed();
    return Index;
}

int TStringList::IndexOf(const std::string& Value) const {
    // Unlike TStrings::IndexOf this honours CaseSensitive; a sorted list uses the binary search
    // instead.
    if (!FSorted) {
        for (int i = 0; i < Count(); ++i)
            if (CompareStrings(FList[static_cast<size_t>(i)], Value) == 0) return i;
        return -1;
    }
    int Index = 0;
    return Find(Value, Index) ? Index : -1;
}

void TStringList::Sort() {
    Changing();
    // Stable, so lines equal under the comparison, such as "a" and "A" ignoring case, keep their
    // order.
    std::stable_sort(
        FList.begin(), FList.end(),
        [this](const std::string& A, const std::string& B) { return CompareStrings(A, B) < 0; });
    Changed();
}

void TStringList::SetSorted(bool Value) {
    if (FSorted == Value) return;
    // Turning Sorted off keeps the present order.
    if (Value) Sort();
    FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
    if (FCaseSensitive == Value) return;
    FCaseSensitive = Value;
    // The order depends on the comparison, so a sorted list is sorted again.
    if (FSorted) Sort();
}

bool TStringList::Find(const std::string& Value, int& Index) const {
    // The first position whose line is not below Value.
    int Low = 0, High = Count();
    // Lower-bound binary search, meaningful only on a sorted list. For "d" in "a","c","e": Middle
    // 1 is below, so Low becomes 2; Middle 2 is not, so High becomes 2; Index is 2 and the answer
    // false.
    while (Low < High) {
        int Middle = (Low + High) / 2;
        if (CompareStrings(FList[static_cast<size_t>(Middle)], Value) < 0)
            Low = Middle + 1;
        else
            High = Middle;
    }
    Index = Low;
    return Low < Count() && CompareStrings(FList[static_cast<size_t>(Low)], Value) == 0;
}

void TStringList::SetUpdateState(bool Updating) {
    if (Updating)
        Changing();
    else
        Changed();
}

void TStringList::Changed() {
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

int TStringList::CompareStrings(const std::string& A, const std::string& B) const {
    return CompareAsciiText(A, B, FCaseSensitive);
}

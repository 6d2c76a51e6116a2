// The lines of a query's SQL text, held as the one text the processor runs: every line
// followed by CR LF, as TStrings::Text joins them, with the end of each line noted beside it.
// The text is shared with whoever asks for it (the processor, the query's own Text), never
// copied to be run: a script is held once, however long. A change made while the text is
// shared leaves the shared text as it was and gives the lines a text of their own, so a holder
// never sees its text change. Change events as TStringList tells them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/string_list.h"

class TSKNQueryLines final : public TStrings {
public:
    int Count() const override { return static_cast<int>(FEnds.size()); }
    std::string Strings(int Index) const override;
    void SetStrings(int Index, const std::string& Value) override;
    void Insert(int Index, const std::string& Value) override;
    void Delete(int Index) override;
    void Clear() override;
    // The text's lines made in one piece, to measure: a long script is copied once.
    void SetText(const std::string& Value) override;

    std::string Text() const override { return *FText; }
    size_t TextSize() const override { return FText->size(); }
    bool TextEquals(std::string_view Value) const override { return *FText == Value; }
    // The text as it stands, shared: it stays as it is when the lines change later.
    std::shared_ptr<const std::string> SharedText() const { return FText; }

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void SetUpdateState(bool Updating) override;

private:
    void Changed();
    void Changing();
    // Where line Index starts in the text and how long it is (its CR LF left out).
    size_t LineStart(int Index) const {
        return Index == 0 ? 0 : FEnds[static_cast<size_t>(Index) - 1];
    }
    size_t LineSize(int Index) const;
    // Puts Piece (and a CR LF after it when Break) where Length bytes stood at Start: in place
    // when the text is the lines' alone, into a new text when another holds it.
    void Replace(size_t Start, size_t Length, std::string_view Piece, bool Break);
    // Moves the ends of the lines from Index on by Delta bytes.
    void ShiftEnds(int Index, std::ptrdiff_t Delta);

    std::shared_ptr<std::string> FText = std::make_shared<std::string>();
    // The offset just past each line's CR LF, in line order.
    std::vector<size_t> FEnds;
};

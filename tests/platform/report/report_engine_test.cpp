// Laying bands out with memos that grow with their texts: a long note pushes the rows below it
// down, a row that no longer fits moves whole to the next sheet, a note longer than a sheet goes
// on over the next sheets without losing a line, and a memo that does not grow keeps its size.

#include "platform/report/report_engine.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <string>
#include <utility>
#include <vector>

#include "platform/report/report.h"
#include "report_test_support.h"
#include "temp_dir.h"

namespace {

// A list of stays with their notes. The sheet's body runs from 50 (below the page header) to
// 287 (above the page footer): 237 units. A row is 24 units, its notes memo starts 2 units down
// and its rule lies 1 unit below the memo's foot. Text of 10 points takes 15 units a line and 2
// more around the lines.
const char* StayListTemplate = R"(<report title="Arrivals">
  <page width="400" height="327" left="20" top="20" right="20" bottom="20">
    <pageheader height="30">
      <memo name="memo2" left="0" top="0" width="360" height="24" size="12" bold="true" grow="true">Arrivals</memo>
    </pageheader>
    <masterdata dataset="Stays" height="24">
      <memo name="Guest" left="0" top="2" width="100" height="20">[Stays.Name]</memo>
      <memo name="Notes" left="110" top="2" width="250" height="20" grow="true">[Stays.Notes]</memo>
      <line name="Rule" left="0" top="23" width="360" height="0"/>
    </masterdata>
    <pagefooter height="20">
      <memo name="Footer" left="0" top="1" width="360" height="18">Page [Page] of [TotalPages]: [COUNT()] guests</memo>
    </pagefooter>
  </page>
</report>)";

constexpr double BodyTop = 50;
constexpr double BodyBottom = 287;

struct TStay {
    std::string Name, Notes;
};

struct TStayList {
    TTempDir Dir;
    TComponent Owner{nullptr};
    TReportDataSet Stays{"Stays"};
    TReport Report{"frxMAIN"};

    explicit TStayList(const std::vector<TStay>& Rows, bool Grow = true,
                       const QString& NotesText = QStringLiteral("[Stays.Notes]")) {
        QString Template = QString::fromUtf8(StayListTemplate);
        if (!Grow) Template.replace("grow=\"true\"", "grow=\"false\"");
        Template.replace("[Stays.Notes]", NotesText);
        WriteWholeFile(Dir.File("StayList.fr3"), Template.toStdString());
        auto* Data = new TVectorDataSet(
            &Owner, {{"Name", TFieldType::ftString, 40}, {"Notes", TFieldType::ftString, 20000}});
        for (const TStay& Row : Rows) Data->AddRow({Row.Name, Row.Notes});
        Data->Open();
        Stays.SetDataSet(Data);
        Report.AddDataSet(&Stays);
        EXPECT_TRUE(Report.LoadFromFile(QString::fromStdString(Dir.File("StayList.fr3"))));
    }

    const TPreparedReport& Prepare() {
        Report.PrepareReport();
        return Report.PreparedReport();
    }
    QString Pdf() {
        const QString File = QString::fromStdString(Dir.File("StayList.pdf"));
        Report.ExportToPdf(File);
        return File;
    }
};

// The objects of that name on a page, top to bottom.
std::vector<const TPreparedObject*> Named(const TPreparedPage& Page, const QString& Name) {
    std::vector<const TPreparedObject*> Found;
    for (const TPreparedObject& Object : Page.Objects)
        if (Object.Name() == Name) Found.push_back(&Object);
    return Found;
}

// The lines a memo of the page draws, joined by line breaks.
QString DrawnText(const TPreparedPage& Page, const TPreparedObject& Memo) {
    QStringList Lines;
    for (const TMemoTextLine& Line : Page.TextLayout().Lines[size_t(&Memo - Page.Objects.data())])
        Lines << Line.Text;
    return Lines.join('\n');
}

QString Words(const QString& Text) { return Text.simplified(); }

const std::string LongNote =
    "Arrives late by the night ferry: keep the room and leave the key at the night desk. "
    "Allergic to feathers, so synthetic pillows. The invoice goes to the company, not to the "
    "guest.";

TEST(GrowingMemos, ALongNotePushesTheRowBelowDown) {
    TStayList List({{"Anna Berg", LongNote}, {"Nils Dahl", "Late arrival"}});
    const TPreparedReport& Prepared = List.Prepare();
    ASSERT_EQ(Prepared.Pages.size(), 1u);
    const TPreparedPage& Page = Prepared.Pages[0];
    const auto Guests = Named(Page, "Guest"), Notes = Named(Page, "Notes"),
               Rules = Named(Page, "Rule");
    ASSERT_EQ(Guests.size(), 2u);
    ASSERT_EQ(Notes.size(), 2u);
    ASSERT_EQ(Rules.size(), 2u);

    // The note is as tall as its lines, and every word of it is drawn.
    const TPreparedObject& Note = *Notes[0];
    EXPECT_EQ(Note.Bounds.topLeft(), QPointF(130, BodyTop + 2));
    EXPECT_GT(Note.Bounds.height(), 20 + 2 * 15 - 0.01) << "three lines at least";
    EXPECT_EQ(Words(DrawnText(Page, Note)), Words(QString::fromStdString(LongNote)));
    EXPECT_LT(FitMemoText(Note, Note.Bounds.height() - 1).Rest, Note.Text.size())
        << "a unit less would leave its last line out";
    // The name beside it keeps its size; the rule under the row moves down with the note's foot.
    EXPECT_EQ(Guests[0]->Bounds, QRectF(20, BodyTop + 2, 100, 20));
    EXPECT_DOUBLE_EQ(Rules[0]->Bounds.top(), Note.Bounds.bottom() + 1);
    // The next row starts where the grown row ends, 2 units below the note's foot.
    EXPECT_DOUBLE_EQ(Guests[1]->Bounds.top(), Note.Bounds.bottom() + 2 + 2);
    // A short note keeps the memo's own height.
    EXPECT_EQ(Notes[1]->Bounds, QRectF(130, Guests[1]->Bounds.top(), 250, 20));
    EXPECT_EQ(DrawnText(Page, *Notes[1]), "Late arrival");
    EXPECT_DOUBLE_EQ(Rules[1]->Bounds.top(), Guests[1]->Bounds.top() + 21);

    const QString Text = PdfPageText(List.Pdf(), 1);
    EXPECT_TRUE(Text.contains("synthetic pillows")) << Text.toStdString();
    EXPECT_TRUE(Text.contains("guest.")) << Text.toStdString();
}

TEST(GrowingMemos, AMemoThatDoesNotGrowKeepsItsSizeAndCutsItsText) {
    TStayList List({{"Anna Berg", LongNote}, {"Nils Dahl", "Late arrival"}}, false);
    const TPreparedPage& Page = List.Prepare().Pages.at(0);
    const auto Guests = Named(Page, "Guest"), Notes = Named(Page, "Notes"),
               Rules = Named(Page, "Rule");
    ASSERT_EQ(Notes.size(), 2u);
    for (int Row = 0; Row < 2; ++Row) {
        const double Top = BodyTop + 24 * Row;
        EXPECT_EQ(Guests[Row]->Bounds, QRectF(20, Top + 2, 100, 20)) << Row;
        EXPECT_EQ(Notes[Row]->Bounds, QRectF(130, Top + 2, 250, 20)) << Row;
        EXPECT_EQ(Rules[Row]->Bounds.top(), Top + 23) << Row;
    }
    // Its box holds the first line only.
    const QString Drawn = DrawnText(Page, *Notes[0]);
    EXPECT_FALSE(Drawn.contains('\n'));
    EXPECT_TRUE(QString::fromStdString(LongNote).startsWith(Drawn)) << Drawn.toStdString();
    const QString Text = PdfPageText(List.Pdf(), 1);
    EXPECT_FALSE(Text.contains("synthetic")) << Text.toStdString();
}

// Ten stays whose notes take three lines each: a row grows to 24 + 27 = 51 units, four of
// them take 204 of a sheet's 237 units and a fifth would need 255.
std::vector<TStay> ThreeLineStays() {
    std::vector<TStay> Rows;
    for (int Stay = 1; Stay <= 10; ++Stay) {
        const std::string N = std::to_string(Stay);
        Rows.push_back({"Guest" + N, "Room " + N + " first\nsecond of " + N + "\nend of " + N});
    }
    return Rows;
}

TEST(GrowingMemos, ARowThatNoLongerFitsMovesWholeToTheNextSheet) {
    TStayList List(ThreeLineStays());
    const TPreparedReport& Prepared = List.Prepare();
    ASSERT_EQ(Prepared.Pages.size(), 3u);
    const int RowsOnSheet[] = {4, 4, 2};
    int Stay = 1;
    for (int Sheet = 0; Sheet < 3; ++Sheet) {
        const TPreparedPage& Page = Prepared.Pages[size_t(Sheet)];
        const auto Guests = Named(Page, "Guest"), Notes = Named(Page, "Notes");
        ASSERT_EQ(int(Guests.size()), RowsOnSheet[Sheet]) << Sheet;
        for (size_t Row = 0; Row < Guests.size(); ++Row, ++Stay) {
            const QString N = QString::number(Stay);
            EXPECT_EQ(Guests[Row]->Text, "Guest" + N);
            EXPECT_DOUBLE_EQ(Guests[Row]->Bounds.top(), BodyTop + 2 + 51 * double(Row));
            // Each note whole on its row's sheet.
            EXPECT_EQ(DrawnText(Page, *Notes[Row]),
                      "Room " + N + " first\nsecond of " + N + "\nend of " + N);
            EXPECT_LE(Notes[Row]->Bounds.bottom(), BodyBottom);
        }
    }
    // The sheet's count is of the rows printed on it: the row that moved counts on the next.
    const QString File = List.Pdf();
    ASSERT_EQ(PdfPageCount(File), 3);
    Stay = 1;
    for (int Sheet = 1; Sheet <= 3; ++Sheet) {
        const QString Text = PdfPageText(File, Sheet);
        EXPECT_TRUE(Text.contains(
            QStringLiteral("Page %1 of 3: %2 guests").arg(Sheet).arg(RowsOnSheet[Sheet - 1])))
            << Text.toStdString();
        for (int Row = 0; Row < RowsOnSheet[Sheet - 1]; ++Row, ++Stay) {
            const QString N = QString::number(Stay);
            EXPECT_TRUE(Text.contains(QRegularExpression("\\bGuest" + N + "\\b")))
                << Sheet << Text.toStdString();
            EXPECT_TRUE(Text.contains(QRegularExpression("\\bend of " + N + "\\b")))
                << Sheet << Text.toStdString();
        }
        // Nothing of the rows of the other sheets.
        const int Before = Stay - RowsOnSheet[Sheet - 1];
        for (int Other = 1; Other <= 10; ++Other) {
            if (Other >= Before && Other < Stay) continue;
            EXPECT_FALSE(Text.contains(QRegularExpression("\\bGuest" + QString::number(Other) +
                                                          "\\b|\\bend of " +
                                                          QString::number(Other) + "\\b")))
                << Sheet << ": " << Other;
        }
    }
}

// A note of 40 numbered lines, 602 units tall, in a sheet of 237: the first sheet's part of the
// memo (233 units inside it) holds 15 lines, the next sheet's (235) 15 more, the third the last
// ten, followed by the rule and the next stay.
TEST(GrowingMemos, ANoteTallerThanASheetGoesOnOverTheNextSheetsWithoutLosingALine) {
    QStringList Lines;
    for (int Line = 1; Line <= 40; ++Line)
        Lines << QStringLiteral("Line %1").arg(Line, 2, 10, QChar('0'));
    TStayList List({{"Anna Berg", Lines.join('\n').toStdString()}, {"Nils Dahl", "Late arrival"}});
    const TPreparedReport& Prepared = List.Prepare();
    ASSERT_EQ(Prepared.Pages.size(), 3u);

    const int LinesOnSheet[] = {15, 15, 10};
    int Next = 0;
    for (int Sheet = 0; Sheet < 3; ++Sheet) {
        const TPreparedPage& Page = Prepared.Pages[size_t(Sheet)];
        const auto Notes = Named(Page, "Notes");
        ASSERT_GE(Notes.size(), 1u) << Sheet;
        const TPreparedObject& Piece = *Notes[0];
        const QString Expected = QStringList(Lines.mid(Next, LinesOnSheet[Sheet])).join('\n');
        EXPECT_EQ(Piece.Text, Expected) << Sheet;
        EXPECT_EQ(DrawnText(Page, Piece), Expected) << Sheet;
        EXPECT_LE(Piece.Bounds.bottom(), BodyBottom + 1e-9) << Sheet;
        EXPECT_DOUBLE_EQ(Piece.Bounds.top(), Sheet == 0 ? BodyTop + 2 : BodyTop) << Sheet;
        Next += LinesOnSheet[Sheet];
    }
    // The name prints once, where the row starts; the rule and the next stay follow the end.
    EXPECT_EQ(Named(Prepared.Pages[0], "Guest").size(), 1u);
    EXPECT_TRUE(Named(Prepared.Pages[1], "Guest").empty());
    EXPECT_TRUE(Named(Prepared.Pages[1], "Rule").empty());
    const TPreparedPage& Last = Prepared.Pages[2];
    const TPreparedObject& End = *Named(Last, "Notes").at(0);
    EXPECT_DOUBLE_EQ(End.Bounds.height(), 10 * 15 + 2);
    ASSERT_EQ(Named(Last, "Rule").size(), 2u);
    EXPECT_DOUBLE_EQ(Named(Last, "Rule")[0]->Bounds.top(), End.Bounds.bottom() + 1);
    ASSERT_EQ(Named(Last, "Guest").size(), 1u);
    EXPECT_EQ(Named(Last, "Guest")[0]->Text, "Nils Dahl");
    EXPECT_DOUBLE_EQ(Named(Last, "Guest")[0]->Bounds.top(), End.Bounds.bottom() + 4);

    // On paper every line once, in order, each on its own sheet; the page header on each.
    const QString File = List.Pdf();
    ASSERT_EQ(PdfPageCount(File), 3);
    QStringList Printed;
    for (int Sheet = 1; Sheet <= 3; ++Sheet) {
        const QString Text = PdfPageText(File, Sheet);
        EXPECT_TRUE(Text.contains("Arrivals")) << Sheet;
        const auto Found = QRegularExpression("Line \\d\\d").globalMatch(Text);
        for (auto Match = Found; Match.hasNext();) Printed << Match.next().captured();
        EXPECT_EQ(Text.contains("Nils Dahl"), Sheet == 3) << Sheet;
        EXPECT_TRUE(Text.contains(
            QStringLiteral("Page %1 of 3: %2 guests").arg(Sheet).arg(Sheet == 2 ? 0 : 1)))
            << Text.toStdString();
    }
    EXPECT_EQ(Printed, Lines);

    // Each sheet is still laid out once, however often it is drawn.
    const long long Before = PreparedPageLayoutCount();
    for (int Time = 0; Time < 2; ++Time)
        for (const TPreparedPage& Page : Prepared.Pages) RenderPreparedPage(Page, 1.0);
    EXPECT_EQ(PreparedPageLayoutCount(), Before);
    RenderPreparedPage(Prepared.Pages[1], 2.0)
        .save(QString::fromStdString(TestArtefactFolder()) + "/report_growing_note_sheet2.png");
}

// The text of every piece of the notes memo, sheet by sheet, each piece checked to draw its
// whole text.
QStringList NotePieces(const TPreparedReport& Prepared) {
    QStringList Pieces;
    for (const TPreparedPage& Page : Prepared.Pages)
        for (const TPreparedObject* Piece : Named(Page, "Notes")) {
            EXPECT_EQ(Words(DrawnText(Page, *Piece)), Words(Piece->Text));
            EXPECT_LE(Piece->Bounds.bottom(), BodyBottom + 1e-9);
            Pieces << Piece->Text;
        }
    return Pieces;
}

TEST(GrowingMemos, AParagraphOverManySheetsLosesNoWord) {
    // One paragraph of some 12000 characters: laid out a piece at a time, cut on every sheet.
    QStringList Words_;
    for (int Word = 0; Words_.join(' ').size() < 12000; ++Word)
        Words_ << QStringLiteral("word%1").arg(Word);
    const QString Paragraph = Words_.join(' ');
    TStayList List({{"Anna Berg", Paragraph.toStdString()}, {"Nils Dahl", "Late arrival"}});
    const TPreparedReport& Prepared = List.Prepare();
    EXPECT_GT(Prepared.Pages.size(), 10u);
    const QStringList Pieces = NotePieces(Prepared);
    ASSERT_GE(Pieces.size(), qsizetype(Prepared.Pages.size()));
    EXPECT_EQ(Words(QStringList(Pieces.mid(0, Pieces.size() - 1)).join(' ')), Paragraph);
    EXPECT_EQ(Pieces.back(), "Late arrival");
}

TEST(GrowingMemos, ThePagesTotalInAGrowingMemoIsCountedInItsCuts) {
    // 20 lines, the sheets' total, 20 lines again: 41 lines over three sheets; the total is
    // measured as five digits while the pages are made and prints as one.
    QStringList Lines;
    for (int Line = 1; Line <= 20; ++Line)
        Lines << QStringLiteral("Line %1").arg(Line, 2, 10, QChar('0'));
    TStayList List({{"Anna Berg", Lines.join('\n').toStdString()}}, true,
                   "[Stays.Notes]&#10;of [TotalPages] sheets&#10;[Stays.Notes]");
    const TPreparedReport& Prepared = List.Prepare();
    ASSERT_EQ(Prepared.Pages.size(), 3u);
    const QStringList Pieces = NotePieces(Prepared);
    EXPECT_EQ(Pieces.join('\n'), Lines.join('\n') + "\nof 3 sheets\n" + Lines.join('\n'));
    ASSERT_EQ(Pieces.size(), 3);
    EXPECT_TRUE(Pieces[1].contains("of 3 sheets"));
    EXPECT_TRUE(Pieces[2].startsWith("Line 10\n")) << Pieces[2].toStdString();
}

TEST(GrowingMemos, ALongTitleGrowsThePageHeaderOnEverySheet) {
    TStayList List(ThreeLineStays());
    TReportMemo* Title = List.Report.FindMemo("memo2");
    ASSERT_NE(Title, nullptr);
    const QString Long =
        "Report: Arrivals | 01/06/2026 - 07/06/2026 | every stay with its notes, by room";
    Title->SetText(Long);
    const TPreparedReport& Prepared = List.Prepare();
    ASSERT_GE(Prepared.Pages.size(), 3u);
    for (const TPreparedPage& Page : Prepared.Pages) {
        const TPreparedObject& Heading = *Named(Page, "memo2").at(0);
        EXPECT_GT(Heading.Bounds.height(), 24);
        EXPECT_EQ(Words(DrawnText(Page, Heading)), Long);
        // The header is 6 units taller than its memo; the first row 2 below the header.
        EXPECT_DOUBLE_EQ(Named(Page, "Guest").at(0)->Bounds.top(), Heading.Bounds.bottom() + 8);
        for (const TPreparedObject* Note : Named(Page, "Notes"))
            EXPECT_LE(Note->Bounds.bottom(), BodyBottom);
    }
}

}  // namespace

// Bands without a growing memo are made straight in their place on the page; they must print
// what the growing path prints for texts that need no more room than their memos have.
TEST(GrowingMemos, BandsThatDoNotGrowPrintWhatTheGrowingPathPrintsForShortTexts) {
    std::vector<TStay> Rows;
    for (int Row = 1; Row <= 40; ++Row)
        Rows.push_back({QStringLiteral("Guest %1").arg(Row).toStdString(),
                        QStringLiteral("Room %1").arg(100 + Row).toStdString()});
    const QString NotesText = QStringLiteral("[Stays.Notes] of [TotalPages]");
    TStayList Growing(Rows, true, NotesText), Fixed(Rows, false, NotesText);
    const TPreparedReport& Grown = Growing.Prepare();
    const TPreparedReport& Made = Fixed.Prepare();
    ASSERT_GE(Made.Pages.size(), 3u);
    ASSERT_EQ(Grown.Pages.size(), Made.Pages.size());
    const QString Total = QString::number(Made.Pages.size());
    for (size_t Page = 0; Page < Made.Pages.size(); ++Page) {
        const std::vector<TPreparedObject>& A = Grown.Pages[Page].Objects;
        const std::vector<TPreparedObject>& B = Made.Pages[Page].Objects;
        ASSERT_EQ(A.size(), B.size()) << "page " << Page + 1;
        for (size_t I = 0; I < A.size(); ++I) {
            const std::string Where = "page " + std::to_string(Page + 1) + ", " +
                                      B[I].Name().toStdString() + " " + std::to_string(I);
            EXPECT_EQ(A[I].Kind(), B[I].Kind()) << Where;
            EXPECT_EQ(A[I].Name(), B[I].Name()) << Where;
            EXPECT_EQ(A[I].Bounds, B[I].Bounds) << Where;
            EXPECT_EQ(A[I].Text, B[I].Text) << Where;
            EXPECT_EQ(A[I].Look().Font.Size, B[I].Look().Font.Size) << Where;
            EXPECT_EQ(A[I].Look().Font.Bold, B[I].Look().Font.Bold) << Where;
            EXPECT_EQ(A[I].Look().HAlign, B[I].Look().HAlign) << Where;
            EXPECT_EQ(A[I].Look().PenWidth, B[I].Look().PenWidth) << Where;
            EXPECT_FALSE(B[I].Text.contains(QChar(TotalPagesMark))) << Where;
        }
        const std::vector<const TPreparedObject*> Notes = Named(Made.Pages[Page], "Notes");
        ASSERT_FALSE(Notes.empty());
        EXPECT_TRUE(Notes.front()->Text.endsWith(" of " + Total))
            << Notes.front()->Text.toStdString();
        EXPECT_TRUE(
            Named(Made.Pages[Page], "Footer")
                .front()
                ->Text.startsWith(QStringLiteral("Page %1 of %2:").arg(Page + 1).arg(Total)));
    }
}

// The objects printed from one template object share how they look, so that a report of
// thousands of rows holds each style once; a row event that changes a memo's style gives that
// row's memo, and the rows after it, the new look, on both ways of laying bands out.
TEST(PreparedLooks, ObjectsShareTheirLookUntilARowEventChangesIt) {
    for (const bool Grow : {false, true}) {
        SCOPED_TRACE(Grow ? "growing notes" : "fixed notes");
        std::vector<TStay> Rows;
        for (int Row = 1; Row <= 40; ++Row)
            Rows.push_back({QStringLiteral("Guest %1").arg(Row).toStdString(), "note"});
        TStayList List(Rows, Grow);
        // Rows 11 to 20 and 31 to 40 aqua, the others clear.
        auto ColourOf = [](const QString& Guest) {
            const int Row = Guest.mid(6).toInt();
            return (Row - 1) / 10 % 2 == 1 ? clAqua : clNone;
        };
        TReportMemo* Guest = List.Report.FindMemo("Guest");
        ASSERT_NE(Guest, nullptr);
        auto Colour = [&](TReportDataSet& Row) {
            Guest->Color = ColourOf(Q(Row.FindField("Name")->AsString()));
        };
        List.Stays.OnFirst = Colour;
        List.Stays.OnNext = Colour;
        const long long LooksBefore = PreparedLookCount();
        const TPreparedReport& Made = List.Prepare();
        ASSERT_GE(Made.Pages.size(), 3u);
        std::vector<const TPreparedObject*> Guests;
        for (const TPreparedPage& Page : Made.Pages)
            for (const TPreparedObject* Object : Named(Page, "Guest")) Guests.push_back(Object);
        ASSERT_EQ(Guests.size(), Rows.size());
        for (size_t I = 0; I < Guests.size(); ++I) {
            EXPECT_EQ(Guests[I]->Look().Color, ColourOf(Guests[I]->Text))
                << Guests[I]->Text.toStdString();
            EXPECT_EQ(Guests[I]->Look().Font.Size, 10);
            if (I == 0) continue;
            const bool SameColour = Guests[I]->Look().Color == Guests[I - 1]->Look().Color;
            EXPECT_EQ(Guests[I]->SharedLook() == Guests[I - 1]->SharedLook(), SameColour)
                << Guests[I]->Text.toStdString();
        }
        // The title, guest, notes, rule and footer once each, and the guest's three changes.
        EXPECT_EQ(PreparedLookCount() - LooksBefore, 5 + 3);
        const std::vector<const TPreparedObject*> Rules = Named(Made.Pages.back(), "Rule");
        ASSERT_FALSE(Rules.empty());
        EXPECT_EQ(Rules.front()->Kind(), TReportObjectKind::Line);
        EXPECT_EQ(Rules.front()->SharedLook(),
                  Named(Made.Pages.front(), "Rule").front()->SharedLook());
    }
}

namespace {

const char* WideNamesTemplate = R"(<report title="Names">
  <page width="400" height="600" left="20" top="20" right="20" bottom="20">
    <masterdata dataset="People" height="20">
      <memo name="Name" left="0" top="0" width="360" height="20">[People.Name]</memo>
    </masterdata>
  </page>
</report>)";

// A wide field's native value: the code units, then zeros up to the field's size and its end.
std::string WideNative(const std::u16string& Units, int32_t Size) {
    std::string Bytes(size_t(Size + 1) * 2, '\0');
    for (size_t I = 0; I < Units.size(); ++I) {
        Bytes[2 * I] = char(Units[I] & 0xFF);
        Bytes[2 * I + 1] = char(Units[I] >> 8);
    }
    return Bytes;
}

}  // namespace

// Wide text fields are read into memos without going through UTF-8; the memos must show what
// the fields' texts read, surrogates without their pair and a text that fills the field
// included.
TEST(WideTextFields, MemosShowWhatTheFieldsTextsRead) {
    constexpr int32_t Size = 8;
    const std::vector<std::optional<std::u16string>> Cases = {u"Αντώνης",
                                                              u"\U0001D11E clef",
                                                              u"Zoë ß",
                                                              std::u16string(u"\xD834x"),
                                                              std::u16string(u"a\xDD1E"),
                                                              std::u16string(u"\xDD1E\xD834"),
                                                              u"ABCDEFGH",
                                                              u"",
                                                              std::nullopt};
    TTempDir Dir;
    TComponent Owner{nullptr};
    auto* Data = new TVectorDataSet(&Owner, {{"Name", TFieldType::ftWideString, Size}});
    for (const auto& Case : Cases) {
        Data->AddRow({std::nullopt});
        if (Case) Data->FRows.back().Values[0] = WideNative(*Case, Size);
    }
    Data->Open();
    QStringList Read;
    for (Data->First(); !Data->Eof(); Data->Next())
        Read << Q(Data->FieldByName("Name")->AsString());
    ASSERT_EQ(Read.size(), qsizetype(Cases.size()));
    EXPECT_EQ(Read[0], QStringLiteral("Αντώνης"));
    EXPECT_EQ(Read[3], QString(QChar::ReplacementCharacter) + 'x');
    EXPECT_EQ(Read[6], QStringLiteral("ABCDEFGH"));
    TReportDataSet People("People", Data);
    TReport Report("frxMAIN");
    Report.AddDataSet(&People);
    WriteWholeFile(Dir.File("Names.fr3"), WideNamesTemplate);
    ASSERT_TRUE(Report.LoadFromFile(QString::fromStdString(Dir.File("Names.fr3"))));
    Report.PrepareReport();
    QStringList Shown;
    for (const TPreparedPage& Page : Report.PreparedReport().Pages)
        for (const TPreparedObject* Memo : Named(Page, "Name")) Shown << Memo->Text;
    EXPECT_EQ(Shown, Read);
}

namespace {

// Guests in wide texts, as the program's queries give them, with an optional group by country,
// growing notes and a page footer that counts the pages.
const char* OnDemandGuestsTemplate = R"(<report title="Guests">
  <page width="500" height="360" left="20" top="20" right="20" bottom="20">
    <reporttitle height="26">
      <memo name="Title" left="0" top="0" width="460" height="24" size="12" bold="true">Guests</memo>
    </reporttitle>
    <pageheader height="22">
      <memo left="0" top="0" width="60" height="20" bold="true" fill="clSilver">Code</memo>
      <memo left="60" top="0" width="400" height="20" bold="true" fill="clSilver">Guest</memo>
    </pageheader>
    <masterdata dataset="Guests" height="19" filter="Guests.Nights &gt; 0">
      GROUPS
      <memo name="Code" left="0" top="0" width="60" height="18" size="8">[Guests.Code]</memo>
      <memo name="Guest" left="60" top="0" width="170" height="18" size="8">[Guests.Title] [Guests.FirstName] [Guests.LastName]</memo>
      <memo name="Nights" left="230" top="0" width="60" height="18" halign="right">[Guests.Nights #n2]</memo>
      <memo name="Notes" left="290" top="0" width="170" height="18" GROW>[Guests.Notes]</memo>
      <line name="Rule" left="0" top="18" width="460" height="0" color="clSilver" penwidth="0.5"/>
    </masterdata>
    <summary height="24">
      <memo name="Total" left="0" top="4" width="460" height="18" bold="true">Total: [COUNT()] guests, [SUM(Guests.Nights)] nights</memo>
    </summary>
    FOOTER
  </page>
</report>)";

const char* OnDemandGroups = R"(<group condition="Guests.Country">
        <header height="20"><memo name="Country" left="0" top="0" width="460" height="20" bold="true">[Guests.Country]</memo></header>
        <footer height="20"><memo name="CountryTotal" left="0" top="0" width="460" height="20">[COUNT()] guests from [Guests.Country]</memo></footer>
      </group>)";

const char* OnDemandFooter = R"(<pagefooter height="20">
      <line left="0" top="0" width="460" height="0"/>
      <memo name="Footer" left="0" top="2" width="460" height="18" halign="right">Page [Page] of [TotalPages]</memo>
    </pagefooter>)";

struct TOnDemandCase {
    const char* Name;
    int Rows;
    bool Groups, GrowingNotes, Footer;
};

// UTF-16 code units as a wide field of Size holds them.
std::string OnDemandWide(const QString& Text, int32_t Size) {
    std::string Bytes(size_t(Size + 1) * 2, '\0');
    for (qsizetype I = 0; I < Text.size() && I < Size; ++I) {
        Bytes[size_t(2 * I)] = char(Text[I].unicode() & 0xFF);
        Bytes[size_t(2 * I + 1)] = char(Text[I].unicode() >> 8);
    }
    return Bytes;
}

struct TOnDemandGuests {
    TTempDir Dir;
    TComponent Owner{nullptr};
    TReportDataSet Guests{"Guests"};
    TReport Report{"frxMAIN"};

    explicit TOnDemandGuests(const TOnDemandCase& Case,
                             const QString& Condition = QStringLiteral("Guests.Nights &gt; 0")) {
        QString Template = QString::fromUtf8(OnDemandGuestsTemplate);
        Template.replace("Guests.Nights &gt; 0", Condition);
        Template.replace("GROUPS", Case.Groups ? OnDemandGroups : "");
        Template.replace("GROW", Case.GrowingNotes ? "grow=\"true\"" : "");
        Template.replace("FOOTER", Case.Footer ? OnDemandFooter : "");
        WriteWholeFile(Dir.File("Guests.fr3"), Template.toStdString());
        const std::vector<TVectorColumn> Columns = {
            {"Code", TFieldType::ftWideString, 10},      {"Title", TFieldType::ftWideString, 8},
            {"FirstName", TFieldType::ftWideString, 20}, {"LastName", TFieldType::ftWideString, 20},
            {"Country", TFieldType::ftWideString, 20},   {"Notes", TFieldType::ftString, 400},
            {"Nights", TFieldType::ftInteger, 0}};
        auto* Data = new TVectorDataSet(&Owner, Columns);
        const QStringList Countries = {"Ελλάδα", "Germany", "Italy"};
        for (int Row = 0; Row < Case.Rows; ++Row) {
            const std::string Notes =
                Row % 7 == 3 ? LongNote + " " + LongNote : "Room " + std::to_string(100 + Row);
            Data->AddRow({std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          Notes, std::to_string(Row % 5)});
            const QString Texts[] = {
                QStringLiteral("G%1").arg(Row, 5, 10, QChar('0')), Row % 2 ? "Mr." : "Mrs.",
                Row % 3 ? QStringLiteral("Αντώνης") : QString(), QStringLiteral("Name%1").arg(Row),
                Countries[Row * Countries.size() / Case.Rows]};
            for (size_t Column = 0; Column < 5; ++Column)
                if (Row % 11 != 5 || Column != 2)  // now and then no first name at all
                    Data->FRows.back().Values[Column] =
                        OnDemandWide(Texts[Column], Columns[Column].Size);
        }
        Data->Open();
        Guests.SetDataSet(Data);
        Report.AddDataSet(&Guests);
        EXPECT_TRUE(Report.LoadFromFile(QString::fromStdString(Dir.File("Guests.fr3"))));
    }
};

}  // namespace

// A report whose objects no row event changes lays every row out but makes a page's objects
// when the page is first shown, printed or written: its pages must be those made up front,
// object for object, drawn alike and written alike into a PDF file.
TEST(PagesOnDemand, ShowWhatPagesMadeUpFrontShow) {
    const TOnDemandCase Cases[] = {{"one page", 4, false, false, true},
                                   {"many pages", 160, false, false, false},
                                   {"groups", 120, true, false, true},
                                   {"growing notes and the pages' total", 90, true, true, true}};
    for (const TOnDemandCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TOnDemandGuests List(Case);
        const bool Before = SetReportPagesMadeOnDemand(false);
        List.Report.PrepareReport();
        const TPreparedReport UpFront = List.Report.PreparedReport();
        SetReportPagesMadeOnDemand(true);
        const long long MadeBefore = PreparedPagesMadeOnDemand();
        List.Report.PrepareReport();
        SetReportPagesMadeOnDemand(Before);
        const TPreparedReport& OnDemand = List.Report.PreparedReport();
        ASSERT_EQ(OnDemand.Pages.size(), UpFront.Pages.size());
        EXPECT_GE(OnDemand.Pages.size(), Case.Rows > 100 ? 5u : 1u);
        for (const TPreparedPage& Page : OnDemand.Pages) EXPECT_TRUE(Page.Objects.Waiting());
        EXPECT_EQ(PreparedPagesMadeOnDemand(), MadeBefore);
        for (size_t Page = 0; Page < UpFront.Pages.size(); ++Page) {
            const std::vector<TPreparedObject>& A = UpFront.Pages[Page].Objects;
            const std::vector<TPreparedObject>& B = OnDemand.Pages[Page].Objects;
            ASSERT_EQ(A.size(), B.size()) << "page " << Page + 1;
            for (size_t I = 0; I < A.size(); ++I) {
                const std::string Where = "page " + std::to_string(Page + 1) + ", object " +
                                          std::to_string(I) + " " + A[I].Name().toStdString();
                EXPECT_EQ(A[I].Kind(), B[I].Kind()) << Where;
                EXPECT_EQ(A[I].Name(), B[I].Name()) << Where;
                EXPECT_EQ(A[I].Bounds, B[I].Bounds) << Where;
                EXPECT_EQ(A[I].Text, B[I].Text) << Where;
                EXPECT_NE(B[I].SharedLook(), nullptr) << Where;
                EXPECT_EQ(A[I].Look().Font.Size, B[I].Look().Font.Size) << Where;
                EXPECT_EQ(A[I].Look().Font.Bold, B[I].Look().Font.Bold) << Where;
                EXPECT_EQ(A[I].Look().Color, B[I].Look().Color) << Where;
                EXPECT_EQ(A[I].Look().HAlign, B[I].Look().HAlign) << Where;
                EXPECT_EQ(A[I].Look().LineColor, B[I].Look().LineColor) << Where;
                EXPECT_EQ(A[I].Look().PenWidth, B[I].Look().PenWidth) << Where;
                EXPECT_FALSE(B[I].Text.contains(QChar(TotalPagesMark))) << Where;
            }
        }
        for (const size_t Page : {size_t(0), UpFront.Pages.size() / 2, UpFront.Pages.size() - 1})
            EXPECT_EQ(RenderPreparedPage(OnDemand.Pages[Page], 1),
                      RenderPreparedPage(UpFront.Pages[Page], 1))
                << "page " << Page + 1;
        EXPECT_EQ(PreparedPagesMadeOnDemand() - MadeBefore, (long long)(OnDemand.Pages.size()));
        EXPECT_TRUE(AllTexts(OnDemand).join('\n').contains(QStringLiteral("Αντώνης Name1")));
        // Written into PDF files once: the case with every kind of band.
        if (!Case.GrowingNotes) continue;
        const QString Made = QString::fromStdString(List.Dir.File("up-front.pdf"));
        const QString Later = QString::fromStdString(List.Dir.File("on-demand.pdf"));
        ExportPreparedReportToPdf(UpFront, "Guests", Made);
        List.Report.ExportToPdf(Later);
        const int Pages = int(UpFront.Pages.size());
        ASSERT_EQ(PdfPageCount(Later), Pages);
        EXPECT_EQ(PdfPageText(Later, Pages), PdfPageText(Made, Pages));
        EXPECT_EQ(PdfPageText(Later, 1), PdfPageText(Made, 1));
    }
}

// A row event of a dataset a band walks may change the template's objects from one row to the
// next, so such a report makes its pages' objects as it lays them out; the events of a dataset
// no band walks never run and change nothing.
TEST(PagesOnDemand, OnlyARowEventOfAWalkedDatasetMakesThePagesUpFront) {
    for (const bool Walked : {false, true}) {
        SCOPED_TRACE(Walked ? "walked" : "not walked");
        int Rows = 0;
        auto Count = [&Rows](TReportDataSet&) { ++Rows; };
        TReportDataSet Other("Other");
        Other.OnFirst = Count;
        Other.OnNext = Count;
        TOnDemandGuests List({"events", 60, false, false, true});
        List.Report.AddDataSet(&Other);
        if (Walked) List.Guests.OnNext = Count;
        List.Report.PrepareReport();
        EXPECT_EQ(Rows, Walked ? 59 : 0);
        ASSERT_GE(List.Report.PreparedReport().Pages.size(), 2u);
        for (const TPreparedPage& Page : List.Report.PreparedReport().Pages)
            EXPECT_EQ(Page.Objects.Waiting(), !Walked);
    }
}

// A band's row condition that names a text is given to the walked dataset as its filter in
// the form a database reads ("Country = 'Italy'"); a dataset that cannot read it (these test
// datasets read only "Field=text") is walked whole, and every dataset prints the same rows with
// or without narrowing and keeps its own filter after the walk.
TEST(NarrowedWalks, ADatasetThatRefusesTheFilterIsWalkedWholeAndKeepsItsFilter) {
    const struct {
        const char* Condition;
        bool Events;
    } Cases[] = {{"Guests.Country = 'Italy'", false},
                 {"'Germany' = Guests.Country", false},
                 {"Guests.Country = 'Italy'", true},
                 {"Guests.Nights = '3'", false},
                 {"Guests.Country &lt;&gt; 'Italy'", false},
                 {"Guests.Country = 'Italy' or Guests.Nights = 2", false}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Condition) + (Case.Events ? " with events" : ""));
        TOnDemandGuests List({"narrowed", 60, true, false, true},
                             QString::fromLatin1(Case.Condition));
        if (Case.Events) List.Guests.OnNext = [](TReportDataSet&) {};
        TDataSet& Guests = *List.Guests.DataSet();
        const long long Walks = ReportWalksNarrowedByFilters();
        List.Report.PrepareReport();
        EXPECT_EQ(ReportWalksNarrowedByFilters(), Walks);
        const QStringList Texts = AllTexts(List.Report.PreparedReport());
        EXPECT_FALSE(Guests.Filtered());
        EXPECT_EQ(Guests.Filter(), "");
        const bool Before = SetReportWalksNarrowedByFilters(false);
        List.Report.PrepareReport();
        SetReportWalksNarrowedByFilters(Before);
        EXPECT_EQ(AllTexts(List.Report.PreparedReport()), Texts);
    }
    // The first case again, with the dataset's own filter (no field named so: every row).
    TOnDemandGuests List({"narrowed", 60, true, false, true},
                         QStringLiteral("Guests.Country = 'Italy'"));
    TDataSet& Guests = *List.Guests.DataSet();
    Guests.SetFilter("NoSuchName");
    List.Report.PrepareReport();
    EXPECT_EQ(Guests.Filter(), "NoSuchName");
    EXPECT_FALSE(Guests.Filtered());
    EXPECT_FALSE(
        AllTexts(List.Report.PreparedReport()).filter(QRegularExpression("Name\\d+$")).isEmpty());
}

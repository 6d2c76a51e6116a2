// What the report tests share: the folder of their templates, guest datasets kept in memory,
// the poppler tools that read PDF files back, and the texts of prepared pages.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf_tools.h"
#include "platform/report/report.h"
#include "temp_dir.h"
#include "vector_dataset.h"

// The folder of this file, and of the templates beside it.
inline QString ReportTestFolder() {
    return QString::fromStdString(TestSourceFolder() + "/platform/report");
}
inline QString TestTemplate(const QString& Name) {
    return ReportTestFolder() + QStringLiteral("/templates/") + Name;
}
inline QString SourceRoot() { return QDir(ReportTestFolder() + "/../../..").canonicalPath(); }

// Guests as the front desk's queries give them: texts, money as text with a decimal comma.
inline std::vector<TVectorColumn> GuestColumns() {
    return {{"FirstName", TFieldType::ftString, 30}, {"LastName", TFieldType::ftString, 30},
            {"Country", TFieldType::ftString, 30},   {"City", TFieldType::ftString, 30},
            {"Amount", TFieldType::ftString, 20},    {"ArrivalDate", TFieldType::ftString, 10},
            {"Cancelled", TFieldType::ftString, 5},  {"CustomColor", TFieldType::ftString, 12},
            {"Nights", TFieldType::ftInteger, 0}};
}

struct TGuestRow {
    std::string FirstName{}, LastName{}, Country{}, City{}, Amount{};
    std::string ArrivalDate = "01/06/2026";
    std::string Cancelled = "False";
    std::string CustomColor = "clWhite";
    std::string Nights = "1";
};

// An open dataset of guests owned by Owner.
inline TVectorDataSet* MakeGuests(TComponent& Owner, const std::vector<TGuestRow>& Rows) {
    auto* DataSet = new TVectorDataSet(&Owner, GuestColumns());
    for (const TGuestRow& Row : Rows)
        DataSet->AddRow({Row.FirstName, Row.LastName, Row.Country, Row.City, Row.Amount,
                         Row.ArrivalDate, Row.Cancelled, Row.CustomColor, Row.Nights});
    DataSet->Open();
    return DataSet;
}

// Every memo text of every page, page by page, top to bottom.
inline QStringList AllTexts(const TPreparedReport& Report) {
    QStringList Texts;
    for (const TPreparedPage& Page : Report.Pages) Texts << Page.Texts();
    return Texts;
}

// Whether every wanted text appears in Texts, in this order (others may stand between).
inline bool InOrder(const QStringList& Texts, const QStringList& Wanted) {
    qsizetype From = 0;
    for (const QString& Text : Wanted) {
        const qsizetype At = Texts.indexOf(Text, From);
        if (At < 0) return false;
        From = At + 1;
    }
    return true;
}

// The poppler tools (RunTool, PdfInfo, PdfPageCount, PdfPageText): pdf_tools.h.

// The poppler tools that read printed PDF files back for the GUI tests: any tool's output, one
// field of pdfinfo's answer, the page count, and the text pdftotext reads.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a poppler tool and gives its output; fails the test when it cannot run.
inline QString RunTool(const QString& Program, const QStringList& Arguments) {
    QProcess Process;
    Process.start(Program, Arguments);
    if (!Process.waitForFinished(30000) || Process.exitStatus() != QProcess::NormalExit ||
        Process.exitCode() != 0) {
        ADD_FAILURE() << Program.toStdString()
                      << " failed: " << Process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(Process.readAllStandardOutput());
}

// One field of pdfinfo's answer ("Pages", "Title", "Page size").
inline QString PdfInfo(const QString& File, const QString& Key) {
    for (const QString& Line : RunTool("pdfinfo", {File}).split('\n'))
        if (Line.startsWith(Key + ':')) return Line.mid(Key.size() + 1).trimmed();
    return {};
}

inline int PdfPageCount(const QString& File) { return PdfInfo(File, "Pages").toInt(); }

// The text of one page (from 1) as pdftotext reads it.
inline QString PdfPageText(const QString& File, int Page) {
    return RunTool("pdftotext", {"-layout", "-f", QString::number(Page), "-l",
                                 QString::number(Page), File, "-"});
}

// The text of every page, laid out as printed.
inline QString PdfText(const QString& File) { return RunTool("pdftotext", {"-layout", File, "-"}); }

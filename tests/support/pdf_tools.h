// The poppler tools that read printed PDF files back for the GUI tests: any tool's output, one
// field of pdfinfo's answer, and the text pdftotext reads.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a poppler tool and answers what it printed; fails the test when it cannot run.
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

// One field of pdfinfo's answer ("Title", "Pages").
inline QString PdfInfoField(const QString& File, const QString& Key) {
    for (const QString& Line : RunTool("pdfinfo", {File}).split('\n'))
        if (Line.startsWith(Key + ':')) return Line.mid(Key.size() + 1).trimmed();
    return {};
}

// The text of every page, laid out as printed.
inline QString PdfText(const QString& File) { return RunTool("pdftotext", {"-layout", File, "-"}); }

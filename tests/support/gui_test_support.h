// Helpers of the GUI tests: showing a widget offscreen, grabbing it into an image that is also
// saved under the test build folder for a reviewer, sampling its pixels, and reading the ZIP
// archives that xlsx workbooks are.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <ostream>
#include <string>
#include <vector>

class QCalendarWidget;

// Lets a failed comparison of texts print them as text.
inline void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}

// Sets an environment variable for one scope (Value null: removes it) and restores it after.
class TScopedEnvironmentVariable {
public:
    TScopedEnvironmentVariable(const char* Name, const QString& Value);
    ~TScopedEnvironmentVariable();
    TScopedEnvironmentVariable(const TScopedEnvironmentVariable&) = delete;
    TScopedEnvironmentVariable& operator=(const TScopedEnvironmentVariable&) = delete;

private:
    QByteArray FName;
    bool FWasSet;
    QByteArray FPrevious;
};

// Shows a top-level widget and waits until it is exposed.
void ShowAndWait(QWidget& Widget);
// Grabs the widget and saves the picture as <artefact folder>/<Name>.png.
QImage GrabAndSave(QWidget& Widget, const QString& Name);
// The colour at a point of a grabbed picture (in the widget's logical coordinates).
QColor PixelAt(const QImage& Image, QPoint Point);
// Whether two colours are the same to within a small tolerance per channel.
bool SameColor(const QColor& A, const QColor& B, int Tolerance = 2);

// Clicks a day of the month a calendar shows, on its cell, as a user does. False when the
// calendar does not show that month.
bool ClickCalendarDay(QCalendarWidget& Calendar, const QDate& Day);

// Reads a ZIP archive (an xlsx workbook) with zlib: the names of its entries, and one entry's
// contents (stored or deflated). Returns false for a damaged archive or a missing entry.
bool ZipEntryNames(const std::string& Archive, std::vector<std::string>& Names);
bool ReadZipEntry(const std::string& Archive, const std::string& Name, std::string& Contents);

// The English message the application's error handler shows for an error whose own message is
// Own (empty when the error's message is not shown).
inline QString ShownError(const QString& Own) {
    return "The last step could not be finished.\n\n" + (Own.isEmpty() ? QString() : Own + "\n\n") +
           "Check what you entered and try again. If it happens again, tell the person who looks "
           "after the program; the details are kept in the error log.";
}

// The characters of a button's text that its font cannot draw (they show as empty boxes).
QString UndrawableCharacters(const QWidget& Button, const QString& Text);

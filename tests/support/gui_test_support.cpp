// Helpers of the GUI tests.

#include "gui_test_support.h"

#include <zlib.h>

#include <QCalendarWidget>
#include <QFontMetrics>
#include <QPixmap>
#include <QTableView>
#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "temp_dir.h"

// FWasSet tells an unset variable from one set to empty, because qgetenv returns an empty array in
// both cases. A null Value removes the variable, while an empty but non-null Value sets it to
// empty.
TScopedEnvironmentVariable::TScopedEnvironmentVariable(const char* Name, const QString& Value)
    : FName(Name), FWasSet(qEnvironmentVariableIsSet(Name)), FPrevious(qgetenv(Name)) {
    if (Value.isNull())
        qunsetenv(Name);
    else
        qputenv(Name, Value.toLocal8Bit());
}

TScopedEnvironmentVariable::~TScopedEnvironmentVariable() {
    if (FWasSet)
        qputenv(FName.constData(), FPrevious);
    else
        qunsetenv(FName.constData());
}

void ShowAndWait(QWidget& Widget) {
    Widget.show();
    // If the window is never reported exposed, a short wait still gives the platform a chance
    // before events are processed.
    if (!QTest::qWaitForWindowExposed(&Widget)) QTest::qWait(20);
    QCoreApplication::processEvents();
}

QImage GrabAndSave(QWidget& Widget, const QString& Name) {
    // Events are processed first so that pending layout and paint events are handled before the
    // picture is grabbed. The image is returned whether or not saving succeeds.
    QCoreApplication::processEvents();
    QImage Image = Widget.grab().toImage();
    Image.save(QString::fromStdString(TestArtefactFolder()) + '/' + Name + ".png");
    return Image;
}

QColor PixelAt(const QImage& Image, QPoint Point) {
    // With ratio 2, logical point (10, 5) samples pixel (20, 10).
    const qreal Ratio = Image.devicePixelRatio();
    return Image.pixelColor(QPoint(int(Point.x() * Ratio), int(Point.y() * Ratio)));
}

// Alpha is not compared. With tolerance 2, (100, 100, 100) and (102, 99, 100) count as the same.
bool SameColor(const QColor& A, const QColor& B, int Tolerance) {
    return std::abs(A.red() - B.red()) <= Tolerance &&
           std::abs(A.green() - B.green()) <= Tolerance &&
           std::abs(A.blue() - B.blue()) <= Tolerance;
}

bool ClickCalendarDay(QCalendarWidget& Calendar, const QDate& Day) {
    if (Calendar.yearShown() != Day.year() || Calendar.monthShown() != Day.month()) return false;
    auto* View = Calendar.findChild<QTableView*>();
    if (!View || !View->model()) return false;
    const QAbstractItemModel& Model = *View->model();
    // The grid of days may have a row of weekday names above it and a column of week numbers
    // at its left; the first cell reading "1" is the first of the month shown, since the days
    // of the month before that share its first row are all above 20.
    const int FirstRow =
        Calendar.horizontalHeaderFormat() == QCalendarWidget::NoHorizontalHeader ? 0 : 1;
    const int FirstColumn =
        Calendar.verticalHeaderFormat() == QCalendarWidget::NoVerticalHeader ? 0 : 1;
    // Example with a header row and a week-number column in an 8-column model: Columns is 7. If
    // "1" sits at row 1, column 3, then FirstOfMonth = 0 * 7 + 2 = 2. Day 10 then gives Cell 11,
    // which is row 1 + 1 = 2 and column 1 + 4 = 5.
    const int Columns = Model.columnCount() - FirstColumn;
    int FirstOfMonth = -1;
    for (int Row = FirstRow; Row < Model.rowCount() && FirstOfMonth < 0; ++Row)
        for (int Column = FirstColumn; Column < Model.columnCount(); ++Column)
            if (Model.index(Row, Column).data().toString() == QLatin1String("1")) {
                FirstOfMonth = (Row - FirstRow) * Columns + (Column - FirstColumn);
                break;
            }
    if (FirstOfMonth < 0) return false;
    const int Cell = FirstOfMonth + Day.day() - 1;
    const QModelIndex Index = Model.index(FirstRow + Cell / Columns, FirstColumn + Cell % Columns);
    // If the cell worked out does not read the day, the grid is not laid out as assumed, and
    // nothing is clicked.
    if (Index.data().toString() != QString::number(Day.day())) return false;
    QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, View->visualRect(Index).center());
    return true;
}

// ---- ZIP reading -----------------------------------------------------------------------------

namespace {

// Reads Width bytes at At, least significant first: bytes 34 12 with width 2 give 0x1234. The
// caller must keep At + Width within Bytes.
uint32_t Le(const std::string& Bytes, size_t At, int Width) {
    uint32_t Value = 0;
    for (int I = Width - 1; I >= 0; --I)
        Value = (Value << 8) | static_cast<uint8_t>(Bytes[At + static_cast<size_t>(I)]);
    return Value;
}

// Walks the central directory; Visit gets each entry's name, method, sizes and local offset.
bool WalkCentralDirectory(
    const std::string& Zip,
    const std::function<bool(const std::string&, uint32_t, uint32_t, uint32_t, uint32_t)>& Visit) {
    if (Zip.size() < 22) return false;
    // The ZIP end-of-central-directory record is at least 22 bytes. The search runs backwards from
    // the last place it could start, which skips any archive comment after it.
    size_t End = Zip.size() - 22;
    while (End > 0 && Le(Zip, End, 4) != 0x06054b50) --End;
    if (Le(Zip, End, 4) != 0x06054b50) return false;
    // Count and At are the entry count and the central directory's start, read from the end
    // record. Each directory header is 46 fixed bytes followed by the name, extra field and
    // comment.
    const uint32_t Count = Le(Zip, End + 10, 2);
    size_t At = Le(Zip, End + 16, 4);
    for (uint32_t I = 0; I < Count; ++I) {
        if (At + 46 > Zip.size() || Le(Zip, At, 4) != 0x02014b50) return false;
        const uint32_t Method = Le(Zip, At + 10, 2), Packed = Le(Zip, At + 20, 4),
                       Size = Le(Zip, At + 24, 4), NameLength = Le(Zip, At + 28, 2),
                       ExtraLength = Le(Zip, At + 30, 2), CommentLength = Le(Zip, At + 32, 2),
                       Local = Le(Zip, At + 42, 4);
        if (At + 46 + NameLength > Zip.size()) return false;
        // A Visit that returns false stops the walk early, and the walk still reports success.
        if (!Visit(Zip.substr(At + 46, NameLength), Method, Packed, Size, Local)) return true;
        At += 46 + NameLength + ExtraLength + CommentLength;
    }
    return true;
}

}  // namespace

bool ZipEntryNames(const std::string& Archive, std::vector<std::string>& Names) {
    // If the walk fails partway, Names keeps the entries read before the failure.
    Names.clear();
    return WalkCentralDirectory(Archive, [&](const std::string& Name, auto, auto, auto, auto) {
        Names.push_back(Name);
        return true;
    });
}

// The callback returns false after the first entry with the wanted name, whatever the outcome, so
// a duplicate name later in the archive is never read.
bool ReadZipEntry(const std::string& Archive, const std::string& Wanted, std::string& Contents) {
    bool Found = false, Ok = false;
    WalkCentralDirectory(Archive, [&](const std::string& Name, uint32_t Method, uint32_t Packed,
                                      uint32_t Size, uint32_t Local) {
        if (Name != Wanted) return true;
        Found = true;
        if (Local + 30 > Archive.size() || Le(Archive, Local, 4) != 0x04034b50) return false;
        // Data starts after the local header's own name and extra lengths, which can differ from
        // those in the central directory.
        const size_t Data = Local + 30 + Le(Archive, Local + 26, 2) + Le(Archive, Local + 28, 2);
        if (Data + Packed > Archive.size()) return false;
        if (Method == 0) {
            Contents = Archive.substr(Data, Packed);
            Ok = Packed == Size;
            return false;
        }
        // Any method other than stored (0) or deflate (8) leaves Ok false, so the call returns
        // false even though the entry was found.
        if (Method != 8) return false;
        Contents.assign(Size, '\0');
        z_stream Stream{};
        // A negative window size means raw deflate with no zlib header, as ZIP stores it. A single
        // Z_FINISH call inflates into the buffer pre-sized to Size, and Ok requires both the
        // stream end and exactly Size bytes out.
        if (inflateInit2(&Stream, -MAX_WBITS) != Z_OK) return false;
        Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Archive.data() + Data));
        Stream.avail_in = Packed;
        Stream.next_out = reinterpret_cast<Bytef*>(Contents.data());
        Stream.avail_out = Size;
        Ok = inflate(&Stream, Z_FINISH) == Z_STREAM_END && Stream.total_out == Size;
        inflateEnd(&Stream);
        return false;
    });
    return Found && Ok;
}

QString UndrawableCharacters(const QWidget& Button, const QString& Text) {
    const QFontMetrics Metrics(Button.font());
    QString Missing;
    // Whitespace is skipped, so only visible characters missing from the button's font are
    // reported.
    for (const QChar Character : Text)
        if (!Character.isSpace() && !Metrics.inFont(Character)) Missing += Character;
    return Missing;
}

// The about window and the system facts it shows.

#include "app/backoffice/about_form.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <cmath>

#include "app/backoffice/program_resources.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/ui/application.h"
#include "platform/ui/resources.h"

namespace {

// The system files are small; a longer one is not what it claims to be.
constexpr qint64 MaxSystemFileSize = 1 << 20;

QString SystemPath(const QString& Root, const char* Path) {
    QString Base = Root;
    while (Base.endsWith('/')) Base.chop(1);
    return Base + '/' + QString::fromLatin1(Path);
}

// The lines of a system file, or nothing when it cannot be read.
std::optional<QStringList> SystemFileLines(const QString& Root, const char* Path) {
    QFile File(SystemPath(Root, Path));
    if (!File.open(QIODevice::ReadOnly)) return std::nullopt;
    // At most MaxSystemFileSize bytes are read, so a longer file is cut short there rather than
    // refused.
    const QByteArray Bytes = File.read(MaxSystemFileSize);
    // Empty parts are kept, so a file that ends in a newline gives a last empty line; ValueOf
    // passes over it because it holds no separator.
    return QString::fromUtf8(Bytes).split('\n');
}

// The value after the first "<Key>" line's separator (":" or "="), trimmed; nothing when no
// line has that key.
std::optional<QString> ValueOf(const QStringList& Lines, const QString& Key, QChar Separator) {
    for (const QString& Line : Lines) {
        // Only the first separator splits the line, so the value may hold more of them:
        // "PRETTY_NAME=a=b" gives "a=b". The key is trimmed before the comparison, which lets
        // "model name\t: X" match "model name".
        const qsizetype At = Line.indexOf(Separator);
        if (At < 0 || Line.left(At).trimmed() != Key) continue;
        return Line.mid(At + 1).trimmed();
    }
    return std::nullopt;
}

// Exactly one pair of matching outer quotes is removed: "\"Name\"" becomes Name. A lone quote, or
// "'x\"" with mismatched quotes, is kept as it is.
QString Unquoted(QString Text) {
    if (Text.size() >= 2 && (Text.front() == '"' || Text.front() == '\'') &&
        Text.back() == Text.front())
        Text = Text.mid(1, Text.size() - 2);
    return Text;
}

// The label has Parent as its Qt parent, so it is destroyed along with the window.
QLabel* NamedLabel(QWidget* Parent, const char* Name, const QString& Text = QString()) {
    auto* Label = new QLabel(Text, Parent);
    Label->setObjectName(QString::fromLatin1(Name));
    return Label;
}

}  // namespace

QString InstallFolderUnder(const QString& Root) {
    // symLinkTarget gives an empty string when the link is missing or unreadable. The answer is
    // then empty rather than the folder of Root. Example: "/opt/q/bin/app" gives "/opt/q/bin".
    const QString Program = QFileInfo(SystemPath(Root, "proc/self/exe")).symLinkTarget();
    if (Program.isEmpty()) return QString();
    return QFileInfo(Program).absolutePath();
}

TProcessorFacts ProcessorUnder(const QString& Root) {
    const std::optional<QStringList> Lines = SystemFileLines(Root, "proc/cpuinfo");
    if (!Lines) return {};
    const std::optional<QString> Name = ValueOf(*Lines, "model name", ':');
    // Without a model name the speed stays empty too, even when a "cpu MHz" line exists. Only the
    // first matching line of each key counts.
    if (!Name) return {};
    TProcessorFacts Facts;
    Facts.Name = *Name;
    if (const std::optional<QString> Speed = ValueOf(*Lines, "cpu MHz", ':')) {
        bool Valid = false;
        const double Mhz = Speed->toDouble(&Valid);
        // NaN, infinity, negative and huge values are rejected before the cast, which would not be
        // defined for them. The cast cuts toward zero: "2893.437" shows "2893 MHz".
        if (Valid && std::isfinite(Mhz) && Mhz >= 0 && Mhz < 1e9)
            Facts.Speed = QStringLiteral("%1 MHz").arg(static_cast<int64_t>(Mhz));
    }
    return Facts;
}

QString OperatingSystemUnder(const QString& Root) {
    const std::optional<QStringList> Release = SystemFileLines(Root, "etc/os-release");
    const std::optional<QStringList> Kernel = SystemFileLines(Root, "proc/sys/kernel/osrelease");
    // Each file is needed. A missing file, or a blank first kernel line, shows "?" rather than
    // half of the text.
    if (!Release || !Kernel || Kernel->isEmpty()) return QStringLiteral("?");
    const std::optional<QString> Name = ValueOf(*Release, "PRETTY_NAME", '=');
    const QString KernelRelease = Kernel->front().trimmed();
    if (!Name || KernelRelease.isEmpty()) return QStringLiteral("?");
    return Unquoted(*Name) + ' ' + KernelRelease;
}

std::optional<int64_t> ResidentBytesUnder(const QString& Root) {
    const std::optional<QStringList> Lines = SystemFileLines(Root, "proc/self/status");
    if (!Lines) return std::nullopt;
    const std::optional<QString> Value = ValueOf(*Lines, "VmRSS", ':');
    if (!Value) return std::nullopt;
    const QStringList Parts = Value->split(' ', Qt::SkipEmptyParts);
    // The value must be exactly a number and "kB", as in "VmRSS:   12345 kB". Any other unit or
    // form gives nothing.
    if (Parts.size() != 2 || Parts[1] != "kB") return std::nullopt;
    bool Valid = false;
    const qlonglong Kilobytes = Parts[0].toLongLong(&Valid);
    // The limit of 2^40 kB keeps the product at or under 2^50, well inside int64_t. Example: 12345
    // kB gives 12641280 bytes.
    if (!Valid || Kilobytes < 0 || Kilobytes > (int64_t{1} << 40)) return std::nullopt;
    return int64_t{Kilobytes} * 1024;
}

QString MegabytesText(int64_t Bytes) {
    // Hundredths of a megabyte, rounded half away from zero.
    const long double Megabytes = static_cast<long double>(Bytes) / 1024.0L / 1024.0L;
    // 1572864 bytes is 1.5 MB, which gives 150 hundredths: Whole 1, Fraction 50. 52428800 bytes
    // gives 5000 hundredths and Fraction 0, so no decimals are shown.
    const int64_t Hundredths = static_cast<int64_t>(std::llround(Megabytes * 100.0L));
    const int64_t Whole = Hundredths / 100;
    const int64_t Fraction = Hundredths % 100;
    QString Text = QString::number(Whole);
    if (Fraction > 0) {
        // The fraction is padded to two digits so 5 hundredths reads "05", not "5". Trailing zeros
        // are then chopped, so 50 becomes "5" and the result is "1,5 MB" with a comma separator.
        QString Digits = QStringLiteral("%1").arg(Fraction, 2, 10, QChar('0'));
        while (Digits.endsWith('0')) Digits.chop(1);
        Text += QChar::fromLatin1(FormatSettings().DecimalSeparator) + Digits;
    }
    return Text + QStringLiteral(" MB");
}

// The labels are named for lookup by name. The value labels stay empty until FillValues runs when
// the window is shown.
TAbout::TAbout() : TForm(ProgramWindowClass("TAbout"), "About") {
    SetCaption("About");
    SetKeyPreview(true);
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);

    TitleLabel = NamedLabel(this, "TitleLabel",
                            QStringLiteral("Quorvane | HOTEL ") + QStringLiteral(QUORVANE_VERSION));
    Image1 = NamedLabel(this, "Image1");
    Image1->setPixmap(NamedPicture("About"));
    SystemLabel = NamedLabel(this, "SystemLabel", "SYSTEM");
    HotelLabel = NamedLabel(this, "HotelLabel", QString::fromUtf8("➽ HOTEL"));
    InstallFolderCaption = NamedLabel(this, "InstallFolderCaption", "Install Folder:");
    CpuCaption = NamedLabel(this, "CpuCaption", "CPU:");
    SpeedCaption = NamedLabel(this, "SpeedCaption", "Speed:");
    OsCaption = NamedLabel(this, "OsCaption", "OS:");
    MemoryCaption = NamedLabel(this, "MemoryCaption", "Memory:");
    InstallFolderLabel = NamedLabel(this, "InstallFolderLabel");
    CpuLabel = NamedLabel(this, "CpuLabel");
    SpeedLabel = NamedLabel(this, "SpeedLabel");
    OsLabel = NamedLabel(this, "OsLabel");
    MemoryLabel = NamedLabel(this, "MemoryLabel");
    OkButton = new QPushButton("Ok", this);
    OkButton->setObjectName("OkButton");

    // Row 0 holds the SYSTEM heading across both columns; rows 1 to 5 pair a caption with its
    // value. Column 1 stretches so long paths and names get the width.
    auto* Facts = new QGridLayout;
    Facts->addWidget(SystemLabel, 0, 0, 1, 2);
    const std::pair<QLabel*, QLabel*> Rows[] = {{InstallFolderCaption, InstallFolderLabel},
                                                {CpuCaption, CpuLabel},
                                                {SpeedCaption, SpeedLabel},
                                                {OsCaption, OsLabel},
                                                {MemoryCaption, MemoryLabel}};
    int Row = 1;
    for (const auto& [Caption, Value] : Rows) {
        Facts->addWidget(Caption, Row, 0);
        Facts->addWidget(Value, Row, 1);
        ++Row;
    }
    Facts->setColumnStretch(1, 1);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Image1);
    Layout->addWidget(HotelLabel);
    Layout->addWidget(TitleLabel);
    Layout->addLayout(Facts);
    Layout->addWidget(OkButton, 0, Qt::AlignRight);

    // Closing goes through FormClose, which asks with caFree for the window to be freed.
    connect(OkButton, &QPushButton::clicked, this, [this] { Close(); });
}

// All facts are read from SystemRoot, so pointing it at another folder changes every value.
void TAbout::FillValues() {
    InstallFolderLabel->setText(InstallFolderUnder(SystemRoot));
    const TProcessorFacts Processor = ProcessorUnder(SystemRoot);
    CpuLabel->setText(Processor.Name);
    SpeedLabel->setText(Processor.Speed);
    OsLabel->setText(OperatingSystemUnder(SystemRoot));
    const std::optional<int64_t> Resident = ResidentBytesUnder(SystemRoot);
    // Memory is filled last, so when it throws the other labels already hold their values. The
    // label is cleared so no earlier value stays shown.
    if (!Resident) {
        MemoryLabel->clear();
        throw Exception("The memory the program uses cannot be read.");
    }
    MemoryLabel->setText(MegabytesText(*Resident));
}

void TAbout::FormShow() {
    // An error from FillValues goes to the application's handler instead of leaving FormShow, and
    // the window is still shown.
    try {
        FillValues();
    } catch (const std::exception& Error) {
        HandleApplicationException(Error);
    }
}

void TAbout::FormClose(TCloseAction& Action) { Action = TCloseAction::caFree; }

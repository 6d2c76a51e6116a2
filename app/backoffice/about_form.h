// The about window "About": the program's title and version and a few facts about the
// machine: the installation folder, the processor's name and speed, the operating system and
// the memory the program uses. The facts are read from the system's files (the executable's
// link, the processor list, the release file, the process's status) under SystemRoot, which
// tests point at a folder of their own. Invariants: a fact that cannot be read leaves its value
// empty (processor) or "?" (operating system); the memory shows megabytes with at most two
// decimals and the program's decimal separator, trailing zeros dropped.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "platform/ui/window.h"

class QLabel;
class QPushButton;

// The processor's name and whole speed in MHz as the processor list gives them; empty when
// the list names no processor.
struct TProcessorFacts {
    QString Name;
    QString Speed;  // "<n> MHz"
};

// The system facts under Root ("/" on a running system).
QString InstallFolderUnder(const QString& Root);
TProcessorFacts ProcessorUnder(const QString& Root);
// "<PRETTY_NAME> <kernel release>", or "?" when either cannot be read.
QString OperatingSystemUnder(const QString& Root);
// The program's resident memory in bytes; nothing when the status cannot be read.
std::optional<int64_t> ResidentBytesUnder(const QString& Root);
// Bytes as megabytes (bytes divided by 1024 twice), at most two decimals with trailing zeros
// dropped, the program's decimal separator, then " MB": "50 MB", "45,34 MB", "0,5 MB".
QString MegabytesText(int64_t Bytes);

class TAbout : public TForm {
    Q_OBJECT
public:
    TAbout();

    // Where the system's files are read from.
    QString SystemRoot = QStringLiteral("/");

    // Fills the value labels; the window's showing calls it. Raises Exception when the
    // program's memory cannot be read (after the other values are filled).
    void FillValues();

    QLabel* TitleLabel = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* SystemLabel = nullptr;
    QLabel* HotelLabel = nullptr;
    QLabel* InstallFolderCaption = nullptr;
    QLabel* CpuCaption = nullptr;
    QLabel* SpeedCaption = nullptr;
    QLabel* OsCaption = nullptr;
    QLabel* MemoryCaption = nullptr;
    QLabel* InstallFolderLabel = nullptr;
    QLabel* CpuLabel = nullptr;
    QLabel* SpeedLabel = nullptr;
    QLabel* OsLabel = nullptr;
    QLabel* MemoryLabel = nullptr;
    QPushButton* OkButton = nullptr;

protected:
    void FormShow() override;
    void FormClose(TCloseAction& Action) override;
};

inline TFormHolder<TAbout> About;

// The print dialog of the booking sheet "Print Sheet": a range of months of the sheet's year
// and a range of rooms, the printer, the copies and the cells' font size. "Print" prints one
// landscape page per month: the print copy (Form3) built for the month's days and the chosen
// rooms, pictured whole and printed as the job "Booking Sheet <MON> <year>". The dialog is
// made when the main window's print command opens it, keeps the main window disabled while
// it stands, and frees itself when it closes.
// Invariants: each month's report starts from the template, so a month whose picture or
// preparation fails prints nothing (never a page of another month); the "From" month and
// room never lie after the "To" ones.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/ui/window.h"

class QComboBox;
class QLabel;
class QPushButton;
class TReport;
class TSpinEdit;

// The font size of the print copy's cell texts, taken from the dialog at each "Print".
inline int PrintFontSize = 8;

class TPrintSheetForm : public TForm {
    Q_OBJECT
public:
    TPrintSheetForm();
    ~TPrintSheetForm() override;

    // The report template built into the program: one landscape page Page1 holding the
    // picture Picture1.
    static const QString TemplateFileName;

    // Shows the dialog over the main window with Caption; both month lists select Month (1 to
    // 12); both room lists hold Rooms, "From" on the first and "To" on the last.
    void ShowWith(const QString& Caption, int Month, const QStringList& Rooms);

    // Builds the print copy for the day columns STARTcol..ENDcol and the room rows
    // STARTrow..ENDrow: the whole sheet as the main sheet shows it, those columns sharing the
    // copy's width and those rows its height, the other day columns at width 0.
    void PrintSetup(int STARTcol, int ENDcol, int STARTrow, int ENDrow);
    // Pictures the print copy and prints it as the job "Booking Sheet " + mym + " " +
    // SheetYear with the chosen copies and printer. A picture or preparation that fails
    // still lets the print step run (with nothing to print), and the error is raised after it.
    void ShotandPrint(const QString& mym);

    // The range lists: a "From" after "To" moves "To" to it, a "To" before "From" moves
    // "From".
    void ComboBox1Select();
    void ComboBox3Select();
    void ComboBox7Select();
    void ComboBox8Select();
    // "Print": every month of the range, then the dialog closes with the default beep. An
    // error stops the run and goes to the caller, the dialog left open.
    void BitBtn1Click();
    // "Cancel".
    void BitBtn2Click();

    // The months "From" and "To", the rooms "From" and "To", the printers, the copies, the font
    // sizes, "Print", "Cancel", the hidden holder of the last picture, and the report.
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QComboBox* ComboBox7 = nullptr;
    QComboBox* ComboBox8 = nullptr;
    QComboBox* AdvComboBox1 = nullptr;
    TSpinEdit* AdvEdit1 = nullptr;
    QComboBox* ComboBox6 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLabel* Image1 = nullptr;
    std::unique_ptr<TReport> frxReport1;

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormKeyPress(int& Key) override;
    void FormClose(TCloseAction& Action) override;
};

inline TFormHolder<TPrintSheetForm> PrintSheetForm;

// Makes the print copy and joins the main window's print command to the dialog; the program
// calls it once its main window exists, and FreePrintableSheet when it ends.
void ConnectPrintableSheet();
void FreePrintableSheet();

// The hand-over of a stay's invoice to another stay's bill. A transfer moves no line: every
// invoice line of the source stay is flagged as transferred, records the target stay's ID and
// has "TRANSFER FROM: <room> " put in front of its description; the undo clears the flags and
// takes that prefix off again, also after the source stay has moved to another room. An
// invoice is judged by its first line (lines by IsDiscount descending, then ID): a stay without
// lines, or whose first line's IsTransferred is not "True", is not transferred.
// Invariants: a transfer and its undo each write all the stay's lines or none (one transaction
// of SKNDatabase1); nothing is written without a target, to the source stay itself, or over a
// transfer not undone; the typed search text reaches the statement only as one bound value.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/ui/window.h"

class QLineEdit;
class QPushButton;
class TComponent;
class TDataSource;
class TDBGrid;
class TSKNQuery;

// "Tranfer Invoice": the source stay and the search for the target.
class TTranferInvoiceForm : public TForm {
    Q_OBJECT
public:
    TTranferInvoiceForm();
    ~TTranferInvoiceForm() override;

    enum class TMode { Transfer, Undo };
    // Shows the window for the stay SKNQueryReservations stands on, for Caller (disabled
    // meanwhile), with only the button of Mode: "Transfer Invoice" or "Undo Transfer".
    void ShowTransfer(QWidget* Caller, TMode Mode);
    // Reloads SKNQuery1 with the stays, not cancelled, whose guest's code, names, phones,
    // company, e-mail or city, or whose room, holds Text in any letter case; by ID.
    void Search(const QString& Text);
    // "Transfer Invoice": the source stay's lines to the stay SKNQuery1 stands on. Without a
    // target, with the source stay as target, or over a transfer not undone the user is told
    // and nothing is written. An error rolls every line back and is raised again.
    void AdvGlowButton1Click();
    // "Undo Transfer": the source stay's lines lose their flags and their prefix. An error
    // rolls every line back and is raised again.
    void AdvGlowButton2Click();

    // Opens the data module's SKNInvoice on the lines of the stay ID, in the order the
    // invoice is judged by; answers whether its first line is transferred, and to which stay.
    static bool InvoiceTransferred(const QString& ID, QString* Target = nullptr);
    // Description without the prefix a transfer put in front of it: "TRANSFER FROM: ", a
    // room, a blank, in any letter case. The room is CurrentRoom when it fits, else the
    // longest of Rooms that fits; a description without such a prefix comes back unchanged.
    static QString WithoutTransferPrefix(const QString& Description, const QString& CurrentRoom,
                                         const QStringList& Rooms);

    // "Guest Invoice to Transfer": room, total, arrival and departure of the source stay.
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    // "Tranfer to:": the search box and the stays found.
    QLineEdit* AdvEdit1 = nullptr;
    TDBGrid* DBAdvGrid1 = nullptr;
    QPushButton* AdvGlowButton1 = nullptr;
    QPushButton* AdvGlowButton2 = nullptr;
    QPushButton* AdvGlowButton3 = nullptr;
    // The window's own query over the stays found, and its source.
    TSKNQuery* SKNQuery1 = nullptr;
    TDataSource* DataSource1 = nullptr;

private:
    void ShowSourceStay();
    // Runs Change on every line of the source stay, editing and posting each, in one
    // transaction; an error leaves SKNInvoice on the lines as they are stored and is raised.
    void ChangeSourceLines(const std::function<void(TSKNQuery& Line)>& Change);

    std::unique_ptr<TComponent> FComponents;
    // The source stay: its ID and its room when the window was shown.
    QString FSourceID;
    QString FSourceRoom;
    // The text the open search found its stays for.
    QString FSearchedText;
};

inline TFormHolder<TTranferInvoiceForm> TranferInvoiceForm;

// The small lists around the reservation dialog: the booking sources a stay's source is picked
// from, the special requirements whose text a stay takes, and the guest documents window that
// keeps one folder per guest ("Quorvane/Documents/<guest code>" under the documents folder).
// The user keeps the two lists in place: a new row is typed into the grid, a row is deleted
// only after the question "Delete : ", a blank, its text and " ?" is answered Yes.
// Invariant: a guest code names a folder only when it is not empty, holds no "/", "\" or
// control character and is not "." or ".."; any other code creates nothing.
#pragma once

#include <QString>
#include <memory>

#include "platform/ui/window.h"

class QPushButton;
class QToolButton;
class TDataSet;
class TDataSource;
class TDBGrid;
class TSKNQuery;
class TStringGrid;

// What both lists share: a grid over one live query, "Insert" and "Delete".
class TReservationListForm : public TForm {
    Q_OBJECT
public:
    // "Insert": a new row at the end of the list, for the user to type.
    void AdvToolBarButton10Click();
    // "Delete": the current row, after the question (No, the default, keeps it).
    void AdvToolBarButton9Click();

    TDBGrid* DBGrid1 = nullptr;
    QToolButton* AdvToolBarButton10 = nullptr;
    QToolButton* AdvToolBarButton9 = nullptr;

protected:
    TReservationListForm(const char* ClassName, const QString& Name, const char* Column,
                         const QString& Title);
    ~TReservationListForm() override;
    // The list's query; none while the data module is missing.
    virtual TDataSet* List() const = 0;
    // Ends the row being typed: posted when it holds a text, dropped when it is a new row
    // left empty.
    void FinishRow();
    // Lays the grid and the tool buttons out over Buttons (the window's own buttons).
    void LayOut(QWidget* Buttons);

private:
    const char* FColumn;
};

// The booking sources ("Source of Reservations"): made when the dialog's source button is
// pressed, freed when closed; the dialog stays disabled while it is shown.
class TBookingSourceForm : public TReservationListForm {
    Q_OBJECT
public:
    TBookingSourceForm();
    // Shows the list for the dialog Dialog (disabled until the list closes).
    void ShowForDialog(QWidget* Dialog);
    // "Close".
    void Button12Click();
    QPushButton* Button12 = nullptr;

protected:
    TDataSet* List() const override;
    void FormShow() override;
    void FormClose(TCloseAction& Action) override;
};

// The special requirements ("Reservation Requirements"), over the window's own live query.
class TReservationRequirements : public TReservationListForm {
    Q_OBJECT
public:
    TReservationRequirements();
    ~TReservationRequirements() override;
    // "Select": the dialog's requirements box (the stay's Requirements) becomes the current
    // row's text alone; the window closes. Nothing is taken while the list is empty.
    void Button19Click();
    // "Cancel".
    void Button12Click();

    std::unique_ptr<TSKNQuery> SKNReservationRequirements;
    TDataSource* DataSourceReservationRequirements = nullptr;
    QPushButton* Button19 = nullptr;
    QPushButton* Button12 = nullptr;

protected:
    TDataSet* List() const override;
    void FormCreate() override;
    void FormShow() override;
    void FormClose(TCloseAction& Action) override;
    void FormKeyPress(int& Key) override;
};

// The guest documents window ("Add/Edit Documents"): a grid of the guest's files and two
// buttons without actions.
class TDocumentsForm : public TForm {
    Q_OBJECT
public:
    TDocumentsForm();
    // The documents folder "Quorvane/Documents" and a guest's folder in it.
    static QString DocumentsRoot();
    // Whether GuestCode may name a folder (see the header's invariant).
    static bool IsFolderName(const QString& GuestCode);
    // Creates the guest's folder when missing and lists its files; a code that names no folder
    // is told and creates nothing. Answers whether the folder exists now.
    bool LoadGuestDoc(const QString& guestcode);
    // The window for Caller with the folder of the guest: shown only for a code that names a
    // folder (otherwise told, nothing created).
    void ShowGuestDocuments(QWidget* Caller, const QString& GuestCode);

    TStringGrid* AdvStringGrid1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    void FormShow() override;
};

inline TFormHolder<TBookingSourceForm> BookingSourceForm;
inline TFormHolder<TReservationRequirements> ReservationRequirements;
inline TFormHolder<TDocumentsForm> DocumentsForm;

class TNewReservation;
// The dialog's source button, requirements button and "Add/Edit Documents" open these windows;
// closing the dialog closes the requirements too.
// REQUIRES: the requirements and documents windows exist for the whole run.
void ConnectReservationLists(TNewReservation& Dialog);

// The single guest's card: the guest card over the data module's SKNQueryEDITCustomer, opened by
// the customers page, the guest searches and the reservation dialog, with the guest's stays on
// its history page (printable). Rights decide what it shows: 16 the history page, 17 the card
// details, 15 the black-list box. It also runs the card-number check of the reservation dialog.
// Invariants: the history query binds the guest code; a printed history carries no card data;
// the card never writes a guest code over a stored guest other than its own new row.
#pragma once

#include <QString>
#include <memory>

#include "app/frontdesk/guest_card.h"

class TComponent;
class TDBGrid;
class TSKNQuery;

class TNewGuestForm : public TGuestCard {
    Q_OBJECT
public:
    TNewGuestForm();
    ~TNewGuestForm() override;

    // Shows the card for Caller (disabled meanwhile), on its history page when History.
    void ShowCard(QWidget* Caller, bool History = false);
    // Shows the card for a new guest: a new row of SKNQueryEDITCustomer (the row already being
    // inserted, when there is one) holding GuestCode.
    void ShowNewGuest(QWidget* Caller, const QString& GuestCode);
    // The guest code a caller hands the card: it goes into the card's guest code box when the
    // card's row is a new or edited one (a stored guest's code is never overwritten), and is the
    // code whose history is shown when the card's row has none.
    void HandGuestCode(const QString& GuestCode);

    // Runs the guest history query for the card's guest code.
    void OpenHistory();
    // "Print" on the history page.
    void PrintHistory();
    // "Save" and "Cancel" (also Esc).
    void SaveClick();
    void CancelClick();

    // The card-number check for the reservation dialog's number box: its Image1 shows the
    // picture "valid" or "invalid", none for an empty number; a number with a character other
    // than digits and blanks leaves the picture as it was.
    static void CheckCreditCard2(const QString& CardNumber);

    // ---- Controls of the history page ----
    TPagerPage* AdvOfficePage3 = nullptr;
    TDBGrid* DBAdvGrid1 = nullptr;
    QPushButton* ButtonPrint = nullptr;

    // The card's own query of the guest's stays, and its source.
    TSKNQuery* SKNHistory = nullptr;
    TDataSource* DataSourceHistory = nullptr;

    static constexpr int HistoryPage = 2;

protected:
    void FormShow() override;
    void FormKeyPress(int& Key) override;
    void FormClose(TCloseAction& Action) override;

private:
    void ApplyRights();
    QString CardGuestCode() const;

    std::unique_ptr<TComponent> FComponents;
    QString FHandedGuestCode;
};

inline TFormHolder<TNewGuestForm> NewGuestForm;

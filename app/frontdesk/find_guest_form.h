// The guest searches: a search box over the data module's FindGuest query, reloaded on every
// change of its text (any part of a guest's code, names, phones, fax, company, e-mail, city,
// postal code or country, in any letter case), a grid of the guests found, and "Select",
// "New Guest" and "Cancel". TFindGuestForm is the main window's search: "Select" goes where the
// main window's page is about (the guest's stay of the year, of the arrivals or departures day,
// or the guest card). The reservation dialog's own search is TFindGuestOnReservation.
// Invariant: the typed text reaches the statement only as one bound value ("%" + text + "%").
#pragma once

#include <QString>

#include "platform/ui/window.h"

class QLineEdit;
class QPushButton;
class TDBGrid;
enum class TStayDay;

// What both searches share: the box, the grid and the buttons, and the search itself.
class TGuestSearchForm : public TForm {
    Q_OBJECT
public:
    ~TGuestSearchForm() override;

    // Reloads FindGuest with the guests matching Text (every guest for an empty text) and puts
    // it on its first row.
    void Search(const QString& Text);
    // The code of the guest FindGuest stands on ("" when it lists none).
    QString ChosenGuestCode() const;

    // "Select" (also a double-click on a guest's row), "New Guest" and "Cancel".
    virtual void SelectClick() = 0;
    virtual void NewGuestClick() = 0;
    virtual void CancelClick();

    QLineEdit* AdvEdit1 = nullptr;
    TDBGrid* DBAdvGrid1 = nullptr;
    QPushButton* ButtonSelect = nullptr;
    QPushButton* ButtonNewGuest = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    // ListsBlocked: whether the pseudo-guest "BLOCKED" of the room blocks is listed.
    TGuestSearchForm(const char* ClassName, const QString& Name, bool ListsBlocked);

    // Empties the box and lists every guest from the first row.
    void FormShow() override;
    // The list of guests found is no longer shown: the shared refresh passes it over.
    void FormClose(TCloseAction& Action) override;

private:
    bool FListsBlocked;
    // The text of the last search.
    QString FSearchedText;
};

class TFindGuestForm : public TGuestSearchForm {
    Q_OBJECT
public:
    TFindGuestForm();

    // Opens what the main window's page is about for the chosen guest: on the booking sheet
    // the guest's first stay of SheetYear (the sheet then shows its first night), on the
    // calendar and layout pages the same stay, on the arrivals or departures page the stay
    // arriving or leaving on that page's day (or whose second room begins that day), on the
    // customers page the guest card. A cancelled stay is never opened; a guest without a stay
    // is told so. Other pages: nothing.
    void SelectClick() override;
    // Closes the search and opens the guest card on a new guest with the next guest code.
    void NewGuestClick() override;

private:
    void OpenStayOfYear(const QString& GuestCode, bool MoveSheet);
    void OpenStayOfDay(const QString& GuestCode, TStayDay Which, double Day, int NotFoundMessage);
    void OpenGuestCard(const QString& GuestCode);
    // Closes the search and opens the stay SKNQueryReservations stands on in the dialog.
    void OpenFoundStay();
};

inline TFormHolder<TFindGuestForm> FindGuestForm;

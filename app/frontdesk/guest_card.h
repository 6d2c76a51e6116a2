// The guest card: the boxes of one GuestDetails row (personal data, company, identity document,
// card data, notes) laid out on pages, bound to a data source the window chooses, with the
// card-number check shown under the card number. The single-guest card and the group-member
// card are this card over different queries.
// Invariants: the card number is shown only masked (the card-number edit); the CVV box is never
// bound and is emptied whenever the card closes, and every post of the card's query writes
// CCardCVV empty; every box, the black-list box included, edits the card's own row.
#pragma once

#include <QString>

#include "platform/ui/window.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDBCardNumberEdit;
class TDBCheckBox;
class TDBComboBox;
class TDBDatePicker;
class TDBEdit;
class TDBLookupComboBox;
class TDBMemo;
class TDataSet;
class TDataSource;
class TPager;
class TPagerPage;

class TGuestCard : public TForm {
    Q_OBJECT
public:
    // The card-number check of this card: the verdict of CheckCardNumber on the number box's
    // whole number, written into CreditCardCheckLabel ("invalid" in red, "valid" in green); a
    // number with a character other than digits and blanks leaves the label as it was.
    void CheckCreditCard();

    // ---- Controls ----
    TPager* AdvOfficePager1 = nullptr;
    QPushButton* BitBtn1 = nullptr;  // "Save"
    QPushButton* BitBtn2 = nullptr;  // "Cancel"
    // Page 0: the three groups.
    QGroupBox* GroupBoxGuest = nullptr;
    TDBEdit* DBEditGuestCode = nullptr;
    TDBComboBox* DBComboBoxTitle = nullptr;
    TDBEdit* DBEditFirstName = nullptr;
    TDBEdit* DBEditLastName = nullptr;
    TDBEdit* DBEditAddress1 = nullptr;
    TDBEdit* DBEditCity = nullptr;
    TDBEdit* DBEditPostCode = nullptr;
    TDBEdit* DBEditState = nullptr;
    TDBComboBox* DBComboBoxCountry = nullptr;
    TDBEdit* DBEditPhone = nullptr;
    TDBEdit* DBEditMobile = nullptr;
    TDBEdit* DBEditFax = nullptr;
    TDBEdit* DBEditEmail = nullptr;
    TDBEdit* DBEditCompName = nullptr;
    TDBEdit* DBEditTaxOffice = nullptr;
    TDBEdit* DBEditVatID = nullptr;
    TDBEdit* DBEditOccupation = nullptr;
    TDBComboBox* DBComboBoxVehicle = nullptr;
    TDBEdit* DBEditVehicleNo = nullptr;
    TDBCheckBox* DBCheckBoxBlacklist = nullptr;
    QGroupBox* GroupBoxCard = nullptr;
    TDBLookupComboBox* DBLookupComboBoxCCardType = nullptr;
    TDBCardNumberEdit* DBEditCCardNumber = nullptr;
    // The CVV: a plain edit, never bound.
    QLineEdit* EditCCardCVV = nullptr;
    TDBEdit* DBEditCCardName = nullptr;
    TDBEdit* DBEditCCardExpiry = nullptr;
    QLabel* CreditCardCheckLabel = nullptr;
    QGroupBox* GroupBoxId = nullptr;
    TDBComboBox* DBComboBoxIdNationality = nullptr;
    TDBComboBox* DBComboBoxIdType = nullptr;
    TDBEdit* DBEditIdNumber = nullptr;
    TDBEdit* DBEditIdPlaceIssued = nullptr;
    TDBEdit* DBEditIdPlaceBirth = nullptr;
    TDBEdit* DBEditIdPlaceEntry = nullptr;
    TDBDatePicker* DBDatePickerIdExpDate = nullptr;
    TDBDatePicker* DBDatePickerIdDateIssue = nullptr;
    TDBDatePicker* DBDatePickerIdDateBirth = nullptr;
    TDBDatePicker* DBDatePickerIdDateEntry = nullptr;
    // Page 1.
    TDBMemo* DBMemoNotes = nullptr;

    static constexpr int DetailsPage = 0;
    static constexpr int NotesPage = 1;

protected:
    TGuestCard(const QString& ClassName, const QString& Name);

    // Binds every box to Source (the card's row) and lists the payment types.
    void BindCard(TDataSource* Source);
    // Makes every post of Query write CCardCVV empty (the handler it had runs first).
    static void ForgetCVVOnPost(TDataSet& Query);
    // Empties the verdict label.
    void ClearCheckLabel();
    // Empties the CVV box and returns to the first page; the windows call it when they close.
    void ResetOnClose();
    // Whether the reservation dialog is shown now.
    static bool ReservationDialogShown();
    // Disables the main window while the card is shown.
    static void DisableMainWindow();
    // Enables the main window again, unless the reservation dialog (which keeps it disabled
    // while it is shown) is still open.
    static void EnableMainWindow();

private:
    void CreatePageDetails(TPagerPage* Page);
    void CreatePageNotes(TPagerPage* Page);
};

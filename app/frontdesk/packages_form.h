// The reservation dialog's package picker: the active packages of Settings_Packages (inactive
// ones are never listed), shown over the dialog, which stays disabled meanwhile. Choosing one,
// once the user has said Yes to what it will do, names the package on the stay, sets the
// dialog's nights and rate by it and locks the rate, so that the daily rates no longer
// reprice the stay. Any answer but Yes leaves the stay exactly as it was.
#pragma once

#include <QString>
#include <memory>

#include "platform/ui/window.h"

class QPushButton;
class TComponent;
class TDataSource;
class TDBGrid;
class TNewReservation;
class TSKNQuery;

// The averaged nightly rate last set for a stay longer than its package.
inline long double PackageRate = 0;

class TPackagesForm : public TForm {
    Q_OBJECT
public:
    TPackagesForm();
    ~TPackagesForm() override;

    // Shows the picker over the reservation dialog.
    void ShowPackages();
    // "Select" (also a double click on a package's row): the package SKNPackage stands on,
    // after the confirmation, priced into the dialog's stay; the window then closes. Nothing
    // without a package or without the dialog.
    void BitBtn1Click();
    // The confirmation's text for the package SKNPackage stands on.
    QString ConfirmationText() const;

    // The window's own query over the active packages and the grid that shows it.
    TSKNQuery* SKNPackage = nullptr;
    TDataSource* DataSourcePackage = nullptr;
    TDBGrid* DBAdvGrid1 = nullptr;
    QPushButton* BitBtn1 = nullptr;

protected:
    // Reads the active packages again.
    void FormShow() override;

private:
    std::unique_ptr<TComponent> FComponents;
};

inline TFormHolder<TPackagesForm> PackagesForm;

// Joins the reservation dialog's package button to the picker.
// REQUIRES: the picker exists for the whole run.
void ConnectPackagesForm(TNewReservation& Dialog);

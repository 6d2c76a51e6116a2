// The package picker of the reservation dialog.

#include "app/frontdesk/packages_form.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backoffice/program_resources.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/stay_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"

namespace {

// The confirmation's pieces, in the order they are put together.
constexpr int SelectedPackageMessage = 0;
// Only these six entries of the window's message table are joined into the confirmation; the
// numbers between them are entries it does not use.
constexpr int PleaseNoteMessage = 2;
constexpr int MinimumNightsMessage = 3;
constexpr int TotalPriceMessage = 5;
constexpr int ExtraNightMessage = 8;
constexpr int ApplyQuestionMessage = 11;

}  // namespace

// Builds the grid and the Select button; the package query is made only when the data module
// exists, so SKNPackage may stay null and the handlers test it before using it.
TPackagesForm::TPackagesForm() : TForm(ProgramWindowClass("TPackagesForm"), "PackagesForm") {
    SetCaption("Available Packages");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    resize(560, 320);
    DBAdvGrid1 = new TDBGrid(this);
    DBAdvGrid1->setObjectName("DBAdvGrid1");
    // Each column gives a field of the package query by name, then its heading and its width in
    // pixels.
    DBAdvGrid1->SetColumns({{"PackageName", "Package Name", 200},
                            {"TotalNoNights", "Min Stay", 80},
                            {"Rate", "Rate", 90},
                            {"PriceExtraNight", "Extra Night €", 110}});
    DBAdvGrid1->SetEditable(false);
    DBAdvGrid1->SetRowSelect(true);
    BitBtn1 = new QPushButton("Select", this);
    BitBtn1->setObjectName("BitBtn1");
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(BitBtn1);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(DBAdvGrid1, 1);
    Layout->addLayout(Buttons);

    if (DATAForm.Assigned()) {
        // FComponents is handed to CreateWindowQuery and held by this window, so whatever is made
        // under it lives as long as the window.
        FComponents = std::make_unique<TComponent>(nullptr);
        const TDATAForm::TWindowQuery Made =
            DATAForm->CreateWindowQuery(*FComponents, "SKNPackage", "DataSourcePackage", false);
        SKNPackage = Made.Query;
        DataSourcePackage = Made.Source;
        DBAdvGrid1->SetDataSource(DataSourcePackage);
    }
    // Rows from FixedRows down are packages; a double click on the heading row selects nothing.
    DBAdvGrid1->OnDblClickCell = [this](int, int Row) {
        if (Row >= DBAdvGrid1->FixedRows()) BitBtn1Click();
    };
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

TPackagesForm::~TPackagesForm() {
    // The grid lets go of the source before the window's own query goes.
    DBAdvGrid1->SetDataSource(nullptr);
}

void TPackagesForm::ShowPackages() {
    // Without the reservation dialog the picker shows with no owner.
    ShowFor(NewReservation.Assigned() ? static_cast<QWidget*>(NewReservation.Get()) : nullptr);
}

void TPackagesForm::FormShow() {
    if (!SKNPackage) return;
    // Reopened on every show, so packages made active or inactive since the last show are taken
    // into account; First leaves SKNPackage on the first package, which Select takes when the user
    // picks no row.
    OpenSQL(*SKNPackage, ActivePackagesStatement(), {{"Active", "True"}});
    SKNPackage->First();
    DBAdvGrid1->Reload();
}

// Reads SKNPackage and the data module without testing them; BitBtn1Click calls it only after
// testing SKNPackage. With PackageName "Spring", TotalNoNights 3, Rate 300 and currency "EUR", the
// pieces end in "Spring\"", "3 ," and "300 EUR", and the extra night's price is also followed by "
// EUR".
QString TPackagesForm::ConfirmationText() const {
    TSKNQuery& Package = *SKNPackage;
    const QString Currency = FieldText(*DATAForm->SKNQueryConfig, "General.Curency");
    return Message(SelectedPackageMessage) + FieldText(Package, "PackageName") + "\"\n" +
           Message(PleaseNoteMessage) + "\n" + Message(MinimumNightsMessage) +
           FieldText(Package, "TotalNoNights") + " ,\n" + Message(TotalPriceMessage) +
           FieldText(Package, "Rate") + " " + Currency + "\n" + Message(ExtraNightMessage) +
           FieldText(Package, "PriceExtraNight") + " " + Currency + "\n\n" +
           Message(ApplyQuestionMessage);
}

void TPackagesForm::BitBtn1Click() {
    if (!SKNPackage || !NewReservation.Assigned()) return;
    const QString Name = FieldText(*SKNPackage, "PackageName");
    // An empty name means the query stands on no package, as when no package is active.
    if (Name.isEmpty()) return;
    // Any answer but Yes returns before anything is written.
    if (MessageDlg(ConfirmationText(), TMsgDlgType::mtConfirmation, mbYesNo, mrNo) != mrYes) return;
    // Priced first: a package whose numbers cannot be read leaves the stay unnamed too.
    const std::optional<long double> Averaged = NewReservation->PriceByPackage(*SKNPackage);
    // PackageRate changes only when a price came back; otherwise it keeps the value of an earlier
    // choice.
    if (Averaged) PackageRate = *Averaged;
    SetFieldText(*DATAForm->SKNQueryReservations->FieldByName("Package"), S(Name));
    // With HasPackage set, the dialog's RepriceUnlessFixed no longer reprices the stay from the
    // daily rates.
    HasPackage = true;
    Close();
}

void ConnectPackagesForm(TNewReservation& Dialog) {
    // The lambda reads the PackagesForm holder only when the button is pressed, so the picker must
    // exist by then rather than when this runs.
    Dialog.Hooks.ShowPackages = [] { PackagesForm->ShowPackages(); };
}

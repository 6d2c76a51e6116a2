// The Customers page: every guest but the pseudo-guest "BLOCKED", ordered by the database
// when a header is clicked, with the guest commands enabled only while the list has rows.

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include "app/hotel/data_module.h"
#include "app/hotel/sheet_statements.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/data_link.h"
#include "platform/ui/db_controls.h"

namespace {

// The tool buttons and menu items that need a guest to work on.
const char* const GuestButtons[] = {"CustomersEditButton", "CustomersDeleteButton",
                                    "CustomersFindButton", "CustomersExportButton",
                                    "CustomersPrintButton"};
const char* const GuestItems[] = {"EditGuest1", "DeleteGuest1", "FindGuest2", "GuestHistory2"};

}  // namespace

void TFormMain::WireCustomersPage() {
    TDBGrid& Grid = *DBAdvGridCustomers;
    Grid.SetSortOnHeaderClick(true);
    Grid.SetShowSortIndicator(true);
    Grid.OnCanSort = [this](int Col, bool& Allow) { DBAdvGridCustomersCanSort(Col, Allow); };
    Grid.OnDblClickCell = [this](int Col, int Row) { DBAdvGridCustomersDblClickCell(Row, Col); };
    Grid.setMouseTracking(true);
    Grid.viewport()->setMouseTracking(true);
    Grid.OnMouseMove = [this](Qt::MouseButtons, Qt::KeyboardModifiers, int, int) {
        DBAdvGridCustomersMouseMove();
    };
}

void TFormMain::DBAdvGridCustomersCanSort(int ACol, bool& DoSort) {
    // The database orders the rows; the grid only shows which order it is.
    DoSort = false;
    TDBGrid& Grid = *DBAdvGridCustomers;
    const auto& Columns = Grid.Columns();
    if (ACol < 0 || ACol >= static_cast<int>(Columns.size())) return;
    // Only the grid's own columns name a field here, never anything typed.
    const std::string& Field = Columns[static_cast<size_t>(ACol)].FieldName;
    if (Field.empty()) return;
    const bool Ascending = !Grid.SortAscending();
    OpenCustomersOrdered(*DATAForm->SKNQueryCustomers, Field, Ascending);
    Grid.SetSortState(ACol, Ascending);
}

void TFormMain::DBAdvGridCustomersDblClickCell(int ARow, int ACol) {
    (void)ACol;
    const TSKNQuery& Customers = *DATAForm->SKNQueryCustomers;
    if (ARow > 0 && Customers.Active() && !Customers.IsEmpty()) EditGuest1Click();
}

void TFormMain::DBAdvGridCustomersMouseMove() {
    const TSKNQuery& Customers = *DATAForm->SKNQueryCustomers;
    const bool HasGuests = Customers.Active() && !Customers.IsEmpty();
    for (const char* Name : GuestButtons)
        if (auto* Button = findChild<QToolButton*>(QString::fromLatin1(Name)))
            Button->setEnabled(HasGuests);
    if (!PopupMenuCustomers) return;
    for (const char* Name : GuestItems)
        if (auto* Item = PopupMenuCustomers->findChild<QAction*>(QString::fromLatin1(Name)))
            Item->setEnabled(HasGuests);
}

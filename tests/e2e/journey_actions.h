// What the day's steps do over and over on the program's windows: choose a page of the
// reservation dialog, a row of a list, an item of the booking sheet's menu, and read the
// invoice grid's lines.
#pragma once

#include <QPoint>
#include <QString>
#include <functional>
#include <string>

#include "journey.h"

class QMenu;
class TDBGrid;

namespace quorvane::e2e {

// Clicks the tab that reads Caption of a window's pager (AdvOfficePager1): the main window's
// pages, or the reservation dialog's.
void ClickPagerTab(TJourney& J, const QString& FormName, const QString& Caption);
void ClickDialogTab(TJourney& J, const QString& Caption);
// Clicks the row of a list whose column Col reads Text.
void ClickGridRow(TJourney& J, TStringGrid& Grid, int Col, const QString& Text);
// The texts the invoice grid shows for the line Description, from "Qty" on, joined with "|"
// (empty when the grid shows no such line).
std::string InvoiceGridRow(TDBGrid& Grid, const QString& Description);
// Right-clicks At on the sheet and chooses the item ItemName of the menu that drops down;
// Shown, when given, first looks at the menu as it shows.
void ChooseSheetMenuItem(TJourney& J, TStringGrid* Grid, QPoint At, const QString& ItemName,
                         const std::function<void(QMenu&)>& Shown = {});

}  // namespace quorvane::e2e

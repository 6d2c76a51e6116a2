// The occupancy statistics window and its matrices.

#include "app/backoffice/occupancy_statistics.h"

#include "app/shell/main_window.h"
#include "engine/components/table.h"

// ---- TWorkGrid ----

void TWorkGrid::SetColCount(int Value) { FColCount = Value < 0 ? 0 : Value; }
void TWorkGrid::SetRowCount(int Value) { FRows.resize(Value < 0 ? 0 : Value); }
QString TWorkGrid::Cells(int, int) const { return {}; }
void TWorkGrid::SetCells(int, int, const QString&) {}
void TWorkGrid::Group(int) {}
void TWorkGrid::UnGroup() {}
bool TWorkGrid::IsNode(int) const { return false; }
bool TWorkGrid::IsSummary(int) const { return false; }
void TWorkGrid::GroupCustomCalc(int) {}

std::vector<TOccupancyRoom> OccupancyRooms() { return {}; }
void ForEachOccupiedNight(
    int, const std::vector<TOccupancyRoom>&,
    const std::function<void(int Row, int Day, const QString& Rate, const QString& GuestCode)>&) {}
int OccupancyYear(const QString& MyYear) { return MyYear.toInt(); }

// ---- TForm2 ----

TForm2::TForm2() : TForm("TForm2", "Form2") {}
TForm2::~TForm2() = default;
void TForm2::CalculateOcc(TDateTime, TDateTime) {}
void TForm2::CalculateDailyOccupancy(const QString&) {}
void TForm2::CalculateYearlyOccupancy() {}
void TForm2::ShowEmtyRooms(const QString&, const QString&) {}
void TForm2::FillCalendarGrids(const QString&) {}
void TForm2::AdvStringGrid3GroupCalc(int, int, int, double& Result) { Result = 0; }

// ---- TFormMain ----

void TFormMain::CreateOccupancy(const QString&) {}

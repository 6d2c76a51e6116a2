#include "app/backoffice/room_types.h"

#include "app/shell/data_module.h"
#include "app/shell/program_resources.h"

TSettingsListWindow::TSettingsListWindow(const QString& ClassName, const QString& Name,
                                         const char* GridName)
    : TForm(ClassName, Name) {
    (void)GridName;
}

void TSettingsListWindow::ShowWindow(QWidget* MainWindow) { ShowFor(MainWindow); }
void TSettingsListWindow::CloseClick() { Close(); }
void TSettingsListWindow::SaveAndCloseClick() { Close(); }
void TSettingsListWindow::OpenEditor(int Page) { (void)Page; }
void TSettingsListWindow::FormCreate() { SetKeyPreview(true); }
void TSettingsListWindow::FormClose(TCloseAction& Action) { (void)Action; }
void TSettingsListWindow::FormKeyPress(int& Key) { (void)Key; }

TRoomTypes::TRoomTypes()
    : TSettingsListWindow(ProgramWindowClass("TRoomTypes"), "RoomTypes", "DBAdvGrid2") {}
void TRoomTypes::InsertClick() {}
void TRoomTypes::EditClick() {}
void TRoomTypes::DeleteClick() {}
QString TRoomTypes::FreeTypeName() { return {}; }
TSKNQuery& TRoomTypes::Query() const { return *DATAForm->SKNRoomTypes; }

TRoomExtras::TRoomExtras()
    : TSettingsListWindow(ProgramWindowClass("TRoomExtras"), "RoomExtras", "DBAdvGrid1") {}
void TRoomExtras::InsertClick() {}
void TRoomExtras::EditClick() {}
void TRoomExtras::DeleteClick() {}
TSKNQuery& TRoomExtras::Query() const { return *DATAForm->SKNRoomExtras; }

// Saving and cancelling the stay open in the reservation dialog. Save checks everything before
// it writes anything, then writes once, in one transaction; the booking sheet follows the
// commit. Cancel drops the edits and puts back the stay's invoice as it was.

#include <QLineEdit>
#include <map>

#include "app/backoffice/main_window_host.h"
#include "app/frontdesk/overlap_check.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/frontdesk/tax_retrieval.h"
#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/invoice_numbers.h"
#include "app/hotel/invoice_statements.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/stay_account.h"
#include "app/hotel/stay_commands.h"
#include "app/hotel/stay_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"

namespace {

// The message of a stay of no nights.
constexpr int NoNightsMessage = 9002;
// The message of a departure before the arrival.
constexpr int DepartureBeforeArrivalMessage = 9104;

TSKNQuery& Reservations() { return *DATAForm->SKNQueryReservations; }
TSKNQuery& Guests() { return *DATAForm->SKNQueryEDITCustomer; }

void SetStay(const char* Name, const std::string& Text) {
    Reservations().FieldByName(Name)->SetAsString(Text);
}

bool Editing(TSKNQuery& Query) {
    return Query.State() == TDataSetState::dsInsert || Query.State() == TDataSetState::dsEdit;
}

}  // namespace

// ---- Keeping and restoring records ---------------------------------------------------------

TNewReservation::TKeptRecord TNewReservation::KeepRecord(TSKNQuery& Query) {
    TKeptRecord Kept;
    Kept.Inserting = Query.State() == TDataSetState::dsInsert;
    if (TField* ID = Query.FindField("ID")) Kept.Key = ID->AsString();
    for (int i = 0; i < Query.FieldCount(); ++i) {
        TField* Field = Query.Fields()[i];
        if (Field->FieldName() == "ID") continue;
        Kept.Values.emplace_back(Field->FieldName(), Field->AsString());
    }
    return Kept;
}

void TNewReservation::RestoreRecord(TSKNQuery& Query, const TKeptRecord& Kept) {
    if (Editing(Query)) Query.Cancel();
    // The rolled-back rows are read again: a post that was undone leaves nothing behind.
    Query.Close();
    Query.Open();
    if (Kept.Inserting) {
        Query.Insert();
    } else {
        int32_t ID = 0;
        if (!TryStrToInt(Kept.Key, ID) || !Query.Locate("ID", Variant(ID), {})) return;
        Query.Edit();
    }
    for (const auto& [Name, Text] : Kept.Values) {
        TField* Field = Query.FindField(Name);
        if (Field && !Field->ReadOnly()) SetFieldText(*Field, Text);
    }
}

// ---- Save ------------------------------------------------------------------------------------

bool TNewReservation::RoomLineWillBeWritten() {
    if (ReservationText("UpdInvoice") == "True") return true;
    return !HasOwnRoomLine(*DATAForm->SKNUniversal3, ReservationID);
}

bool TNewReservation::CheckBeforeSave(QString& RoomID, QString& RoomNo,
                                      TTaxRateQuestion& Question) {
    if (!DBPlannerDatePicker1->IsEmpty() && !DBPlannerDatePicker2->IsEmpty() &&
        DBPlannerDatePicker2->Date() < DBPlannerDatePicker1->Date()) {
        ShowMessage(Message(DepartureBeforeArrivalMessage));
        return false;
    }
    TSKNQuery& Room = *DATAForm->SKNUniversal;
    OpenSQL(Room, SavedRoomStatement(), {{"Room", DBEdit15->text()}});
    RoomID = Room.IsEmpty() ? QString() : Q(Room.FieldByName("ID")->AsString());
    RoomNo = Room.IsEmpty() ? QString() : Q(Room.FieldByName("RoomNo")->AsString());
    Room.Close();
    // The package may add nights: the overlap check sees the stay as it will be saved.
    if (HasPackage) ApplyPackageRate();
    if (!ReservationValidChecker.Assigned() ||
        !ReservationValidChecker->ReservationValidCheck(
            DBPlannerDatePicker1->Date(), DBPlannerDatePicker2->Date(), RoomNo, RoomID))
        return false;
    if (ReservationText("IsGroup") == "True" && Hooks.CheckGroupRooms && !Hooks.CheckGroupRooms())
        return false;
    if (!ResolveReservationID()) return false;
    FillGuestCounts();
    Question = TTaxRateQuestion::ProfileRate;
    if (RoomLineWillBeWritten())
        Question = SettleTaxRate(DBEdit12->text(), MoneyToFloat(DBEdit10->text()), "RoomTax") ==
                           TLineRateChoice::LineRate
                       ? TTaxRateQuestion::LineRate
                       : TTaxRateQuestion::ProfileRate;
    if (StayNights() == 0) {
        ShowMessage(Message(NoNightsMessage));
        return false;
    }
    return true;
}

void TNewReservation::FillSaveFields(const QString& RoomID) {
    EditReservation();
    SetStay("EstimatedArrivaltime", TimeToStr(DateTimePicker1->Time()));
    SetStay("RoomID", S(RoomID));
    SetStay("PriceLocked", RateLocked ? "True" : "False");
    SetStay("NoNights", std::to_string(StayNights()));
    IsTravelAgentBooking = !ReservationText("TravelAgent").isEmpty();
    if (ReservationText("BookedInTime").isEmpty()) SetStay("BookedInTime", TimeToStr(Time()));
    if (ReservationText("BookedInDate").isEmpty())
        Reservations().FieldByName("BookedInDate")->SetAsDateTime(Date());
    if (ReservationText("BookedInUser").isEmpty()) SetStay("BookedInUser", S(CurrentUser));
    const int Guarantee = ColorListBox1->ItemIndex();
    if (Guarantee >= 0) {
        SetStay("CustomColor", ColorToString(ColorListBox1->Colors(Guarantee)));
        SetStay("GuranteeID",
                GuaranteeIDOf(*DATAForm->SKNUni1, ColorListBox1->item(Guarantee)->text()));
    }
    // A split moved so that both parts are in one room is one stay again.
    if (ReservationText("Splitted") == "True" &&
        ReservationText("RoomID") == ReservationText("SplittedTo"))
        MarkStayWhole(Reservations());
}

void TNewReservation::WriteStay(TTaxRateQuestion Question, const QString& RoomNo) {
    if (Guests().State() == TDataSetState::dsBrowse) Guests().Edit();
    Guests().FieldByName("GuestCode")->SetAsString(S(DBEdit1->text()));
    // The stay is stored under the identifier its lines and log row carry.
    if (IsNewReservation) SetStay("ID", S(ReservationID));
    BuildRoomLine(Question);
    if (ReservationText("IsGroup") == "True" && Hooks.SaveGroupRooms) Hooks.SaveGroupRooms();
    RefreshMoney();
    SetStay("RoomTotal", S(Edit4->text()));
    SetStay("Payments", S(Edit5->text()));
    SetStay("Balance", S(Edit6->text()));
    const QString Arrival = DBPlannerDatePicker1->text();
    const QString Departure = DBPlannerDatePicker2->text();
    // A number given in the dialog since the stay was read (none is stored for it yet) may have
    // been taken by another workstation meanwhile: it is settled once the stay is stored.
    const std::string Given = S(ReservationText("InvNo"));
    int32_t StayID = 0;
    const bool NumberGiven = !Given.empty() && TryStrToInt(S(ReservationID), StayID) &&
                             StoredInvoiceNumber(*DATAForm->SKNUniversal2, StayID) != Given;
    const TDateTime InvDate = Reservations().FieldByName("InvDate")->IsNull()
                                  ? Date()
                                  : Reservations().FieldByName("InvDate")->AsDateTime();
    Reservations().Post();
    Guests().Post();
    if (NumberGiven) {
        const std::string Stored =
            StoreInvoiceNumber(*DATAForm->SKNUniversal2, StayID, Given, InvDate);
        if (Stored != Given)
            AfterCommit(*DATAForm->SKNDatabase1, [this, Given, Stored] {
                ShowMessage(Message(9032).arg(Q(Given), Q(Stored)));
            });
    }
    if (MainWindowHost)
        MainWindowHost->AddUserLog(
            IsNewReservation ? "New Reservation" : "Reservation Edited",
            "ID: " + ReservationID + "Room: " + RoomNo + "  " + Arrival + "  " + Departure);
}

bool TNewReservation::SaveReservation() {
    QString RoomID;
    QString RoomNo;
    TTaxRateQuestion Question = TTaxRateQuestion::ProfileRate;
    if (!CheckBeforeSave(RoomID, RoomNo, Question)) return false;
    FillSaveFields(RoomID);
    const bool WasNew = IsNewReservation;
    const TKeptRecord KeptStay = KeepRecord(Reservations());
    const TKeptRecord KeptGuest = KeepRecord(Guests());
    try {
        RunInTransaction(*DATAForm->SKNDatabase1, [&] { WriteStay(Question, RoomNo); });
    } catch (...) {
        RestoreRecord(Reservations(), KeptStay);
        RestoreRecord(Guests(), KeptGuest);
        try {
            ReopenInvoiceLines();
            RefreshMoney();
        } catch (...) {
        }
        throw;
    }
    ShowSavedStay(WasNew, RoomID);
    return true;
}

bool TNewReservation::SaveResizedStay(QWidget* Caller, const QString& ID, TDateTime Departure) {
    if (OpenReservation(Caller, ID, DetailsPage) != TOpenResult::Opened) return false;
    // The picker's change shows the nights the new departure gives.
    DBPlannerDatePicker2->SetDate(Departure);
    return SaveReservation();
}

void TNewReservation::ShowSavedStay(bool WasNew, const QString& RoomID) {
    const TDateTime Arrival = DBPlannerDatePicker1->Date();
    const TDateTime Departure = DBPlannerDatePicker2->Date();
    const bool CheckedIn = ReservationText("CheckedIn") == "True";
    const bool CheckedOut = ReservationText("CheckedOut") == "True";
    if (MainWindowHost) {
        TMainWindowHost& Main = *MainWindowHost;
        if (!WasNew)
            Main.ClearOldStayCell(ReservationRow, OldArrivalDate, OldDepartureDate);
        else if (NewFromSheetSelection)
            Main.SheetSelection(ReservationCol, ReservationRow);
        // An arrival moved later leaves the nights before it empty.
        if (!WasNew && OldArrivalDate != 0 && Arrival > OldArrivalDate)
            Main.ClearSheetNights(RoomID, OldArrivalDate, Arrival);
        Main.EditReservations_GDI_Plus();
        // The member rooms follow the commit too.
        if (ReservationText("IsGroup") == "True") Main.EditGroupReservations_GDI_Plus();
    }
    IsNewReservation = false;
    if (MainWindowHost) MainWindowHost->Window()->setEnabled(true);
    EndDialog();
    if (MainWindowHost) MainWindowHost->CalculateSheetOccLevels();
    const TDateTime Today = Date();
    if (Today >= Arrival && !CheckedIn) {
        if (Hooks.GuestCheckIn) Hooks.GuestCheckIn();
    } else if (Today >= Departure && CheckedIn && !CheckedOut) {
        if (Hooks.GuestCheckOut) Hooks.GuestCheckOut();
    }
    if (MainPageIndex() == 3 && Hooks.RefreshMainPage) Hooks.RefreshMainPage(3);
}

// ---- Cancel ----------------------------------------------------------------------------------

void TNewReservation::EndDialog() {
    const bool Was = FEnding;
    FEnding = true;
    try {
        Close();
    } catch (...) {
        FEnding = Was;
        throw;
    }
    FEnding = Was;
}

void TNewReservation::FormCloseQuery(bool& CanClose) {
    // The close's refresh would post the pending edits unchecked.
    if (FEnding || !DATAForm.Assigned() || !(Editing(Reservations()) || Editing(Guests()))) return;
    FEnding = true;
    try {
        BitBtn2Click();
    } catch (const std::exception& Error) {
        // The dialog stays open with its edits; the error is told as every other.
        CanClose = false;
        HandleApplicationException(Error);
    }
    FEnding = false;
}

void TNewReservation::KeepRoomLines() {
    FOpenedRoomLines = ReadRoomLines(*DATAForm->SKNUniversal3, ReservationID);
}

void TNewReservation::RestoreRoomLines() {
    // The discount given while the dialog was open stays.
    ::RestoreRoomLines(*DATAForm->SKNDatabase1, *DATAForm->SKNUniversal3, *DATAForm->SKNUniversal2,
                       ReservationID, FOpenedRoomLines);
}

void TNewReservation::CancelReservationEdits() {
    const bool WasNew = IsNewReservation;
    if (DATAForm.Assigned()) {
        if (WasNew && !ReservationID.isEmpty()) {
            // Every line written for the unsaved stay goes, whatever guest it was written
            // under: room lines, extras and payments, or the next new stay would bill them.
            DeleteStayLines(*DATAForm->SKNUniversal3, ReservationID);
        } else if (!WasNew) {
            RestoreRoomLines();
        }
        if (Editing(Reservations())) Reservations().Cancel();
        if (Editing(Guests())) Guests().Cancel();
        // Payments and extras taken while the dialog was open stay: the stored figures the
        // lists print follow them.
        int32_t StayID = 0;
        if (!WasNew && TryStrToInt(S(ReservationID), StayID))
            StoreStayAccount(*DATAForm->SKNUniversal3, StayID);
    }
    if (MainWindowHost) MainWindowHost->Window()->setEnabled(true);
    EndDialog();
    if (WasNew && NewFromSheetSelection && MainWindowHost)
        MainWindowHost->SplitSheetCells(SheetCol, SheetRow);
}

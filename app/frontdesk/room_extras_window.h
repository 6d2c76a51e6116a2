// The extras window of the reservation dialog: lists the room extras with the basis of their
// price ("Night", "Person" or "Stay", in the active language, a calculated field of the data
// module's SKNRoomExtras) and sells the selected one to the stay as a product line: its quantity
// by the basis, its price taxed as an extra, and the extra's tax written into the stay.
// Invariant: an extra with no price basis writes nothing (no line, no tax into the stay).
#pragma once

#include <QString>

#include "platform/ui/window.h"

class QPushButton;
class TDBGrid;
class TDataSet;

// The basis of an extra's price by its three flags, a later true flag winning over an earlier.
enum class TExtraBasis { None, Night, Stay, Person };
TExtraBasis ExtraBasisOf(TDataSet& Extra);

class TAddExtraRoom : public TForm {
    Q_OBJECT
public:
    TAddExtraRoom();
    ~TAddExtraRoom() override;

    // Shows the window over the reservation dialog (disabled meanwhile).
    void ShowExtras();
    // "Insert": sells the selected extra and closes.
    void InsertClick();

    TDBGrid* DBAdvGrid1 = nullptr;
    QPushButton* BitBtn1 = nullptr;  // "Insert"
    QPushButton* BitBtn2 = nullptr;  // "Cancel"

    // The calculated field of SKNRoomExtras that the "Charge per" column shows.
    static constexpr const char* ChargePerField = "ChargePer";

protected:
    void FormShow() override;

private:
    // Gives SKNRoomExtras its fields with the calculated basis word (once per data module).
    static void PrepareRoomExtras();
    // Shows the basis words again in the active language.
    void ShowWordsAgain();
};

inline TFormHolder<TAddExtraRoom> AddExtraRoom;

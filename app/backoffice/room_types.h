// The room types window and the room extras window: two list windows over the shared queries
// of Settings_RoomGroups and Settings_RoomExtras, whose rows are inserted and edited in the
// settings record editor and posted by "Save and Close". "Close" and Esc drop the window's
// pending edit, so it cannot be stored later by some other window's post.
// Invariants: at most 15 room types, each with its own occupancy column name "TYPE1" ..
// "TYPE15" that no other type holds; a type that a room still uses is never deleted.
#pragma once

#include <QString>

#include "platform/ui/window.h"

class QPushButton;
class TDBGrid;
class TSKNQuery;

// What the two windows share: the grid over one shared query, the tool buttons "Insert",
// "Delete" and "Edit", and "Close" and "Save and Close".
class TSettingsListWindow : public TForm {
    Q_OBJECT
public:
    TSettingsListWindow(const QString& ClassName, const QString& Name, const char* GridName);

    // Shows the window over the main window, disabled meanwhile.
    void ShowWindow(QWidget* MainWindow);

    // "Close": drops the pending edit and closes.
    void CloseClick();
    // "Save and Close": posts the pending edit, then closes.
    void SaveAndCloseClick();
    virtual void InsertClick() = 0;
    virtual void EditClick() = 0;
    virtual void DeleteClick() = 0;

    TDBGrid* Grid = nullptr;
    QPushButton* InsertButton = nullptr;
    QPushButton* DeleteButton = nullptr;
    QPushButton* EditButton = nullptr;
    QPushButton* CloseButton = nullptr;
    QPushButton* SaveAndCloseButton = nullptr;

protected:
    // The shared query the window lists.
    virtual TSKNQuery& Query() const = 0;
    // Opens the record editor on Page, captioned with this window's caption and "Insert".
    void OpenEditor(int Page);
    void FormCreate() override;
    // Drops the pending edit ("Close", Esc, and the settings window closing this one).
    void FormClose(TCloseAction& Action) override;
};

class TRoomTypes : public TSettingsListWindow {
    Q_OBJECT
public:
    static constexpr int MaxRoomTypes = 15;

    TRoomTypes();

    // "Insert": refuses a sixteenth type; otherwise appends a row holding the lowest free
    // "TYPE<n>" and opens the editor on its room-type page.
    void InsertClick() override;
    void EditClick() override;
    // "Delete": refuses a type a room uses; otherwise asks, and deletes on Yes.
    void DeleteClick() override;

    // The lowest "TYPE1" .. "TYPE15" that no room type holds; empty when all are taken.
    static QString FreeTypeName();

protected:
    TSKNQuery& Query() const override;
};

class TRoomExtras : public TSettingsListWindow {
    Q_OBJECT
public:
    TRoomExtras();

    void InsertClick() override;
    void EditClick() override;
    void DeleteClick() override;

protected:
    TSKNQuery& Query() const override;
};

inline TFormHolder<TRoomTypes> RoomTypes;
inline TFormHolder<TRoomExtras> RoomExtras;

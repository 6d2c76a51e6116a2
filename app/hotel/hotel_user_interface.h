// What the hotel core shows the person at the desk without a window of its own: its messages,
// the shared progress of a long piece of work (compacting the database, making a report) and
// the main window refusing input meanwhile. The windows implement it (the back office's
// hotel_windows.h) and install it where the program starts; until one is installed (the core
// on its own) a message goes to the program's warning output and the rest does nothing.
#pragma once

#include <QString>
#include <exception>

// The kind of work a progress is shown for. Compacting closes the progress window when it is
// done; a report only hides it.
enum class THotelWork { hwCompact, hwReport };

class THotelUserInterface {
public:
    virtual ~THotelUserInterface() = default;
    // A message with an OK button.
    virtual void Tell(const QString& Text) = 0;
    // An error in an error box with an OK button.
    virtual void TellError(const std::exception& Error) = 0;
    // An error caught at the edge of a piece of work, handed to the program's handler.
    virtual void HandleError(const std::exception& Error) = 0;
    // The shared progress window: shown with its caption and the bar at 0, moved, then
    // taken away.
    virtual void ProgressStart(THotelWork Work, const QString& Caption) = 0;
    virtual void ProgressStep(int Percent) = 0;
    virtual void ProgressStop(THotelWork Work) = 0;
    // While busy, the main window refuses input.
    virtual void SetBusy(bool Busy) = 0;
};

// The interface installed, or the quiet one while none is. REQUIRES: Interface outlives its
// installation; none installs the quiet one again.
THotelUserInterface& HotelUserInterface();
void SetHotelUserInterface(THotelUserInterface* Interface);

// The hotel core's user interface while none is installed.

#include "app/hotel/hotel_user_interface.h"

#include <QtGlobal>

namespace {

// The interface used while none is installed: messages and errors go to Qt's warning output, and
// the progress and busy calls do nothing, so core code can make every call without checking for a
// window.
class TQuietUserInterface : public THotelUserInterface {
public:
    void Tell(const QString& Text) override { qWarning("%s", qUtf8Printable(Text)); }
    void TellError(const std::exception& Error) override { qWarning("%s", Error.what()); }
    void HandleError(const std::exception& Error) override { qWarning("%s", Error.what()); }
    void ProgressStart(THotelWork, const QString&) override {}
    void ProgressStep(int) override {}
    void ProgressStop(THotelWork) override {}
    void SetBusy(bool) override {}
};

TQuietUserInterface QuietUserInterface;
// Null until SetHotelUserInterface installs one; installing null again sends HotelUserInterface
// back to the quiet interface.
THotelUserInterface* Installed = nullptr;

}  // namespace

THotelUserInterface& HotelUserInterface() {
    return Installed ? *Installed : static_cast<THotelUserInterface&>(QuietUserInterface);
}

void SetHotelUserInterface(THotelUserInterface* Interface) { Installed = Interface; }

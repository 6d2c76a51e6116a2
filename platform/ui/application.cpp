// The application object and its application-wide error handler.

#include "platform/ui/application.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/os/exception.h"
#include "platform/ui/dialogs.h"

std::string ExceptionClassName(const std::exception& Error) {
    if (auto* Own = dynamic_cast<const Exception*>(&Error)) return Own->ClassName();
    int Status = 0;
    const char* Mangled = typeid(Error).name();
    std::unique_ptr<char, void (*)(void*)> Demangled(
        abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status), std::free);
    return Status == 0 && Demangled ? Demangled.get() : Mangled;
}

std::string ExceptionDisplayText(const std::exception& Error) {
    return ExceptionClassName(Error) + " error raised, with message : " + Error.what();
}

namespace {

void ShowExceptionBox(const std::exception& Error) {
    DialogService().MessageDlg(Q(ExceptionDisplayText(Error)), TMsgDlgType::mtError, mbOK, mrOk);
}

}  // namespace

TQuorvaneApplication::TQuorvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQuorvaneApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& Error) {
        HandleException(Error);
    } catch (...) {
        HandleException(Exception("Unknown error"));
    }
    return false;
}

void TQuorvaneApplication::SetExceptionHandler(TExceptionHandler Handler) {
    FHandler = std::move(Handler);
}

void TQuorvaneApplication::HandleException(const std::exception& Error) {
    if (FHandling) return;
    FHandling = true;
    try {
        if (FHandler)
            FHandler(Error);
        else
            ShowExceptionBox(Error);
    } catch (...) {
        // An error in the error handler is dropped: reporting it could only recurse.
    }
    FHandling = false;
}

TQuorvaneApplication* TQuorvaneApplication::Instance() {
    return qobject_cast<TQuorvaneApplication*>(QCoreApplication::instance());
}

void HandleApplicationException(const std::exception& Error) {
    if (TQuorvaneApplication* App = TQuorvaneApplication::Instance())
        App->HandleException(Error);
    else
        ShowExceptionBox(Error);
}

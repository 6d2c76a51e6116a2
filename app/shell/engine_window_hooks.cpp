// The database engine's windows.

#include "app/shell/engine_window_hooks.h"

#include "platform/formats/formats.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/engine_dialogs.h"

// FWindow is a QPointer, so it turns null when the window deletes itself; every method checks it
// first.
TWaitWindowAdapter::TWaitWindowAdapter() : FWindow(CreateWaitWindow()) {}

TWaitWindowAdapter::~TWaitWindowAdapter() { Close(); }

void TWaitWindowAdapter::Show(const std::string& Text) {
    if (FWindow) FWindow->Show(Q(Text));
}

void TWaitWindowAdapter::ShowNow() {
    if (FWindow) FWindow->ShowNow();
}

void TWaitWindowAdapter::SetProgress(int32_t PercentDone) {
    if (FWindow) FWindow->SetProgress(PercentDone);
}

void TWaitWindowAdapter::ProcessMessages() { TfrmWait::ProcessMessages(); }

// False once the window is gone, so a closed window never reports an abort.
bool TWaitWindowAdapter::Terminated() const { return FWindow && FWindow->Terminated(); }

// Closes the window and drops the pointer, so the destructor's second Close does nothing.
void TWaitWindowAdapter::Close() {
    if (FWindow) FWindow->Close();
    FWindow = nullptr;
}

namespace {

// On cancel it returns false and leaves Password untouched. Otherwise it copies the text and fills
// the dialog's copy with zero characters.
bool PromptPassword(const std::string& Name, std::string& Password) {
    QString Typed;
    if (!ShowPasswordDialog(Q(Name), Typed)) return false;
    Password = S(Typed);
    Typed.fill(QChar(0));
    return true;
}

// True only for Yes on a confirmation, or for OK on information and warning; any other kind gives
// false.
bool EngineMessage(TSKNMessageKind Kind, const std::string& Text) {
    switch (Kind) {
        case TSKNMessageKind::mkConfirmation:
            return MessageDlg(Q(Text), TMsgDlgType::mtConfirmation, mbYesNo) == mrYes;
        case TSKNMessageKind::mkInformation:
            return MessageDlg(Q(Text), TMsgDlgType::mtInformation, mbOK) == mrOk;
        case TSKNMessageKind::mkWarning:
            return MessageDlg(Q(Text), TMsgDlgType::mtWarning, mbOK) == mrOk;
    }
    return false;
}

}  // namespace

void InstallEngineWindowHooks() {
    SetWaitWindowFactory(
        []() -> std::unique_ptr<TSKNWaitWindow> { return std::make_unique<TWaitWindowAdapter>(); });
    SetPasswordPrompt(PromptPassword);
    SetMessageBox(EngineMessage);
}

void RemoveEngineWindowHooks() {
    RemoveWaitWindowFactory();
    RemovePasswordPrompt();
    RemoveMessageBox();
}

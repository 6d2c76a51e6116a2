// The hooks of the components' wait and password windows.

#include "engine/components/engine_dialogs.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "engine/storage/core/memory.h"

namespace {

// The installed hooks. They are read under the lock and called outside it, so that a hook may
// install or remove hooks itself.
struct TDialogHooks {
    std::mutex Lock;
    TSKNWaitWindowFactory WaitWindowFactory;
    TSKNPasswordPrompt PasswordPrompt;
    TSKNMessageBox MessageBox;
};

TDialogHooks& Hooks() {
    static TDialogHooks Instance;
    return Instance;
}

template <class THook>
THook ExchangeHook(THook TDialogHooks::*Field, THook Replacement) {
    TDialogHooks& Installed = Hooks();
    std::lock_guard Guard(Installed.Lock);
    return std::exchange(Installed.*Field, std::move(Replacement));
}

template <class THook>
THook CopyHook(THook TDialogHooks::*Field) {
    TDialogHooks& Installed = Hooks();
    std::lock_guard Guard(Installed.Lock);
    return Installed.*Field;
}

void WipeText(std::string& Text) {
    if (!Text.empty()) SecureZero(Text.data(), Text.size());
    Text.clear();
}

}  // namespace

TSKNWaitWindowFactory SetWaitWindowFactory(TSKNWaitWindowFactory Factory) {
    return ExchangeHook(&TDialogHooks::WaitWindowFactory, std::move(Factory));
}

TSKNPasswordPrompt SetPasswordPrompt(TSKNPasswordPrompt Prompt) {
    return ExchangeHook(&TDialogHooks::PasswordPrompt, std::move(Prompt));
}

TSKNMessageBox SetMessageBox(TSKNMessageBox Box) {
    return ExchangeHook(&TDialogHooks::MessageBox, std::move(Box));
}

void RemoveWaitWindowFactory() { SetWaitWindowFactory(nullptr); }

void RemovePasswordPrompt() { SetPasswordPrompt(nullptr); }

void RemoveMessageBox() { SetMessageBox(nullptr); }

bool WaitWindowInstalled() { return static_cast<bool>(CopyHook(&TDialogHooks::WaitWindowFactory)); }

bool PasswordPromptInstalled() {
    return static_cast<bool>(CopyHook(&TDialogHooks::PasswordPrompt));
}

bool MessageBoxInstalled() { return static_cast<bool>(CopyHook(&TDialogHooks::MessageBox)); }

// ---- The wait window of one operation ---------------------------------------------------------

TSKNWaitDialog::TSKNWaitDialog(const std::string& Text) {
    const TSKNWaitWindowFactory Factory = CopyHook(&TDialogHooks::WaitWindowFactory);
    if (!Factory) return;
    FWindow = Factory();
    if (!FWindow) return;
    FWindow->SetProgress(0);
    FWindow->Show(Text);
}

TSKNWaitDialog::~TSKNWaitDialog() {
    try {
        Close();
    } catch (...) {
        // A window that fails to close cannot be helped here: destructors never raise.
    }
}

void TSKNWaitDialog::ShowNow() {
    if (FWindow) FWindow->ShowNow();
}

bool TSKNWaitDialog::Progress(int32_t PercentDone) {
    if (!FWindow) return true;
    FWindow->SetProgress(std::clamp<int32_t>(PercentDone, 0, 100));
    FWindow->ProcessMessages();
    // The window may have been closed while its messages ran.
    return !(FWindow && FWindow->Terminated());
}

void TSKNWaitDialog::ProcessMessages() {
    if (FWindow) FWindow->ProcessMessages();
}

bool TSKNWaitDialog::Terminated() const { return FWindow && FWindow->Terminated(); }

void TSKNWaitDialog::Close() {
    // Taken from the member first: a failing Close leaves no window to close twice.
    std::unique_ptr<TSKNWaitWindow> Window = std::move(FWindow);
    if (Window) Window->Close();
}

// ---- The password prompt ----------------------------------------------------------------------

bool RequestUserPassword(const std::string& Name, std::string& Password) {
    const TSKNPasswordPrompt Prompt = CopyHook(&TDialogHooks::PasswordPrompt);
    if (!Prompt) return false;
    // The prompt writes into a text of its own, so that a cancelled prompt can never touch the
    // caller's password; the text is wiped whichever way the prompt ends.
    std::string Typed;
    struct TWipeOnExit {
        std::string& Text;
        ~TWipeOnExit() { WipeText(Text); }
    } Wipe{Typed};
    if (!Prompt(Name, Typed)) return false;
    WipeText(Password);
    Password = Typed;
    return true;
}

// ---- Message boxes ----------------------------------------------------------------------------

bool ShowEngineMessage(TSKNMessageKind Kind, const std::string& Text) {
    const TSKNMessageBox Box = CopyHook(&TDialogHooks::MessageBox);
    return Box && Box(Kind, Text);
}

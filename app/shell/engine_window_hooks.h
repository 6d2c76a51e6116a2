// The database engine's windows, which the engine leaves to the program: its wait window over
// the GUI layer's wait window, its password prompt over the GUI layer's password dialog, and
// its message boxes over the dialog service.
#pragma once

#include <QPointer>
#include <string>

#include "engine/components/engine_dialogs.h"
#include "platform/ui/engine_dialogs.h"

// One operation's wait window: the engine's progress goes to the GUI layer's window, and the
// window's Abort goes back to the engine as Terminated. The window frees itself when closed.
class TWaitWindowAdapter : public TSKNWaitWindow {
public:
    TWaitWindowAdapter();
    ~TWaitWindowAdapter() override;

    void Show(const std::string& Text) override;
    void ShowNow() override;
    void SetProgress(int32_t PercentDone) override;
    void ProcessMessages() override;
    bool Terminated() const override;
    void Close() override;

    // The GUI layer's window; null once closed.
    TfrmWait* Window() const { return FWindow.data(); }

private:
    QPointer<TfrmWait> FWindow;
};

// Installs the three hooks for the rest of the run.
void InstallEngineWindowHooks();
// Removes them again (the program's end).
void RemoveEngineWindowHooks();

// The base of every window of the program: a top-level widget with the window events the
// program's windows are written against (create, show, close query, close, key press,
// resize), a translator of its own, Esc to close, key preview, stay-on-top, and the way most
// dialogs are shown: with the caller disabled until the window closes, the window modal to
// the caller's window and owned by it meanwhile, so that it always stays above it. A caller
// disabled by a window is enabled again whenever that window closes or is destroyed, and a
// caller destroyed first lets its windows go instead of deleting them.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/ui/translation.h"

// Gives a control the object name it is found by (its component name) and answers it, so a
// control can be made, named and placed in one expression.
template <class TControl>
TControl* Named(TControl* Control, const QString& Name) {
    Control->setObjectName(Name);
    return Control;
}

enum class TCloseAction { caNone, caHide, caFree };
enum class TFormBorderStyle { bsSizeable, bsDialog, bsSingle, bsNone, bsToolWindow };
enum class TFormPosition { poDesigned, poScreenCenter };

class TForm : public QWidget {
    Q_OBJECT
public:
    // ClassName names the window's translation table; Name is the global instance's name
    // ("ProgressForm"), the object name its translation entries use for the window itself.
    TForm(const QString& ClassName, const QString& Name);
    ~TForm() override;

    // Runs FormCreate and applies the active language; the holder calls it right after
    // construction (a constructor cannot call the derived class's events).
    void AfterConstruction();

    const QString& ClassName() const { return FClassName; }
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& Caption) { setWindowTitle(Caption); }

    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool Value) { FKeyPreview = Value; }
    // Esc closes the window unless the key press event consumed it (default on).
    bool CloseOnEscape() const { return FCloseOnEscape; }
    void SetCloseOnEscape(bool Value) { FCloseOnEscape = Value; }
    void SetStayOnTop(bool Value);
    bool StayOnTop() const;
    void SetBorderStyle(TFormBorderStyle Style);
    void SetPosition(TFormPosition Position) { FPosition = Position; }

    // Shows the window; when Caller is given it is disabled until this window closes, and the
    // window is modal to the caller's window. Without a caller the window is modeless.
    // REQUIRES: Caller is not this window.
    void ShowFor(QWidget* Caller);
    void Show() { ShowFor(nullptr); }
    // Closes through the close query and close events.
    bool Close() { return close(); }
    QWidget* Caller() const { return FCaller; }

    TTranslator& Translator() { return *FTranslator; }
    // The window's message in the active language.
    QString Message(const QString& Key) const { return FTranslator->Message(Key); }
    QString Message(int Number) const { return FTranslator->Message(Number); }

    // Every live window, in creation order.
    static std::vector<TForm*> Forms();
    // The program's main window: a window placed by no one else opens centred on its caller's
    // window, or on this one, and later where a window of its class was last closed.
    static void SetMainWindow(QWidget* Window);

protected:
    // The window events; the defaults do nothing.
    virtual void FormCreate() {}
    virtual void FormShow() {}
    virtual void FormCloseQuery(bool& CanClose) { (void)CanClose; }
    virtual void FormClose(TCloseAction& Action) { (void)Action; }
    // With key preview, every key pressed in the window reaches the window first; Key holds
    // the character (27 for Esc, 13 for Enter). Setting it to 0 consumes the key.
    virtual void FormKeyPress(int& Key) { (void)Key; }
    virtual void FormResize() {}

    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    friend class TKeyPreviewFilter;
    // True when the key was consumed.
    bool PreviewKey(QKeyEvent* Event);
    // Enables the caller again and leaves it; KeepShown shows the window again after it has
    // been taken from the caller (which hides it).
    void ReleaseCaller(bool KeepShown = true);
    // Places a window about to be shown that its code has not placed itself.
    void PlaceBeforeShowing();

    QString FClassName;
    std::unique_ptr<TTranslator> FTranslator;
    QPointer<QWidget> FCaller;
    bool FKeyPreview = false;
    bool FCloseOnEscape = true;
    TFormPosition FPosition = TFormPosition::poDesigned;
};

// The one global instance of a window class, created at start-up or when first opened.
// A window closed with caFree deletes itself and the holder reads as unassigned again.
template <class T>
class TFormHolder {
public:
    template <class... Args>
    T& Create(Args&&... Arguments) {
        if (!FForm) {
            FForm = new T(std::forward<Args>(Arguments)...);
            FForm->AfterConstruction();
        }
        return *FForm;
    }
    bool Assigned() const { return !FForm.isNull(); }
    T* Get() const { return FForm.data(); }
    T* operator->() const { return FForm.data(); }
    T& operator*() const { return *FForm; }
    void Free() {
        delete FForm.data();
        FForm = nullptr;
    }

private:
    QPointer<T> FForm;
};

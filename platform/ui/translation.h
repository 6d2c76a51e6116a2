// Translation of the windows' texts into English (language 1) and Greek (language 2). Each
// window has a table, read from its data file ":/translations/<window name>.lang": texts by
// (component, property) and messages by key ("IDS_64"). One dispatcher holds the active
// language and every live translator; switching the language re-applies every open window.
// A text without a Greek entry falls back to English; an unknown message key reads as the key.
// Qt's own texts (standard buttons, file, print and colour dialogs, context menus) switch with
// the language too: Qt's catalogue (qtbase_el) where the system has it, over the program's own
// table of the texts it shows (QtStandardTexts.lang).
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

class QTranslator;

enum TLanguage : int { lnEnglish = 1, lnGreek = 2 };

// A component that takes translated texts for properties the generic rules do not know
// ("Cells[1,0]" of a grid, "Panels[2]" of a status bar). Returns false for an unknown property.
class ITranslatableTarget {
public:
    virtual ~ITranslatableTarget() = default;
    virtual bool SetTranslatedText(const QString& Property, const QString& Text) = 0;
};

struct TTranslatedText {
    QString English;
    QString Greek;
    const QString& In(int Language) const {
        return Language == lnGreek && !Greek.isEmpty() ? Greek : English;
    }
};

// One window's texts. File format (UTF-8): one entry per line, "<key>\t<English>\t<Greek>",
// the key "<component>.<property>" or "IDS_<n>"; "#" starts a comment line; "\n", "\t" and
// "\\" inside the texts stand for a line break, a tab and a backslash; the Greek column may
// be empty or missing.
class TTranslationTable {
public:
    struct TComponentText {
        QString Component;
        QString Property;
        TTranslatedText Text;
    };

    // Raises EConvertError "<source> line <n>: <reason>" for a malformed line.
    static TTranslationTable Parse(const QString& Source, const QString& Contents);
    // The table of a window: the one installed for it, else the one read from the resources
    // (an empty table when there is no file).
    static const TTranslationTable& ForWindow(const QString& WindowName);
    // Installs a table for a window, in place of its data file; for windows built at run time
    // and for tests. REQUIRES: no translator of that window exists yet.
    static void Install(const QString& WindowName, TTranslationTable Table);

    const std::vector<TComponentText>& Texts() const { return FTexts; }
    const QHash<QString, TTranslatedText>& Messages() const { return FMessages; }
    bool HasMessage(const QString& Key) const { return FMessages.contains(Key); }

private:
    std::vector<TComponentText> FTexts;
    QHash<QString, TTranslatedText> FMessages;
};

// Applies one text to one component's property: the target's own rule first, then the
// generic ones ("Caption", "Hint", "Text", "Items", and any Qt property of that name).
// Returns false when nothing took the text.
bool ApplyTranslatedText(QObject* Component, const QString& Property, const QString& Text);

// The translation component of one window.
class TTranslator {
public:
    // REQUIRES: Window outlives the translator or is a QObject the translator may watch.
    TTranslator(QObject* Window, QString WindowName);
    ~TTranslator();
    TTranslator(const TTranslator&) = delete;
    TTranslator& operator=(const TTranslator&) = delete;

    const QString& WindowName() const { return FWindowName; }
    // The message in the active language.
    QString Message(const QString& Key) const;
    QString Message(int Number) const { return Message(QStringLiteral("IDS_%1").arg(Number)); }
    // Sets every listed text of the window in the active language.
    void Apply() const;

private:
    QPointer<QObject> FWindow;
    QString FWindowName;
    const TTranslationTable* FTable;
};

// The language switch of the whole program.
class TLanguageDispatcher : public QObject {
    Q_OBJECT
public:
    static TLanguageDispatcher& Instance();

    int ActiveLanguage() const { return FLanguage; }
    // Switches every registered window; a number other than 1 or 2 selects English.
    void SetActiveLanguage(int Language);

    void Register(TTranslator* Translator);
    void Unregister(TTranslator* Translator);

signals:
    void LanguageChanged(int Language);

private:
    // Replaces the translators of Qt's own texts with those of the language.
    void InstallQtTranslations(int Language);

    int FLanguage = lnEnglish;
    std::vector<TTranslator*> FTranslators;
    QTranslator* FQtCatalogue = nullptr;
    QTranslator* FQtTexts = nullptr;
};

// Translation tables, the per-window translator and the language dispatcher.

#include "platform/ui/translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTranslator>
#include <QWidget>
#include <algorithm>
#include <map>
#include <memory>

#include "platform/formats/formats.h"
#include "platform/os/exception.h"

void QuorvaneInitTranslationResources();

namespace {

// Turns the escapes "\n", "\t" and "\\" into a line break, a tab and a backslash. Any other
// backslash pair is copied as both characters, so "a\qb" stays as it is, and a lone backslash at
// the very end is kept.
QString Unescape(const QString& Text) {
    QString Result;
    Result.reserve(Text.size());
    for (qsizetype I = 0; I < Text.size(); ++I) {
        QChar C = Text[I];
        if (C == '\\' && I + 1 < Text.size()) {
            QChar Next = Text[++I];
            if (Next == 'n')
                Result += '\n';
            else if (Next == 't')
                Result += '\t';
            else if (Next == '\\')
                Result += '\\';
            else {
                Result += C;
                Result += Next;
            }
        } else {
            Result += C;
        }
    }
    return Result;
}

// Never returns: it throws EConvertError with the text "<source> line <n>: <reason>", so Parse
// stops at the first bad line.
[[noreturn]] void Malformed(const QString& Source, int Line, const char* Reason) {
    throw EConvertError(S(QStringLiteral("%1 line %2: %3").arg(Source).arg(Line).arg(Reason)));
}

// The size check is needed because all_of over an empty range is true. So "IDS_" alone is not a
// message key, while "IDS_64" is and "IDS_6a" is not; those fall through to the component rule in
// Parse.
bool IsMessageKey(const QString& Key) {
    if (!Key.startsWith(QStringLiteral("IDS_")) || Key.size() == 4) return false;
    return std::all_of(Key.begin() + 4, Key.end(), [](QChar C) { return C.isDigit(); });
}

// Overwrites the texts of existing items in place and appends any extra ones, but never removes
// items. A combo of 5 items given 3 texts keeps its last 2 unchanged.
void SetItems(QComboBox* Combo, const QStringList& Items) {
    for (int I = 0; I < Combo->count() && I < Items.size(); ++I) Combo->setItemText(I, Items[I]);
    for (qsizetype I = Combo->count(); I < Items.size(); ++I) Combo->addItem(Items[I]);
}

void SetItems(QListWidget* List, const QStringList& Items) {
    for (int I = 0; I < List->count() && I < Items.size(); ++I) List->item(I)->setText(Items[I]);
    for (qsizetype I = List->count(); I < Items.size(); ++I) List->addItem(Items[I]);
}

}  // namespace

// Parses a whole data file: lines are split on line breaks, and a trailing carriage return is cut
// so files with Windows line ends parse too. LineNumber is 1-based and counts blank and comment
// lines, so errors point at the line as it appears in an editor.
TTranslationTable TTranslationTable::Parse(const QString& Source, const QString& Contents) {
    TTranslationTable Table;
    const QStringList Lines = Contents.split('\n');
    for (qsizetype Index = 0; Index < Lines.size(); ++Index) {
        QString Line = Lines[Index];
        if (Line.endsWith('\r')) Line.chop(1);
        // A comment needs "#" in the first column. Whitespace-only lines are skipped as well.
        if (Line.trimmed().isEmpty() || Line.startsWith('#')) continue;
        const int LineNumber = static_cast<int>(Index + 1);
        const QStringList Columns = Line.split('\t');
        // Columns are separated by tabs. "Btn.Caption\tOK" has 2 columns and gets an empty Greek
        // text, which In() answers with the English one.
        if (Columns.size() < 2 || Columns.size() > 3)
            Malformed(Source, LineNumber, "expected a key, an English and a Greek text");
        // Only the key is trimmed; both texts keep their spaces as written.
        const QString Key = Columns[0].trimmed();
        TTranslatedText Text{Unescape(Columns[1]), Columns.size() == 3 ? Unescape(Columns[2]) : ""};
        if (IsMessageKey(Key)) {
            // Duplicate message keys are rejected. Duplicate component texts are all kept in
            // order, so Apply sets them in turn and the later one wins.
            if (Table.FMessages.contains(Key)) Malformed(Source, LineNumber, "duplicate key");
            Table.FMessages.insert(Key, Text);
            continue;
        }
        // The key is split at the first dot: "Grid.Cells[1,0]" gives component "Grid" and property
        // "Cells[1,0]". A key with nothing before or after that dot is rejected.
        const qsizetype Dot = Key.indexOf('.');
        if (Dot <= 0 || Dot == Key.size() - 1)
            Malformed(Source, LineNumber, "the key is neither IDS_<n> nor <component>.<property>");
        Table.FTexts.push_back({Key.left(Dot), Key.mid(Dot + 1), Text});
    }
    return Table;
}

namespace {
// Tables by window name, kept for the whole run. A reference from ForWindow stays valid until
// Install replaces that window's entry.
std::map<QString, std::unique_ptr<TTranslationTable>>& TableCache() {
    static std::map<QString, std::unique_ptr<TTranslationTable>> Cache;
    return Cache;
}
}  // namespace

void TTranslationTable::Install(const QString& WindowName, TTranslationTable Table) {
    // Overwrites any existing entry and destroys the table that earlier references point at. That
    // is why no translator of that window may exist yet.
    TableCache()[WindowName] = std::make_unique<TTranslationTable>(std::move(Table));
}

const TTranslationTable& TTranslationTable::ForWindow(const QString& WindowName) {
    auto& Cache = TableCache();
    auto Found = Cache.find(WindowName);
    if (Found != Cache.end()) return *Found->second;
    // Called before each read of a data file from the resources.
    QuorvaneInitTranslationResources();
    auto Table = std::make_unique<TTranslationTable>();
    const QString Path = QStringLiteral(":/translations/%1.lang").arg(WindowName);
    QFile File(Path);
    // A missing file leaves the table empty, and that empty table is cached too, so the file is
    // tried once. A parse error throws before the emplace, so nothing is cached and the next call
    // reads the file again.
    if (File.open(QIODevice::ReadOnly)) *Table = Parse(Path, QString::fromUtf8(File.readAll()));
    return *Cache.emplace(WindowName, std::move(Table)).first->second;
}

bool ApplyTranslatedText(QObject* Component, const QString& Property, const QString& Text) {
    // A target that returns false falls through to the generic rules below.
    if (auto* Target = dynamic_cast<ITranslatableTarget*>(Component))
        if (Target->SetTranslatedText(Property, Text)) return true;
    auto* Widget = qobject_cast<QWidget*>(Component);
    if (Property == QLatin1String("Hint")) {
        if (Widget)
            Widget->setToolTip(Text);
        else if (auto* Action = qobject_cast<QAction*>(Component))
            Action->setToolTip(Text);
        else
            return false;
        return true;
    }
    // "Caption" and "Text" are treated alike, and the casts are tried in order. As a last resort
    // setProperty returns false for a name without a Qt property, and Qt then adds it as a dynamic
    // property.
    if (Property == QLatin1String("Caption") || Property == QLatin1String("Text")) {
        if (auto* Button = qobject_cast<QAbstractButton*>(Component))
            Button->setText(Text);
        else if (auto* Label = qobject_cast<QLabel*>(Component))
            Label->setText(Text);
        else if (auto* Group = qobject_cast<QGroupBox*>(Component))
            Group->setTitle(Text);
        else if (auto* Menu = qobject_cast<QMenu*>(Component))
            Menu->setTitle(Text);
        else if (auto* Action = qobject_cast<QAction*>(Component))
            Action->setText(Text);
        else if (auto* Edit = qobject_cast<QLineEdit*>(Component))
            Edit->setText(Text);
        else if (Widget && Widget->isWindow())
            Widget->setWindowTitle(Text);
        else
            return Component->setProperty(Property.toUtf8().constData(), Text);
        return true;
    }
    if (Property == QLatin1String("Items")) {
        // One item per line of the text, so "Red\nGreen" in the file gives two items.
        const QStringList Items = Text.split('\n');
        if (auto* Combo = qobject_cast<QComboBox*>(Component))
            SetItems(Combo, Items);
        else if (auto* List = qobject_cast<QListWidget*>(Component))
            SetItems(List, Items);
        else
            return false;
        return true;
    }
    const QByteArray Name = Property.toUtf8();
    // Checking first means an unknown property name returns false instead of adding a dynamic
    // property.
    if (Component->metaObject()->indexOfProperty(Name.constData()) < 0) return false;
    return Component->setProperty(Name.constData(), Text);
}

// ---- Translator ----------------------------------------------------------------------------

namespace {

// The windows that have a translator of their own, by translator.
std::map<const TTranslator*, const QObject*>& TranslatedWindows() {
    static std::map<const TTranslator*, const QObject*> Windows;
    return Windows;
}

// Whether an object lies inside another translated window within Window (a window docked
// into it, whose own table names its controls, even where a name is the same).
bool InOtherWindow(const QObject* Object, const QObject* Window) {
    // Walks the ancestors from the object's parent up to, but not including, Window, comparing
    // each with every registered window.
    for (const QObject* Parent = Object->parent(); Parent && Parent != Window;
         Parent = Parent->parent())
        for (const auto& Entry : TranslatedWindows())
            if (Entry.second == Parent) return true;
    return false;
}

}  // namespace

// The table is looked up once, here; a table installed later is not seen by this translator. The
// translator registers in the window map and with the dispatcher, and the destructor undoes both.
TTranslator::TTranslator(QObject* Window, QString WindowName)
    : FWindow(Window),
      FWindowName(std::move(WindowName)),
      FTable(&TTranslationTable::ForWindow(FWindowName)) {
    TranslatedWindows()[this] = Window;
    TLanguageDispatcher::Instance().Register(this);
}

TTranslator::~TTranslator() {
    TranslatedWindows().erase(this);
    TLanguageDispatcher::Instance().Unregister(this);
}

QString TTranslator::Message(const QString& Key) const {
    auto Found = FTable->Messages().constFind(Key);
    // An unknown key reads as the key itself, for example "IDS_999".
    if (Found == FTable->Messages().constEnd()) return Key;
    return Found->In(TLanguageDispatcher::Instance().ActiveLanguage());
}

void TTranslator::Apply() const {
    // FWindow becomes null once the window is destroyed, and the call then does nothing.
    if (!FWindow) return;
    const int Language = TLanguageDispatcher::Instance().ActiveLanguage();
    for (const TTranslationTable::TComponentText& Entry : FTable->Texts()) {
        // The window itself matches by its own object name. Otherwise the first descendant of that
        // name outside any nested translated window is used. An entry with no match, or one that
        // no rule takes, is skipped silently.
        QObject* Component = FWindow->objectName() == Entry.Component ? FWindow.data() : nullptr;
        if (!Component)
            for (QObject* Found : FWindow->findChildren<QObject*>(Entry.Component))
                if (!InOtherWindow(Found, FWindow)) {
                    Component = Found;
                    break;
                }
        if (Component) ApplyTranslatedText(Component, Entry.Property, Entry.Text.In(Language));
    }
}

// ---- Qt's own texts ------------------------------------------------------------------------

namespace {

// Qt's texts from the program's own table (QtStandardTexts.lang): the Greek of each English
// source text, by Qt's context.
class TQtTextTable : public QTranslator {
public:
    // Keeps an entry only when its text in the language is non-empty and differs from English;
    // since In() falls back to English, untranslated entries drop out. The component column is
    // Qt's context, the key's property part is ignored, and the lookup is by context and English
    // text.
    TQtTextTable(const TTranslationTable& Table, int Language, QObject* Parent)
        : QTranslator(Parent) {
        for (const TTranslationTable::TComponentText& Entry : Table.Texts())
            if (!Entry.Text.In(Language).isEmpty() && Entry.Text.In(Language) != Entry.Text.English)
                FTexts.insert(Key(Entry.Component, Entry.Text.English), Entry.Text.In(Language));
    }
    bool isEmpty() const override { return FTexts.isEmpty(); }
    // Disambiguation and plural count are ignored. An unknown text answers an empty string, which
    // Qt treats as no translation.
    QString translate(const char* Context, const char* SourceText, const char*,
                      int) const override {
        return FTexts.value(Key(QString::fromLatin1(Context), QString::fromUtf8(SourceText)));
    }

private:
    static QString Key(const QString& Context, const QString& Text) {
        // Joins context and text with a 0x1F separator so the two parts cannot run together.
        return Context + QChar(0x1F) + Text;
    }
    QHash<QString, QString> FTexts;
};

// The suffix of Qt's catalogue files for a language ("qtbase_el").
QString QtLanguageCode(int Language) {
    return Language == lnGreek ? QStringLiteral("el") : QString();
}

}  // namespace

void TLanguageDispatcher::InstallQtTranslations(int Language) {
    // Without an application object it returns at once, leaving the previous translators in place.
    if (!QCoreApplication::instance()) return;
    // The old translators are removed even when switching to English, so no Greek text remains.
    for (QTranslator* Installed : {FQtCatalogue, FQtTexts})
        if (Installed) {
            QCoreApplication::removeTranslator(Installed);
            delete Installed;
        }
    FQtCatalogue = FQtTexts = nullptr;
    const QString Code = QtLanguageCode(Language);
    if (Code.isEmpty()) return;  // Qt's texts are English
    // The program's table first, then Qt's catalogue: the last installed is asked first, so
    // Qt's own translation wins wherever the system has one.
    FQtTexts = new TQtTextTable(TTranslationTable::ForWindow(QStringLiteral("QtStandardTexts")),
                                Language, this);
    QCoreApplication::installTranslator(FQtTexts);
    auto* Catalogue = new QTranslator(this);
    const QString Folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Tries qtbase_<code>, then qt_<code>, in Qt's translations folder. If neither loads, only the
    // program's table serves.
    if (Catalogue->load(QStringLiteral("qtbase_") + Code, Folder) ||
        Catalogue->load(QStringLiteral("qt_") + Code, Folder)) {
        FQtCatalogue = Catalogue;
        QCoreApplication::installTranslator(FQtCatalogue);
    } else {
        delete Catalogue;
    }
}

// ---- Dispatcher ----------------------------------------------------------------------------

TLanguageDispatcher& TLanguageDispatcher::Instance() {
    // Never deleted, so translators destroyed at program exit can still unregister.
    static TLanguageDispatcher* Dispatcher = new TLanguageDispatcher;  // lives for the run
    return *Dispatcher;
}

void TLanguageDispatcher::SetActiveLanguage(int Language) {
    // Any value other than 2 selects English, for example 0 or 3.
    FLanguage = Language == lnGreek ? lnGreek : lnEnglish;
    InstallQtTranslations(FLanguage);
    // Walks a copy, so a Register or Unregister while texts are being applied does not disturb the
    // loop.
    const std::vector<TTranslator*> Translators = FTranslators;
    for (TTranslator* Translator : Translators) Translator->Apply();
    // Emitted only after every window has been re-applied, and it carries the normalised language.
    emit LanguageChanged(FLanguage);
}

// There is no duplicate check; each translator's constructor registers it once.
void TLanguageDispatcher::Register(TTranslator* Translator) { FTranslators.push_back(Translator); }

void TLanguageDispatcher::Unregister(TTranslator* Translator) {
    // Removes every occurrence of the translator.
    std::erase(FTranslators, Translator);
}

// The dataset navigator.

#include "platform/ui/db_navigator.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <exception>

#include "platform/db/data_link.h"
#include "platform/db/dataset.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace {

// The buttons' object names; the navigator's translation table gives their hints by them.
constexpr std::array<const char*, NavigateButtonCount> ButtonNames = {
    "First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Post", "Cancel", "Refresh"};

// The button's picture, drawn rather than taken from the style so that it reads the same on
// every desktop; the disabled look is the icon's own greyed form.
QIcon Glyph(TNavigateBtn Button) {
    // The pixmap is a 16 by 16 transparent square; shapes are filled with Ink and have no outline.
    // Bar is a 2 by 10 upright block at X.
    QPixmap Picture(16, 16);
    Picture.fill(Qt::transparent);
    QPainter Painter(&Picture);
    Painter.setRenderHint(QPainter::Antialiasing);
    const QColor Ink(40, 40, 40);
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(Ink);
    auto Triangle = [&](QPointF A, QPointF B, QPointF C) {
        Painter.drawPolygon(QPolygonF{A, B, C});
    };
    auto Bar = [&](qreal X) { Painter.drawRect(QRectF(X, 3, 2, 10)); };
    QPen Stroke(Ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (Button) {
        case TNavigateBtn::nbFirst:
            Bar(3);
            Triangle({12, 3}, {12, 13}, {6, 8});
            break;
        case TNavigateBtn::nbPrior:
            Triangle({11, 3}, {11, 13}, {5, 8});
            break;
        case TNavigateBtn::nbNext:
            Triangle({5, 3}, {5, 13}, {11, 8});
            break;
        case TNavigateBtn::nbLast:
            Triangle({4, 3}, {4, 13}, {10, 8});
            Bar(11);
            break;
        case TNavigateBtn::nbInsert:
            Painter.drawRect(QRectF(7, 3, 2, 10));
            Painter.drawRect(QRectF(3, 7, 10, 2));
            break;
        case TNavigateBtn::nbDelete:
            Painter.drawRect(QRectF(3, 7, 10, 2));
            break;
        case TNavigateBtn::nbEdit:
            Triangle({3, 11}, {13, 11}, {8, 5});
            break;
        case TNavigateBtn::nbPost:
            // The check mark and the cross are drawn as strokes with the round pen; the check mark
            // turns the brush off so that its polyline is not filled.
            Painter.setPen(Stroke);
            Painter.setBrush(Qt::NoBrush);
            Painter.drawPolyline(QPolygonF{{3, 8.5}, {6.5, 12}, {13, 4}});
            break;
        case TNavigateBtn::nbCancel:
            Painter.setPen(Stroke);
            Painter.drawLine(QPointF(4, 4), QPointF(12, 12));
            Painter.drawLine(QPointF(12, 4), QPointF(4, 12));
            break;
        case TNavigateBtn::nbRefresh: {
            // The arc starts at 90 degrees and sweeps 280, leaving a gap. The pen is then removed
            // and the brush restored, so that the arrow head is a filled triangle.
            Painter.setPen(Stroke);
            Painter.setBrush(Qt::NoBrush);
            QPainterPath Arc;
            Arc.arcMoveTo(QRectF(3, 3, 10, 10), 90);
            Arc.arcTo(QRectF(3, 3, 10, 10), 90, 280);
            Painter.drawPath(Arc);
            Painter.setPen(Qt::NoPen);
            Painter.setBrush(Ink);
            Triangle({7, 0.5}, {7, 5.5}, {10.5, 3});
            break;
        }
    }
    return QIcon(Picture);
}

}  // namespace

// Every notification the link receives leads to the same thing: the buttons' states are computed
// again.
class TDBNavigator::TNavigatorLink : public TDataLink {
public:
    explicit TNavigatorLink(TDBNavigator& Navigator) : FNavigator(Navigator) {}

protected:
    void ActiveChanged() override { FNavigator.UpdateButtons(); }
    void DataSetChanged() override { FNavigator.UpdateButtons(); }
    void DataSetScrolled(int) override { FNavigator.UpdateButtons(); }
    void EditingChanged() override { FNavigator.UpdateButtons(); }
    void RecordChanged(TField*) override { FNavigator.UpdateButtons(); }

private:
    TDBNavigator& FNavigator;
};

// FButtons starts as nullptrs and is filled in the loop, so UpdateButtons, which dereferences
// every entry, runs last.
TDBNavigator::TDBNavigator(QWidget* Parent)
    : QWidget(Parent),
      FLink(std::make_unique<TNavigatorLink>(*this)),
      FTranslator(this, QStringLiteral("TDBNavigator")) {
    setObjectName(QStringLiteral("TDBNavigator"));
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    for (int I = 0; I < NavigateButtonCount; ++I) {
        // The button's kind is its index, so the enum's order has to match ButtonNames.
        const auto Kind = static_cast<TNavigateBtn>(I);
        auto* Button = new QToolButton(this);
        Button->setObjectName(QLatin1String(ButtonNames[static_cast<size_t>(I)]));
        Button->setIcon(Glyph(Kind));
        Button->setAutoRaise(false);
        Button->setFixedSize(25, 25);
        // A std::exception thrown by the action goes to the application's handler instead of
        // escaping Qt's signal dispatch.
        connect(Button, &QToolButton::clicked, this, [this, Kind] {
            try {
                BtnClick(Kind);
            } catch (const std::exception& Error) {
                HandleApplicationException(Error);
            }
        });
        Layout->addWidget(Button);
        FButtons[static_cast<size_t>(I)] = Button;
    }
    // Runs after every button has its object name, since the translations are looked up by those
    // names.
    FTranslator.Apply();
    UpdateButtons();
}

TDBNavigator::~TDBNavigator() = default;

TDataSource* TDBNavigator::DataSource() const { return FLink->DataSource(); }

void TDBNavigator::SetDataSource(TDataSource* Source) {
    FLink->SetDataSource(Source);
    // The buttons are set for the new source, or for none, at once.
    UpdateButtons();
}

QToolButton* TDBNavigator::Button(TNavigateBtn Button) const {
    return FButtons[static_cast<size_t>(Button)];
}

// A link that is not active gives no dataset, and so disables every button.
void TDBNavigator::UpdateButtons() {
    TDataSet* Data = FLink->Active() ? FLink->DataSet() : nullptr;
    const bool Editing = Data && FLink->Editing();
    const bool Browsing = Data && !Editing;
    // An empty dataset counts as both on its first and on its last record.
    const bool Empty = Data && Data->IsEmpty();
    // Bof and Eof are only known once a move ran into an end; a dataset that knows its record
    // numbers tells at once whether its record is the first or the last.
    bool AtFirst = Empty || (Data && Data->Bof());
    bool AtLast = Empty || (Data && Data->Eof());
    if (Browsing && !Empty) {
        const int32_t RecNo = Data->RecNo();
        // A record number below 1 is unknown, so only Bof and Eof decide. RecNo 1 counts as first;
        // RecNo 10 with RecordCount 10 counts as last.
        if (RecNo >= 1) {
            AtFirst = AtFirst || RecNo == 1;
            AtLast = AtLast || RecNo >= Data->RecordCount();
        }
    }
    // Changes need both the link and the dataset to allow them.
    const bool CanModify = Data && !FLink->ReadOnly() && Data->CanModify();
    auto Enable = [&](TNavigateBtn Kind, bool Enabled) { Button(Kind)->setEnabled(Enabled); };
    Enable(TNavigateBtn::nbFirst, Browsing && !AtFirst);
    Enable(TNavigateBtn::nbPrior, Browsing && !AtFirst);
    Enable(TNavigateBtn::nbNext, Browsing && !AtLast);
    Enable(TNavigateBtn::nbLast, Browsing && !AtLast);
    // Insert is allowed on an empty dataset; delete and edit need a record.
    Enable(TNavigateBtn::nbInsert, Browsing && CanModify);
    Enable(TNavigateBtn::nbDelete, Browsing && CanModify && !Empty);
    Enable(TNavigateBtn::nbEdit, Browsing && CanModify && !Empty);
    Enable(TNavigateBtn::nbPost, Editing && CanModify);
    Enable(TNavigateBtn::nbCancel, Editing && CanModify);
    Enable(TNavigateBtn::nbRefresh, Browsing);
}

void TDBNavigator::BtnClick(TNavigateBtn Button) {
    TDataSet* Data = FLink->Active() ? FLink->DataSet() : nullptr;
    // Without an active dataset the click does nothing, and OnClick does not run.
    if (!Data) return;
    switch (Button) {
        case TNavigateBtn::nbFirst:
            Data->First();
            break;
        case TNavigateBtn::nbPrior:
            Data->Prior();
            break;
        case TNavigateBtn::nbNext:
            Data->Next();
            break;
        case TNavigateBtn::nbLast:
            Data->Last();
            break;
        case TNavigateBtn::nbInsert:
            Data->Insert();
            break;
        case TNavigateBtn::nbDelete:
            // The box goes through the dialog service with Cancel as its default, so Enter does
            // not delete. Any answer other than OK returns before UpdateButtons and OnClick.
            if (ConfirmDelete &&
                MessageDlg(FTranslator.Message(QStringLiteral("IDS_1")),
                           TMsgDlgType::mtConfirmation, mbOKCancel, mrCancel) != mrOk)
                return;
            Data->Delete();
            break;
        case TNavigateBtn::nbEdit:
            Data->Edit();
            break;
        case TNavigateBtn::nbPost:
            Data->Post();
            break;
        case TNavigateBtn::nbCancel:
            Data->Cancel();
            break;
        case TNavigateBtn::nbRefresh:
            Data->Refresh();
            break;
    }
    // An exception from the dataset skips both lines below. Otherwise the buttons are set again,
    // and OnClick then sees their new states.
    UpdateButtons();
    if (OnClick) OnClick(Button);
}

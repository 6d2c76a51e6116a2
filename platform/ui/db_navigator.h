// The dataset navigator: a row of buttons over a data source that move through its dataset
// (first, prior, next, last), edit it (insert, delete, edit, post, cancel) and read it again
// (refresh). The buttons are enabled by the dataset's state: nothing over a closed dataset;
// while a record is being edited or inserted only post and cancel, so that the user ends the
// edit before doing anything else; while browsing, the moves that lead somewhere (first and
// prior not on the first record, next and last not on the last), and edit and delete only
// when there is a record and the dataset can be changed. Delete asks the user first, through
// the dialog service. An error of an action reaches the application's error handler.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "platform/ui/translation.h"

class QToolButton;
class TDataSource;

enum class TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh
};
inline constexpr int NavigateButtonCount = 10;

class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget* Parent = nullptr);
    ~TDBNavigator() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* Source);
    // Whether Delete asks "Delete record?" first (on at first).
    bool ConfirmDelete = true;

    QToolButton* Button(TNavigateBtn Button) const;
    // Does what a click on the button does (also when it is disabled).
    void BtnClick(TNavigateBtn Button);
    // Runs after a button's action succeeded.
    std::function<void(TNavigateBtn Button)> OnClick;

private:
    class TNavigatorLink;
    friend class TNavigatorLink;
    void UpdateButtons();

    std::unique_ptr<TNavigatorLink> FLink;
    std::array<QToolButton*, NavigateButtonCount> FButtons{};
    TTranslator FTranslator;
};

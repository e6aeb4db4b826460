// SPDX-License-Identifier: MIT
#pragma once
// The entry list. It raises `userClicked` whenever the user changes the selection: a mouse click
// on an item, the arrow, page, Home and End keys, and the type-ahead search; setting the
// selection from the program raises nothing.

#include <QElapsedTimer>
#include <QListWidget>

namespace pw::app {

class EntryListBox : public QListWidget {
    Q_OBJECT
  public:
    static constexpr int kTypeAheadPauseMs = 500;

    explicit EntryListBox(QWidget* parent = nullptr);

    // The selected item's index, or -1.
    int selectedIndex() const;
    void selectIndex(int index);
    // The entry's title, which screen readers read out after the item's text.
    void setItemTitle(int index, const QString& title);

  signals:
    void userClicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // One item always stays selected: a Ctrl-click or a click below the items changes nothing.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    void typeAhead(const QString& text);
    void backspace();
    void restartSearchIfPaused();

    QString search_;
    QElapsedTimer sinceLastKey_;
};

}  // namespace pw::app

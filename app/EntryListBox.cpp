// SPDX-License-Identifier: MIT
#include "app/EntryListBox.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include "app/EntryListAccessible.h"
#include "app/FocusMarkDelegate.h"

namespace pw::app {

EntryListBox::EntryListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setUniformItemSizes(true);
    setFocusPolicy(Qt::StrongFocus);
    setItemDelegate(new FocusMarkDelegate(this));
    EntryListAccessible::InstallFactory();
    setAccessibleName("Список источников");
}

void EntryListBox::setItemTitle(int index, const QString& title) {
    if (QListWidgetItem* it = item(index)) it->setData(Qt::AccessibleDescriptionRole, title);
}

void EntryListBox::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    // Screen readers announce the current item only when its focus event comes after the list's
    // own, which the focus change sends once this handler has returned.
    QTimer::singleShot(0, this, [this] {
        if (!hasFocus() || currentRow() < 0 || !QAccessible::isActive()) return;
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(currentRow());
        QAccessible::updateAccessibility(&focus);
    });
}

int EntryListBox::selectedIndex() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.front());
}

void EntryListBox::selectIndex(int index) {
    const QSignalBlocker blocker(this);
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

void EntryListBox::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint()))
        emit userClicked();
}

void EntryListBox::mouseMoveEvent(QMouseEvent* event) {
    // Dragging with the button held moves the selection too.
    const int before = selectedIndex();
    QListWidget::mouseMoveEvent(event);
    if (selectedIndex() != before) emit userClicked();
}

QItemSelectionModel::SelectionFlags EntryListBox::selectionCommand(const QModelIndex& index,
                                                                   const QEvent*) const {
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void EntryListBox::restartSearchIfPaused() {
    if (!sinceLastKey_.isValid() || sinceLastKey_.elapsed() >= kTypeAheadPauseMs) search_.clear();
    sinceLastKey_.start();
}

void EntryListBox::typeAhead(const QString& text) {
    restartSearchIfPaused();
    search_ += text;
    for (int i = 0; i < count(); ++i) {
        if (item(i)->text().startsWith(search_, Qt::CaseInsensitive)) {
            selectIndex(i);
            scrollToItem(item(i));
            emit userClicked();  // also when that item was already selected
            return;
        }
    }
}

void EntryListBox::backspace() {
    restartSearchIfPaused();
    if (!search_.isEmpty()) search_.chop(1);
    if (search_.isEmpty() && count() > 0) {
        selectIndex(0);
        scrollToItem(item(0));
        emit userClicked();
    }
}

void EntryListBox::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: {
            // With Shift or Ctrl the keys still move the one selection, as without.
            if (mods & Qt::AltModifier) break;
            const int before = selectedIndex();
            int target = before < 0 ? 0 : before;
            const int page = std::max(1, viewport()->height() / std::max(1, sizeHintForRow(0)) - 1);
            switch (event->key()) {
                case Qt::Key_Up:
                case Qt::Key_Left:
                    target = before - 1;
                    break;
                case Qt::Key_Down:
                case Qt::Key_Right:
                    target = before + 1;
                    break;
                case Qt::Key_PageUp:
                    target = before - page;
                    break;
                case Qt::Key_PageDown:
                    target = before + page;
                    break;
                case Qt::Key_Home:
                    target = 0;
                    break;
                case Qt::Key_End:
                    target = count() - 1;
                    break;
            }
            target = std::clamp(target, 0, std::max(0, count() - 1));
            if (count() > 0 && target != before) {
                selectIndex(target);
                scrollToItem(item(target));
                emit userClicked();
            }
            event->accept();
            return;
        }
        case Qt::Key_Backspace:
            if (mods != Qt::NoModifier) break;
            backspace();
            event->accept();
            return;
        default: {
            const QString text = event->text();
            if (!text.isEmpty() && text.at(0).isPrint() &&
                !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                typeAhead(text);
                event->accept();
                return;
            }
        }
    }
    QListWidget::keyPressEvent(event);
}

}  // namespace pw::app

// SPDX-License-Identifier: MIT
#include "app/EntryListAccessible.h"

#include <QListWidget>
#include <QPointer>

#include "app/EntryListBox.h"

namespace pw::app {
namespace {

class EntryItemAccessible : public QAccessibleInterface {
  public:
    EntryItemAccessible(EntryListBox* list, int row) : list_(list), row_(row) {}

    bool isValid() const override { return list_ && row_ >= 0 && row_ < list_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        QAccessibleInterface* parentInterface = parent();
        return parentInterface ? parentInterface->window() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        const QListWidgetItem* it = item();
        if (!it) return {};
        switch (t) {
            case QAccessible::Name:
                return it->text();
            case QAccessible::Description:
                return it->data(Qt::AccessibleDescriptionRole).toString();
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        const QListWidgetItem* it = item();
        if (!it) return {};
        const QRect r = list_->visualItemRect(it);
        return QRect(list_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const QListWidgetItem* it = item();
        if (!it) return s;
        s.selectable = true;
        s.focusable = true;
        s.selected = it->isSelected();
        // Only while the list has the keyboard focus is its current item the focused object.
        s.focused = list_->hasFocus() && list_->currentRow() == row_;
        const QRect r = list_->visualItemRect(it);
        if (!list_->isVisible() || !list_->viewport()->rect().intersects(r)) {
            s.invisible = !list_->isVisible();
            s.offscreen = true;
        }
        return s;
    }

  private:
    QListWidgetItem* item() const { return isValid() ? list_->item(row_) : nullptr; }

    QPointer<EntryListBox> list_;
    const int row_;
};

QAccessibleInterface* EntryListFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("pw::app::EntryListBox") && object)
        return new EntryListAccessible(static_cast<EntryListBox*>(object));
    return nullptr;
}

}  // namespace

EntryListAccessible::EntryListAccessible(EntryListBox* list)
    : QAccessibleWidget(list, QAccessible::List) {}

EntryListAccessible::~EntryListAccessible() {
    for (QAccessible::Id id : std::as_const(children_)) QAccessible::deleteAccessibleInterface(id);
}

void EntryListAccessible::InstallFactory() {
    static const bool installed = (QAccessible::installFactory(EntryListFactory), true);
    (void)installed;
}

EntryListBox* EntryListAccessible::list() const { return static_cast<EntryListBox*>(widget()); }

int EntryListAccessible::childCount() const { return list()->count(); }

QAccessibleInterface* EntryListAccessible::child(int index) const {
    if (index < 0 || index >= list()->count()) return nullptr;
    if (const auto found = children_.constFind(index); found != children_.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto* item = new EntryItemAccessible(list(), index);
    children_.insert(index, QAccessible::registerAccessibleInterface(item));
    return item;
}

int EntryListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child) return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    for (auto it = children_.constBegin(); it != children_.constEnd(); ++it)
        if (it.value() == id) return it.key();
    return -1;
}

QAccessibleInterface* EntryListAccessible::childAt(int x, int y) const {
    const QPoint local = list()->viewport()->mapFromGlobal(QPoint(x, y));
    const QListWidgetItem* it = list()->itemAt(local);
    return it ? child(list()->row(it)) : nullptr;
}

QAccessibleInterface* EntryListAccessible::focusChild() const {
    if (!list()->hasFocus()) return nullptr;
    return child(list()->currentRow());
}

}  // namespace pw::app

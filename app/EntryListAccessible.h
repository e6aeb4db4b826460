// SPDX-License-Identifier: MIT
#pragma once
// What screen readers see of the entry list: a list whose items report the focus only while the
// list itself has the keyboard focus, whose focused child is the current item, and whose items
// carry their entry's title as their description, so a move in the list is heard with it.

#include <QAccessibleWidget>
#include <QHash>

namespace pw::app {

class EntryListBox;

class EntryListAccessible : public QAccessibleWidget {
  public:
    explicit EntryListAccessible(EntryListBox* list);
    ~EntryListAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // Installed once; the list's constructor calls it.
    static void InstallFactory();

  private:
    EntryListBox* list() const;
    mutable QHash<int, QAccessible::Id> children_;
};

}  // namespace pw::app

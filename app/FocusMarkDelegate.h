// SPDX-License-Identifier: MIT
#pragma once
// Draws the entry list's items with a focus mark on the current item while the list has the
// keyboard focus: a keyboard user must see where the arrow keys and typing will act. The style
// draws its own mark only after a keyboard focus change, and then in the highlight's colour over
// the highlight, so the list looked the same with and without the focus.

#include <QStyledItemDelegate>

namespace pw::app {

class FocusMarkDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace pw::app

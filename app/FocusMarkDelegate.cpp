// SPDX-License-Identifier: MIT
#include "app/FocusMarkDelegate.h"

#include <QPainter>
#include <QPen>

namespace pw::app {

void FocusMarkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The view marks the current item with State_HasFocus exactly while it has the focus.
    const bool focusMark = option.state & QStyle::State_HasFocus;
    QStyleOptionViewItem item = option;
    item.state &= ~QStyle::State_HasFocus;  // one mark, ours, whatever the style would do
    QStyledItemDelegate::paint(painter, item, index);
    if (!focusMark) return;
    // In the colour of the item's text, so the mark shows over the highlight as well as without.
    const bool selected = option.state & QStyle::State_Selected;
    const QColor color =
        option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter->save();
    painter->setPen(QPen(color, 1, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

}  // namespace pw::app

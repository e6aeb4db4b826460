// SPDX-License-Identifier: MIT
#include "app/TitleLabel.h"

namespace pw::app {

QString MnemonicToHtml(const QString& text) {
    QString html = "<span style=\"white-space:pre\">";
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            const QString c = QString(text[i]).toHtmlEscaped();
            html += text[i] == u'&' ? c : "<u>" + c + "</u>";
        } else if (text[i] != u'&') {
            html += QString(text[i]).toHtmlEscaped();
        }
    }
    return html + "</span>";
}

QString MnemonicToPlain(const QString& text) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size()) plain += text[++i];
        } else {
            plain += text[i];
        }
    }
    return plain;
}

TitleLabel::TitleLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setWordWrap(false);
    setFocusPolicy(Qt::NoFocus);
}

void TitleLabel::setCaption(const QString& caption) {
    caption_ = caption;
    setText(MnemonicToHtml(caption));
    setAccessibleName(MnemonicToPlain(caption));
    resize(sizeHint());  // left edge stays, width follows the text
}

}  // namespace pw::app

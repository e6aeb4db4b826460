// SPDX-License-Identifier: MIT
#pragma once
// The title label: one line that sizes itself to its text, its left edge staying put. A single
// "&" is not shown and underlines the character after it; "&&" shows one "&".

#include <QLabel>

namespace pw::app {

// The label's text as rich text, and as plain text for screen readers.
QString MnemonicToHtml(const QString& text);
QString MnemonicToPlain(const QString& text);

class TitleLabel : public QLabel {
    Q_OBJECT
  public:
    explicit TitleLabel(QWidget* parent = nullptr);
    void setCaption(const QString& caption);
    const QString& caption() const { return caption_; }

  private:
    QString caption_;
};

}  // namespace pw::app

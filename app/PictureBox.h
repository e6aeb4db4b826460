// SPDX-License-Identifier: MIT
#pragma once
// The picture box: draws its picture over its whole client area, width and height scaled each on
// its own, with a smooth filter. From its first drawing on the picture is kept at most twice the
// box's size, with the scaled one beside it, so a repaint costs the same whatever the picture's
// size; the scaled one is rebuilt only when the picture or the box's size changes.

#include <QImage>
#include <QWidget>

namespace pw::app {

class PictureBox : public QWidget {
    Q_OBJECT
  public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    // Where the picture came from, told on request: the tooltip, and the accessible
    // description that screen readers read.
    void setStory(const QString& story);
    const QImage& picture() const { return picture_; }
    // The box's size in device pixels.
    QSize deviceSize() const;
    // The picture as it is drawn (for tests and benchmarks).
    const QImage& scaledPicture();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
    QString story_;
    QImage scaled_;
};

}  // namespace pw::app

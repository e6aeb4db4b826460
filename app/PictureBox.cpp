#include "app/PictureBox.h"

#include <QPainter>

namespace pw::app {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName("Picture");
}

void PictureBox::setPicture(const QImage& picture) {
    picture_ = picture;
    scaled_ = QImage();
    update();
}

QSize PictureBox::deviceSize() const { return size() * devicePixelRatioF(); }

const QImage& PictureBox::scaledPicture() {
    const QSize target = deviceSize();
    if (!picture_.isNull() && !target.isEmpty() && scaled_.size() != target) {
        scaled_ = picture_.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        scaled_.setDevicePixelRatio(devicePixelRatioF());
    }
    return scaled_;
}

void PictureBox::paintEvent(QPaintEvent*) {
    const QImage& scaled = scaledPicture();
    if (scaled.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), scaled);
}

}  // namespace pw::app

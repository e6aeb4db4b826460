// SPDX-License-Identifier: MIT
#include "app/PictureBox.h"

#include <QAccessibleWidget>
#include <QPainter>

#include "pictures/kit/RowReducer.h"

namespace pw::app {

namespace {

// Screen readers see the picture box as a picture, not as an empty panel.
QAccessibleInterface* PictureBoxAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("pw::app::PictureBox") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    return nullptr;
}

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    static const bool factoryInstalled = (QAccessible::installFactory(PictureBoxAccessible), true);
    (void)factoryInstalled;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName("Картинка");
}

void PictureBox::setPicture(const QImage& picture) {
    picture_ = picture;
    scaled_ = QImage();
    update();
}

void PictureBox::setStory(const QString& story) {
    if (story == story_) return;
    setToolTip(story);
    story_ = story;
    setAccessibleDescription(story);
}

QSize PictureBox::deviceSize() const { return size() * devicePixelRatioF(); }

const QImage& PictureBox::scaledPicture() {
    const QSize target = deviceSize();
    if (!picture_.isNull() && !target.isEmpty() && scaled_.size() != target) {
        // A picture that came larger than twice the box (the readers already reduce theirs) is
        // kept reduced from its first drawing on, when the box has its size, so memory and
        // later scaling follow the box.
        picture_ = pw::ReduceToFit(picture_, target);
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

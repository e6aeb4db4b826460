// SPDX-License-Identifier: MIT
// The metafile player's object table, stock objects and colours.
#include <algorithm>

#include "pictures/metafile/MetafilePlayer.h"
#include "pictures/metafile/MetafileRefusal.h"
#include "pictures/metafile/Records.h"

namespace pw {

namespace {

QRgb Rgb(std::uint32_t ref) {
    return qRgb(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF),
                static_cast<int>((ref >> 16) & 0xFF));
}

}  // namespace

void MetafilePlayer::SetObject(std::size_t index, MetaObject object) {
    if (index >= kMaxObjects) RefuseMetafile(setup_.objectIndexTooLarge);
    if (index >= objects_.size()) objects_.resize(index + 1);
    objects_[index] = std::move(object);
}

std::size_t MetafilePlayer::FirstFreeSlot() const {
    for (std::size_t i = firstFree_; i < objects_.size(); ++i) {
        if (std::holds_alternative<std::monostate>(objects_[i])) return i;
    }
    if (objects_.size() >= kMaxObjects) RefuseMetafile(setup_.objectTableFull);
    return objects_.size();
}

std::size_t MetafilePlayer::CreateObject(MetaObject object) {
    const std::size_t index = FirstFreeSlot();
    SetObject(index, std::move(object));
    firstFree_ = index + 1;
    return index;
}

const MetaObject& MetafilePlayer::Object(std::size_t index) const {
    if (index >= objects_.size()) RefuseMetafile(setup_.objectIndexOutOfRange);
    return objects_[index];
}

void MetafilePlayer::SelectObject(std::size_t index) {
    const MetaObject& object = Object(index);
    if (const auto* pen = std::get_if<MetaPen>(&object)) dc_.pen = *pen;
    if (const auto* brush = std::get_if<MetaBrush>(&object)) dc_.brush = *brush;
    if (const auto* font = std::get_if<MetaFont>(&object)) dc_.font = *font;
    if (const auto* palette = std::get_if<MetaPalette>(&object)) dc_.palette = *palette;
    if (const auto* region = std::get_if<MetaRegion>(&object)) SelectClipLogicalRegion(*region);
}

void MetafilePlayer::SelectStockObject(std::uint32_t stock) {
    const auto solidBrush = [&](std::uint32_t ref) {
        dc_.brush = MetaBrush{};
        dc_.brush.color = {ref};
    };
    const auto pen = [&](std::uint32_t style, std::uint32_t ref) {
        dc_.pen = MetaPen{};
        dc_.pen.style = style;
        dc_.pen.color = {ref};
    };
    using S = StockObject;
    switch (static_cast<S>(stock)) {
        case S::WhiteBrush:
        case S::DcBrush:
            solidBrush(0xFFFFFF);
            break;
        case S::LtGrayBrush:
            solidBrush(0xC0C0C0);
            break;
        case S::GrayBrush:
            solidBrush(0x808080);
            break;
        case S::DkGrayBrush:
            solidBrush(0x404040);
            break;
        case S::BlackBrush:
            solidBrush(0x000000);
            break;
        case S::NullBrush:
            dc_.brush = MetaBrush{};
            dc_.brush.style = gdi::kBsNull;
            break;
        case S::WhitePen:
            pen(gdi::kPsSolid, 0xFFFFFF);
            break;
        case S::BlackPen:
        case S::DcPen:
            pen(gdi::kPsSolid, 0x000000);
            break;
        case S::NullPen:
            pen(gdi::kPsNull, 0x000000);
            break;
        case S::OemFixedFont:
        case S::AnsiFixedFont:
        case S::SystemFixedFont:
            dc_.font = MetaFont{};
            dc_.font.pitchAndFamily = 0x31;  // fixed pitch, modern
            break;
        case S::AnsiVarFont:
        case S::SystemFont:
        case S::DeviceDefaultFont:
        case S::DefaultGuiFont:
            dc_.font = MetaFont{};
            break;
        case S::DefaultPalette:
            dc_.palette = MetaPalette{};
            break;
        default:
            break;
    }
}

void MetafilePlayer::DeleteObject(std::size_t index) {
    if (index >= objects_.size()) RefuseMetafile(setup_.objectIndexOutOfRange);
    objects_[index] = std::monostate{};
    firstFree_ = std::min(firstFree_, index);
}

QColor MetafilePlayer::Color(MetaColor c) const {
    if ((c.ref >> 24) == 1) {
        const std::size_t index = c.ref & 0xFFFF;
        if (index < dc_.palette.entries.size()) return QColor::fromRgb(dc_.palette.entries[index]);
        return Qt::black;
    }
    return QColor::fromRgb(Rgb(c.ref));
}

}  // namespace pw

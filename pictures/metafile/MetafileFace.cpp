// SPDX-License-Identifier: MIT
#include "pictures/metafile/MetafileFace.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace pw {

namespace {

QFont::StyleHint GenericFace(std::uint8_t pitchAndFamily) {
    if ((pitchAndFamily & 3) == 1) return QFont::Monospace;  // FIXED_PITCH
    switch (pitchAndFamily & 0xF0) {
        case 0x10:  // FF_ROMAN
            return QFont::Serif;
        case 0x20:  // FF_SWISS
            return QFont::SansSerif;
        case 0x30:  // FF_MODERN
            return QFont::Monospace;
        case 0x40:  // FF_SCRIPT
            return QFont::Cursive;
        case 0x50:  // FF_DECORATIVE
            return QFont::Decorative;
        default:
            return QFont::AnyStyle;
    }
}

QString MatchedFamily(const QString& family) {
    QFont font;
    font.setFamily(family);
    return QFontInfo(font).family();
}

// A name Qt has no family of is matched through fontconfig, which gives the substitutes it
// knows for the name (Liberation Sans or Nimbus Sans for Arial) and its default face for
// anything else. So the system knows a name that matches another face than a name nobody has.
bool SystemKnows(const QString& face) {
    if (QFontDatabase::hasFamily(face)) return true;
    static const QString kNoSuchFace = QStringLiteral("PICTOWATCH2 face that does not exist");
    return MatchedFamily(face) != MatchedFamily(kNoSuchFace);
}

}  // namespace

void SetMetafileFamily(QFont& font, const QString& face, std::uint8_t pitchAndFamily) {
    if (!face.isEmpty()) font.setFamily(face);
    const QFont::StyleHint generic = GenericFace(pitchAndFamily);
    if (generic == QFont::AnyStyle || (!face.isEmpty() && SystemKnows(face))) return;
    // Qt takes a style hint beside a family it has no face of as the generic default and skips
    // fontconfig's substitutes, hence the hint only here, and the family named outright: a
    // hint on an empty family is not followed at all.
    font.setStyleHint(generic);
    font.setFamily(font.defaultFamily());
}

}  // namespace pw

// SPDX-License-Identifier: MIT
#pragma once
// The family a metafile's font record asks for: its named face, or the face the system maps
// that name to, and only for a name the system does not know the face the family bits name.

#include <QFont>
#include <QString>
#include <cstdint>

namespace pw {

// Sets the family of `font` for a font record's face name and its pitch-and-family byte.
// Writers put family bits beside faces they name (FF_SWISS on Arial, and often on Times New
// Roman and Courier New too), so the bits choose a serif, sans-serif, monospace or script face
// only for a name that is empty or that the system has neither a face nor a substitute for.
// Needs the font database, that is a GUI application.
void SetMetafileFamily(QFont& font, const QString& face, std::uint8_t pitchAndFamily);

}  // namespace pw

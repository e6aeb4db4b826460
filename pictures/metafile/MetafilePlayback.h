// SPDX-License-Identifier: MIT
#pragma once
// What the EMF and WMF playbacks share: the file read whole, each record played by the one
// handler its table names, and playback that ends quietly when the work budget is spent.

#include <cstdint>
#include <vector>

#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/metafile/MetafilePlayer.h"
#include "pictures/metafile/MetafileRefusal.h"
#include "pictures/metafile/RecordTable.h"

namespace pw {

// The whole file: a metafile's records refer to each other and are played more than once.
inline std::vector<std::uint8_t> ReadWholeMetafile(const PictureInput& in,
                                                   const char* tooLargeReason,
                                                   const char* unreadableReason) {
    if (in.source->size() > kMaxMetafileBytes)
        throw PictureError("Metafile is too large", tooLargeReason);
    return NamingRefusal(unreadableReason,
                         [&] { return ReadAll(*in.source, kMaxMetafileBytes, kMetafileError); });
}

// Runs `play`; a spent work budget ends it, and what was drawn until then is the picture.
template <typename Play>
void PlayWithinBudget(Play&& play) {
    try {
        play();
    } catch (const MetafileBudgetSpent&) {
    }
}

// The base of a format's playback: `Playback` names its handlers in a table of `Record`s, one
// function a record, each reading the record's parameters and calling the player.
template <typename Playback, typename Record>
class RecordPlayback {
  public:
    using Handler = void (Playback::*)(ByteReader&);
    using Table = RecordTable<Record, Handler>;

    // Records the table does not name are passed over by their size.
    void Play(Record record, ByteReader& params) {
        if (const Handler handler = handlers_.Find(record))
            (static_cast<Playback*>(this)->*handler)(params);
    }

  protected:
    RecordPlayback(MetafilePlayer& player, const Table& handlers)
        : player_(player), handlers_(handlers) {}

    MetafilePlayer& player_;

  private:
    const Table& handlers_;
};

}  // namespace pw

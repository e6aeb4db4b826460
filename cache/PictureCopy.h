// SPDX-License-Identifier: MIT
#pragma once
// Keeping a picture: a cached file's bytes, exactly as they came, written to a file of the
// user's choice. The copy is made in a fresh file beside the target, written out to the disk and
// only then renamed over the target, so the target is either the old file or the whole new one,
// also after a crash. Whatever stood at the target's name (a link too) is replaced, never
// followed or written through.

#include <atomic>
#include <string>

#include "platform/ReadOnlyFile.h"

namespace pw {

enum class CopyTrouble {
    kNone,
    kNoSource,       // the cached file could not be opened
    kFolderMissing,  // the target's folder cannot be opened
    kNotWritable,    // no file can be made there (see error)
    kReadFailed,
    kWriteFailed,  // writing, syncing or renaming failed (see error)
    kCancelled,
};

struct CopyOutcome {
    CopyTrouble trouble = CopyTrouble::kNone;
    int error = 0;  // the system's error number, 0 when unknown
    bool ok() const { return trouble == CopyTrouble::kNone; }
};

// Copies every byte of `source` to `targetPath`. Meant for a worker thread: the time it takes
// grows with the file. `cancel` is checked between pieces; a cancelled or failed copy leaves
// the target as it was and no temporary file behind.
CopyOutcome CopyFileAtomically(const ReadOnlyFile& source, const std::string& targetPath,
                               const std::atomic<bool>& cancel);

// The user's words for a copy that failed (UTF-8).
std::string CopyTroubleText(const CopyOutcome& outcome);

}  // namespace pw

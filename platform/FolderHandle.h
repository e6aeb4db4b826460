// SPDX-License-Identifier: MIT
#pragma once
// A folder opened once and then worked in through its descriptor: whatever is renamed or linked
// in the folders above it afterwards, every name given here is looked up inside this folder, and
// no step follows a symbolic link found in it.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileRead.h"
#include "platform/FileSystem.h"
#include "platform/ReadOnlyFile.h"

namespace pw {

// Where an entry of a folder stands, read without following a link.
struct EntryStatus {
    bool exists = false;
    bool directory = false;   // a real folder
    bool regular = false;     // a plain file
    bool link = false;        // a symbolic link, whatever it points to
    bool ownerWrite = false;  // the owner write bit
};

// Which file system object a descriptor or an entry is.
struct ObjectId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const ObjectId&) const = default;
};

class FolderHandle {
  public:
    FolderHandle() = default;
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();

    // Opens the folder at `path`, following links on the way (the path is the user's own
    // choice, such as the temporary folder).
    static FolderHandle Open(const std::string& path);

    bool valid() const { return fd_ >= 0; }

    // The real folder called `name` in this one; a link of that name is refused.
    FolderHandle OpenSub(const std::string& name) const;
    // Creates the folder `name` with `mode` (less the umask).
    bool CreateSub(const std::string& name, mode_t mode) const;
    // Removes the empty folder `name`.
    bool RemoveSub(const std::string& name) const;

    // True when this is a folder of the running user's own that no one else may write to.
    bool IsPrivateToUser() const;
    // True when this is a folder of the running user's own whose permission bits are exactly
    // `mode` (set-id and sticky bits included).
    bool IsUsersOwnWithMode(mode_t mode) const;
    // Takes an exclusive lock on the folder, held until this handle is closed; false at once
    // when another open of the folder (another process, as a rule) holds it.
    bool TryLock() const;
    std::optional<ObjectId> Id() const;
    std::optional<ObjectId> EntryId(const std::string& name) const;

    EntryStatus Status(const std::string& name) const;
    // Every entry except "." and "..", ordered as ListFolder orders them; empty optional when
    // the folder cannot be read.
    std::optional<std::vector<FolderEntry>> List() const;

    // Gives a plain file or a folder its owner write bit; a link is left as it is.
    bool AddOwnerWrite(const std::string& name) const;
    // Gives the folder `name` owner read, write and search permission, so that it can be listed,
    // entered and emptied; a link is left as it is. True when it has them now.
    bool AddOwnerFolderAccess(const std::string& name) const;
    // Removes a file, or a link as a link.
    bool Unlink(const std::string& name) const;
    // Renames `from` to `to` inside this folder, replacing whatever is at `to` (a link there is
    // replaced, never followed).
    bool Rename(const std::string& from, const std::string& to) const;
    // Swaps the two entries' names at once.
    bool Exchange(const std::string& a, const std::string& b) const;
    // Writes the folder's entries out to the disk, so a rename in it survives a crash.
    bool Sync() const;

    // Reads a plain file of this folder as ReadRegularFile does; a link is not followed.
    FileBytes Read(const std::string& name, std::size_t maxBytes,
                   Oversize oversize = Oversize::kFail) const;
    // Opens a plain file of this folder for reading in pieces; a link is not followed.
    ReadOnlyFile OpenForReading(const std::string& name) const;

  private:
    friend class FileHandle;
    explicit FolderHandle(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A file open for writing.
class FileHandle {
  public:
    FileHandle() = default;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    // Creates `name` in the folder with `mode`; fails when anything (a link too) is there.
    static FileHandle CreateNew(const FolderHandle& folder, const std::string& name, mode_t mode);
    // Opens the existing plain file `name` for writing; a link is not followed.
    static FileHandle OpenExisting(const FolderHandle& folder, const std::string& name);

    bool valid() const { return fd_ >= 0; }
    // Why the open, or since then the last failed write or close, failed (an errno value); 0
    // while nothing failed.
    int error() const { return error_; }
    // The create failed because something of that name was there already.
    bool NameTaken() const { return error_ == EEXIST; }
    bool Write(std::string_view bytes);
    std::optional<off_t> Size() const;
    // How many names the file has (hard links included).
    std::optional<nlink_t> LinkCount() const;
    bool Truncate(off_t size);
    // Writes the file's data out to the disk.
    bool Sync();
    // Closes the file; false when the last writes did not reach it.
    bool Close();

  private:
    int fd_ = -1;
    int error_ = 0;
};

// Makes a fresh folder of mode 0700 from a pattern ending in "XXXXXX"; its path, or empty.
std::string MakeUniqueFolder(const std::string& pattern);

// The running process's id, as text, to tell apart the temporary names of two processes.
std::string ProcessIdText();

}  // namespace pw

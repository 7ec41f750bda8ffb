#pragma once
// What the units of the mail store share among themselves; not for callers.
#include "core/data/MailStore.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qv::mailstore {

inline constexpr std::string_view kIndexExt = ".qvm";
inline constexpr std::string_view kStoreExt = ".qvs";
// A compaction's new files; the index's presence commits it.
inline constexpr std::string_view kNewSuffix = ".new";
// Mail is the user's own.
inline constexpr mode_t kPrivateMode = 0600;

bool Exists(const std::filesystem::path& p);

// ---- folder files (MailLock.cpp)

// The lock file of a folder file: ".<name>.lock" beside it.
std::filesystem::path LockPathFor(const std::filesystem::path& path);
// Whether the name still leads to the open file (not to one made in its place
// since, nor to nothing): a lock taken on a file counts only then.
bool NameLeadsTo(int fd, const std::filesystem::path& path);

// A folder file is a plain file of its own: a link may lead to a file of the
// user's, a FIFO holds an open for good, a device may do things. True when
// the name is such a file or free; else false with errno ELOOP (a link),
// EISDIR (a folder) or ENXIO (a FIFO, socket or device), or why it could not
// be looked at.
bool IsFolderFileOrNone(const std::filesystem::path& path);
// Opens a folder file (flags: the access, O_CREAT) without following a link
// or waiting on a FIFO; -1 with errno as above when it is no plain file.
int OpenFolderFile(const std::filesystem::path& path, int flags);
// The errors of those two for a name that is no plain file.
bool IsOddFileError(int err);

// ---- notes of renames under way (MailFolderFiles.cpp)

// A note naming one folder name: its length and the name, so that a note cut
// short by a kill reads as none.
std::string NoteText(std::string_view name);
// The name of a whole note; false for one cut short or not a note.
bool ParseNote(std::string_view text, std::string& name);
// Writes the note as a new file (never over one) and flushes it and its
// folder; where it cannot, no note is left (errno tells why).
bool WriteNote(const std::filesystem::path& note, std::string_view name);

// ---- failures (MailStoreFault.cpp)

// Every operation starts with no failure of its own.
void ClearError();
MailStoreFault FaultOf(int err);
// Records the failure as this thread's last; always false.
bool SetError(MailStoreFault fault, const std::filesystem::path& path, int err);
// A folder that could not be reached or made: a file on the way to it is the
// one to name, and so is the first folder missing when that was the failure.
bool FailReaching(int err, const std::filesystem::path& folder);
// A failure on a file of a folder: a folder on the way that is missing or
// no folder is named in its place.
bool Fail(int err, const std::filesystem::path& path);
// Writes bytes zeros at offset; 0, or the error that refused them.
int TryWrite(int fd, uint64_t offset, size_t bytes);

// ---- the index (MailIndexScan.cpp)

// An index file larger than this is no index of ours (a few hundred thousand
// mails at the most): it is refused as damaged instead of being loaded whole.
inline constexpr uint64_t kLargestIndex = uint64_t{256} << 20;
// Loads an index file whole; a last row cut short is set aside (its offsets
// cleared). False, with the failure recorded, when it cannot be read.
bool LoadIndexFile(const std::filesystem::path& path, TCSVData& index);

// ---- rows (MailStore.cpp)

bool RowRange(const TCSVData& index, int row, uint64_t& start, uint64_t& end);
std::string FolderPathBase(const std::filesystem::path& dir, std::string_view name);
// "yymmddhhnnsszzz" of now, local time.
std::string IdTimeStamp();
uint64_t IdHash(std::string_view id);

}  // namespace qv::mailstore

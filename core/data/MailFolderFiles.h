#pragma once
// A mail folder's files as a whole: renaming and deleting a folder of the mail
// folder. Both hold the folder's locks (and a rename those of the new name)
// for the whole change, so that no one opens a half-moved folder, and both are
// crash-safe: after a kill or a power loss at any step the folder is whole
// under its old name or under its new one (or, deleted, gone with its mails in
// the trash).
//
// A rename first leaves a note beside the files, ".<old>.rename", naming the
// new name, and flushes it; then the store and the index are renamed and the
// folder flushed; then the note goes. A note found later tells of a rename cut
// short, which FinishFolderRenames completes.
#include "core/data/MailStore.h"

#include <string_view>

namespace qv {

// Whether every file a folder of this name needs (its index and store, their
// lock files, a compaction's new files, a rename's note) has a name that fits
// on disk.
bool FolderNameFits(std::string_view name);

enum class FolderRename {
  Renamed,
  NameTaken,  // a file of the new name is there already
  Failed,     // LastMailStoreError tells why
};
// Renames the folder of the mail folder of the settings. An unfinished
// compaction of the folder is finished first.
FolderRename RenameMailFolder(std::string_view oldName, std::string_view newName, const RetryPolicy& retry = {});

// Moves every live mail of the folder into toFolder, then removes the folder's
// files, holding the folder throughout. A mail that could not be copied stays,
// and so does the folder (false; LastMailStoreError tells why).
bool DeleteMailFolder(std::string_view name, std::string_view toFolder, const RetryPolicy& retry = {});

// Completes the renames in the mail folder of the settings that were cut
// short, unless their folders are held; the number completed. Never writes
// over a file: where a file of the new name is there already, the old one
// keeps its name.
int FinishFolderRenames();

}  // namespace qv

#pragma once
// What the mail list knows of the index file it listed, so that a folder that
// only grew since (a session's new mail, a mail stored from a window) is
// brought up to date by reading the rows at its end instead of all of it.
#include "core/data/CSVData.h"
#include "core/data/MailStore.h"
#include "platform/FileUtil.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv {

struct ListedIndex {
  bool known = false;
  FileMark file;  // its tail: the last row as written
};

// The index file of the open folder as its loaded rows are written: unknown
// (nothing kept) when the file does not end with its last row as this program
// writes it, or the folder is open read-only.
ListedIndex NoteListedIndex(const MailFolder& folder);

// The rows added at the end of the index since it was listed as known, read
// under the index's lock; known then follows the file. False when the file is
// not the one listed grown by whole rows (written anew, cut back, replaced,
// busy) or a new row is one the list would tell as damaged: the folder is to
// be listed whole.
bool ReadRowsAdded(std::string_view folder, ListedIndex& known, TCSVData& added);

}  // namespace qv

#include "core/data/MailFolderFiles.h"

#include "core/data/MailStoreParts.h"
#include "core/data/Settings.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {

using namespace mailstore;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoteExt = ".rename";

bool Present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The names on disk are UTF-8; a folder's files are named after it.
fs::path FileOf(const fs::path& dir, const std::string& native, std::string_view ext) {
  return dir / (native + std::string(ext));
}
fs::path NoteOf(const fs::path& dir, const std::string& native) {
  return dir / ("." + native + std::string(kNoteExt));
}

// The lock files of one folder name, taken as the store takes them but
// without making the folder's own files: a rename holds the new name this way
// before its files exist, and a rename cut short is finished while one of the
// old files may be gone.
bool LockFolderName(ExclusiveFile& index, ExclusiveFile& store, const fs::path& dir, const std::string& native,
                    const RetryPolicy& retry) {
  if (index.LockName(FileOf(dir, native, kIndexExt), retry) && store.LockName(FileOf(dir, native, kStoreExt), retry))
    return true;
  index.Close();
  return false;
}

bool ReadNote(const fs::path& note, std::string& newNative) {
  std::string text;
  return ReadWholeFile(note, text) && ParseNote(text, newNative);
}

// Store first, then index: each moves only where its new name is free, so no
// byte of another file is ever replaced.
int MoveFiles(const fs::path& dir, const std::string& from, const std::string& to) {
  int moved = 0;
  for (std::string_view ext : {kStoreExt, kIndexExt}) {
    // A file that is gone (ENOENT) or whose new name is taken (EEXIST) stays.
    if (RenameFileNoReplace(FileOf(dir, from, ext), FileOf(dir, to, ext))) ++moved;
  }
  return moved;
}

}  // namespace

namespace mailstore {

// The name's length, the name, each on a line of its own. A note cut short by
// a crash was never acted on (nothing is renamed before it is whole on disk),
// and reads as no note.
std::string NoteText(std::string_view name) { return std::to_string(name.size()) + "\n" + std::string(name) + "\n"; }

bool ParseNote(std::string_view text, std::string& name) {
  const size_t eol = text.find('\n');
  size_t size = 0;
  if (eol == std::string_view::npos || std::from_chars(text.data(), text.data() + eol, size).ptr != text.data() + eol)
    return false;
  if (text.size() != eol + 1 + size + 1 || text.back() != '\n') return false;
  name = std::string(text.substr(eol + 1, size));
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

bool WriteNote(const std::filesystem::path& note, std::string_view name) {
  // A new file: a note already there is a change no one could finish yet.
  int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
  if (fd < 0) return false;
  bool ok = WriteFileAt(fd, NoteText(name), 0, note) && FlushFile(fd, note);
  int err = errno;
  ok = ::close(fd) == 0 && ok;
  // On disk before anything it tells of is done.
  if (ok) ok = SyncDirectory(note.parent_path());
  if (!ok) {
    err = errno ? errno : err;
    ::unlink(note.c_str());
    errno = err;
  }
  return ok;
}

}  // namespace mailstore

bool FolderNameFits(std::string_view name) {
  const std::string native = NativeName(name);
  // Temporary siblings are cut to fit by whoever makes them.
  const std::string names[] = {
      native + std::string(kIndexExt),
      native + std::string(kStoreExt),
      LockPathFor(FileOf({}, native, kIndexExt)).filename().string(),
      LockPathFor(FileOf({}, native, kStoreExt)).filename().string(),
      native + std::string(kIndexExt) + std::string(kNewSuffix),
      native + std::string(kStoreExt) + std::string(kNewSuffix),
      NoteOf({}, native).filename().string(),
  };
  return std::all_of(std::begin(names), std::end(names),
                     [](const std::string& n) { return n.size() <= kMaxNameBytes; });
}

int FinishFolderRenames() {
  const fs::path dir = GetMailFolder();
  std::vector<std::string> olds;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.size() > 1 + kNoteExt.size() && n[0] == '.' && n.ends_with(kNoteExt))
      olds.push_back(n.substr(1, n.size() - 1 - kNoteExt.size()));
  }
  int finished = 0;
  // A folder someone holds may be in the middle of its rename: left to it.
  const RetryPolicy once{1, std::chrono::milliseconds(0), {}};
  for (const std::string& old : olds) {
    const fs::path note = NoteOf(dir, old);
    ExclusiveFile fromIndex, fromStore, toIndex, toStore;
    if (!LockFolderName(fromIndex, fromStore, dir, old, once)) continue;
    std::string target;
    if (!ReadNote(note, target)) {
      ::unlink(note.c_str());
      continue;
    }
    if (!LockFolderName(toIndex, toStore, dir, target, once)) continue;
    const bool moved = MoveFiles(dir, old, target) > 0;
    if (moved && !SyncDirectory(dir)) continue;
    ::unlink(note.c_str());
    SyncDirectory(dir);
    ++finished;
  }
  return finished;
}

FolderRename RenameMailFolder(std::string_view oldName, std::string_view newName, const RetryPolicy& retry) {
  const fs::path dir = GetMailFolder();
  const std::string from = NativeName(oldName), to = NativeName(newName);
  if (!IsValidFolderName(newName) || newName.find('\0') != std::string_view::npos || from == to) {
    RecordMailStoreFailure(EINVAL, PathIn(dir, newName));
    return FolderRename::Failed;
  }
  if (!FolderNameFits(newName)) {
    RecordMailStoreFailure(ENAMETOOLONG, PathIn(dir, newName));
    return FolderRename::Failed;
  }
  FinishFolderRenames();
  // Opening the folder finishes a compaction left unfinished and holds it, so
  // its files are the index and the store alone while they move.
  MailFolder folder;
  if (!folder.Open(oldName, retry)) return FolderRename::Failed;
  ExclusiveFile targetIndex, targetStore;
  if (!LockFolderName(targetIndex, targetStore, dir, to, retry)) return FolderRename::Failed;
  // With the new name held, no one makes its files: any there are someone's.
  for (std::string_view ext : {kIndexExt, kStoreExt})
    for (std::string_view suffix : {std::string_view(), kNewSuffix})
      if (Present(FileOf(dir, to, std::string(ext) + std::string(suffix)))) return FolderRename::NameTaken;
  const fs::path note = NoteOf(dir, from);
  if (!WriteNote(note, to)) {
    RecordMailStoreFailure(errno, note);
    return FolderRename::Failed;
  }
  const fs::path oldStore = FileOf(dir, from, kStoreExt), newStore = FileOf(dir, to, kStoreExt);
  const fs::path oldIndex = FileOf(dir, from, kIndexExt), newIndex = FileOf(dir, to, kIndexExt);
  if (!RenameFile(oldStore, newStore)) {
    RecordMailStoreFailure(errno, oldStore);
    ::unlink(note.c_str());
    return FolderRename::Failed;
  }
  if (!RenameFile(oldIndex, newIndex)) {
    RecordMailStoreFailure(errno, oldIndex);
    // Both files keep one name: the store goes back. Where it cannot, the
    // note stays and the next start moves the index after it.
    if (RenameFile(newStore, oldStore)) ::unlink(note.c_str());
    return FolderRename::Failed;
  }
  // The note goes only once both renames are on disk: a power loss before
  // then brings it back to finish them.
  if (SyncDirectory(dir)) {
    ::unlink(note.c_str());
    SyncDirectory(dir);
  }
  return FolderRename::Renamed;
}

bool DeleteMailFolder(std::string_view name, std::string_view toFolder, const RetryPolicy& retry) {
  const fs::path dir = GetMailFolder();
  if (name == toFolder) {
    RecordMailStoreFailure(EINVAL, PathIn(dir, name));
    return false;
  }
  MailFolder source, target;
  if (!source.Open(name, retry) || !target.Open(toFolder, retry)) return false;
  TCSVData& index = source.Index();
  std::vector<int> copied;
  bool all = true;
  MailStoreError refused;
  for (int r = 0; r < index.RowCount(); ++r) {
    if (!IsLiveRow(index, r)) continue;
    std::string text, id;
    if (ReadMessageByIndex(source, r, text) && AppendMessage(target, text, index.Rows(r), id)) {
      copied.push_back(r);
    } else {
      if (all) refused = LastMailStoreError();
      all = false;
    }
  }
  // The copies are on disk before the folder lets go of a mail: a crash in
  // between can only leave a mail in both folders.
  if (!copied.empty()) {
    if (!target.SaveIndex()) return false;
    for (int r : copied) SetIndexCell(index, r, kColDeleted, "1");
    if (!CompactStore(source) && !(source.IsOpen() && source.SaveIndex())) return false;
  }
  if (!all) {
    if (refused.fault != MailStoreFault::None) RecordMailStoreFailure(refused.error, refused.path);
    return false;
  }
  // The folder is empty now. The index goes first, for good, so that what a
  // crash leaves is an empty folder or an empty store no index names.
  const fs::path indexPath = source.IndexPath(), storePath = source.StorePath();
  if (::unlink(indexPath.c_str()) != 0) {
    RecordMailStoreFailure(errno, indexPath);
    return false;
  }
  SyncDirectory(dir);
  ::unlink(storePath.c_str());
  SyncDirectory(dir);
  return true;
}

}  // namespace qv

#include "core/data/LegacyNames.h"

#include "core/data/MailStoreParts.h"
#include "core/data/Settings.h"
#include "core/data/SettingsKeys.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

bool EndsWithNoCase(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && std::equal(end.begin(), end.end(), s.end() - end.size(), [](char a, char b) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(a) == lower(b);
         });
}

bool IsThemeFile(std::string_view name) { return name.size() > 4 && EndsWithNoCase(name, ".qvt"); }

// ---- the files of a mail folder

// A folder's files: index and store, and a compaction's new ones.
constexpr std::string_view kFolderFiles[] = {".qvm", ".qvs", ".qvm.new", ".qvs.new"};
// How much longer than the folder's name the longest name of its files is
// (".<name>.qvm.lock"): a name with no room for it is no folder to use.
constexpr size_t kLongestFileExtra = 10;
// ".<new name>.renaming" holds the old name (a note of the mail store's
// kind: one cut short is told from a whole one) while a folder's files are
// renamed, so that the next start finishes what a kill cut short.
constexpr std::string_view kRenamingExt = ".renaming";

enum class Kind { File, Lock, Temporary };

// An entry of the mail folder that is one of a folder's files, its lock file
// or a temporary file beside it.
struct FolderEntry {
  std::string name;  // on disk
  std::string file;  // the folder file it is or belongs to
  size_t stem = 0;   // the length of the folder's name in file
  Kind kind = Kind::File;
};

bool ParseFolderEntry(std::string_view entry, FolderEntry& out) {
  std::string_view file = entry;
  Kind kind = Kind::File;
  if (file.size() > 6 && file.starts_with(".") && file.ends_with(".lock")) {
    file = file.substr(1, file.size() - 6);
    kind = Kind::Lock;
  } else if (const std::string_view head = TemporarySiblingHead(file); !head.empty()) {
    file = head;
    kind = Kind::Temporary;
  }
  for (std::string_view ext : kFolderFiles)
    if (file.size() > ext.size() && file.ends_with(ext)) {
      out = {std::string(entry), std::string(file), file.size() - ext.size(), kind};
      return true;
    }
  return false;
}

// The entry's name once its folder is called stem.
std::string RenamedEntry(const FolderEntry& e, std::string_view stem) {
  const std::string file = std::string(stem) + e.file.substr(e.stem);
  switch (e.kind) {
    case Kind::Lock:
      return "." + file + ".lock";
    case Kind::Temporary:
      return TemporarySiblingNameFor(e.name, file);
    case Kind::File:
      break;
  }
  return file;
}

using Folders = std::map<std::string, std::vector<FolderEntry>>;

// Every folder that has a file in dir, by its name on disk; the renamings
// under way, by their files' names.
Folders FoldersIn(const fs::path& dir, std::vector<std::string>& renamings) {
  Folders folders;
  std::vector<std::string> cut;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    FolderEntry e;
    if (name.size() > 1 + kRenamingExt.size() && name.starts_with(".") && name.ends_with(kRenamingExt))
      renamings.push_back(name);
    else if (ParseFolderEntry(name, e))
      folders[e.file.substr(0, e.stem)].push_back(std::move(e));
    else if (!TemporarySiblingHead(name).empty())
      cut.push_back(name);
  }
  // A temporary name cut short tells its file only by a tag of its name.
  for (const std::string& name : cut)
    for (auto& folder : folders) {
      const std::string& stem = folder.first;
      const auto ext = std::find_if(std::begin(kFolderFiles), std::end(kFolderFiles),
                                    [&](std::string_view x) { return IsTemporarySiblingName(name, stem + std::string(x)); });
      if (ext != std::end(kFolderFiles)) {
        folder.second.push_back({name, stem + std::string(*ext), stem.size(), Kind::Temporary});
        break;
      }
    }
  return folders;
}

// Renames the entries of the folder from to the folder to; all or none. The
// number renamed.
int RenameFolderFiles(const fs::path& dir, const std::string& from, const std::string& to,
                      std::vector<FolderEntry> entries) {
  for (const FolderEntry& e : entries)
    if (RenamedEntry(e, to).size() > kMaxNameBytes) return 0;
  const fs::path renaming = dir / ("." + to + std::string(kRenamingExt));
  // On disk before any file is renamed.
  if (!mailstore::WriteNote(renaming, from)) return 0;
  // The index last: the folder shows under its new name once all is there.
  const std::string index = from + ".qvm";
  std::stable_partition(entries.begin(), entries.end(),
                        [&](const FolderEntry& e) { return e.kind != Kind::File || e.file != index; });
  size_t done = 0;
  while (done < entries.size() && RenameFileNoReplace(dir / entries[done].name, dir / RenamedEntry(entries[done], to)))
    ++done;
  if (done < entries.size()) {
    // One name was taken after all: the others go back.
    while (done > 0 &&
           RenameFileNoReplace(dir / RenamedEntry(entries[done - 1], to), dir / entries[done - 1].name))
      --done;
  }
  // Until the renames are on disk, the next start must still know of them;
  // a folder left in two parts too, to finish it then.
  if ((done == 0 || done == entries.size()) && SyncDirectory(dir)) ::unlink(renaming.c_str());
  return static_cast<int>(done);
}

// Finishes a renaming a kill cut short: the rest of the old folder's files
// follow those already renamed. False when it could not.
bool FinishRenaming(const fs::path& dir, const std::string& renaming, const Folders& folders, int& renamed) {
  const std::string to = renaming.substr(1, renaming.size() - 1 - kRenamingExt.size());
  std::string text, from;
  if (!ReadWholeFile(dir / renaming, text)) return false;
  if (!mailstore::ParseNote(text, from)) {
    // Earlier runs noted the bare name: whole, it is exactly the name renamed.
    // Anything else was made, or cut short by a kill, before anything was
    // renamed.
    if (EarlierVersionsName(text) != to) return ::unlink((dir / renaming).c_str()) == 0;
    from = text;
  }
  // Not one this program wrote.
  if (EarlierVersionsName(from) != to) return false;
  bool ok = true;
  if (const auto it = folders.find(from); it != folders.end()) {
    // Where something else took one of the names since, nothing more moves.
    for (const FolderEntry& e : it->second)
      if (std::error_code ec; fs::symlink_status(dir / RenamedEntry(e, to), ec).type() != fs::file_type::not_found)
        return false;
    for (const FolderEntry& e : it->second) {
      if (RenameFileNoReplace(dir / e.name, dir / RenamedEntry(e, to)))
        ++renamed;
      else
        ok = false;
    }
  }
  return ok && SyncDirectory(dir) && ::unlink((dir / renaming).c_str()) == 0;
}

}  // namespace

int RenameLegacyMailNames(const fs::path& mailDir) {
  int renamed = 0;
  std::vector<std::string> renamings;
  Folders folders = FoldersIn(mailDir, renamings);
  // Names no earlier folder may take now.
  std::set<std::string> taken;
  if (!renamings.empty()) {
    for (const std::string& r : renamings)
      if (!FinishRenaming(mailDir, r, folders, renamed)) taken.insert(r.substr(1, r.size() - 1 - kRenamingExt.size()));
    renamings.clear();
    folders = FoldersIn(mailDir, renamings);
    for (const std::string& r : renamings) taken.insert(r.substr(1, r.size() - 1 - kRenamingExt.size()));
  }
  for (auto& [stem, entries] : folders) {
    const std::string to = EarlierVersionsName(stem);
    // A folder whose name is taken stays whole under its earlier name (the
    // mail list shows it by that name), and so does one whose files would
    // not all fit under the new name.
    if (to.empty() || to.size() + kLongestFileExtra > kMaxNameBytes || folders.count(to) || taken.count(to)) continue;
    taken.insert(to);
    renamed += RenameFolderFiles(mailDir, stem, to, entries);
  }
  return renamed;
}

int RenameLegacyThemeNames(const fs::path& themeDir) { return RenameLegacyNames(themeDir, IsThemeFile); }

void RenameLegacyDataNames() {
  const fs::path mail = GetMailFolder(), themes = GetThemeFolder();
  RenameLegacyName(mail);
  RenameLegacyName(themes);
  RenameLegacyMailNames(mail);
  RenameLegacyThemeNames(themes);
  // The exchange files of the four data kinds, and the error log.
  for (int kind : {1, 4, 6, 8}) RenameLegacyName(GetTempDataFile(kind));
  RenameLegacyName(GetDataFilePath(keys::ErrorLogFile.name, keys::ErrorLogFile.def));
}

}  // namespace qv

#include "plugins/mail/list/ListedIndex.h"

#include "core/data/Settings.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
ListedIndex NoteListedIndex(const MailFolder& folder) {
  ListedIndex file;
  if (!folder.Writable()) return file;
  const TCSVData& index = folder.Index();
  const int fd = ::open(folder.IndexPath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return file;
  // The file as it is, which must end with the last row loaded (or be empty
  // with none).
  ListedIndex seen;
  if (MarkFile(fd, seen.file)) {
    if (index.RowCount() > 0) seen.file.tail = IndexRowText(index, index.RowCount() - 1);
    seen.known = EndsAsMarked(fd, seen.file);
  }
  ::close(fd);
  return seen.known ? seen : file;
}

bool ReadRowsAdded(std::string_view folder, ListedIndex& known, TCSVData& added) {
  added.Clear();
  if (!known.known) return false;
  const std::filesystem::path mailDir(GetMailFolder());
  const auto indexPath = PathIn(mailDir, std::string(folder) + ".qvm");
  const auto storePath = PathIn(mailDir, std::string(folder) + ".qvs");
  // Writers hold the index first: holding it, no row is half written. A
  // compaction committed but not yet in place is a new index.
  // Locking makes a missing file: a folder whose files went is listed anew.
  struct stat st {};
  if (::stat(indexPath.c_str(), &st) != 0) return false;
  ExclusiveFile lock;
  if (!OpenFileRetry(lock, indexPath, RetryPolicy{1, {}, {}})) return false;
  std::error_code ec;
  if (std::filesystem::exists(indexPath.string() + ".new", ec) || ec) return false;
  const int fd = ::open(indexPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  FileMark now;
  std::string bytes;
  bool ok = GrownOnlyAtEnd(fd, known.file, now);
  if (ok) {
    bytes.resize(static_cast<size_t>(now.size - known.file.size));
    ok = ReadFileAt(fd, bytes.data(), bytes.size(), known.file.size);
  }
  ::close(fd);
  if (!ok) return false;
  if (bytes.empty()) return true;
  // Whole rows as this program writes them, each live or deleted, each live
  // one's bytes in the store.
  CsvTextFindings findings;
  if (!bytes.ends_with("\r\n") || !IsJoinedCrLf(bytes)) return false;
  added.LoadFromText(bytes, &findings);
  if (findings.openQuote || findings.strayNul || added.RowCount() == 0) return false;
  const std::string lastRow = IndexRowText(added, added.RowCount() - 1);
  if (!bytes.ends_with(lastRow)) return false;
  struct stat store {};
  if (::stat(storePath.c_str(), &store) != 0) return false;
  for (int r = 0; r < added.RowCount(); ++r) {
    const std::string_view mark = IndexCell(added, r, kColDeleted);
    if (mark == "1") continue;
    uint64_t start = 0, end = 0;
    if (mark != "0" || !ParseOffset(IndexCell(added, r, kColStart), start) ||
        !ParseOffset(IndexCell(added, r, kColEnd), end) || start > end || end > static_cast<uint64_t>(store.st_size))
      return false;
  }
  known.file.size = now.size;
  known.file.tail = lastRow;
  return true;
}

}  // namespace qv

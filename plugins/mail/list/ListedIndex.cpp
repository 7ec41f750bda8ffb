#include "plugins/mail/list/ListedIndex.h"

#include "core/data/Settings.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

// The file's identity; the time it was made tells a new file that got an old
// inode number.
bool Identify(int fd, ListedIndex& file) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_SIZE | STATX_BTIME, &sx) != 0) return false;
  file.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  file.inode = sx.stx_ino;
  file.size = sx.stx_size;
  file.bornSec = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : 0;
  file.bornNsec = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_nsec : 0;
  return true;
}

bool ReadAt(int fd, uint64_t at, std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ListedIndex NoteListedIndex(const MailFolder& folder) {
  ListedIndex file;
  if (!folder.Writable()) return file;
  const TCSVData& index = folder.Index();
  const int fd = ::open(folder.IndexPath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return file;
  ListedIndex seen;
  bool ok = Identify(fd, seen);
  if (ok && index.RowCount() > 0) {
    seen.lastRow = IndexRowText(index, index.RowCount() - 1);
    std::string tail(seen.lastRow.size(), '\0');
    ok = seen.lastRow.size() <= seen.size && ReadAt(fd, seen.size - tail.size(), tail) && tail == seen.lastRow;
  } else {
    ok = ok && seen.size == 0;
  }
  ::close(fd);
  if (!ok) return file;
  seen.known = true;
  return seen;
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
  if (::stat(indexPath.c_str(), &st) != 0 || ::stat(storePath.c_str(), &st) != 0) return false;
  ExclusiveFile lock;
  if (!OpenFileRetry(lock, indexPath, RetryPolicy{1, {}, {}})) return false;
  std::error_code ec;
  if (std::filesystem::exists(indexPath.string() + ".new", ec) || ec) return false;
  const int fd = ::open(indexPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ListedIndex now;
  bool ok = Identify(fd, now) && now.device == known.device && now.inode == known.inode &&
            now.bornSec == known.bornSec && now.bornNsec == known.bornNsec && now.size >= known.size;
  std::string bytes;
  if (ok && !known.lastRow.empty()) {
    bytes.resize(known.lastRow.size());
    ok = ReadAt(fd, known.size - bytes.size(), bytes) && bytes == known.lastRow;
  }
  if (ok) {
    bytes.resize(static_cast<size_t>(now.size - known.size));
    ok = ReadAt(fd, known.size, bytes);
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
  known.size = now.size;
  known.lastRow = lastRow;
  return true;
}

}  // namespace qv

// A session's folder with its rows left on disk: the index read row by row
// for what an append needs, and mails appended with nothing more in memory.
#include "core/data/MailStoreParts.h"

#include "core/data/TextFunctions.h"
#include "platform/FileUtil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <condition_variable>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace mailstore {

bool LoadIndexFile(const std::filesystem::path& path, TCSVData& index) {
  index.Clear();
  const int fd = OpenFolderFile(path, O_RDONLY);
  if (fd < 0) return Fail(errno, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(err, path);
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > kLargestIndex) {
    ::close(fd);
    return SetError(MailStoreFault::Damaged, path, EFBIG);
  }
  void* bytes = nullptr;
  if (size > 0) {
    bytes = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (bytes == MAP_FAILED) {
      const int err = errno;
      ::close(fd);
      return Fail(err, path);
    }
  }
  ::close(fd);
  const std::string_view text(static_cast<const char*>(bytes), static_cast<size_t>(size));
  bool ok = true;
  try {
    index.LoadFromText(text);
    // A last row cut short (by a copy, a full disk, a tool) inside its end
    // offset or right after it names less than its mail, so that it would
    // read as another text and give the rest of its mail to the next one: it
    // is set aside, its columns kept, naming no bytes. Cut later, its offsets
    // are whole and it still reads its own mail.
    const bool torn = !text.empty() && text.back() != '\n' && text.back() != '\r';
    if (torn && index.RowCount() > 0 && index.CellCount(index.RowCount() - 1) <= kColEnd + 1) {
      SetIndexCell(index, index.RowCount() - 1, kColStart, "");
      SetIndexCell(index, index.RowCount() - 1, kColEnd, "");
    }
  } catch (const std::bad_alloc&) {
    index.Clear();
    ok = SetError(MailStoreFault::Other, path, ENOMEM);
  }
  if (bytes) ::munmap(bytes, static_cast<size_t>(size));
  return ok;
}

}  // namespace mailstore

using namespace mailstore;

// The scans kept for the next opener, a few folders' worth, the latest last,
// and the index files being read ahead.
struct MailFolder::KeptScans {
  static constexpr size_t kFolders = FolderScanAhead::kMostFolders;
  std::mutex lock;
  std::condition_variable done;
  std::vector<std::pair<std::string, RowsLeftOnDisk>> scans;
  std::vector<std::string> scanning;
};

MailFolder::KeptScans& MailFolder::Kept() {
  static KeptScans kept;
  return kept;
}

void MailFolder::KeepScanOf(const std::string& path, RowsLeftOnDisk&& scan) {
  auto& kept = Kept();
  const std::lock_guard<std::mutex> hold(kept.lock);
  std::erase_if(kept.scans, [&path](const auto& s) { return s.first == path; });
  if (kept.scans.size() >= kept.kFolders) kept.scans.erase(kept.scans.begin());
  kept.scans.emplace_back(path, std::move(scan));
}

void MailFolder::KeepScan() {
  // Only a state that is what the file holds: nothing waits, nothing failed.
  if (!open_ || !lean_.on || !disk_.known || index_.RowCount() != 0 || disk_.inode != lean_.file.inode ||
      disk_.device != lean_.file.device)
    return;
  lean_.file.size = disk_.size;
  lean_.extent = keepEnd_;
  KeepScanOf(IndexPath().string(), std::move(lean_));
}

bool MailFolder::TakeKeptScan(const std::string& path, int fd, RowsLeftOnDisk& taken) {
  RowsLeftOnDisk scan;
  {
    auto& kept = Kept();
    const std::lock_guard<std::mutex> hold(kept.lock);
    const auto it =
        std::find_if(kept.scans.begin(), kept.scans.end(), [&path](const auto& s) { return s.first == path; });
    if (it == kept.scans.end()) return false;
    scan = std::move(it->second);
    kept.scans.erase(it);
  }
  // The same file, grown only by rows at its end: every other change
  // replaces the index by a new file, and a failed row is cut off again.
  FileMark now;
  if (!GrownOnlyAtEnd(fd, scan.file, now)) return false;
  taken = std::move(scan);
  return true;
}

void MailFolder::ScanAhead(const std::filesystem::path& indexPath, const std::stop_token& stop) {
  const std::string path = indexPath.string();
  auto& kept = Kept();
  {
    const std::lock_guard<std::mutex> hold(kept.lock);
    if (std::find(kept.scanning.begin(), kept.scanning.end(), path) != kept.scanning.end()) return;
    kept.scanning.push_back(path);
  }
  // Read without the folder's locks: the rows are only ever taken by an
  // opener that holds them, once it has found the file still the one read.
  RowsLeftOnDisk scan;
  bool ok = false;
  if (const int fd = OpenFolderFile(indexPath, O_RDONLY); fd >= 0) {
    TakeKeptScan(path, fd, scan);
    ok = ScanRows(fd, scan, stop);
    ::close(fd);
  }
  if (ok) KeepScanOf(path, std::move(scan));
  const std::lock_guard<std::mutex> hold(kept.lock);
  std::erase(kept.scanning, path);
  kept.done.notify_all();
}

void MailFolder::AwaitScanAhead(const std::string& path) {
  auto& kept = Kept();
  std::unique_lock<std::mutex> hold(kept.lock);
  kept.done.wait(hold, [&] {
    return std::find(kept.scanning.begin(), kept.scanning.end(), path) == kept.scanning.end();
  });
}

bool MailFolder::ScanIndex() {
  lean_ = {};
  const int fd = OpenFolderFile(IndexPath(), O_RDONLY);
  if (fd < 0) return false;
  // What an earlier opener here (or a read ahead) learnt of this file holds
  // for its rows then: only the rows after them are read.
  const std::string path = IndexPath().string();
  AwaitScanAhead(path);
  RowsLeftOnDisk scan;
  TakeKeptScan(path, fd, scan);
  const bool ok = ScanRows(fd, scan, {});
  ::close(fd);
  // Loaded whole where live rows name bytes past the end of a store cut short.
  if (!ok || scan.extent > store_.size_) return false;
  lean_ = std::move(scan);
  keepEnd_ = lean_.extent;
  index_.Clear();
  disk_ = {true, lean_.rows, lean_.file.size, lean_.file.device, lean_.file.inode, index_.Revision()};
  return true;
}

bool MailFolder::ScanRows(int fd, RowsLeftOnDisk& scan, const std::stop_token& stop) {
  FileMark seen;
  if (!MarkFile(fd, seen)) return false;
  // Whole rows at a time, cut after a CR LF outside quotes, so that each
  // piece parses as it does within the whole file. The pieces stay small:
  // a large table would ask for huge pages. Bytes that run on without a row's
  // end for longer than any row of ours (no CR LF at all, a quote never
  // closed) are left to the whole load, which refuses what is too large.
  constexpr size_t kPiece = 256 * 1024, kLongestRow = 4 * 1024 * 1024;
  // Rows already known (a kept scan) are not read again.
  if (::lseek(fd, static_cast<off_t>(scan.file.size), SEEK_SET) != static_cast<off_t>(scan.file.size)) return false;
  const size_t knownHashes = scan.idHashes.size();
  TCSVData rows;
  std::string buffer;
  size_t searched = 0;  // the buffer's bytes already looked at for a row's end
  uint64_t extent = scan.extent, got = scan.file.size;
  bool end = false, ok = true, lastRowAsWritten = true, lastRowLive = true;
  while (ok) {
    if (stop.stop_requested()) return false;
    if (!end) {
      const size_t have = buffer.size();
      buffer.resize(have + kPiece);
      const ssize_t n = ::read(fd, buffer.data() + have, kPiece);
      if (n < 0 && errno == EINTR) {
        buffer.resize(have);
        continue;
      }
      ok = n >= 0;
      buffer.resize(have + static_cast<size_t>(std::max<ssize_t>(n, 0)));
      got += static_cast<uint64_t>(std::max<ssize_t>(n, 0));
      end = n <= 0;
    }
    // Only the bytes not yet looked at (and the one before, a CR whose LF
    // came with this read), so that the scan stays linear.
    const size_t from = searched > 0 ? searched - 1 : 0;
    const size_t found = std::string_view(buffer).substr(from).rfind("\r\n");
    searched = buffer.size();
    if (found == std::string::npos) {
      if (end) ok = ok && buffer.empty();  // a file that does not end with a row's end
      if (buffer.size() > kLongestRow) ok = false;
      if (end || !ok) break;
      continue;
    }
    const size_t cut = from + found;
    const std::string_view piece(buffer.data(), cut + 2);
    // A lone CR or LF: the file is joined, and so rewritten, as a whole.
    if (!IsJoinedCrLf(piece)) ok = false;
    CsvTextFindings findings;
    if (ok) rows.LoadFromText(piece, &findings);
    if (ok && findings.openQuote) {
      // The cut fell inside a quoted cell: read on to a later one.
      if (end || buffer.size() > kLongestRow) ok = false;
      continue;
    }
    for (int r = 0; ok && r < rows.RowCount(); ++r) {
      uint64_t from = 0, to = 0;
      if (IsLiveRow(rows, r) && RowRange(rows, r, from, to)) extent = std::max(extent, to);
      scan.idHashes.push_back(static_cast<uint32_t>(IdHash(IndexCell(rows, r, kColId))));
    }
    if (!ok) break;
    if (rows.RowCount() > 0) {
      const int last = rows.RowCount() - 1;
      const std::string flag = TrimText(IndexCell(rows, last, kColDeleted));
      lastRowLive = flag != "1" && !flag.empty();
      seen.tail = IndexRowText(rows, last);
      lastRowAsWritten = piece.ends_with(seen.tail);
    } else {
      lastRowAsWritten = false;  // bytes that hold no row
    }
    if (scan.idHashes.size() > static_cast<size_t>(INT_MAX / 2)) ok = false;
    buffer.erase(0, cut + 2);
    searched = buffer.size();
    if (end && buffer.empty()) break;
  }
  // Loaded whole: a file that changed under the scan or is not as this
  // program writes it, or rows to trim at the end.
  if (!ok || got != seen.size || !lastRowAsWritten || !lastRowLive) return false;
  scan.on = true;
  scan.rows = static_cast<int>(scan.idHashes.size());
  const auto known = scan.idHashes.begin() + static_cast<std::ptrdiff_t>(knownHashes);
  std::sort(known, scan.idHashes.end());
  std::inplace_merge(scan.idHashes.begin(), known, scan.idHashes.end());
  if (knownHashes == 0) scan.idHashes.shrink_to_fit();
  scan.extent = extent;
  // No row read: the last row is still the one known.
  if (seen.tail.empty()) seen.tail = std::move(scan.file.tail);
  scan.file = std::move(seen);
  return true;
}

// The mail goes at the store's end: the last row is live, so no bytes there
// are a deleted mail's to take, and bytes past its mail that no row names
// (a writer killed before its row) are kept.
bool MailFolder::AppendWithRowsOnDisk(std::string_view bytes, const MailIndexRow& row, std::string& id) {
  // One row waits at a time, for SaveIndex.
  if (index_.RowCount() != 0) return SetError(MailStoreFault::Other, IndexPath(), EBUSY);
  if (row.empty() || row[kColDeleted] != "0") return SetError(MailStoreFault::Other, IndexPath(), EINVAL);
  const uint64_t start = std::max(store_.Size(), keepEnd_);
  if (!WriteStore(start, bytes)) return false;
  const int r = index_.AddRow();
  for (size_t c = 0; c < row.size(); ++c) SetIndexCell(index_, r, static_cast<int>(c), row[c]);
  SetIndexCell(index_, r, kColStart, std::to_string(start));
  SetIndexCell(index_, r, kColEnd, std::to_string(start + bytes.size()));
  id = NewIdWithRowsOnDisk();
  SetIndexCell(index_, r, kColId, id);
  disk_.revision = index_.Revision();
  return true;
}

bool MailFolder::SaveRowsOnDisk() {
  if (!FlushStore()) return false;
  if (index_.RowCount() == 0) return true;
  switch (AppendRowToIndex(0)) {
    case RowAppend::Done:
      break;
    case RowAppend::Failed:
      return false;
    case RowAppend::FileChanged:
      // Its rows are not here to write it whole.
      return SetError(MailStoreFault::Other, IndexPath(), ESTALE);
  }
  lean_.file.tail = IndexRowText(index_, 0);
  const uint32_t hash = static_cast<uint32_t>(IdHash(IndexCell(index_, 0, kColId)));
  lean_.idHashes.insert(std::lower_bound(lean_.idHashes.begin(), lean_.idHashes.end(), hash), hash);
  ++lean_.rows;
  index_.Clear();
  disk_.revision = index_.Revision();
  return true;
}

// As NewId, the new row counted among the rows.
std::string MailFolder::NewIdWithRowsOnDisk() const {
  const std::string stamp = IdTimeStamp();
  const auto taken = [this](const std::string& candidate) {
    return std::binary_search(lean_.idHashes.begin(), lean_.idHashes.end(),
                              static_cast<uint32_t>(IdHash(candidate)));
  };
  for (int n = lean_.rows + 1; n >= 0; --n)
    if (std::string candidate = stamp + std::to_string(n); !taken(candidate)) return candidate;
  // Every candidate shares a hash with some id: count on past them.
  for (int64_t n = int64_t{lean_.rows} + 2;; ++n)
    if (std::string candidate = stamp + std::to_string(n); !taken(candidate)) return candidate;
}

}  // namespace qv

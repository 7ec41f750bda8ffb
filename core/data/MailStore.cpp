#include "core/data/MailStore.h"

#include "core/data/AddressFunctions.h"
#include "core/data/MailStoreParts.h"
#include "core/data/Settings.h"
#include "core/data/TextFunctions.h"
#include "platform/Cp932.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace mailstore {
namespace {

std::string& FixedIdTimeStamp() {
  static std::string stamp;
  return stamp;
}

}  // namespace

bool Exists(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool RowRange(const TCSVData& index, int row, uint64_t& start, uint64_t& end) {
  return ParseOffset(IndexCell(index, row, kColStart), start) && ParseOffset(IndexCell(index, row, kColEnd), end) &&
         start <= end;
}

std::string FolderPathBase(const std::filesystem::path& dir, std::string_view name) {
  return PathIn(dir, name).string();
}

std::string IdTimeStamp() {
  if (!FixedIdTimeStamp().empty()) return FixedIdTimeStamp();
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d%03d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

uint64_t IdHash(std::string_view id) { return std::hash<std::string_view>{}(id); }

}  // namespace mailstore

using namespace mailstore;

bool ParseOffset(std::string_view s, uint64_t& value) {
  if (s.empty() || s.size() > 19) return false;  // 19 digits always fit in 64 bits
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  value = v;
  return true;
}

std::string IndexRowText(const TCSVData& index, int row) {
  std::string text = index.RowText(row);
  return IsJoinedCrLf(text) ? text : JoinLinesCrLf(text);
}

namespace {

std::filesystem::path WithSuffix(const std::filesystem::path& p, std::string_view suffix) {
  return std::filesystem::path(p.string() + std::string(suffix));
}

// The largest end that a live row claims, inside the store or not: a store
// cut short still has rows pointing past its end, and their bytes must never
// be taken for another mail's.
uint64_t LiveExtent(const TCSVData& index) {
  uint64_t extent = 0;
  for (int r = 0; r < index.RowCount(); ++r) {
    uint64_t start = 0, end = 0;
    if (IsLiveRow(index, r) && RowRange(index, r, start, end)) extent = std::max(extent, end);
  }
  return extent;
}

// A live row whose mail was set aside as damaged: it keeps its columns but
// claims no bytes.
bool IsSetAsideRow(const TCSVData& index, int row) {
  return IndexCell(index, row, kColStart).empty() && IndexCell(index, row, kColEnd).empty();
}

std::string Number(int v) { return std::to_string(v); }

bool ValidName(std::string_view name) {
  return IsValidFolderName(name) && name.find('\0') == std::string_view::npos;
}

std::filesystem::path MailDir() { return std::filesystem::path(GetMailFolder()); }

// Operations on what a folder holds need both its files.
bool BothFilesExist(std::string_view folder) {
  if (!ValidName(folder)) return SetError(MailStoreFault::Other, PathIn(MailDir(), folder), EINVAL);
  std::string base = FolderPathBase(MailDir(), folder);
  for (std::string_view ext : {kIndexExt, kStoreExt}) {
    const std::filesystem::path file = base + std::string(ext);
    if (!IsFolderFileOrNone(file)) return Fail(errno, file);
    if (!Exists(file)) return Fail(ENOENT, file);
  }
  return true;
}

int FindLiveRow(const TCSVData& index, std::string_view id) {
  for (int r = 0; r < index.RowCount(); ++r)
    if (IsLiveRow(index, r) && IndexCell(index, r, kColId) == id) return r;
  return -1;
}

// Column 0 of a row whose bytes may be taken again ("1"; empty counts too).
bool IsDeletedFlag(std::string_view cell) {
  const std::string flag = TrimText(cell);
  return flag == "1" || flag.empty();
}

// Where the tail of the store begins that the freed ranges name whole, at
// floor or above: the lowest p >= floor such that every byte of [p, size)
// lies in one of them; size when the last byte lies in none.
uint64_t FreedTailStart(std::vector<std::pair<uint64_t, uint64_t>>& freed, uint64_t floor, uint64_t size) {
  std::sort(freed.begin(), freed.end());
  uint64_t tail = size;
  // From the top down: each range that reaches the tail's start extends it.
  for (bool grew = true; grew && tail > floor;) {
    grew = false;
    for (auto it = freed.rbegin(); it != freed.rend(); ++it)
      if (it->first < tail && it->second >= tail) {
        tail = std::max(it->first, floor);
        grew = true;
      }
  }
  return tail;
}

std::string IndexText(const TCSVData& index) {
  std::string text = index.GetText();
  return IsJoinedCrLf(text) ? text : JoinLinesCrLf(text);
}

}  // namespace

std::string_view IndexCell(const TCSVData& index, int row, int col) { return index.GetCell(row, col & 0x7F); }

void SetIndexCell(TCSVData& index, int row, int col, std::string_view text) { index.SetCell(row, col & 0x7F, text); }

bool IsLiveRow(const TCSVData& index, int row) { return IndexCell(index, row, kColDeleted) == "0"; }

const std::string& FixedFolderName(FixedFolder folder) {
  static const std::array<std::string, 6> names = {Sjis("受信簿"), Sjis("送信簿"),
                                                   Sjis("送信予約"), Sjis("下書き"),
                                                   Sjis("データ転送"), Sjis("ゴミ箱")};
  return names[static_cast<size_t>(folder)];
}

const std::string& MailKindCaption(int kind) {
  static const std::array<std::string, 16> captions = [] {
    std::array<std::string, 16> c;
    const char* utf8[] = {"", "直送メール", "チャットメール", "Eメール", "情報サービス", "予約", "予約", "予約",
                          "Kメール", "ブリーズメール"};
    for (size_t i = 0; i < std::size(utf8); ++i) c[i] = Sjis(utf8[i]);
    return c;
  }();
  static const std::string none;
  return kind >= 0 && kind < 16 ? captions[static_cast<size_t>(kind)] : none;
}


// ---- store

bool MailboxStore::ReadRange(uint64_t start, uint64_t end, std::string& bytes) const {
  bytes.clear();
  if (fd_ < 0 || start > end || end > size_) return false;
  try {
    bytes.resize(static_cast<size_t>(end - start));
  } catch (const std::bad_alloc&) {
    return false;  // a range larger than memory is no mail of ours
  }
  if (ReadFileAt(fd_, bytes.data(), bytes.size(), start)) return true;
  bytes.clear();
  return false;
}

// ---- folder

bool MailFolder::Open(std::string_view name, const RetryPolicy& retry) { return OpenIn(MailDir(), name, retry); }

bool MailFolder::OpenIn(const std::filesystem::path& dir, std::string_view name, const RetryPolicy& retry) {
  return OpenFolder(dir, name, retry, OpenMode::Write);
}

bool MailFolder::OpenToRead(std::string_view name, const RetryPolicy& retry) {
  return OpenFolder(MailDir(), name, retry, OpenMode::ReadOrWrite);
}

bool MailFolder::OpenToAppend(std::string_view name, const RetryPolicy& retry) {
  return OpenFolder(MailDir(), name, retry, OpenMode::Append);
}

bool MailFolder::OpenFolder(const std::filesystem::path& dir, std::string_view name, const RetryPolicy& retry,
                            OpenMode mode) {
  Close();
  ClearError();
  if (!ValidName(name)) return SetError(MailStoreFault::Other, dir / std::string(name), EINVAL);
  std::string base = FolderPathBase(dir, name);
  const std::filesystem::path indexPath = base + std::string(kIndexExt), storePath = base + std::string(kStoreExt);
  bool ok = indexFile_.file_.Lock(indexPath, retry, false) && storeLock_.Lock(storePath, retry, false) && Recover() &&
            OpenStoreFile();
  if (ok && mode == OpenMode::Append && ScanIndex()) {
    name_ = name;
    open_ = writable_ = true;
    folderFlushPending_ = true;
    return true;
  }
  if (ok) ok = LoadIndexFile(IndexPath(), index_);
  if (ok) {
    name_ = name;
    open_ = writable_ = true;
    keepEnd_ = LiveExtent(index_);
    // The previous writer may not have flushed the folder after its last rename.
    folderFlushPending_ = true;
    NoteIndexOnDisk(false);
    return true;
  }
  Close();
  if (mode != OpenMode::ReadOrWrite || LastMailStoreError().fault != MailStoreFault::NoPermission) return false;
  if (!OpenReadOnly(indexPath, storePath, retry)) {
    Close();
    return false;
  }
  name_ = name;
  return true;
}

bool MailFolder::OpenReadOnly(const std::filesystem::path& indexPath, const std::filesystem::path& storePath,
                              const RetryPolicy& retry) {
  if (!indexFile_.file_.Lock(indexPath, retry, true) || !storeLock_.Lock(storePath, retry, true)) return false;
  // A compaction committed but not yet put in place counts as done, as the
  // next writer will make it.
  const auto newIndex = WithSuffix(indexPath, kNewSuffix), newStore = WithSuffix(storePath, kNewSuffix);
  for (const auto& file : {indexPath, storePath, newIndex})
    if (!IsFolderFileOrNone(file)) return Fail(errno, file);
  const bool committed = Exists(newIndex);
  if (committed && !IsFolderFileOrNone(newStore)) return Fail(errno, newStore);
  const auto index = committed ? newIndex : indexPath;
  const auto store = committed && Exists(newStore) ? newStore : storePath;
  if (Exists(index) && !LoadIndexFile(index, index_)) return false;
  int fd = OpenFolderFile(store, O_RDONLY);
  if (fd < 0 && errno != ENOENT) return Fail(errno, store);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(err, store);
  }
  store_.fd_ = fd;
  store_.size_ = fd >= 0 ? static_cast<uint64_t>(st.st_size) : 0;
  open_ = true;
  writable_ = false;
  keepEnd_ = LiveExtent(index_);
  return true;
}

void MailFolder::Close() {
  KeepScan();
  if (store_.fd_ >= 0) ::close(store_.fd_);
  store_ = MailboxStore();
  storeLock_.Close();
  indexFile_.file_.Close();
  index_.Clear();
  name_.clear();
  keepEnd_ = 0;
  idsValid_ = false;
  idSlots_.clear();
  idCount_ = 0;
  lean_ = {};
  open_ = writable_ = false;
  disk_ = {};
}

bool MailFolder::OpenStoreFile() {
  if (store_.fd_ >= 0) ::close(store_.fd_);
  store_ = MailboxStore();
  int fd = OpenFolderFile(StorePath(), O_RDWR | O_CREAT);
  if (fd < 0) return Fail(errno, StorePath());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(err, StorePath());
  }
  store_.fd_ = fd;
  store_.size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

// Finishes or drops what a writer that died left behind; only ever called with
// both files held.
bool MailFolder::Recover() {
  const auto index = IndexPath(), store = StorePath();
  const auto newIndex = WithSuffix(index, kNewSuffix), newStore = WithSuffix(store, kNewSuffix);
  bool ok = true;
  // A committed compaction's files go over the folder's: they must be files
  // this program made.
  if (!IsFolderFileOrNone(newIndex)) return Fail(errno, newIndex);
  if (Exists(newIndex) && !IsFolderFileOrNone(newStore)) return Fail(errno, newStore);
  if (Exists(newIndex)) {
    // The compaction was committed: put its files in place, store first.
    if (Exists(newStore)) ok = RenameFile(newStore, store) || Fail(errno, store);
    ok = ok && (RenameFile(newIndex, index) || Fail(errno, index));
    ok = ok && (SyncDirectory(index.parent_path()) || Fail(errno, index.parent_path()));
  } else if (Exists(newStore)) {
    ::unlink(newStore.c_str());  // never committed
  }
  // Temporary files of index replacements that never happened.
  const std::string names[] = {index.filename().string(), newIndex.filename().string()};
  std::error_code ec;
  for (std::filesystem::directory_iterator it(index.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    for (const auto& name : names)
      if (IsTemporarySiblingName(n, name)) ::unlink(it->path().c_str());
  }
  return ok;
}

bool MailFolder::WriteStore(uint64_t start, std::string_view bytes) {
  if (start < store_.size_ && folderFlushPending_) {
    // Bytes are about to be overwritten that an older index refers to: make
    // sure that index can no longer come back.
    if (!SyncDirectory(IndexPath().parent_path())) return Fail(errno, IndexPath().parent_path());
    folderFlushPending_ = false;
  }
  store_.unflushed_ = true;
  uint64_t end = start + bytes.size();
  const uint64_t before = store_.size_;
  bool ok = WriteFileAt(store_.fd_, bytes, start, StorePath()) || Fail(errno, StorePath());
  ok = ok && (end >= store_.size_ || ::ftruncate(store_.fd_, static_cast<off_t>(end)) == 0 || Fail(errno, StorePath()));
  struct stat st {};
  // A mail cut short by a full disk or a size limit: its bytes past the old
  // end are this write's own and go again, as no row will ever name them.
  if (!ok && ::fstat(store_.fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) > before)
    static_cast<void>(::ftruncate(store_.fd_, static_cast<off_t>(before)));
  if (::fstat(store_.fd_, &st) == 0) store_.size_ = static_cast<uint64_t>(st.st_size);
  return ok && (store_.size_ == end || SetError(MailStoreFault::Other, StorePath(), 0));
}

bool MailFolder::HasRoomFor(size_t bytes) {
  ClearError();
  if (!IsOpen()) return SetError(MailStoreFault::Other, {}, EBADF);
  if (!writable_) return SetError(MailStoreFault::NoPermission, StorePath(), EACCES);
  // Past every byte any index names, and gone again at once.
  const int err = TryWrite(store_.fd_, store_.size_, bytes);
  const bool cut = ::ftruncate(store_.fd_, static_cast<off_t>(store_.size_)) == 0;
  if (err != 0) return Fail(err, StorePath());
  return cut || Fail(errno, StorePath());
}

bool MailFolder::FlushStore() {
  if (!store_.unflushed_) return true;
  if (!FlushFile(store_.fd_, StorePath())) return Fail(errno, StorePath());
  store_.unflushed_ = false;
  return true;
}

void MailFolder::NoteIndexOnDisk(bool wholeRows) {
  disk_ = {};
  struct stat st {};
  if (::lstat(IndexPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const int rows = index_.RowCount();
  // Rows go on at the end only of a file that ends as this table's last row
  // is written: a file cut inside a row, or written by another hand, is
  // replaced whole at the next save.
  if (!wholeRows) {
    const std::string last = rows > 0 ? IndexRowText(index_, rows - 1) : std::string();
    if (last.size() > size || (last.empty() && size != 0)) return;
    if (!last.empty()) {
      std::string tail(last.size(), '\0');
      int fd = OpenFolderFile(IndexPath(), O_RDONLY);
      if (fd < 0) return;
      const ssize_t n = ::pread(fd, tail.data(), tail.size(), static_cast<off_t>(size - last.size()));
      ::close(fd);
      if (n != static_cast<ssize_t>(tail.size()) || tail != last) return;
    }
  }
  disk_ = {true, rows, size, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), index_.Revision()};
}

MailFolder::RowAppend MailFolder::AppendRowToIndex(int row) {
  std::string text = IndexRowText(index_, row);
  int fd = OpenFolderFile(IndexPath(), O_WRONLY);
  if (fd < 0) {
    Fail(errno, IndexPath());
    return RowAppend::Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != disk_.device ||
      static_cast<uint64_t>(st.st_ino) != disk_.inode || static_cast<uint64_t>(st.st_size) != disk_.size) {
    // Not the file this folder knows: replaced whole instead.
    ::close(fd);
    disk_.known = false;
    return RowAppend::FileChanged;
  }
  // The row goes in deleted and is made live by its first byte once it is
  // whole on disk: a row cut short by a kill or a power loss is never a mail.
  const uint64_t at = disk_.size;
  text[0] = '1';
  bool ok = WriteFileAt(fd, text, at, IndexPath()) && FlushFile(fd, IndexPath()) &&
            WriteFileAt(fd, "0", at, IndexPath()) && FlushFile(fd, IndexPath());
  if (!ok) {
    const int err = errno;
    // The file ends again where its last whole row does.
    if (::ftruncate(fd, static_cast<off_t>(at)) != 0) disk_.known = false;
    ::close(fd);
    Fail(err, IndexPath());
    return RowAppend::Failed;
  }
  ::close(fd);
  ++disk_.rows;
  disk_.size += text.size();
  uint64_t start = 0, end = 0;
  if (RowRange(index_, row, start, end)) keepEnd_ = std::max(keepEnd_, end);
  return RowAppend::Done;
}

bool MailFolder::SaveIndex() {
  if (!IsOpen()) return SetError(MailStoreFault::Other, IndexPath(), EBADF);
  if (!writable_) return SetError(MailStoreFault::NoPermission, IndexPath(), EACCES);
  if (lean_.on) return SaveRowsOnDisk();
  if (!FlushStore()) return false;
  if (disk_.known && disk_.revision == index_.Revision() && index_.RowCount() == disk_.rows + 1 &&
      IsLiveRow(index_, disk_.rows)) {
    switch (AppendRowToIndex(disk_.rows)) {
      case RowAppend::Done:
        return true;
      case RowAppend::Failed:
        return false;
      case RowAppend::FileChanged:
        break;
    }
  }
  // The store's bytes are on disk; the index that refers to them goes in by a
  // rename, so either the old or the new index is there, each whole.
  if (!WriteFileAtomically(IndexPath(), IndexText(index_), false, FileAccess::Private)) {
    const int err = errno;
    disk_.known = false;
    return Fail(err, IndexPath());
  }
  folderFlushPending_ = true;
  keepEnd_ = LiveExtent(index_);
  NoteIndexOnDisk(true);
  return true;
}

bool MailFolder::SetDamagedRowsAside() {
  if (keepEnd_ <= store_.size_) return true;
  for (int r = 0; r < index_.RowCount(); ++r) {
    uint64_t start = 0, end = 0;
    if (IsLiveRow(index_, r) && RowRange(index_, r, start, end) && end > store_.size_) {
      SetIndexCell(index_, r, kColStart, "");
      SetIndexCell(index_, r, kColEnd, "");
    }
  }
  // The index without those claims is on disk, for good, before any byte
  // goes where they pointed.
  if (!SaveIndex()) return false;
  if (!SyncDirectory(IndexPath().parent_path())) return Fail(errno, IndexPath().parent_path());
  folderFlushPending_ = false;
  return true;
}

// ---- ids

void MailFolder::IndexIds(int skipRow) {
  size_t slots = 64;
  while (slots < 2 * (static_cast<size_t>(index_.RowCount()) + 1)) slots *= 2;
  idSlots_.assign(slots, IdSlot{0, 0});
  idCount_ = 0;
  for (int r = 0; r < index_.RowCount(); ++r)
    if (r != skipRow) AddId(IndexCell(index_, r, kColId), r);
}

void MailFolder::AddId(std::string_view id, int row) {
  if (2 * (idCount_ + 1) > idSlots_.size()) {
    std::vector<IdSlot> old(std::max<size_t>(64, 2 * idSlots_.size()), IdSlot{0, 0});
    old.swap(idSlots_);
    const size_t mask = idSlots_.size() - 1;
    for (const IdSlot& s : old) {
      if (!s.rowPlusOne) continue;
      size_t i = s.hash & mask;
      while (idSlots_[i].rowPlusOne) i = (i + 1) & mask;
      idSlots_[i] = s;
    }
  }
  const uint64_t h = IdHash(id);
  const size_t mask = idSlots_.size() - 1;
  size_t i = h & mask;
  while (idSlots_[i].rowPlusOne) i = (i + 1) & mask;
  idSlots_[i] = IdSlot{h, static_cast<uint32_t>(row) + 1};
  ++idCount_;
}

bool MailFolder::IdTaken(std::string_view id, int skipRow) const {
  const uint64_t h = IdHash(id);
  const size_t mask = idSlots_.size() - 1;
  for (size_t i = h & mask; idSlots_[i].rowPlusOne; i = (i + 1) & mask) {
    const int row = static_cast<int>(idSlots_[i].rowPlusOne) - 1;
    if (idSlots_[i].hash == h && row != skipRow && IndexCell(index_, row, kColId) == id) return true;
  }
  return false;
}

// The time stamp and a counter that no other row holds: counting down from the
// row count always finds one, as there are more candidates than other rows.
std::string MailFolder::NewId(int newRow) const {
  const std::string stamp = IdTimeStamp();
  for (int n = index_.RowCount(); n >= 0; --n) {
    std::string candidate = stamp + std::to_string(n);
    if (!IdTaken(candidate, newRow)) return candidate;
  }
  return stamp;  // unreachable
}

void SetIdTimeStampForTesting(std::string stamp) { FixedIdTimeStamp() = std::move(stamp); }

// ---- rows

void BuildIndexRow(MailIndexRow& row, int kind, int handsetFlag, int unread, int isProtected, int direction,
                   int boxNumber, int hasAttachments, std::string_view from, std::string_view to,
                   std::string_view subject, std::string_view date, std::string_view extra) {
  const bool email = kind == 3;
  row.assign(kMailIndexColumns, std::string());
  row[kColDeleted] = "0";
  row[kColStart] = "0";
  row[kColEnd] = "0";
  row[kColKind] = Number(kind);
  row[kColHandsetFlag] = Number(handsetFlag);
  row[kColUnread] = Number(unread);
  row[kColProtected] = Number(isProtected);
  row[kColDirection] = Number(direction);
  row[kColBoxNumber] = Number(boxNumber);
  row[kColAttachments] = Number(hasAttachments);
  row[kColFrom] = ParseAddressList(from, email, true, true, "", false, false);
  row[kColTo] = ParseAddressList(to, email, true, true, "", false, false);
  row[kColSubject] = subject;
  row[kColDate] = date;
  row[kColExtra] = extra;
}

// ---- operations on open folders

bool AppendMessage(MailFolder& folder, std::string_view text, const MailIndexRow& row, std::string& id) {
  id.clear();
  ClearError();
  if (!folder.IsOpen()) return SetError(MailStoreFault::Other, {}, EBADF);
  const std::string bytes = JoinLinesCrLf(text);
  if (bytes.empty()) return false;
  if (!folder.writable_) return SetError(MailStoreFault::NoPermission, folder.StorePath(), EACCES);
  if (folder.lean_.on) return folder.AppendWithRowsOnDisk(bytes, row, id);
  TCSVData& index = folder.index_;
  // Rows that point past the end of a store cut short are damaged; they stop
  // claiming bytes before the store grows into their ranges.
  if (!folder.SetDamagedRowsAside()) return false;
  // The ids found at the last append still stand when nothing else changed
  // the index since; they follow this append's own changes. A trimmed row
  // leaves its slot behind: a slot only leads to a row whose id is then
  // compared whole, so a stale one costs a comparison, never a wrong answer.
  const bool idsHold = folder.idsValid_ && folder.idsRevision_ == index.Revision();
  // Whether the index file holds the table as it is: then this mail's row
  // alone can go on at its end.
  const bool onDisk = folder.disk_.known && folder.disk_.revision == index.Revision() &&
                      folder.disk_.rows == index.RowCount();
  const int rowsBefore = index.RowCount();
  const uint64_t size = folder.store_.Size();
  // Deleted rows at the end give their bytes back at once: the bytes they
  // name are the only ones an append may take again.
  std::vector<std::pair<uint64_t, uint64_t>> freed;
  while (index.RowCount() > 0) {
    const int last = index.RowCount() - 1;
    if (!IsDeletedFlag(IndexCell(index, last, kColDeleted))) break;
    uint64_t start = 0, end = 0;
    if (RowRange(index, last, start, end) && start < end) freed.emplace_back(start, end);
    index.DeleteRow(last);
  }
  if (idsHold)
    folder.idsRevision_ = index.Revision();
  else
    folder.idsValid_ = false;
  // The mail goes past every byte a live row names and past the last
  // remaining row's mail; of the store's tail beyond, it takes only what
  // deleted rows name, so bytes that no row names (a mail whose row was
  // never written, rows lost from an index cut short) are kept.
  uint64_t floor = folder.keepEnd_;
  if (index.RowCount() > 0) {
    uint64_t end = 0;
    if (ParseOffset(IndexCell(index, index.RowCount() - 1, kColEnd), end) && end <= size) floor = std::max(floor, end);
  }
  const uint64_t start = std::max(FreedTailStart(freed, floor, size), floor);
  if (!folder.WriteStore(start, bytes)) return false;
  const int r = index.AddRow();
  for (size_t c = 0; c < row.size(); ++c) SetIndexCell(index, r, static_cast<int>(c), row[c]);
  SetIndexCell(index, r, kColStart, std::to_string(start));
  SetIndexCell(index, r, kColEnd, std::to_string(start + bytes.size()));
  if (!idsHold) folder.IndexIds(r);
  id = folder.NewId(r);
  SetIndexCell(index, r, kColId, id);
  folder.AddId(id, r);
  folder.idsValid_ = true;
  folder.idsRevision_ = index.Revision();
  if (onDisk && index.RowCount() == rowsBefore + 1)
    folder.disk_.revision = index.Revision();
  else
    folder.disk_.known = false;
  return true;
}

bool StoreMessage(MailFolder& folder, std::string_view text, const MailIndexRow& row, std::string& id) {
  id.clear();
  ClearError();
  if (JoinLinesCrLf(text).empty()) return false;  // nothing to store, nothing changed
  std::string newId;
  if (AppendMessage(folder, text, row, newId) && folder.SaveIndex()) {
    id = newId;
    return true;
  }
  folder.Close();
  return false;
}

bool LoadLinesFromStreamRange(const MailboxStore& store, uint64_t start, uint64_t end, std::string& text) {
  return store.ReadRange(start, end, text);
}

bool ReadMessageByIndex(const MailFolder& folder, int row, std::string& text) {
  text.clear();
  uint64_t start = 0, end = 0;
  if (!folder.IsOpen() || row < 0 || row >= folder.Index().RowCount() || !IsLiveRow(folder.Index(), row) ||
      !RowRange(folder.Index(), row, start, end))
    return false;
  return LoadLinesFromStreamRange(folder.Store(), start, end, text);
}

bool IsDamagedRow(const MailFolder& folder, int row) {
  uint64_t start = 0, end = 0;
  return folder.IsOpen() && row >= 0 && row < folder.Index().RowCount() && IsLiveRow(folder.Index(), row) &&
         (!RowRange(folder.Index(), row, start, end) || end > folder.Store().Size());
}

bool ReadMessageById(const MailFolder& folder, std::string_view id, std::string& text) {
  text.clear();
  int row = FindLiveRow(folder.Index(), id);
  return row >= 0 && ReadMessageByIndex(folder, row, text);
}

bool MarkMessage(TCSVData& index, std::string_view id) {
  int row = FindLiveRow(index, id);
  if (row < 0) return false;
  SetIndexCell(index, row, kColDeleted, "1");
  return true;
}

bool CompactStore(MailFolder& folder) {
  ClearError();
  if (!folder.IsOpen()) return SetError(MailStoreFault::Other, {}, EBADF);
  if (!folder.writable_) return SetError(MailStoreFault::NoPermission, folder.IndexPath(), EACCES);
  // Its rows are not here to move.
  if (folder.lean_.on) return SetError(MailStoreFault::Other, folder.IndexPath(), ENOTSUP);
  const TCSVData& index = folder.index_;
  const uint64_t size = folder.store_.Size();
  // Every live row must lie inside the store, in storage order; anything else
  // is a damaged folder that a compaction would only make worse.
  bool packed = true;
  uint64_t previousEnd = 0;
  for (int r = 0; r < index.RowCount(); ++r) {
    if (!IsLiveRow(index, r)) {
      packed = false;
      continue;
    }
    if (IsSetAsideRow(index, r)) continue;  // no bytes to move
    uint64_t start = 0, end = 0;
    if (!RowRange(index, r, start, end) || end > size || start < previousEnd)
      return SetError(MailStoreFault::Damaged, folder.IndexPath(), 0);
    packed = packed && start == previousEnd;
    previousEnd = end;
  }
  if (packed && previousEnd == size) return folder.SaveIndex();

  const auto storePath = folder.StorePath(), indexPath = folder.IndexPath();
  const auto newStore = WithSuffix(storePath, kNewSuffix), newIndex = WithSuffix(indexPath, kNewSuffix);
  TCSVData compacted;
  // Holding the folder, whatever has the new store's name is a left-over or
  // was planted: it goes, and the new store is a file of its own.
  ::unlink(newStore.c_str());
  int fd = ::open(newStore.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
  if (fd < 0) return Fail(errno, newStore);
  uint64_t at = 0;
  bool ok = true;
  for (int r = 0; r < index.RowCount() && ok; ++r) {
    if (!IsLiveRow(index, r)) continue;
    int nr = compacted.AddRow();
    for (int c = 0; c < index.CellCount(r); ++c) compacted.SetCell(nr, c, index.GetCell(r, c));
    if (IsSetAsideRow(index, r)) continue;
    uint64_t start = 0, end = 0;
    RowRange(index, r, start, end);
    ok = CopyFileRange(folder.store_.fd_, fd, start, end, at, newStore);
    SetIndexCell(compacted, nr, kColStart, std::to_string(at));
    at += end - start;
    SetIndexCell(compacted, nr, kColEnd, std::to_string(at));
  }
  ok = (ok && FlushFile(fd, newStore)) || Fail(errno, newStore);
  ok = (::close(fd) == 0) && ok;
  // The new index appearing whole is the commit; until then the old files
  // stand, and from then on the next opener finishes the job.
  if (!ok || !WriteFileAtomically(newIndex, IndexText(compacted), true, FileAccess::Private)) {
    if (ok) Fail(errno, indexPath);
    ::unlink(newStore.c_str());
    return false;
  }
  ok = (RenameFile(newStore, storePath) && RenameFile(newIndex, indexPath) &&
        SyncDirectory(indexPath.parent_path()) && folder.OpenStoreFile()) ||
       Fail(errno, indexPath);
  if (!ok) {
    folder.Close();  // committed on disk; the next opener puts the files in place
    return false;
  }
  folder.index_ = std::move(compacted);
  folder.keepEnd_ = LiveExtent(folder.index_);
  folder.folderFlushPending_ = false;
  folder.NoteIndexOnDisk(true);
  return true;
}

// ---- operations on named folders

namespace {
// A damaged folder is not compacted, but its new marks are kept all the same.
bool CompactOrSave(MailFolder& folder) { return CompactStore(folder) || (folder.IsOpen() && folder.SaveIndex()); }
}  // namespace

bool AddMessageToFolder(std::string_view folder, std::string_view text, const MailIndexRow& row, std::string& id,
                        const RetryPolicy& retry) {
  id.clear();
  // Its rows stay on disk: the time does not grow with the folder.
  MailFolder f;
  return f.OpenToAppend(folder, retry) && StoreMessage(f, text, row, id);
}

FolderScanAhead::FolderScanAhead(const std::vector<std::string>& folders) {
  // The names are resolved here: the settings belong to the caller's thread.
  std::vector<std::filesystem::path> indexes;
  for (const std::string& folder : folders)
    if (ValidName(folder) && indexes.size() < kMostFolders)
      indexes.push_back(FolderPathBase(MailDir(), folder) + std::string(kIndexExt));
  if (indexes.empty()) return;
  thread_ = std::jthread([indexes = std::move(indexes)](const std::stop_token& stop) {
    for (const auto& index : indexes) {
      if (stop.stop_requested()) return;
      MailFolder::ScanAhead(index, stop);
    }
  });
}

FolderScanAhead::~FolderScanAhead() = default;

void FolderScanAhead::Wait() {
  if (thread_.joinable()) thread_.join();
}

bool FolderFilesAvailable(std::string_view folder, const RetryPolicy& retry) {
  MailFolder f;
  return f.Open(folder, retry);
}

bool DeleteMessage(std::string_view folder, std::string_view id, const RetryPolicy& retry) {
  if (!BothFilesExist(folder)) return false;
  MailFolder f;
  if (!f.Open(folder, retry)) return false;
  // An id the folder does not know still compacts it, as every delete does.
  const bool marked = MarkMessage(f.Index(), id);
  return CompactOrSave(f) && marked;
}

bool MoveMessage(std::string_view folder, std::string_view id, std::string_view toFolder, bool keepCopy,
                 const RetryPolicy& retry) {
  if (folder == toFolder || !BothFilesExist(folder)) return false;
  MailFolder source, target;
  if (!source.Open(folder, retry) || !target.OpenToAppend(toFolder, retry)) return false;
  const int row = FindLiveRow(source.Index(), id);
  std::string text, newId;
  // The copy is safely in the target before the source lets go of the mail.
  if (row < 0 || !ReadMessageByIndex(source, row, text) ||
      !AppendMessage(target, text, source.Index().Rows(row), newId) || !target.SaveIndex())
    return false;
  if (!keepCopy) SetIndexCell(source.Index(), row, kColDeleted, "1");
  return CompactOrSave(source);
}

bool MoveAllMessages(std::string_view folder, std::string_view toFolder, const RetryPolicy& retry) {
  if (folder == toFolder || !BothFilesExist(folder)) return false;
  MailFolder source, target;
  if (!source.Open(folder, retry) || !target.Open(toFolder, retry)) return false;
  TCSVData& index = source.Index();
  std::vector<bool> stays(static_cast<size_t>(index.RowCount()), false);
  bool all = true;
  for (int r = 0; r < index.RowCount(); ++r) {
    if (!IsLiveRow(index, r)) continue;
    std::string text, newId;
    if (!ReadMessageByIndex(source, r, text) || !AppendMessage(target, text, index.Rows(r), newId)) {
      stays[static_cast<size_t>(r)] = true;
      all = false;
    }
  }
  if (!target.SaveIndex()) return false;
  // Every row goes except the mails that could not be copied; with all of
  // them copied both files end up empty.
  for (int r = 0; r < index.RowCount(); ++r)
    if (!stays[static_cast<size_t>(r)]) SetIndexCell(index, r, kColDeleted, "1");
  return CompactOrSave(source) && all;
}

bool CountMessages(std::string_view folder, int& total, int& unread, const RetryPolicy& retry) {
  total = 0;
  unread = 0;
  ClearError();
  if (!BothFilesExist(folder)) return false;
  ExclusiveFile file;
  const std::filesystem::path indexPath = FolderPathBase(MailDir(), folder) + std::string(kIndexExt);
  // Counting is reading: where the folder may not be written, under a shared lock.
  if (!file.Lock(indexPath, retry, false) &&
      (LastMailStoreError().fault != MailStoreFault::NoPermission || !file.Lock(indexPath, retry, true)))
    return false;
  // A committed compaction not yet put in place counts as done.
  const auto committed = WithSuffix(indexPath, kNewSuffix);
  TCSVData index;
  if (!IsFolderFileOrNone(committed)) return Fail(errno, committed);
  if (!LoadIndexFile(Exists(committed) ? committed : indexPath, index)) return false;
  for (int r = 0; r < index.RowCount(); ++r) {
    if (!IsLiveRow(index, r)) continue;
    ++total;
    if (IndexCell(index, r, kColUnread) == "1") ++unread;
  }
  return true;
}

bool DeleteTrashFiles(const RetryPolicy& retry) {
  const std::string& trash = FixedFolderName(FixedFolder::Trash);
  if (!BothFilesExist(trash)) return false;
  MailFolder f;
  if (!f.Open(trash, retry)) return false;
  const auto index = f.IndexPath(), store = f.StorePath();
  // The index goes first: a store without its index is only unreachable bytes.
  bool ok = ::unlink(index.c_str()) == 0;
  if (ok) ::unlink(store.c_str());
  return ok;
}

// ---- names

namespace {
constexpr std::string_view kForbidden = "\\/:;,*?\"<>|";
const std::array<std::string, 11>& FullWidthForbidden() {
  static const std::array<std::string, 11> full = {Sjis("￥"), Sjis("／"), Sjis("："),
                                                   Sjis("；"), Sjis("、"), Sjis("＊"),
                                                   Sjis("？"), Sjis("”"), Sjis("＜"),
                                                   Sjis("＞"), Sjis("｜")};
  return full;
}
}  // namespace

std::string ReplaceForbiddenChars(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    size_t n = cp932::CharLength(name, i);
    size_t at = n == 1 ? kForbidden.find(name[i]) : std::string_view::npos;
    if (at != std::string_view::npos)
      out += FullWidthForbidden()[at];
    else
      out.append(name.substr(i, n));
    i += n;
  }
  return out;
}

bool IsValidFolderName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); i += cp932::CharLength(name, i))
    if (cp932::CharLength(name, i) == 1 && kForbidden.find(name[i]) != std::string_view::npos) return false;
  return true;
}

std::string UniqueNewName(const std::vector<std::string>& captions, std::string_view fileName) {
  // The extension starts at the last "." that follows every path separator.
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < fileName.size(); i += cp932::CharLength(fileName, i)) {
    if (cp932::CharLength(fileName, i) != 1) continue;
    if (fileName[i] == '.') dot = i;
    if (fileName[i] == '\\' || fileName[i] == '/' || fileName[i] == ':') dot = std::string_view::npos;
  }
  std::string ext = dot == std::string_view::npos ? std::string() : std::string(fileName.substr(dot));
  std::string base = ReplaceForbiddenChars(fileName.substr(0, dot == std::string_view::npos ? fileName.size() : dot));
  // A name without a base is called "新規作成" from the first candidate on.
  std::string numbered = base.empty() ? Sjis("新規作成") : base;
  auto taken = [&](const std::string& candidate) {
    for (const auto& c : captions)
      if (c.size() >= candidate.size() && SameTextNoCase(std::string_view(c).substr(0, candidate.size()), candidate))
        return true;
    return false;
  };
  std::string candidate = numbered + ext;
  for (int n = 2; taken(candidate); ++n) candidate = numbered + std::to_string(n) + ext;
  return candidate;
}

int MailImageIndex(int kind, int a, int b) {
  int base = kind == 3 ? 4 : kind == 8 ? 8 : kind == 9 ? 12 : 0;
  return base + 2 * a + b;
}

}  // namespace qv

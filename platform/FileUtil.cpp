/*
 * Low-level POSIX file helpers. They open only regular files, checking the descriptor after a
 * non-blocking open. They read whole files or map them, read and write at offsets, and mark a
 * file's identity and tail to tell whether it only grew. They also make temporary sibling names
 * and folders. The crash-safe steps (write, flush, rename, folder flush) report to an optional
 * test watcher after each success, through shared state guarded by a mutex and an atomic flag.
 * WriteFileAtomically chains them: a new temporary file is written, flushed, closed, renamed over
 * the target, then the folder is flushed.
 */
#include "platform/FileUtil.h"

#include "platform/Paths.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <cstdlib>
#include <cerrno>
#include <mutex>
#include <new>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qv {

int OpenRegularFile(const std::filesystem::path& path) {
  // The stat on the name refuses a device before it is opened; OpenOnlyRegular then checks the
  // opened descriptor again, since the name may point elsewhere by then.
  struct stat st {};
  // What is plainly no file is never opened: opening a device may do things.
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  // The name may have changed since: what is opened is looked at again.
  unsigned kind = 0;
  // A nonzero kind means something other than a regular file was opened after the stat passed;
  // errno becomes EINVAL, as for the refusal above.
  const int fd = OpenOnlyRegular(path, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0, kind);
  if (fd < 0 && kind != 0) errno = EINVAL;
  return fd;
}

int OpenOnlyRegular(const std::filesystem::path& path, int flags, unsigned mode, unsigned& kind) {
  kind = 0;
  // Non-blocking, so that a FIFO cannot hold the open.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK, static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  struct stat st {};
  // When fstat itself fails, st stays zeroed, so kind stays 0 and fstat's errno is kept; otherwise
  // the type bits go to kind with EINVAL.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    ::close(fd);
    if (st.st_mode != 0) kind = st.st_mode & S_IFMT;
    errno = kind != 0 ? EINVAL : err;
    return -1;
  }
  // O_NONBLOCK served only the open; clearing it makes later reads and writes block as usual. If
  // F_GETFL fails, the flag stays set.
  const int now = ::fcntl(fd, F_GETFL);
  if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  return fd;
}

namespace {

bool ReadAll(int fd, std::string& text) {
  struct stat st {};
  // The buffer starts at the file's size plus one. For a 100-byte file: 101 bytes, the first read
  // returns 100, the next returns 0, and no resize happens.
  size_t capacity = (::fstat(fd, &st) == 0 && st.st_size > 0) ? static_cast<size_t>(st.st_size) : 0;
  text.resize(capacity + 1);  // one spare byte tells the end without another read
  size_t used = 0;
  for (;;) {
    // Only a file that grew since the fstat fills the buffer: it then grows to twice its size plus
    // 64 KiB.
    if (used == text.size()) text.resize(text.size() * 2 + 65536);
    ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n > 0) {
      used += static_cast<size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return false;
    }
  }
  text.resize(used);
  return true;
}

}  // namespace

bool ReadWholeFile(const std::filesystem::path& path, std::string& text) {
  text.clear();
  int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  bool ok = false;
  // A resize beyond memory throws bad_alloc, which is turned into a plain failure here.
  try {
    ok = ReadAll(fd, text);
  } catch (const std::bad_alloc&) {
    ok = false;  // larger than memory: no file of ours
  }
  ::close(fd);
  // Swapping with an empty string frees the buffer, so a failed read leaves text empty and holds
  // no memory.
  if (!ok) std::string().swap(text);
  return ok;
}

// ok_ turns true once fstat succeeds, even for an empty file, which leaves data_ null and bytes()
// empty. A failed mmap turns it false again. The mapping outlives the close of fd below.
MappedFile::MappedFile(const std::filesystem::path& path) {
  int fd = OpenRegularFile(path);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    ok_ = true;
    if (st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (p == MAP_FAILED) {
        ok_ = false;
      } else {
        data_ = p;
        size_ = static_cast<size_t>(st.st_size);
      }
    }
  }
  ::close(fd);
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

namespace {

// The watcher is shared by all threads; g_watching lets Took skip the mutex while nothing watches.
std::mutex g_watchMutex;
std::function<void(const FileStep&)> g_watcher;
std::atomic<bool> g_watching{false};

// The watcher is copied under the lock and called outside it, so a watcher may itself call
// WatchFileSteps without blocking on the mutex.
void Took(FileStep step) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  std::function<void(const FileStep&)> watcher;
  {
    std::lock_guard lock(g_watchMutex);
    watcher = g_watcher;
  }
  if (watcher) watcher(step);
}

// pwrite may write fewer bytes than asked; the loop resumes at offset + done, and EINTR is
// retried.
bool WriteAllAt(int fd, const char* data, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR)
      return false;
  }
  return true;
}

}  // namespace

// A read returning 0 means the file ended before size bytes, which counts as failure, as does any
// error but EINTR.
bool ReadFileAt(int fd, char* data, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n == 0 || errno != EINTR)
      return false;
  }
  return true;
}

bool MarkFile(int fd, FileMark& now) {
  struct statx sx {};
  // statx on the descriptor itself (AT_EMPTY_PATH) gives the birth time; only ENOSYS falls back to
  // fstat, with bornSec and bornNsec 0.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_SIZE | STATX_BTIME, &sx) != 0) {
    // A kernel without statx: the same, less the birth time.
    struct stat st {};
    if (errno != ENOSYS || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    now = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size), 0, 0,
           {}};
    return true;
  }
  if (!S_ISREG(sx.stx_mode)) return false;
  // As stat tells the device, so that both compare.
  now.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  now.inode = sx.stx_ino;
  now.size = sx.stx_size;
  // A file system that does not report the birth time leaves both fields 0, so identity then rests
  // on device and inode.
  const bool born = sx.stx_mask & STATX_BTIME;
  now.bornSec = born ? sx.stx_btime.tv_sec : 0;
  now.bornNsec = born ? sx.stx_btime.tv_nsec : 0;
  now.tail.clear();
  return true;
}

bool EndsAsMarked(int fd, const FileMark& mark) {
  // The tail is read from size - tail.size(). Mark size 10 with tail "abc" reads bytes 7 to 9. A
  // tail longer than the size, or an empty tail on a non-empty file, is refused.
  if (mark.tail.size() > mark.size || (mark.tail.empty() && mark.size != 0)) return false;
  std::string tail(mark.tail.size(), '\0');
  return ReadFileAt(fd, tail.data(), tail.size(), mark.size - tail.size()) && tail == mark.tail;
}

bool GrownOnlyAtEnd(int fd, const FileMark& mark, FileMark& now) {
  // Identity and size are compared before the tail is read. now is filled whenever MarkFile
  // succeeds, even if the result is false.
  return MarkFile(fd, now) && now.device == mark.device && now.inode == mark.inode && now.bornSec == mark.bornSec &&
         now.bornNsec == mark.bornNsec && now.size >= mark.size && EndsAsMarked(fd, mark);
}

void WatchFileSteps(std::function<void(const FileStep&)> watcher) {
  std::lock_guard lock(g_watchMutex);
  // Flag and function change together under the lock; an empty function turns the flag off.
  g_watching = static_cast<bool>(watcher);
  g_watcher = std::move(watcher);
}

bool WriteFileAt(int fd, std::string_view bytes, uint64_t offset, const std::filesystem::path& path) {
  if (!WriteAllAt(fd, bytes.data(), bytes.size(), offset)) return false;
  Took({FileStep::Write, path, {}, offset, bytes.size()});
  return true;
}

// copy_file_range advances inOff and outOff itself. On a fallback, the buffered loop starts from
// where the kernel stopped, so no byte is copied twice. A 3 MiB range falls back with a 1 MiB
// buffer, in three rounds.
bool CopyFileRange(int from, int to, uint64_t start, uint64_t end, uint64_t at, const std::filesystem::path& toPath) {
  auto inOff = static_cast<off_t>(start);
  auto outOff = static_cast<off_t>(at);
  uint64_t left = end - start;
  while (left > 0) {
    ssize_t n = ::copy_file_range(from, &inOff, to, &outOff, left, 0);
    if (n > 0) {
      left -= static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return false;  // the source ended early
    // Only errors meaning the kernel cannot copy between these files switch to the buffer; any
    // other error fails.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    // No kernel copy here: through a buffer.
    std::string buf(std::min<uint64_t>(left, 1 << 20), '\0');
    while (left > 0) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
      ssize_t r = ::pread(from, buf.data(), want, inOff);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      if (!WriteAllAt(to, buf.data(), static_cast<size_t>(r), static_cast<uint64_t>(outOff))) return false;
      inOff += r;
      outOff += r;
      left -= static_cast<uint64_t>(r);
    }
  }
  // One step reports the whole range, however many calls it took.
  Took({FileStep::Write, toPath, {}, at, end - start});
  return true;
}

bool FlushFile(int fd, const std::filesystem::path& path) {
  if (::fdatasync(fd) != 0) return false;
  Took({FileStep::Flush, path, {}, 0, 0});
  return true;
}

bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  Took({FileStep::Rename, from, to, 0, 0});
  return true;
}

bool RenameFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // When RENAME_NOREPLACE is unsupported, lstat is checked first, so a link under the new name
  // counts as taken even when it points nowhere.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot: look, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
  }
  Took({FileStep::Rename, from, to, 0, 0});
  return true;
}

namespace {

// A tag of a whole name that a cut temporary name carries.
std::string NameTag(std::string_view name) {
  // FNV-1a over the whole name, written as "~" and eight hex digits, nine bytes in all.
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  static const char kHex[] = "0123456789abcdef";
  std::string tag = "~";
  for (int shift = 28; shift >= 0; shift -= 4) tag += kHex[(h >> shift) & 0xF];
  return tag;
}

// "<digits>-<digits>", what follows ".tmp".
bool IsTemporaryCount(std::string_view s) {
  // "1234-56" passes; "1234", "-5" and "12-x" do not.
  const size_t dash = s.find('-');
  auto digits = [](std::string_view d) {
    return !d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return dash != std::string_view::npos && digits(s.substr(0, dash)) && digits(s.substr(dash + 1));
}

// The name beside name with the suffix; cut where the two would not fit in
// a name on disk, never in the middle of a UTF-8 character, so that the
// whole is as long as the name.
std::string SiblingName(std::string_view name, std::string_view suffix) {
  if (name.size() + suffix.size() <= kMaxNameBytes) return std::string(name) + std::string(suffix);
  const std::string tag = NameTag(name);
  // The name is cut by the suffix and nine-byte tag lengths. If the byte at the cut is a UTF-8
  // continuation byte (10xxxxxx), the cut moves back to where that character starts. A name no
  // longer than suffix and tag together keeps nothing of itself.
  size_t keep = name.size() > suffix.size() + tag.size() ? name.size() - suffix.size() - tag.size() : 0;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return std::string(name.substr(0, keep)) + tag + std::string(suffix);
}

}  // namespace

std::filesystem::path TemporarySibling(const std::filesystem::path& path) {
  // Starting anywhere, so that another user cannot plant the next names.
  static std::atomic<unsigned> counter{std::random_device{}()};
  const std::string suffix = ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  return path.parent_path() / SiblingName(path.filename().string(), suffix);
}

std::string_view TemporarySiblingHead(std::string_view entry) {
  // rfind takes the last ".tmp", so "a.tmp.txt.tmp12-3" gives the head "a.tmp.txt".
  const size_t at = entry.rfind(".tmp");
  if (at == std::string_view::npos || !IsTemporaryCount(entry.substr(at + 4))) return {};
  return entry.substr(0, at);
}

bool IsTemporarySiblingName(std::string_view entry, std::string_view name) {
  const std::string_view head = TemporarySiblingHead(entry);
  if (head.empty()) return false;
  if (head == name) return true;
  const std::string tag = NameTag(name);
  // A cut head is accepted when it ends with name's tag and name begins with the part of the head
  // before that tag.
  return head.ends_with(tag) && name.starts_with(head.substr(0, head.size() - tag.size()));
}

std::string TemporarySiblingNameFor(std::string_view entry, std::string_view name) {
  const std::string_view head = TemporarySiblingHead(entry);
  // The ".tmp<pid>-<n>" part of entry is kept and set beside name, cut as TemporarySibling would
  // cut it.
  return head.empty() ? std::string() : SiblingName(name, entry.substr(head.size()));
}

bool IsReadOnlyFile(const std::filesystem::path& path) {
  struct stat st {};
  // A path that cannot be stat'ed is not read-only; access checks the real user's right to write.
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool SyncDirectory(const std::filesystem::path& dir) {
  // An empty path means the parent of a bare file name, the current folder.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  if (ok) Took({FileStep::FlushFolder, dir, {}, 0, 0});
  return ok;
}

bool CreateFolders(const std::filesystem::path& dir, FileAccess access) {
  if (dir.empty()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  // Parents are made from the top down; the parent_path() != dir test stops at the root.
  if (dir.has_parent_path() && dir.parent_path() != dir && !CreateFolders(dir.parent_path(), access)) return false;
  // EEXIST is accepted because another process may have made the folder meanwhile; is_directory
  // then rejects a file under the name.
  if (::mkdir(dir.c_str(), access == FileAccess::Private ? 0700 : 0777) == 0 || errno == EEXIST)
    return std::filesystem::is_directory(dir, ec);
  return false;
}

std::filesystem::path PrivateRuntimeFolder(std::string* why) {
  auto refuse = [why](const std::filesystem::path& dir, const char* reason) {
    if (why) *why = dir.string() + ": " + reason;
    return std::filesystem::path();
  };
  // Ours: a folder (never a link to one), owned by this user, closed to others.
  auto check = [&](const std::filesystem::path& dir, bool followLink) {
    struct stat st {};
    if ((followLink ? ::stat(dir.c_str(), &st) : ::lstat(dir.c_str(), &st)) != 0)
      return refuse(dir, "cannot be read");
    if (!S_ISDIR(st.st_mode)) return refuse(dir, "is not a folder");
    if (st.st_uid != ::geteuid()) return refuse(dir, "belongs to another user");
    if ((st.st_mode & 077) != 0) return refuse(dir, "is open to other users");
    return dir;
  };
  // $XDG_RUNTIME_DIR is followed through links (stat); the fallback folder is checked with lstat,
  // so a link placed under its name is refused.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return check(runtime, true);
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  const auto dir = base / ("quorvel-" + std::to_string(::geteuid()));
  // EEXIST falls through to the check, which refuses a folder another user made first.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return refuse(dir, "cannot be created");
  return check(dir, false);
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool flushFolder,
                         FileAccess access) {
  if (path.empty() || !path.has_filename()) return false;
  auto dir = path.parent_path();
  // The result is not checked: a missing folder shows up as a failed open below.
  CreateFolders(dir, access);
  const mode_t mode = access == FileAccess::Private ? 0600 : 0644;
  // A new file every time: O_EXCL never opens what is already there, and
  // O_NOFOLLOW never follows a link planted under the name.
  std::filesystem::path tmp;
  int fd = -1;
  // Only EEXIST tries a new name, at most 100 times; any other open error ends at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = TemporarySibling(path);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteFileAt(fd, bytes, 0, tmp) && FlushFile(fd, tmp);
  // The close result counts, since some file systems report write errors only at close.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = RenameFile(tmp, path);
  // On any failure the temporary file is removed and the target is never touched.
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (flushFolder) SyncDirectory(dir);
  return true;
}

}  // namespace qv

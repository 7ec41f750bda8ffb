// The exclusion between the writers of a mail folder: a lock on a lock file
// beside each folder file.
#include "core/data/MailStoreParts.h"
#include "platform/FileUtil.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qv {

using namespace mailstore;

bool mailstore::NameLeadsTo(int fd, const std::filesystem::path& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

std::filesystem::path mailstore::LockPathFor(const std::filesystem::path& path) {
  return path.parent_path() / ("." + path.filename().string() + ".lock");
}

namespace {

enum class LockTry { Taken, Held, Failed };

// One try at the lock on the lock file. It counts only while the name still
// leads to the file locked: a holder removes the name as it lets go, and
// whoever locked the old file meanwhile tries again on the one made next.
LockTry TryLock(const std::filesystem::path& lockPath, bool shared, int& lockFd, int& err) {
  for (int round = 0; round < 100; ++round) {
    // Each open is its own file description, so a second opener in this very
    // process is refused as well.
    int fd = shared ? OpenFolderFile(lockPath, O_RDONLY) : OpenFolderFile(lockPath, O_RDWR | O_CREAT);
    if (fd < 0) {
      err = errno;
      return LockTry::Failed;
    }
    if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
      err = errno;
      ::close(fd);
      return err == EWOULDBLOCK || err == EINTR ? LockTry::Held : LockTry::Failed;
    }
    if (NameLeadsTo(fd, lockPath)) {
      lockFd = fd;
      return LockTry::Taken;
    }
    ::close(fd);
  }
  err = EWOULDBLOCK;
  return LockTry::Held;
}

}  // namespace

namespace mailstore {

namespace {

// The error told for a name that is there but no plain file.
int OddFileError(mode_t mode) { return S_ISLNK(mode) ? ELOOP : S_ISDIR(mode) ? EISDIR : ENXIO; }

}  // namespace

bool IsOddFileError(int err) { return err == ELOOP || err == EISDIR || err == ENXIO; }

bool IsFolderFileOrNone(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    return false;
  }
  if (S_ISREG(st.st_mode)) return true;
  errno = OddFileError(st.st_mode);
  return false;
}

int OpenFolderFile(const std::filesystem::path& path, int flags) {
  // Not following a link, and not waiting on a FIFO put there meanwhile;
  // what was opened is looked at again.
  unsigned kind = 0;
  const int fd = OpenOnlyRegular(path, flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kPrivateMode, kind);
  if (fd < 0 && kind != 0) errno = OddFileError(kind);
  return fd;
}

}  // namespace mailstore

void ExclusiveFile::Close() {
  if (lockFd_ >= 0) {
    // The name goes while the lock still holds, so that no one can take this
    // file's lock for a new holder. A shared holder never knows it is the
    // last, and leaves the name.
    if (!shared_) ::unlink(lockPath_.c_str());
    ::close(lockFd_);  // closing the description releases the lock
  }
  lockFd_ = -1;
  shared_ = false;
  path_.clear();
  lockPath_.clear();
}

bool ExclusiveFile::Lock(const std::filesystem::path& path, const RetryPolicy& retry, bool shared) {
  return Take(path, retry, shared ? Hold::Shared : Hold::Open);
}

bool ExclusiveFile::LockName(const std::filesystem::path& path, const RetryPolicy& retry) {
  return Take(path, retry, Hold::NameOnly);
}

bool ExclusiveFile::Take(const std::filesystem::path& path, const RetryPolicy& retry, Hold hold) {
  Close();
  const bool shared = hold == Hold::Shared;
  const auto lockPath = LockPathFor(path);
  for (int attempt = 0; attempt < std::max(retry.tries, 1); ++attempt) {
    if (attempt > 0) {
      if (retry.waiting) retry.waiting();
      std::this_thread::sleep_for(retry.interval);
    }
    int fd = -1, err = 0;
    const LockTry got = TryLock(lockPath, shared, fd, err);
    if (got == LockTry::Held) continue;
    if (got == LockTry::Failed) {
      // A lock file that is no file of ours is named itself.
      if (IsOddFileError(err)) return Fail(err, lockPath);
      // Where no lock file could ever be made, no one writes either.
      if (!shared || err != ENOENT) return Fail(err, path);
      if (!IsFolderFileOrNone(path)) return Fail(errno, path);
      path_ = path;
      shared_ = true;
      return true;
    }
    // What the lock guards is looked at before anything opens it; a name
    // alone is held without it.
    if (hold != Hold::NameOnly && !IsFolderFileOrNone(path)) {
      err = errno;
    } else if (hold == Hold::Open) {
      int data = OpenFolderFile(path, O_RDWR | O_CREAT);
      if (data >= 0) ::close(data);
      err = data < 0 ? errno : 0;
    }
    if (err != 0) {
      if (!shared) ::unlink(lockPath.c_str());
      ::close(fd);
      return Fail(err, path);
    }
    lockFd_ = fd;
    path_ = path;
    lockPath_ = lockPath;
    shared_ = shared;
    return true;
  }
  return SetError(MailStoreFault::Busy, path, EWOULDBLOCK);
}

bool OpenFileRetry(ExclusiveFile& file, const std::filesystem::path& path, const RetryPolicy& retry) {
  ClearError();
  return file.Lock(path, retry, false);
}

}  // namespace qv

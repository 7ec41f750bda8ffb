// Why a mail folder could not be used: the failure of the last operation, its
// text for the user, and the trial of the mail folder at start.
#include "core/data/MailStoreParts.h"

#include "core/data/Settings.h"
#include "platform/Cp932.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace mailstore {
namespace {

thread_local MailStoreError g_lastError;

constexpr std::string_view kTrialFilePrefix = ".quorvel-write-test-";

// Named trial files that no live trial holds: left by a start that was
// killed during its trial.
void RemoveStaleTrialFiles(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path path = it->path();
    if (!path.filename().string().starts_with(kTrialFilePrefix)) continue;
    const int fd = OpenFolderFile(path, O_RDONLY);
    if (fd < 0) continue;
    // Removed only while it is locked here and the name still leads to it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && NameLeadsTo(fd, path)) ::unlink(path.c_str());
    ::close(fd);
  }
}

}  // namespace

void ClearError() { g_lastError = {}; }

MailStoreFault FaultOf(int err) {
  switch (err) {
    case EWOULDBLOCK:
      return MailStoreFault::Busy;
    case ENOENT:
      return MailStoreFault::Missing;
    case ENOTDIR:
      return MailStoreFault::NotAFolder;
    case EACCES:
    case EPERM:
    case EROFS:
      return MailStoreFault::NoPermission;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return MailStoreFault::DiskFull;
    case EISDIR:
    case ELOOP:
    case ENXIO:
    case ENODEV:
      return MailStoreFault::Damaged;
    default:
      return MailStoreFault::Other;
  }
}

bool SetError(MailStoreFault fault, const std::filesystem::path& path, int err) {
  g_lastError = {fault, path.string(), err};
  return false;
}

// A folder that could not be reached or made: a file on the way to it is the
// one to name, and so is the first folder missing when that was the failure.
bool FailReaching(int err, const std::filesystem::path& folder) {
  std::filesystem::path at, missing;
  for (const auto& part : folder) {
    at /= part;
    struct stat st {};
    if (::stat(at.c_str(), &st) != 0) {
      missing = at;
      break;
    }
    if (!S_ISDIR(st.st_mode)) return SetError(MailStoreFault::NotAFolder, at, err);
  }
  if (!missing.empty() && (err == ENOENT || err == ENOTDIR)) return SetError(MailStoreFault::Missing, missing, err);
  return SetError(err == ENOTDIR || err == EEXIST ? MailStoreFault::Other : FaultOf(err), folder, err);
}

// Writes bytes zeros at offset; 0, or the error that refused them.
int TryWrite(int fd, uint64_t offset, size_t bytes) {
  const std::string zeros(std::min<size_t>(bytes, 64 * 1024), '\0');
  for (size_t done = 0; done < bytes;) {
    const ssize_t n = ::pwrite(fd, zeros.data(), std::min(zeros.size(), bytes - done), static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// A failure on a file of a folder: a folder on the way that is missing or
// no folder is named in its place.
bool Fail(int err, const std::filesystem::path& path) {
  const MailStoreFault fault = FaultOf(err);
  if (fault == MailStoreFault::Missing || fault == MailStoreFault::NotAFolder) return FailReaching(err, path.parent_path());
  return SetError(fault, path, err);
}

}  // namespace mailstore

using namespace mailstore;

const MailStoreError& LastMailStoreError() { return g_lastError; }

std::string MailStoreErrorText(const MailStoreError& error) {
  std::string cause;
  switch (error.fault) {
    case MailStoreFault::Busy:
      cause = Sjis("ほかのウィンドウまたはプログラムが使用中です。");
      break;
    case MailStoreFault::Missing:
      cause = Sjis("このフォルダがありません。");
      break;
    case MailStoreFault::NotAFolder:
      cause = Sjis("フォルダではなくファイルです。");
      break;
    case MailStoreFault::NoPermission:
      cause = Sjis("書き込む権限がありません。");
      break;
    case MailStoreFault::DiskFull:
      cause = Sjis("ディスクの空きがありません。");
      break;
    case MailStoreFault::Damaged:
      cause = Sjis("メールフォルダのファイルとして使えないものがあります。");
      break;
    case MailStoreFault::None:
    case MailStoreFault::Other:
      cause = Sjis("書き込めませんでした");
      if (error.error != 0) cause += Sjis("（") + std::strerror(error.error) + Sjis("）");
      cause += Sjis("。");
      break;
  }
  if (error.path.empty()) return cause;
  // Names on disk are UTF-8; the text is CP932.
  return ShownPath(error.path) + "\r\n" + cause;
}

std::string MailStoreFailureText(std::string_view what) {
  return std::string(what) + "\r\n" + MailStoreErrorText(g_lastError);
}

void RecordMailStoreFailure(int err, const std::filesystem::path& path) { Fail(err, path); }

void SetLastMailStoreError(const MailStoreError& error) { g_lastError = error; }

bool PrepareMailFolder(MailStoreError& error) {
  ClearError();
  std::string name = GetMailFolder();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const std::filesystem::path folder(name);
  bool ok = CreateFolders(folder, FileAccess::Private) || FailReaching(errno, folder);
  if (ok) {
    // A write proves more than the permission bits: a read-only file system,
    // a full disk or a size limit only show when bytes go out.
    RemoveStaleTrialFiles(folder);
    // A file without a name, so that a kill during the trial leaves nothing;
    // where the file system has none, a named one, locked while it lives.
    std::filesystem::path probe;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kPrivateMode);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      probe = folder / (std::string(kTrialFilePrefix) + std::to_string(::getpid()));
      fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
      if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    }
    if (fd < 0) {
      ok = SetError(FaultOf(errno), folder, errno);
    } else {
      if (const int err = TryWrite(fd, 0, kRoomForMail)) ok = SetError(FaultOf(err), folder, err);
      if (!probe.empty()) ::unlink(probe.c_str());
      ::close(fd);
    }
  }
  // The fixed folders' files that are there must take writes too.
  for (int f = 0; ok && f <= static_cast<int>(FixedFolder::Trash); ++f)
    for (std::string_view ext : {kIndexExt, kStoreExt}) {
      const std::filesystem::path file = FolderPathBase(folder, FixedFolderName(static_cast<FixedFolder>(f))) + std::string(ext);
      if (!ok) continue;
      // Never opened when it is no file of ours: a FIFO would hold the start.
      if (!IsFolderFileOrNone(file)) {
        ok = Fail(errno, file);
        continue;
      }
      if (!Exists(file)) continue;
      int fd = OpenFolderFile(file, O_WRONLY);
      if (fd < 0)
        ok = Fail(errno, file);
      else
        ::close(fd);
    }
  error = g_lastError;
  return ok;
}

}  // namespace qv

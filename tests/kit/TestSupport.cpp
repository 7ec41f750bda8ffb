/*
 * Process-wide test helpers: temporary folders, a launcher program-path override, file reading and
 * writing, a clock-rate bound, a scoped file-size limit, a forked child killed after a delay, a
 * failure reporter with an optional handler, and a pseudo-terminal pair. The scoped types restore
 * in their destructors whatever they change. InitTestProcess fills in unset build paths and points
 * HOME and the XDG folders at a per-process temporary home.
 */
#include "TestSupport.h"

#include "platform/Cp932.h"
#include "platform/Paths.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qvtest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR is used only when set and non-empty, otherwise /tmp.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qvtest-XXXXXX";
  // mkdtemp replaces the X's in place, so path_ receives the name it made.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // QV_KEEP_TEMP set to any value keeps every folder; removal errors are ignored.
  if (keep_ || std::getenv("QV_KEEP_TEMP")) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedLauncherDir::ScopedLauncherDir(const std::filesystem::path& dir) : dir_(dir) {
  std::filesystem::create_directories(dir);
  // The program path points into dir, so lookups relative to the program resolve there.
  qv::SetProgramPathForTesting(dir / "Quorvel");
}

// An empty path removes the override.
ScopedLauncherDir::~ScopedLauncherDir() { qv::SetProgramPathForTesting({}); }

std::filesystem::path AppDir() {
  const char* d = std::getenv("QV_APP_DIR");
  // Empty when QV_APP_DIR is unset; InitTestProcess sets it from the build.
  return d ? std::filesystem::path(d) : std::filesystem::path();
}

std::filesystem::path ArtifactPath(std::string_view name) {
  const char* d = std::getenv("QV_ARTIFACT_DIR");
  std::filesystem::path dir = d ? d : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(dir);
  return dir / std::string(name);
}

std::string ReadFile(const std::filesystem::path& path) {
  // A file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  // Missing parent folders are created and an existing file is truncated.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool WriteInPlace(const std::filesystem::path& path, std::string_view bytes, long long offset) {
  // Without O_CREAT or O_TRUNC the file must already exist, and bytes outside the range are kept.
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const bool whole = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                     static_cast<ssize_t>(bytes.size());
  ::close(fd);
  // True only when a single pwrite wrote every byte.
  return whole;
}

int RateKeepingMargin(long delayMs, long deadlineMs, int maxRate) {
  // A delay of 9000 against a deadline of 10000 gives 1000/250 = 4; a gap under 250 gives 0,
  // raised to 1; the result is capped at maxRate.
  const long rate = std::abs(deadlineMs - delayMs) / 250;
  return static_cast<int>(std::clamp<long>(rate, 1, maxRate));
}

ScopedFileSizeLimit::ScopedFileSizeLimit(unsigned long long bytes) {
  // With SIGXFSZ ignored, a write past the limit fails instead of killing the process.
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit changes; the hard limit stays as it was.
  old_ = limit.rlim_cur;
  limit.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) Fail("the file size limit could not be set");
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // The soft limit is restored first, then the old SIGXFSZ handler.
  limit.rlim_cur = old_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, oldHandler_);
}

KilledChild ForkAndKill(const std::function<void(int fd)>& body, std::chrono::microseconds after,
                        bool afterFirstLine) {
  KilledChild result;
  int pipefd[2];
  if (::pipe(pipefd) != 0) {
    Fail("no pipe for the child");
    return result;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    Fail("the child could not be started");
    return result;
  }
  if (child == 0) {
    ::close(pipefd[0]);
    // _exit skips static destructors, so the child does not remove folders the parent still uses.
    body(pipefd[1]);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  char buf[4096];
  // With afterFirstLine, the first newline from the child marks it ready; the delay counts from
  // then.
  while (afterFirstLine && result.output.find('\n') == std::string::npos) {
    const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n <= 0) break;  // the child ended before it was ready
    result.output.append(buf, static_cast<size_t>(n));
  }
  // killed stays false when the child ended before the kill.
  std::this_thread::sleep_for(after);
  ::kill(child, SIGKILL);
  ::waitpid(child, &result.status, 0);
  result.killed = WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGKILL;
  // After the reap, whatever the child wrote before dying is drained into output.
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) result.output.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  return result;
}

namespace {
std::function<void(const std::string&)>& FailureHandler() {
  // Empty until SetFailureHandler sets it.
  static std::function<void(const std::string&)> handler;
  return handler;
}
}  // namespace

// Without a handler Fail only prints and returns, so callers must still return on their own.
void Fail(const std::string& what) {
  if (FailureHandler())
    FailureHandler()(what);
  else
    std::fprintf(stderr, "%s\n", what.c_str());
}

void SetFailureHandler(std::function<void(const std::string&)> handler) { FailureHandler() = std::move(handler); }

bool PtyPair::Open() {
  int s = -1;
  char name[128];
  if (::openpty(&master, &s, name, nullptr, nullptr) != 0) return false;
  ::close(s);  // the port opens the slave itself
  slave = name;
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return true;
}

PtyPair::~PtyPair() {
  if (master >= 0) ::close(master);
}

namespace {
// The process's HOME: a child forked from it that exits through exit()
// leaves it to the process that made it.
struct HomeDir {
  TempDir dir;
  pid_t owner = ::getpid();
  ~HomeDir() {
    // In a forked child, getpid differs from owner, so Keep stops the child's exit from removing
    // the parent's home.
    if (::getpid() != owner) dir.Keep();
  }
};
}  // namespace

// An overwrite flag of 0 keeps any value the environment already gives.
void InitTestProcess() {
  // Where the build put things, unless the environment says otherwise.
  ::setenv("QV_APP_DIR", QV_BUILT_APP_DIR, 0);
  ::setenv("QV_ARTIFACT_DIR", QV_BUILT_ARTIFACT_DIR, 0);
  ::setenv("QV_BUILD_DIR", QV_BUILT_BUILD_DIR, 0);
  ::setenv("QV_SOURCE_DIR", QV_BUILT_SOURCE_DIR, 0);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Static, so one home is made per process even if this is called again; HOME itself is always
  // overwritten.
  static const HomeDir home;  // removed as the process exits
  ::setenv("HOME", home.dir.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.dir.path() / ".config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", home.dir.path().c_str(), 1);
  // No test looks at the machine's own USB serial adapters.
  ::setenv("QUORVEL_SERIAL_BY_ID", (home.dir.path() / "serial-by-id").c_str(), 0);
}

}  // namespace qvtest

#include "launcher/session/MailSpool.h"

#include "platform/FileUtil.h"
#include "platform/Registry.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <ctime>
#include <random>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "QVSPOOL 1\n";
constexpr std::string_view kExt = ".mail";

// Each field its length, a line feed, its bytes and a line feed: any bytes
// go through, and a file that is not one whole is never read as a mail.
void Put(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += '\n';
  out += field;
  out += '\n';
}

bool Take(std::string_view& in, std::string& field) {
  const size_t eol = in.find('\n');
  size_t size = 0;
  if (eol == std::string_view::npos || eol == 0 ||
      std::from_chars(in.data(), in.data() + eol, size).ptr != in.data() + eol)
    return false;
  in.remove_prefix(eol + 1);
  if (in.size() < size + 1 || in[size] != '\n') return false;
  field.assign(in.substr(0, size));
  in.remove_prefix(size + 1);
  return true;
}

struct SpooledMail {
  std::string folder, text;
  std::vector<std::string> row;
};

bool Parse(std::string_view in, SpooledMail& mail) {
  if (!in.starts_with(kMagic)) return false;
  in.remove_prefix(kMagic.size());
  std::string cells;
  if (!Take(in, mail.folder) || !Take(in, cells)) return false;
  size_t n = 0;
  if (std::from_chars(cells.data(), cells.data() + cells.size(), n).ptr != cells.data() + cells.size() || n > 1024)
    return false;
  mail.row.resize(n);
  for (auto& cell : mail.row)
    if (!Take(in, cell)) return false;
  return Take(in, mail.text) && in.empty();
}

std::vector<fs::path> SpooledFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(MailSpoolFolder(), ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().ends_with(kExt)) files.push_back(it->path());
  // Oldest first: the names begin with the time.
  std::sort(files.begin(), files.end());
  return files;
}

// Whether the folder holds this mail already: its columns and its bytes.
bool AlreadyStored(const MailFolder& folder, const SpooledMail& mail) {
  const TCSVData& index = folder.Index();
  for (int r = index.RowCount() - 1; r >= 0; --r) {
    if (!IsLiveRow(index, r)) continue;
    bool same = true;
    for (int c = kColKind; c < kMailIndexColumns && same; ++c)
      same = IndexCell(index, r, c) == (static_cast<size_t>(c) < mail.row.size() ? mail.row[c] : std::string());
    std::string text;
    if (same && ReadMessageByIndex(folder, r, text) && text == mail.text) return true;
  }
  return false;
}

}  // namespace

fs::path MailSpoolFolder() {
  const fs::path registry = RegistryPath();
  return registry.empty() ? fs::path() : registry.parent_path() / "Quorvel-mail-spool";
}

bool SpoolMail(const std::string& folder, const std::string& text, const std::vector<std::string>& row) {
  const fs::path dir = MailSpoolFolder();
  if (dir.empty()) return false;
  std::string bytes(kMagic);
  Put(bytes, folder);
  Put(bytes, std::to_string(row.size()));
  for (const std::string& cell : row) Put(bytes, cell);
  Put(bytes, text);
  static std::atomic<unsigned> counter{std::random_device{}()};
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  ::localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
  const fs::path file = dir / (std::string(stamp) + "-" + std::to_string(::getpid()) + "-" +
                               std::to_string(counter.fetch_add(1)) + std::string(kExt));
  return CreateFolders(dir, FileAccess::Private) && WriteFileAtomically(file, bytes, true, FileAccess::Private);
}

size_t StoreSpooledMails(const RetryPolicy& retry) {
  // What a writer killed before its rename left: never a whole mail.
  std::error_code ec;
  for (fs::directory_iterator it(MailSpoolFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t tmp = name.rfind(".tmp");
    if (tmp != std::string::npos && IsTemporarySiblingName(name, name.substr(0, tmp))) ::unlink(it->path().c_str());
  }
  size_t waiting = 0;
  for (const fs::path& file : SpooledFiles()) {
    std::string bytes;
    SpooledMail mail;
    if (!ReadWholeFile(file, bytes) || !Parse(bytes, mail)) continue;  // not one of ours
    MailFolder folder;
    std::string id;
    // The whole index is read, so that a mail stored before a crash took its
    // file away is found rather than stored twice.
    if (!folder.Open(mail.folder, retry) ||
        (!AlreadyStored(folder, mail) && !StoreMessage(folder, mail.text, mail.row, id))) {
      ++waiting;
      continue;
    }
    folder.Close();
    ::unlink(file.c_str());
    SyncDirectory(file.parent_path());
  }
  return waiting;
}

size_t SpooledMailCount() {
  size_t n = 0;
  std::string bytes;
  SpooledMail mail;
  for (const fs::path& file : SpooledFiles()) n += ReadWholeFile(file, bytes) && Parse(bytes, mail);
  return n;
}

}  // namespace qv

// 保存 in the compose window into a 下書き of 1,000 and of 100,000 mails: how
// long the window waits on the store (the save action's own time, disk syncs
// included), with the window open for a moment first (as long as a user takes
// to type a line) and with 保存 pressed as soon as the window is shown.
// Each iteration is a new window, whose save stores a new mail.
//   QT_QPA_PLATFORM=offscreen compose_save_bench [benchmark options]
// QV_BENCH_DRAFTS sets the folder sizes ("1000,100000" unless set).
// The folders live in a temporary launcher folder (TMPDIR), removed at exit.
#include "core/data/MailStore.h"
#include "platform/Cp932.h"
#include "platform/Paths.h"
#include "plugins/mail/compose/QvMailSendFRM.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::filesystem::path g_mailDir;

std::string Prepared(int mails) { return "fill" + std::to_string(mails); }

std::filesystem::path FileOf(const std::string& folder, const char* ext) {
  return qv::PathIn(g_mailDir, folder + ext);
}

void Fill(int mails) {
  qv::MailFolder f;
  if (!f.Open(Prepared(mails))) std::abort();
  for (int n = 0; n < mails; ++n) {
    qv::MailIndexRow row;
    qv::BuildIndexRow(row, 3, 0, 0, 0, 0, 1, 1, "", "to" + std::to_string(n) + "@example.jp",
                      qv::cp932::FromUtf8("下書き ") + std::to_string(n), "2024/06/07 12:34", "");
    const std::string text = "To: to" + std::to_string(n) + "@example.jp\r\nSubject: " + std::to_string(n) +
                             "\r\n\r\n" + std::string(300, 'b') + "\r\n";
    std::string id;
    if (!qv::AppendMessage(f, text, row, id)) std::abort();
  }
  if (!f.SaveIndex()) std::abort();
}

// The prepared folder stands as 下書き while the benchmark runs.
class AsDrafts {
 public:
  explicit AsDrafts(int mails) : name_(Prepared(mails)) { Swap(name_, Drafts()); }
  ~AsDrafts() { Swap(Drafts(), name_); }

 private:
  static const std::string& Drafts() { return qv::FixedFolderName(qv::FixedFolder::Drafts); }
  static void Swap(const std::string& from, const std::string& to) {
    for (const char* ext : {".qvm", ".qvs"}) std::filesystem::rename(FileOf(from, ext), FileOf(to, ext));
  }
  std::string name_;
};

void Save(benchmark::State& state, bool moment) {
  AsDrafts drafts(static_cast<int>(state.range(0)));
  std::vector<double> ms;
  for (auto _ : state) {
    auto* w = new qv::TfrmMailSend;
    w->show();
    w->edtTo->setText(QStringLiteral("someone@example.jp"));
    w->edtSubject->setText(QStringLiteral("benchmark"));
    w->LoadBody(qv::cp932::FromUtf8("本文の一行目\r\n二行目"), true);
    QElapsedTimer open;
    open.start();
    do QApplication::processEvents(QEventLoop::AllEvents, 10);
    while (moment && open.elapsed() < 300);
    const auto t0 = std::chrono::steady_clock::now();
    w->actSave->trigger();
    const auto t1 = std::chrono::steady_clock::now();
    const double took = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(took);
    ms.push_back(took * 1000);
    if (w->Modified()) state.SkipWithError("not saved");
    delete w;
  }
  state.counters["first_ms"] = ms.front();  // the only one before anything was learnt of the folder
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
}

// The folder sizes: QV_BENCH_DRAFTS, "1000,100000" unless set.
std::vector<int> FolderSizes() {
  const char* set = std::getenv("QV_BENCH_DRAFTS");
  const std::string text = set && *set ? set : "1000,100000";
  std::vector<int> sizes;
  for (size_t at = 0; at < text.size();) {
    const size_t comma = std::min(text.find(',', at), text.size());
    sizes.push_back(std::atoi(text.substr(at, comma - at).c_str()));
    at = comma + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const auto dir = std::filesystem::temp_directory_path() / ("qv-compose-save-bench-" + std::to_string(::getpid()));
  g_mailDir = dir / "MailLog";
  std::filesystem::create_directories(g_mailDir);
  qputenv("XDG_CONFIG_HOME", (dir / "config").string().c_str());
  qv::SetProgramPathForTesting(dir / "Quorvel");
  const std::vector<int> sizes = FolderSizes();
  for (int mails : sizes) Fill(mails);
  // The filled folders on disk first: a save's sync would otherwise write them out.
  ::sync();
  for (const bool moment : {true, false}) {
    auto* b = benchmark::RegisterBenchmark(moment ? "BM_ComposeSaveAfterAMoment" : "BM_ComposeSaveAtOnce",
                                           [moment](benchmark::State& state) { Save(state, moment); });
    for (int mails : sizes) b->Arg(mails);
    b->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

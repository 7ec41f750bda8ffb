// The launcher program under a file-size limit (a shell's ulimit -f): a write
// past it fails as on a full disk and is told as one; it ends nothing.
#include "LauncherFixture.h"
#include "platform/Cp932.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <sys/resource.h>

using namespace qvtest;

TEST_F(LauncherTest, AWritePastAFileSizeLimitIsToldAsAFullDiskAndEndsNothing) {
  WriteIni({{"Plugins|1", "TestMail.qpl"}});
  for (const char* file : {"Quorvel", "libqvplatform.so"})
    std::filesystem::copy_file(AppDir() / file, dir_ / file, std::filesystem::copy_options::overwrite_existing);
  QProcess launcher;
  launcher.setProcessChannelMode(QProcess::ForwardedChannels);
  // As a shell leaves the program it starts: the limit set, the signal at
  // its default (the start-up's trial write of the mail folder goes past it).
  launcher.setChildProcessModifier([] {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 16 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
  });
  launcher.start(QString::fromStdString((dir_ / "Quorvel").string()), {});
  ASSERT_TRUE(launcher.waitForStarted(10000));
  const std::string told = qv::Sjis("ディスクの空きがありません");
  QElapsedTimer clock;
  clock.start();
  bool ended = false;
  while (ErrorLogText().find(told) == std::string::npos && !(ended = launcher.waitForFinished(20)) &&
         clock.elapsed() < 20000) {
  }
  EXPECT_FALSE(ended) << "ended: " << (launcher.exitStatus() == QProcess::CrashExit ? "by a signal" : "by itself");
  EXPECT_NE(ErrorLogText().find(told), std::string::npos) << qv::cp932::ToUtf8(ErrorLogText());

  launcher.terminate();
  if (!launcher.waitForFinished(10000)) {
    launcher.kill();
    launcher.waitForFinished();
  }
}

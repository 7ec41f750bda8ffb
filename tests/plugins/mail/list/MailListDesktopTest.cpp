// The mail list on a real X server with openbox: while it waits for a folder
// that another holder keeps, with the store's own tries of 1 s, the window
// answers the X server (a ping from a client of the test's own, as a window
// manager sends it). A window that did not would leave the ping unanswered
// and the user with a frozen window.
#include "core/data/MailStore.h"
#include "platform/Paths.h"
#include "plugins/mail/list/QvMailListFRM.h"

#include "MailFolders.h"
#include "TestSupport.h"
#include "XPing.h"

#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

std::string J(std::string_view utf8) { return qvtest::Sjis(utf8); }

TEST(MailListDesktopTest, WaitingForAHeldFolderTheListAnswersTheXServer) {
  qvtest::TempDir tmp;
  qvtest::ScopedLauncherDir launcher(tmp.path() / "app");
  std::filesystem::create_directories(tmp.path() / "app" / "MailLog");
  qv::MailIndexRow row;
  qv::BuildIndexRow(row, 3, 0, 0, 0, 0, 0, 0, "a@example.jp", "b@example.jp", "w", "", "");
  ASSERT_FALSE(qvtest::AppendMail(J("仕事"), "Subject: w\r\n\r\n", row).empty());
  qv::TfrmMailList list;
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  auto held = std::make_unique<qv::ExclusiveFile>();
  ASSERT_TRUE(qv::OpenFileRetry(*held, qv::PathIn(tmp.path() / "app" / "MailLog", J("仕事") + ".qvm")));
  // As the user at the X server, on a thread of its own: a ping, then the
  // holder lets go. The window can only answer from inside its wait: the
  // folder is asked for before the ping can arrive.
  std::atomic<bool> answered{false};
  const auto window = static_cast<uint32_t>(list.winId());
  std::thread user([&] {
    qvtest::XPinger x;
    if (x.Connect(window)) answered = x.Ping(std::chrono::seconds(3)).has_value();
    held.reset();
  });
  list.trvFolder->setCurrentItem(list.trvFolder->topLevelItem(6));
  user.join();
  EXPECT_TRUE(answered) << "no answer to the X server while the folder was held";
  EXPECT_EQ(list.ShownFolder(), J("仕事"));
  EXPECT_EQ(list.pnlMailCount->text().toStdString(), "1 件 ");
}

}  // namespace

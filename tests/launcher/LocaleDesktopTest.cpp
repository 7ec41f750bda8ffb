// Dates, month and day names and file types in Qt's own dialogs, in a
// process started as the program starts (the locale is chosen before the
// application is made, whatever the machine's locale): the ringtone maker's
// file dialog and the delivery-time picker's calendar speak Japanese.
#include "AppFolderFixture.h"
#include "QtPump.h"
#include "XSession.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace qvtest;

namespace {

// 2026-12-13 10:00 local time.
time_t FixedTime() {
  // Builds the time from local calendar fields: tm_year counts from 1900 and tm_mon from 0, so 11
  // is December, and tm_isdst -1 lets mktime decide daylight saving, so the file reads 10:00 local
  // time either way.
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 13;
  t.tm_hour = 10;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Sets both access and modification time; a failed ASSERT here returns only from this helper, not
// from the test.
void SetTime(const std::filesystem::path& path) {
  const utimbuf times{FixedTime(), FixedTime()};
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

}  // namespace

class LocaleDesktopTest : public AppFolderTest {};

TEST_F(LocaleDesktopTest, TheFileDialogDatesAndNamesTypesInJapanese) {
  // The locale is chosen in main without leaving LC_ALL at ja_JP.UTF-8, so child processes see the
  // user's own environment.
  EXPECT_NE(std::getenv("LC_ALL") ? std::string(std::getenv("LC_ALL")) : std::string(), "ja_JP.UTF-8")
      << "the environment is the user's again";
  const std::filesystem::path songs = tmp_.path() / "songs";
  std::filesystem::create_directories(songs / "old");
  WriteFile(songs / "tune.mid", "MThd");
  SetTime(songs / "tune.mid");
  // The folder gets the same time, so its row is as settled as the file's when the model fills in.
  SetTime(songs / "old");
  StartLauncher();
  launch_->OpenItem(Sjis("purletteメーカー"));
  QWidget* maker = Shown("frmPurlette");
  ASSERT_NE(maker, nullptr);
  QString date, folderType, fileType, header;
  // Queued before actOpen fires, because the file dialog is modal and trigger only returns once
  // the look has closed it.
  WhenUp<QFileDialog>(false, 10000, [&](QFileDialog* d) {
    d->setDirectory(QString::fromStdString(songs.string()));
    d->setViewMode(QFileDialog::Detail);
    auto* model = d->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QString tune = QString::fromStdString((songs / "tune.mid").string());
    const QString old = QString::fromStdString((songs / "old").string());
    // QFileSystemModel fills columns in the background: column 3 is the modification date, column
    // 2 the type, so both are waited for before reading.
    PumpUntil([&] { return !model->data(model->index(tune, 3)).toString().isEmpty() && !model->data(model->index(old, 2)).toString().isEmpty(); }, 10000);
    date = model->data(model->index(tune, 3)).toString();
    fileType = model->data(model->index(tune, 2)).toString();
    folderType = model->data(model->index(old, 2)).toString();
    header = model->headerData(3, Qt::Horizontal).toString();
    // Lets the detail view paint before it is grabbed.
    QApplication::processEvents();
    d->grab().save(QString::fromStdString(ArtifactPath("launcher-file-dialog-dates.png").string()));
  });
  maker->findChild<QAction*>("actOpen")->trigger();
  EXPECT_EQ(date.toStdString(), "2026/12/13 10:00");
  EXPECT_EQ(header.toStdString(), "更新日");
  const QString directory = QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment();
  // Compared with the shared MIME database's description, so the expectation follows the system's
  // own translation, not Qt's English "Folder".
  EXPECT_EQ(folderType.toStdString(), directory.toStdString()) << "the system's name";
  EXPECT_NE(folderType.toStdString(), "Folder");
  const QString midi = QMimeDatabase().mimeTypeForName(QStringLiteral("audio/midi")).comment();
  EXPECT_EQ(fileType.toStdString(), midi.toStdString());
  EXPECT_EQ(fileType.indexOf(QStringLiteral("audio")), -1) << fileType.toStdString();
  maker->close();
}

// The compose window's address picker opens a date dialog for the chosen recipient; the calendar
// there must use Japanese names and start weeks on Sunday.
TEST_F(LocaleDesktopTest, TheDeliveryTimeCalendarIsJapaneseAndBeginsOnSunday) {
  StartHandset();
  StartLauncher();
  QWidget* list = OpenMailList();
  ASSERT_NE(list, nullptr);
  list->findChild<QAction*>("actEMail")->trigger();
  PumpUntil([] { return Shown("frmMailSend") != nullptr; }, 5000);
  QWidget* compose = Shown("frmMailSend");
  ASSERT_NE(compose, nullptr);
  compose->findChild<QLineEdit*>("edtTo")->setText(QStringLiteral("taro@example.jp"));
  Qt::DayOfWeek first = Qt::Monday;
  QString month, day, shown;
  bool looked = false;
  WhenUp<QDialog>(false, 10000, [&](QDialog* picker) {
    auto* to = picker->findChild<QTreeView*>("lsvToMail");
    ASSERT_NE(to, nullptr);
    ASSERT_GT(to->model()->rowCount(), 0);
    // The time is chosen for the recipients selected in the list that has the focus.
    QApplication::setActiveWindow(picker);
    to->setFocus();
    to->setCurrentIndex(to->model()->index(0, 0));
    to->selectionModel()->select(to->model()->index(0, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Queued before actDate, since the date window is modal too and trigger blocks until it is
    // closed.
    QTimer::singleShot(0, [&] {
      QWidget* w = nullptr;
      PumpUntil([&] { return (w = Shown("frmAddressDate")) != nullptr; }, 10000);
      if (!w) return;
      auto* date = w->findChild<QDateEdit*>("dtpDate");
      QCalendarWidget* calendar = date->calendarWidget();
      first = calendar->firstDayOfWeek();
      month = calendar->locale().standaloneMonthName(12);
      // Qt numbers weekdays from Monday as 1, so 7 is Sunday.
      day = calendar->locale().dayName(7, QLocale::ShortFormat);
      calendar->setSelectedDate(QDate(2026, 12, 13));
      calendar->resize(calendar->sizeHint());
      shown = date->locale().toString(QDate(2026, 12, 13), QLocale::LongFormat);
      calendar->grab().save(QString::fromStdString(ArtifactPath("delivery-time-calendar.png").string()));
      looked = true;
      w->close();
    });
    picker->findChild<QAction*>("actDate")->trigger();
  });
  // Opens the picker, inside whose loop the queued look and its nested look run; looked stays
  // false if either window never came up.
  compose->findChild<QAction*>("actMailAddress")->trigger();
  ASSERT_TRUE(looked);
  EXPECT_EQ(first, Qt::Sunday);
  EXPECT_EQ(month.toStdString(), "12月");
  EXPECT_EQ(day.toStdString(), "日");
  EXPECT_EQ(shown.toStdString(), "2026年12月13日日曜日");
  // The typed recipient is not kept.
  WhenUp<QMessageBox>(false, 10000, [](QMessageBox* box) {
    for (QAbstractButton* b : box->buttons())
      if (b->text().startsWith(QStringLiteral("いいえ"))) b->click();
  });
  compose->close();
  // The close goes through the question box, so the window may still be shown right after.
  PumpUntil([] { return Shown("frmMailSend") == nullptr; }, 10000);
  EXPECT_EQ(Shown("frmMailSend"), nullptr);
}

// As the program's main: the locale is chosen around the making of the
// application; then an X server of the test's own with openbox.
int main(int argc, char** argv) {
  InitTestProcess();
  SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
  ::testing::InitGoogleTest(&argc, argv);
  // Listing tests runs no test, so it needs no X server.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  if (!XSession::ServerInstalled()) {
    std::fprintf(stderr, "skipped: Xvfb is not installed (scripts/install-deps installs it)\n");
    return XSession::kSkipped;
  }
  XSession x;
  std::string why;
  if (!x.Start(true, why)) {
    std::fprintf(stderr, "no X server for the tests: %s\n", why.c_str());
    return 1;
  }
  // Overrides the offscreen platform that InitTestProcess set, so Qt's dialogs run on the test's
  // own X server.
  qputenv("QT_QPA_PLATFORM", "xcb");
  // The locale is chosen before QApplication exists and applied again after, then Qt's own
  // Japanese texts are installed, in the program's order.
  qv::JapaneseLocale::BeforeApplication();
  QApplication app(argc, argv);
  qv::JapaneseLocale::UseJapaneseLocale();
  qv::InstallQtTranslations();
  return RUN_ALL_TESTS();
}

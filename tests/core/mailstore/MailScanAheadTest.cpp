// Folders read ahead on a thread of their own, for the first store into each:
// what was read stands only for a file still the one read.
#include "core/data/MailStore.h"

#include "MailTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace qv;
using mailtest::LiveMails;
using mailtest::Quick;
using mailtest::Row;

namespace {

// Stored by a folder loaded whole, which leaves nothing learnt behind.
std::string StoreLoaded(std::string_view folder, std::string_view text) {
  MailFolder f;
  std::string id;
  if (!f.Open(folder, Quick()) || !StoreMessage(f, text, Row(), id)) return {};
  return id;
}

}  // namespace

// The rows read ahead are taken up by the first store, which reads only the
// rows added since. An index changed where it stands (which no writer of ours
// does) shows which rows were read: a lone line feed in its first row has a
// store that reads the whole file load it whole.
TEST(MailScanAheadTest, TheFirstStoreAfterAReadAheadReadsOnlyTheRowsAddedSince) {
  mailtest::MailDir mail;
  const struct {
    const char* what;
    bool ahead, addedSince, rowsTakenUp;
  } cases[] = {
      {"not read ahead", false, false, false},
      {"read ahead", true, false, true},
      {"read ahead, a mail stored since by a loaded folder", true, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = "box" + std::to_string(n++);
    for (const char* text : {"one\r\n", "two\r\n", "three\r\n"}) ASSERT_FALSE(StoreLoaded(folder, text).empty());
    if (c.ahead) FolderScanAhead({folder}).Wait();
    if (c.addedSince) {
      ASSERT_FALSE(StoreLoaded(folder, "four\r\n").empty());
    }
    std::string text = mail.indexText(folder);
    text[text.find("\r\n")] = ' ';
    ASSERT_TRUE(qvtest::WriteInPlace(mail.index(folder), text));
    MailFolder f;
    ASSERT_TRUE(f.OpenToAppend(folder, Quick()));
    EXPECT_EQ(f.RowsOnDisk(), c.rowsTakenUp);
  }
}

// Folders read ahead again and again while another thread stores into them
// (with its rows on disk and loaded whole) and deletes from them: what
// a read ahead saw mid-write or before a rewrite never reaches a store. The
// next mail goes in as into a loaded copy of the folder, under an id no other
// mail has.
TEST(MailScanAheadTest, ReadsAheadRacingAWriterLeaveTheNextStoreAsALoadedFolderMakesIt) {
  mailtest::MailDir mail;
  SetIdTimeStampForTesting("240102030405678");
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const std::string folder = "race" + std::to_string(round), twin = "twin" + std::to_string(round);
    ASSERT_FALSE(StoreLoaded(folder, "first\r\n").empty());
    std::atomic<bool> done{false};
    std::string failed;
    std::thread writer([&] {
      for (int i = 0; i < 30 && failed.empty(); ++i) {
        const std::string text = "mail " + std::to_string(i) + "\r\n";
        std::string id;
        switch (i % 3) {
          case 0:
            if (!AddMessageToFolder(folder, text, Row(), id, Quick(200))) failed = "a store with the rows on disk";
            break;
          case 1:
            if (StoreLoaded(folder, text).empty()) failed = "a store into the loaded folder";
            break;
          default:
            // The index and the store written anew, a row fewer.
            if (!DeleteMessage(folder, LiveMails(folder).front().first, Quick(200))) failed = "a delete";
        }
      }
      done = true;
    });
    while (!done) FolderScanAhead({folder}).Wait();
    writer.join();
    ASSERT_EQ(failed, "");

    std::filesystem::copy_file(mail.index(folder), mail.index(twin));
    std::filesystem::copy_file(mail.store(folder), mail.store(twin));
    std::string id;
    ASSERT_TRUE(AddMessageToFolder(folder, "last\r\n", Row(), id, Quick()));
    EXPECT_EQ(StoreLoaded(twin, "last\r\n"), id);
    EXPECT_EQ(mail.indexText(folder), mail.indexText(twin));
    EXPECT_EQ(mail.storeText(folder), mail.storeText(twin));
    const auto mails = LiveMails(folder);
    std::set<std::string> ids;
    for (const auto& m : mails) ids.insert(m.first);
    EXPECT_EQ(ids.size(), mails.size()) << "every id once";
    ASSERT_EQ(mails.size(), 12u);  // the first, the writer's twenty less its ten deletes, the last
    EXPECT_EQ(mails.back().second, "last\r\n");
  }
  SetIdTimeStampForTesting("");
}

// Folder files that are damaged or are no plain files: whatever they hold, no
// open hangs or ends the program, no append overwrites a byte that only a
// deleted row may free, and every mail that a row still names reads back.
//
// The damage round cuts the index and the store at every byte and fills
// them with garbage; QV_DAMAGE_FULL=1 runs it with every garbage pattern at
// every byte through both ways of appending (by hand: a few minutes).
#include "core/data/MailStore.h"
#include "core/data/TextFunctions.h"

#include "MailTestSupport.h"
#include "ReadOnlyFolder.h"
#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace qv;
using mailtest::Quick;
using mailtest::Row;

namespace {

// Five mails as the program stores them, and where each lies in both files.
struct Pristine {
  std::string index, store;
  std::vector<std::string> texts, ids;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  std::vector<size_t> rowEnds;  // the index's size after each row
};

class MailStoreDamageTest : public ::testing::Test {
 protected:
  Pristine MakeFolder(const std::string& folder = "box") {
    Pristine p;
    for (int i = 0; i < 5; ++i) {
      std::string text = "Subject: mail " + std::to_string(i) + "\r\n\r\n";
      for (int l = 0; l <= i; ++l) text += "line " + std::to_string(l) + " of mail " + std::to_string(i) + "\r\n";
      const uint64_t start = mail.storeText(folder).size();
      p.ids.push_back(mailtest::Add(folder, text, Row("mail " + std::to_string(i))));
      p.texts.push_back(text);
      p.ranges.emplace_back(start, start + text.size());
      p.rowEnds.push_back(mail.indexText(folder).size());
    }
    p.index = mail.indexText(folder);
    p.store = mail.storeText(folder);
    return p;
  }
  mailtest::MailDir mail;
};

bool FullSetting() {
  const char* v = std::getenv("QV_DAMAGE_FULL");
  return v && *v && std::string(v) != "0";
}

// The bytes of the store that the index's deleted rows name: the only ones
// an append may take again.
std::vector<bool> FreedBytes(const std::string& index, size_t storeSize) {
  std::vector<bool> freed(storeSize, false);
  TCSVData t;
  t.LoadFromText(index);
  for (int r = 0; r < t.RowCount(); ++r) {
    const std::string flag = TrimText(t.GetCell(r, kColDeleted));
    if (flag != "1" && !flag.empty()) continue;
    const std::string s(t.GetCell(r, kColStart)), e(t.GetCell(r, kColEnd));
    if (s.empty() || e.empty() || s.find_first_not_of("0123456789") != std::string::npos ||
        e.find_first_not_of("0123456789") != std::string::npos || s.size() > 18 || e.size() > 18)
      continue;
    for (uint64_t b = std::stoull(s); b < std::stoull(e) && b < storeSize; ++b) freed[b] = true;
  }
  return freed;
}

// What one damaged folder did.
struct RoundResult {
  std::map<int, std::string> readable;  // rows that read before the append
  int overwritten = 0;                   // old bytes changed that no deleted row named
  int lost = 0;                          // rows that read before and not the same after
  bool newMailReads = false;
};

// Writes the folder files, reads every row, appends a mail (as the mail
// windows do, or as a session does) and checks the store and the rows.
RoundResult Round(const mailtest::MailDir& mail, const std::string& index, const std::string& store, bool session) {
  RoundResult result;
  qvtest::WriteFile(mail.index("box"), index);
  qvtest::WriteFile(mail.store("box"), store);
  {
    MailFolder f;
    EXPECT_TRUE(f.Open("box", Quick()));
    for (int r = 0; r < f.Index().RowCount(); ++r) {
      std::string text;
      if (!ReadMessageByIndex(f, r, text)) continue;
      // Whatever reads is its own range of the store.
      const uint64_t start = std::stoull(std::string(IndexCell(f.Index(), r, kColStart)));
      EXPECT_EQ(text, store.substr(start, text.size())) << "row " << r;
      result.readable[r] = text;
    }
  }
  const std::string added = "Subject: added\r\n\r\nafter the damage\r\n";
  std::string id;
  if (session) {
    MailFolder f;
    EXPECT_TRUE(f.OpenToAppend("box", Quick()));
    EXPECT_TRUE(StoreMessage(f, added, Row("added"), id)) << MailStoreErrorText(LastMailStoreError());
  } else {
    EXPECT_TRUE(AddMessageToFolder("box", added, Row("added"), id, Quick())) << MailStoreErrorText(LastMailStoreError());
  }
  const std::string after = mail.storeText("box");
  const std::vector<bool> freed = FreedBytes(index, store.size());
  for (size_t b = 0; b < store.size(); ++b)
    if (!freed[b] && (b >= after.size() || after[b] != store[b])) ++result.overwritten;
  MailFolder g;
  EXPECT_TRUE(g.Open("box", Quick()));
  for (const auto& [r, text] : result.readable) {
    std::string now;
    if (!ReadMessageByIndex(g, r, now) || now != text) ++result.lost;
  }
  std::string text;
  result.newMailReads = ReadMessageById(g, id, text) && text == added;
  return result;
}

}  // namespace

TEST_F(MailStoreDamageTest, AnAppendTakesOnlyBytesThatRowsMarkedDeletedName) {
  const Pristine p = MakeFolder();
  const auto& e = p.rowEnds;
  std::string lastDeleted = p.index;
  lastDeleted[e[3]] = '1';
  std::string middleDeleted = p.index.substr(0, e[2]);
  middleDeleted[e[1]] = '1';
  // Inside the first row's end offset: "0,0,4" of "0,0,46".
  const size_t inEnd = p.index.find(',', p.index.find(',') + 1) + 2;
  // Past the third row's offsets: "0,118,203,2" of "0,118,203,24...".
  const size_t pastOffsets = p.index.find(',', p.index.find(',', e[1] + 2) + 1) + 2;
  struct Case {
    const char* what;
    std::string index;
    std::string store;
    size_t kept;                 // the store's bytes that stay as they were
    std::vector<int> readable;   // the pristine rows that still read
  } cases[] = {
      {"the index cut right after its second row", p.index.substr(0, e[1]), p.store, p.store.size(), {0, 1}},
      {"the index cut inside the first row's end offset", p.index.substr(0, inEnd), p.store, p.store.size(), {}},
      {"the index cut inside the third row's start offset", p.index.substr(0, e[1] + 3), p.store, p.store.size(),
       {0, 1}},
      // Its offsets whole, the row cut short still reads its own mail.
      {"the index cut past the third row's offsets", p.index.substr(0, pastOffsets), p.store, p.store.size(),
       {0, 1, 2}},
      {"rows lost after a deleted one", middleDeleted, p.store, p.store.size(), {0, 1}},
      {"a mail whose row was never written", p.index, p.store + "Subject: orphan\r\n", p.store.size() + 17,
       {0, 1, 2, 3, 4}},
      // As ever: a deleted last mail's bytes are taken at once.
      {"the last mail deleted", lastDeleted, p.store, p.ranges[4].first, {0, 1, 2, 3}},
  };
  for (const Case& c : cases)
    for (const bool session : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (session ? ", by a session" : ", by a mail window"));
      const RoundResult r = Round(mail, c.index, c.store, session);
      std::vector<int> readable;
      for (const auto& [row, text] : r.readable) {
        readable.push_back(row);
        EXPECT_EQ(text, p.texts[static_cast<size_t>(row)]);
      }
      EXPECT_EQ(readable, c.readable);
      const std::string after = mail.storeText("box");
      EXPECT_EQ(after.substr(0, c.kept), c.store.substr(0, c.kept));
      EXPECT_EQ(after.size(), c.kept + std::string("Subject: added\r\n\r\nafter the damage\r\n").size());
      EXPECT_EQ(r.overwritten, 0);
      EXPECT_EQ(r.lost, 0);
      EXPECT_TRUE(r.newMailReads);
    }
  // The row cut inside its end offset is set aside and told, its columns kept.
  qvtest::WriteFile(mail.index("box"), p.index.substr(0, inEnd));
  qvtest::WriteFile(mail.store("box"), p.store);
  MailFolder f;
  ASSERT_TRUE(f.Open("box", Quick()));
  ASSERT_EQ(f.Index().RowCount(), 1);
  EXPECT_TRUE(IsDamagedRow(f, 0));
  std::string text;
  EXPECT_FALSE(ReadMessageByIndex(f, 0, text));
}

TEST_F(MailStoreDamageTest, AFolderFileThatIsNoPlainFileIsRefusedBeforeAnythingOpensIt) {
  const Pristine p = MakeFolder();
  const auto mine = mail.tmp() / "mine.txt";
  const std::string mineText = "the user's own file\n";
  const std::string inbox = FixedFolderName(FixedFolder::Received);
  qvtest::HangGuard guard("opening folder files that are no files", std::chrono::seconds(20));
  // A FIFO lets go of an open that waits on it, which then counts as a failure.
  std::unique_ptr<qvtest::LonelyFifo> fifo;
  struct Kind {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
  } kinds[] = {
      {"a link to a file of the user's", [&](const auto& at) { std::filesystem::create_symlink(mine, at); }},
      {"a link to a device", [](const auto& at) { std::filesystem::create_symlink("/dev/zero", at); }},
      {"a link to nothing", [&](const auto& at) { std::filesystem::create_symlink(mail.tmp() / "none", at); }},
      {"a FIFO", [&](const auto& at) { fifo = std::make_unique<qvtest::LonelyFifo>(at); }},
      {"a folder", [](const auto& at) { std::filesystem::create_directory(at); }},
  };
  struct Where {
    const char* what;
    std::filesystem::path path;
  } wheres[] = {
      {"index", mail.index("box")},
      {"store", mail.store("box")},
      {"index lock", mail.dir() / ".box.qvm.lock"},
      {"store lock", mail.dir() / ".box.qvs.lock"},
      {"compaction's index", mail.dir() / "box.qvm.new"},
  };
  struct Operation {
    const char* what;
    std::function<bool()> run;
  } operations[] = {
      {"store a mail", [] {
         std::string id;
         return AddMessageToFolder("box", "new mail", Row(), id, Quick());
       }},
      {"store a mail after a read ahead", [] {
         FolderScanAhead({"box"}).Wait();
         std::string id;
         return AddMessageToFolder("box", "new mail", Row(), id, Quick());
       }},
      {"store a mail in a session", [] {
         MailFolder f;
         std::string id;
         return f.OpenToAppend("box", Quick()) && StoreMessage(f, "new mail", Row(), id);
       }},
      {"read", [] {
         MailFolder f;
         return f.OpenToRead("box", Quick());
       }},
      {"delete", [&] { return DeleteMessage("box", p.ids[0], Quick()); }},
  };
  for (const Kind& k : kinds)
    for (const Where& w : wheres) {
      SCOPED_TRACE(std::string(k.what) + " as the " + w.what);
      qvtest::WriteFile(mine, mineText);
      qvtest::WriteFile(mail.index("box"), p.index);
      qvtest::WriteFile(mail.store("box"), p.store);
      std::filesystem::remove(w.path);
      k.make(w.path);
      for (const Operation& o : operations) {
        SCOPED_TRACE(o.what);
        EXPECT_FALSE(o.run());
        EXPECT_EQ(LastMailStoreError().fault, MailStoreFault::Damaged);
        EXPECT_EQ(std::filesystem::path(LastMailStoreError().path), w.path);
        EXPECT_TRUE(MailStoreErrorText(LastMailStoreError()).starts_with(w.path.string() + "\r\n"));
      }
      EXPECT_EQ(qvtest::ReadFile(mine), mineText);
      EXPECT_FALSE(fifo && fifo->LetGo()) << "an open waited on the FIFO";
      fifo.reset();
      std::filesystem::remove_all(w.path);
      // The folder's own files are as they were.
      if (std::filesystem::exists(mail.index("box"))) {
        EXPECT_EQ(mail.indexText("box"), p.index);
      }
      if (std::filesystem::exists(mail.store("box"))) {
        EXPECT_EQ(mail.storeText("box"), p.store);
      }
    }
  // A folder that may only be read is read without locks of its own: its
  // files are looked at all the same.
  for (const Kind& k : kinds)
    for (const auto& at : {mail.index("box"), mail.store("box")}) {
      SCOPED_TRACE(std::string(k.what) + " in a read-only folder, at " + at.filename().string());
      qvtest::WriteFile(mail.index("box"), p.index);
      qvtest::WriteFile(mail.store("box"), p.store);
      std::filesystem::remove(at);
      k.make(at);
      {
        qvtest::ReadOnlyFolder readOnly(mail.dir());
        MailFolder f;
        EXPECT_FALSE(f.OpenToRead("box", Quick()));
        EXPECT_EQ(LastMailStoreError().fault, MailStoreFault::Damaged);
        EXPECT_EQ(std::filesystem::path(LastMailStoreError().path), at);
      }
      EXPECT_FALSE(fifo && fifo->LetGo()) << "an open waited on the FIFO";
      fifo.reset();
      std::filesystem::remove_all(at);
    }
  // The folder's only mail deleted, its store a link to the user's file: the
  // next mail would have gone over the file from its first byte.
  qvtest::WriteFile(mine, mineText);
  std::filesystem::remove(mail.store("box"));
  std::filesystem::create_symlink(mine, mail.store("box"));
  std::string deleted = p.index.substr(0, p.rowEnds[0]);
  deleted[0] = '1';
  qvtest::WriteFile(mail.index("box"), deleted);
  std::string id;
  EXPECT_FALSE(AddMessageToFolder("box", "new mail", Row(), id, Quick()));
  EXPECT_EQ(qvtest::ReadFile(mine), mineText);
  // The start's trial of the mail folder tells a fixed folder's file of that kind.
  for (const Kind& k : kinds) {
    SCOPED_TRACE(std::string(k.what) + " as the received mail's index");
    const auto at = mail.index(inbox);
    std::filesystem::remove_all(at);
    k.make(at);
    MailStoreError error;
    EXPECT_FALSE(PrepareMailFolder(error));
    EXPECT_EQ(error.fault, MailStoreFault::Damaged);
    EXPECT_EQ(std::filesystem::path(error.path), at);
    EXPECT_FALSE(fifo && fifo->LetGo()) << "an open waited on the FIFO";
    fifo.reset();
    std::filesystem::remove_all(at);
  }
  EXPECT_EQ(qvtest::ReadFile(mine), mineText);
}

TEST_F(MailStoreDamageTest, AnIndexWithoutRowEndsIsReadInBoundedMemoryOrRefused) {
  const Pristine p = MakeFolder();
  qvtest::HangGuard guard("reading indexes without row ends");
  qvtest::MemoryCap cap(rlim_t{1} << 30);
  std::string lfOnly;
  for (char ch : p.index)
    if (ch != '\r') lfOnly += ch;
  struct Case {
    const char* what;
    std::function<void()> make;
    bool refused;
  } cases[] = {
      {"rows ended by LF alone", [&] { qvtest::WriteFile(mail.index("box"), lfOnly); }, false},
      {"64 MB of NULs", [&] { qvtest::WriteFile(mail.index("box"), std::string(size_t{64} << 20, '\0')); }, false},
      {"8 GB that hold nothing", [&] {
         qvtest::WriteFile(mail.index("box"), "");
         ASSERT_EQ(::truncate(mail.index("box").c_str(), off_t{8} << 30), 0);
       }, true},
  };
  for (const Case& c : cases)
    for (const bool session : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (session ? ", by a session" : ", by a mail window"));
      c.make();
      qvtest::WriteFile(mail.store("box"), p.store);
      MailFolder f;
      const bool opened = session ? f.OpenToAppend("box", Quick()) : f.Open("box", Quick());
      EXPECT_EQ(opened, !c.refused);
      std::string id;
      if (!opened) {
        EXPECT_EQ(LastMailStoreError().fault, MailStoreFault::Damaged);
        EXPECT_EQ(std::filesystem::path(LastMailStoreError().path), mail.index("box"));
        int total = 0, unread = 0;
        EXPECT_FALSE(CountMessages("box", total, unread, Quick()));
        EXPECT_EQ(LastMailStoreError().fault, MailStoreFault::Damaged);
      } else {
        ASSERT_TRUE(StoreMessage(f, "new mail", Row(), id));
      }
      f.Close();
      // The mails' bytes are all there; the rows that were whole still read.
      EXPECT_TRUE(mail.storeText("box").starts_with(p.store));
      if (opened && c.what == cases[0].what) {
        const auto mails = mailtest::LiveMails("box");
        ASSERT_EQ(mails.size(), 6u);
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(mails[i].second, p.texts[i]);
      }
    }
}

TEST_F(MailStoreDamageTest, RandomDamageRoundCutsAndFillsEveryByte) {
  const Pristine p = MakeFolder();
  const bool full = FullSetting();
  std::mt19937 rng(20241213);
  int rounds = 0, overwritten = 0, lost = 0, unreadable = 0, mailsRead = 0, wholeRowsUnread = 0;
  const auto tally = [&](const RoundResult& r) {
    ++rounds;
    overwritten += r.overwritten;
    lost += r.lost;
    mailsRead += static_cast<int>(r.readable.size());
    if (!r.newMailReads) ++unreadable;
  };
  // The index cut at every byte, the store whole: every row that is whole
  // reads its own mail.
  for (size_t cut = 0; cut <= p.index.size(); ++cut)
    for (const bool session : {false, true}) {
      if (!full && session != (cut % 2 == 1)) continue;
      const RoundResult r = Round(mail, p.index.substr(0, cut), p.store, session);
      tally(r);
      for (size_t row = 0; row < 5; ++row)
        if (p.rowEnds[row] <= cut && (!r.readable.count(static_cast<int>(row)) ||
                                      r.readable.at(static_cast<int>(row)) != p.texts[row]))
          ++wholeRowsUnread;
    }
  // The store cut at every byte, the index whole: the mails before the cut
  // read, the others never read as anything.
  for (size_t cut = 0; cut <= p.store.size(); ++cut)
    for (const bool session : {false, true}) {
      if (!full && session != (cut % 2 == 0)) continue;
      const RoundResult r = Round(mail, p.index, p.store.substr(0, cut), session);
      tally(r);
      for (size_t row = 0; row < 5; ++row) {
        const bool inside = p.ranges[row].second <= cut;
        if (inside != (r.readable.count(static_cast<int>(row)) == 1)) ++wholeRowsUnread;
      }
    }
  // Garbage over a few bytes at every place of either file: random bytes,
  // then the bytes an index is made of, then NULs.
  const std::string alphabets[] = {"", "0123456789,\"\r\n1", std::string(1, '\0')};
  const int patterns = full ? 8 : 1;
  for (const bool inIndex : {true, false}) {
    const std::string& original = inIndex ? p.index : p.store;
    for (size_t at = 0; at < original.size(); ++at)
      for (int pattern = 0; pattern < patterns; ++pattern) {
        if (!full && at % 3 != 0) continue;
        std::string damaged = original;
        const std::string& alphabet = alphabets[static_cast<size_t>(pattern) % 3];
        const size_t width = 1 + rng() % 12;
        for (size_t i = at; i < std::min(damaged.size(), at + width); ++i)
          damaged[i] = alphabet.empty() ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
        const bool session = full ? pattern % 2 == 1 : at % 2 == 0;
        tally(inIndex ? Round(mail, damaged, p.store, session) : Round(mail, p.index, damaged, session));
      }
  }
  std::ostringstream summary;
  summary << rounds << " damaged folders (" << (full ? "full" : "short") << " setting): " << mailsRead
          << " mails read before an append; old bytes overwritten: " << overwritten << "; mails that no longer read: "
          << lost << "; whole rows that did not read their mail: " << wholeRowsUnread
          << "; new mails that did not read: " << unreadable;
  std::cout << summary.str() << std::endl;
  RecordProperty("summary", summary.str());
  EXPECT_EQ(overwritten, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(wholeRowsUnread, 0);
  EXPECT_EQ(unreadable, 0);
}

// End to end: information mode through the built Portvine.so against the
// simulated handset's information store.
#include "SessionHarness.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using handsetsim::Action;
using handsetsim::SimConfig;
using handsetsim::Step;
using seriallinktest::Describe;
using seriallinktest::Ev;
using seriallinktest::Session;
using seriallinktest::Size;

namespace {

// Every information-mode test starts from this store; a Session built without it has the handset
// answer "I9" with 0, and kwxEnterInfoMode is then refused.
SimConfig Store(handsetsim::InfoStore info) {
  SimConfig c;
  c.i9Text = "1";  // a handset that can take information mode
  c.info = std::move(info);
  return c;
}

// The launcher's side: one operation per (1, 1), each answer taken first.
struct InfoCaller {
  InfoCaller(Session& session, std::vector<std::function<void()>> ops) : s(session), operations(std::move(ops)) {}
  Session& s;
  std::vector<std::function<void()>> operations;
  std::vector<std::string> answers;
  size_t next = 0;
  // This is called for each event the session reports, and only (1, 1) counts. Its buffer is taken
  // before the next operation is started, so answers[0] is the reply to the enter line and
  // answers[k] is the reply to operation k-1. Once the operations run out, later (1, 1) events are
  // still recorded but start nothing, so the mode ends through a failure, a stop or the handset's
  // own answer.
  void operator()(const Ev& ev) {
    if (ev != Ev{1, 1}) return;
    answers.push_back(s.TakeBuffer());
    if (next < operations.size()) operations[next++]();
  }
};

TEST(InfoMode, RecordsAreReadDeletedAndWrittenThenTheModeIsLeft) {
  Session s(Store({{1, {"001002003", "004005"}}}));
  s.Init();
  ASSERT_EQ(s.api().kwxEnterInfoMode(1), 1);
  const std::string record = "007008009010";
  InfoCaller caller{s,
                    {[&] { s.api().kwxGetInfo(); }, [&] { s.api().kwxGetInfo(); }, [&] { s.api().kwxGetInfo(); },
                     [&] { s.api().kwxDeleteInfo(); },
                     [&] { s.api().kwxSetInfo(record.data(), Size(record)); },
                     [&] { s.api().kwxExitInfoMode(); }}};
  // std::ref hands Drive this caller rather than a copy, so caller.answers still holds what was
  // collected when Drive returns.
  ASSERT_TRUE(s.Drive(std::ref(caller))) << Describe(s.Events());
  const std::vector<Ev> expected = {{0, 66}, {1, 9},  {0, 61}, {1, 1},  {0, 64}, {1, 1},  {0, 64}, {1, 1},
                                    {0, 64}, {1, 1},  {0, 67}, {1, 1},  {0, 62}, {1, 1},  {0, 65}, {0, 65},
                                    {8, 60}, {8, 61}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
  // There are six answers for six operations because kwxExitInfoMode brings no (1, 1). The third
  // read answers "<3:1h>" where a record would be, and the delete and the write follow it.
  EXPECT_EQ(caller.answers, (std::vector<std::string>{"<F:1:2/200>\r\n", "<1:00001002003h>\r\n", "<1:01004005h>\r\n",
                                                      "<3:1h>\r\n", "<3:1:0>\r\n", "<1:1:1>\r\n"}));
  const auto r = s.sim().Record();
  // Reads, deletes and writes are each sent as "<2:1H>", "<3:1H>" and "<1:1:...H>" with the
  // category entered, here 1.
  EXPECT_EQ(r.infoLines, (std::vector<std::string>{"<1F>", "<2:1H>", "<2:1H>", "<2:1H>", "<3:1H>", "<1:1:" + record + "H>"}));
  EXPECT_FALSE(r.infoMode);  // the escape took the handset out again
  EXPECT_EQ(s.sim().Info().at(1), std::vector<std::string>{record});
  EXPECT_NE(std::find(r.atCommands.begin(), r.atCommands.end(), "@S"), r.atCommands.end());
  EXPECT_TRUE(s.WaitIdle());
  // After the mode is left, the library lets go of the handset's port.
  EXPECT_TRUE(s.sim().WaitUntil([](const auto& rec) { return !rec.hostConnected; }, 5s));
}

TEST(InfoMode, CategoriesFiveAndSevenGoAsSixAndSetCategorySendsNothing) {
  for (int32_t category : {5, 7, 4}) {
    SCOPED_TRACE(category);
    Session s(Store({}));
    s.Init();
    ASSERT_EQ(s.api().kwxEnterInfoMode(category), 1);
    // For example, category 5 gives "<6F>". This line goes out unchanged through kwxBareInfo, so
    // it shows up verbatim in infoLines.
    const std::string raw = "<" + std::to_string(category + 1) + "F>";
    InfoCaller caller{s,
                      {[&] { s.api().kwxGetInfo(); }, [&] { s.api().kwxSetInfo("042", 3); },
                       [&] { s.api().kwxDeleteInfo(); }, [&] { s.api().kwxBareInfo(raw.data(), Size(raw)); },
                       [&] { s.api().kwxSetCategory(3); }, [&] { s.api().kwxGetInfo(); },
                       [&] { s.api().kwxExitInfoMode(); }}};
    ASSERT_TRUE(s.Drive(std::ref(caller))) << Describe(s.Events());
    // The enter line keeps the category as given, "<5F>" or "<7F>", while reads, writes and
    // deletes use 6. Category 4 is kept as 4. kwxSetCategory(3) sends no line of its own and shows
    // only in the next read, "<2:3H>".
    const std::string line = std::to_string(category == 4 ? 4 : 6);
    EXPECT_EQ(s.sim().Record().infoLines,
              (std::vector<std::string>{"<" + std::to_string(category) + "F>", "<2:" + line + "H>",
                                        "<1:" + line + ":042H>", "<3:" + line + "H>", raw, "<2:3H>"}));
    EXPECT_EQ(s.Events().back(), (Ev{8, 61}));
  }
}

TEST(InfoMode, AnswerOf1000BytesIsTakenAnd1001Refused) {
  // The read answer is "<1:" plus two characters plus the record plus "h>", which is 7 bytes
  // around the record. A record of length - 7 bytes therefore gives an answer of exactly length
  // bytes: 1000 becomes 3 + 2 + 993 + 2. The 1001-byte answer is the one refused with (10, 17).
  for (size_t length : {1000u, 1001u}) {
    SCOPED_TRACE(length);
    // A read answer is "<1:", two characters, the record and "h>".
    Session s(Store({{2, {std::string(length - 7, '5')}}}));
    s.Init();
    ASSERT_EQ(s.api().kwxEnterInfoMode(2), 1);
    InfoCaller caller{s, {[&] { s.api().kwxGetInfo(); }, [&] { s.api().kwxExitInfoMode(); }}};
    ASSERT_TRUE(s.Drive(std::ref(caller))) << Describe(s.Events());
    const auto events = s.Events();
    if (length == 1000) {
      ASSERT_EQ(caller.answers.size(), 2u);
      EXPECT_EQ(caller.answers[1], "<1:00" + std::string(993, '5') + "h>\r\n");
      EXPECT_FALSE(seriallinktest::Contains(events, {10, 17})) << Describe(events);
    } else {
      EXPECT_TRUE(seriallinktest::Contains(events, {10, 17})) << Describe(events);
      // After a failure the handset is asked to leave.
      EXPECT_EQ(s.sim().Record().infoLines.back(), "<0H>");
    }
    EXPECT_EQ(events.back(), (Ev{8, 61}));
    EXPECT_FALSE(s.sim().Record().infoMode);
  }
}

// A write line is framed as "<1:1:" + data + "H>". So 1016 bytes of data make a line of 1023
// characters and 1014 make 1021, whereas a raw line is sent as it stands at 1022.
TEST(InfoMode, LinesThatDoNotFitTheCommandAreaAreNotSent) {
  struct {
    const char* name;
    bool raw;
    size_t length;
  } table[] = {{"write line", false, 1016}, {"raw line", true, 1022}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    Session s(Store({}));
    s.Init();
    ASSERT_EQ(s.api().kwxEnterInfoMode(1), 1);
    const std::string data(row.length, '1');
    InfoCaller caller{s, {[&] {
                            if (row.raw) s.api().kwxBareInfo(data.data(), Size(data));
                            else s.api().kwxSetInfo(data.data(), Size(data));
                          }}};
    ASSERT_TRUE(s.Drive(std::ref(caller))) << Describe(s.Events());
    EXPECT_TRUE(seriallinktest::Contains(s.Events(), {10, 17})) << Describe(s.Events());
    // A refused line reaches the handset not at all. It is told as (10, 17), and only the enter
    // line and the leave line go out.
    EXPECT_EQ(s.sim().Record().infoLines, (std::vector<std::string>{"<1F>", "<0H>"}));
  }
  // One byte less fits.
  Session s(Store({}));
  s.Init();
  ASSERT_EQ(s.api().kwxEnterInfoMode(1), 1);
  const std::string data(1014, '1');
  InfoCaller caller{s, {[&] { s.api().kwxSetInfo(data.data(), Size(data)); }, [&] { s.api().kwxExitInfoMode(); }}};
  ASSERT_TRUE(s.Drive(std::ref(caller))) << Describe(s.Events());
  EXPECT_EQ(s.sim().Info().at(1), std::vector<std::string>{data});
}

TEST(InfoMode, OkOrErrorForAnOperationEndsTheMode) {
  SimConfig c = Store({});
  c.infoCapacity = 0;  // the store is full: a write is answered ERROR
  Session s(c);
  s.Init();
  ASSERT_EQ(s.api().kwxEnterInfoMode(1), 1);
  InfoCaller caller{s, {[&] { s.api().kwxSetInfo("123", 3); }}};
  ASSERT_TRUE(s.Drive(std::ref(caller))) << Describe(s.Events());
  // The write's ERROR comes back with no (1, 1) after {0, 62}. The caller is not asked again, and
  // the mode closes directly with {0, 65}.
  const std::vector<Ev> expected = {{0, 66}, {1, 9}, {0, 61}, {1, 1}, {0, 62}, {0, 65}, {0, 65}, {8, 60}, {8, 61}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
}

TEST(InfoMode, HandsetThatCannotTakeTheModeIsRefusedAtOnce) {
  Session s;  // "I9" answers 0
  s.Init();
  EXPECT_EQ(s.api().kwxEnterInfoMode(1), 0);
  // The refusal comes back from kwxEnterInfoMode itself with (10, 32) as its only event. The state
  // is back at 0, and the port is released.
  EXPECT_EQ(s.Events(), (std::vector<Ev>{{10, 32}}));
  EXPECT_EQ(s.api().kwxGetState(), 0);
  EXPECT_TRUE(s.sim().WaitUntil([](const auto& rec) { return !rec.hostConnected; }, 5s));
  SimConfig off = Store({});
  off.powered = false;
  Session unpowered(off);
  unpowered.Init();
  // A handset that is not powered is refused at the same point, but with code 13.
  EXPECT_EQ(unpowered.api().kwxEnterInfoMode(1), 0);
  EXPECT_EQ(unpowered.Events(), (std::vector<Ev>{{10, 13}}));
}

TEST(InfoMode, FailuresOnTheLineEndTheModeWithTheirCodes) {
  struct {
    const char* name;
    Action action;
    bool unplug;
    Ev error;
  } table[] = {
      {"no answer to a read", Action::Silent, false, {10, 28}},
      {"an answer that is no data", Action::Garbage, false, {10, 16}},
      {"handset pulled while waiting for the caller", Action::Silent, true, {10, 30}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    SimConfig c = Store({{1, {"1"}}});
    // Only the line-fault rows get a fault here; the unplug row keeps the handset answering and
    // loses the line instead.
    if (!row.unplug) c.faults.push_back({Step::Info, row.action, 2, -1});  // the read, after the enter line
    // Fast enough for the read's deadline, slow enough that the handset's
    // answers to the steps before it still come in time under load.
    Session s(c, 20);
    s.Init();
    ASSERT_EQ(s.api().kwxEnterInfoMode(1), 1);
    InfoCaller caller{s, {[&] {
                            if (row.unplug) {
                              // The read is started only after the simulator reports the host
                              // gone, so it meets a line that is already lost and ends with 30.
                              s.sim().Unplug();
                              s.sim().WaitUntil([](const auto& rec) { return !rec.hostConnected; }, 5s);
                            }
                            s.api().kwxGetInfo();
                          }}};
    ASSERT_TRUE(s.Drive(std::ref(caller))) << Describe(s.Events());
    EXPECT_TRUE(seriallinktest::Contains(s.Events(), row.error)) << Describe(s.Events());
    EXPECT_EQ(s.Events().back(), (Ev{8, 61}));
    EXPECT_TRUE(s.WaitIdle());
  }
}

TEST(InfoMode, StopWhileWaitingForTheCallerLeavesTheMode) {
  Session s(Store({}));
  s.Init();
  ASSERT_EQ(s.api().kwxEnterInfoMode(1), 1);
  ASSERT_TRUE(s.Drive([&](const Ev& ev) {
    // A stop with any code while the caller's turn is awaited ends with (10, 27). The handset is
    // still sent "<0H>", so it leaves information mode.
    if (ev == Ev{1, 1}) s.api().kwxDisconnect(10);
  })) << Describe(s.Events());
  EXPECT_TRUE(seriallinktest::Contains(s.Events(), {10, 27})) << Describe(s.Events());
  EXPECT_EQ(s.sim().Record().infoLines.back(), "<0H>");
  EXPECT_FALSE(s.sim().Record().infoMode);
}

}  // namespace

// End to end: the built Portvine.so drives e-mail sessions against the
// simulated handset and mail centre, as the launcher does.
#include "SessionHarness.h"

#include "platform/CommPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <random>
#include <thread>

using namespace std::chrono_literals;
using handsetsim::Action;
using handsetsim::Fault;
using handsetsim::SimConfig;
using handsetsim::SimMail;
using handsetsim::Step;
using seriallinktest::Contains;
using seriallinktest::Describe;
using seriallinktest::Ev;
using seriallinktest::Session;
using seriallinktest::WithoutProgress;

namespace {

// End-to-end tests for the e-mail sessions of the module behind Session's api(), run against a
// simulated handset and mail centre. Each test sets up a SimConfig with mails and injected faults,
// starts a session with kwxConnectEMail, and lets Session::Drive feed every event to a callback.
// The callback answers the way the launcher would, either inline for sends or through Receiver for
// list, get and purge. The test then compares the event sequence, the buffers handed over and the
// simulator's Record of AT commands, centre lines and close codes. Mail builds a body of at least
// the requested size from 8-byte filler lines, ending in a 5-byte closing line.
std::string Mail(int n, size_t size = 0) {
  std::string body = "To: friend" + std::to_string(n) + "@example.jp\r\nSubject: mail " + std::to_string(n) + "\r\n\r\n";
  while (body.size() + 7 < size) body += "line..\r\n";
  return body + "bye\r\n";
}

// Mailbox with the default size gives each generated mail a 300-byte body, the size the expected
// list in ListGetAndPurgeEveryMail shows for both entries.
SimConfig Mailbox(int count, size_t size = 300) { return handsetsim::MakeMailbox(count, size); }

// Takes the config by value and returns the copy with one fault appended, so calls can nest inline
// inside a Session constructor. The third field is fixed at 1, and arg defaults to -1 when the
// fault takes no argument.
SimConfig WithFault(SimConfig c, Step step, Action action, long arg = -1) {
  c.faults.push_back({step, action, 1, arg});
  return c;
}

// The launcher's side of a receive: the list first, then every listed mail
// (each purged after it when asked), then exit. Keeps what it was handed.
struct Receiver {
  // Holds a reference to the session, so the Session must outlive the Receiver. purgeEach makes
  // every get be followed by a purge of the same id.
  explicit Receiver(Session& session, bool purgeEach = false) : s(session), purge(purgeEach) {}
  Session& s;
  bool purge;
  // Set once the list has been requested, so a later (1, 7) event goes to the plan or to exit
  // instead of asking for the list again.
  bool listed = false;
  // True between asking for the list and its completion, so the next completed buffer is filed
  // under lists instead of mails.
  bool listPending = false;
  std::vector<std::string> lists, mails, ids;
  // FIFO of commands built from the list: op 1 gets a mail, op 2 purges it. With purge on and ids
  // ID1 and ID2 the queue is (1,ID1),(2,ID1),(1,ID2),(2,ID2), the order the centre lines in
  // ListGetAndPurgeEveryMail show.
  std::vector<std::pair<int, std::string>> plan;  // (operation, id)
  // Size of each (1, 4) piece in arrival order. The final piece that comes with (1, 2) is not
  // recorded, so the tests can check that every intermediate part is full.
  std::vector<size_t> partSizes;
  // Accumulates the pieces of the buffer being received. It is cleared at each (1, 2), so one
  // entry in lists or mails is one whole buffer.
  std::string part;

  // Skips the first line and, for every later line ended by CRLF, takes the text between the first
  // and second tab. A line without a tab, such as the closing end line, adds nothing, and a
  // trailing fragment without CRLF is ignored. For the two-entry list in ListGetAndPurgeEveryMail
  // this yields ID1 and ID2.
  static std::vector<std::string> IdsOf(const std::string& list) {
    std::vector<std::string> ids;
    size_t p = list.find("\r\n");  // the first line is a header
    while (p != std::string::npos) {
      size_t start = p + 2, end = list.find("\r\n", start);
      if (end == std::string::npos) break;
      std::string line = list.substr(start, end - start);
      size_t tab = line.find('\t');
      // When there is no second tab, find returns npos and the length wraps to a huge value, so
      // substr takes the rest of the line.
      if (tab != std::string::npos) ids.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
      p = end;
    }
    return ids;
  }
  // Drives the receive side from events alone. (1, 4) and (1, 2) collect buffers, (1, 11) cancels
  // a pending list, and each (1, 7) issues exactly one command: the list first, then one plan
  // entry, then exit once the plan is empty.
  void operator()(const Ev& ev) {
    if (ev == Ev{1, 4}) {
      // TakeBuffer is called once per event, so each piece is appended only once.
      std::string piece = s.TakeBuffer();
      partSizes.push_back(piece.size());
      part += piece;
    } else if (ev == Ev{1, 2}) {
      part += s.TakeBuffer();
      // The completed buffer is the list only when a list request is outstanding. The ids found in
      // it are queued at once, so the (1, 7) that follows can start on them.
      if (listPending) {
        lists.push_back(part);
        for (const auto& id : IdsOf(part)) {
          ids.push_back(id);
          plan.push_back({1, id});
          if (purge) plan.push_back({2, id});
        }
        listPending = false;
      } else {
        mails.push_back(part);
      }
      part.clear();
    } else if (ev == Ev{1, 11}) {
      // (1, 11) answers the list request without a buffer, as in the empty-mailbox test. Clearing
      // the flag keeps a later mail from being taken for a list, and the plan stays empty, so the
      // next (1, 7) exits.
      listPending = false;
    } else if (ev == Ev{1, 7}) {
      if (!listed) {
        listed = listPending = true;
        s.api().kwxAsyncGetEMailList(1);
      } else if (!plan.empty()) {
        // The plan is copied out before erasing its front, because the structured binding would
        // otherwise refer to a removed element.
        auto [op, id] = plan.front();
        plan.erase(plan.begin());
        if (op == 1) s.api().kwxAsyncGetEMail(id.c_str());
        else s.api().kwxPurgeEMail(id.c_str());
      } else {
        s.api().kwxExitEMail();
      }
    }
  }
};

// The events after the last one that is ev (all of them when there is none).
std::vector<Ev> Tail(const std::vector<Ev>& events, size_t n) {
  // Returns the last n events, or all of them when there are fewer. With 5 events and n = 3 it
  // returns events 2..4, and with 2 events and n = 3 it returns both.
  return std::vector<Ev>(events.end() - static_cast<std::ptrdiff_t>(std::min(n, events.size())), events.end());
}

// Closing events of a receive session, shared by the receive tests. LateCarrier builds the same
// triple from kind 4 as {45}, {40}, {41}.
const std::vector<Ev> kReceiveEnd = {{0, 45}, {8, 40}, {8, 41}};

TEST(EMailSend, ThreeMailsAreSentOneByOneAndTheSessionCloses) {
  Session s;
  s.Init();
  const std::vector<std::string> bodies = {Mail(1), Mail(2, 700), Mail(3, 6200)};
  ASSERT_EQ(s.api().kwxConnectEMail(0, 3), 1);
  size_t next = 0;
  // Every (1, 1) hands over the next body. ASSERT_LT fails the callback if the module asks for
  // more mails than the three announced in kwxConnectEMail.
  ASSERT_TRUE(s.Drive([&](const Ev& ev) {
    if (ev == Ev{1, 1}) {
      ASSERT_LT(next, bodies.size());
      ASSERT_EQ(s.api().kwxAsyncSendEMail(bodies[next].data(), static_cast<int32_t>(bodies[next].size())), 1);
      ++next;
    }
  })) << Describe(s.Events());
  // Expected byte counts come from the real body lengths, so changing Mail's padding does not
  // break the sequence.
  auto n = [&](size_t i) { return static_cast<int32_t>(bodies[i].size()); };
  // Each mail shows the same steps with its own size. Only the third, longest body reports an
  // intermediate {3, 6136} before its full length.
  const std::vector<Ev> expected = {
      {0, 36}, {1, 9}, {0, 31}, {0, 32}, {1, 1},                                          //
      {0, 32}, {3, 0}, {3, n(0)}, {1, 8}, {1, 1},                                         //
      {0, 32}, {3, 0}, {3, n(1)}, {1, 8}, {1, 1},                                         //
      {0, 32}, {3, 0}, {3, 6136}, {3, n(2)}, {1, 8},                                      //
      {0, 35}, {8, 30}, {8, 31}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
  // WaitIdle comes before the window comparison, because the events reach both sinks only once the
  // worker has finished.
  EXPECT_TRUE(s.WaitIdle());
  EXPECT_TRUE(s.CallbackMatchesWindow());  // each event reached both, once the worker is done
  // The handset takes the hang-up in its own time after the session has ended.
  EXPECT_TRUE(s.sim().WaitUntil(
      [](const auto& rec) { return !rec.atCommands.empty() && rec.atCommands.back() == "H0"; }, 5s));
  auto r = s.sim().Record();
  EXPECT_EQ(r.accepted, bodies);
  EXPECT_EQ(r.closeCodes, std::vector<std::string>{"0000"});
  EXPECT_EQ(r.dialled, std::vector<std::string>{"0570001234"});
  EXPECT_EQ(r.centreLines.front(), "SOCKET_25_CONNECTION[1 SEND]");
  // A send session uses @B0 and never S240=0, unlike the exchange session below, which uses @B1
  // and S240=0.
  EXPECT_TRUE(std::count(r.atCommands.begin(), r.atCommands.end(), "@B0"));
  EXPECT_FALSE(std::count(r.atCommands.begin(), r.atCommands.end(), "S240=0"));
  EXPECT_EQ(r.atCommands.back(), "H0");
  EXPECT_TRUE(s.sim().WaitUntil([](const auto& rec) { return !rec.hostConnected; }, 5s));
  // 36-byte buffer for the own number that kwxGetParam(0, ...) copies out. The number comes from
  // the simulated handset.
  char own[36];
  EXPECT_EQ(s.api().kwxGetParam(0, own, sizeof own), 1);
  EXPECT_STREQ(own, "07012345678");
}

TEST(EMailReceive, ListGetAndPurgeEveryMail) {
  // The Mailbox copy is kept so the received bodies can be compared with the ones the simulator
  // served.
  SimConfig box = Mailbox(2);
  Session s(box);
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  Receiver r(s, true);
  // std::ref passes the Receiver by reference, so the lists and mails it gathers stay readable
  // after Drive returns.
  ASSERT_TRUE(s.Drive(std::ref(r))) << Describe(s.Events());
  const std::vector<Ev> expected = {
      {0, 46}, {1, 9}, {0, 41}, {0, 44}, {1, 7},  // connected
      {0, 44}, {1, 5}, {1, 2}, {1, 7},            // the list
      {0, 44}, {1, 5}, {1, 2}, {1, 7},            // mail 1
      {0, 47}, {1, 7},                            // purged
      {0, 44}, {1, 5}, {1, 2}, {1, 7},            // mail 2
      {0, 47}, {1, 7},                            // purged
      {0, 45}, {8, 40}, {8, 41}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
  ASSERT_EQ(r.lists.size(), 1u);
  EXPECT_EQ(r.lists[0],
            "TOTAL\t2\r\n1\tID1\tfrom1@example.jp\tsubject 1\t2024/03/01 10:00:00\t300\t0\r\n"
            "2\tID2\tfrom2@example.jp\tsubject 2\t2024/03/02 10:00:00\t300\t0\r\nend\r\n");
  EXPECT_EQ(r.mails, (std::vector<std::string>{box.mails[0].body, box.mails[1].body}));
  auto rec = s.sim().Record();
  EXPECT_EQ(rec.centreLines, (std::vector<std::string>{"SOCKET_25_CONNECTION[1 RECEIVE]", "GETLIST[1]", "GET[ID1]",
                                                       "PURGE[ID1]", "GET[ID2]", "PURGE[ID2]",
                                                       "SOCKET_25_DISCONNECTION[0000]"}));
  // Each purge removes a mail from the simulator, so the mailbox ends empty.
  EXPECT_TRUE(s.sim().Mailbox().empty());
  EXPECT_TRUE(s.WaitIdle());
}

TEST(EMailExchange, SendsFirstThenTakesCommands) {
  SimConfig box = Mailbox(1, 120);
  Session s(box);
  // The two params are set before Init, since they only take effect there.
  s.param.Bunkei = -1;
  s.param.AutoReceive = 1;
  s.Init();
  const std::vector<std::string> bodies = {Mail(1), Mail(2)};
  ASSERT_EQ(s.api().kwxConnectEMail(2, 2), 1);
  size_t next = 0;
  Receiver r(s);
  // One callback serves both halves. Sends answer (1, 1), and every event also goes to the
  // Receiver, which ignores (1, 1) and starts the commands at the first (1, 7).
  ASSERT_TRUE(s.Drive([&](const Ev& ev) {
    if (ev == Ev{1, 1}) {
      ASSERT_LT(next, bodies.size());
      s.api().kwxAsyncSendEMail(bodies[next].data(), static_cast<int32_t>(bodies[next].size()));
      ++next;
    }
    r(ev);
  })) << Describe(s.Events());
  auto n = [&](size_t i) { return static_cast<int32_t>(bodies[i].size()); };
  const std::vector<Ev> expected = {
      {0, 56}, {1, 9}, {0, 51}, {0, 52}, {0, 54}, {1, 1},  // connected
      {0, 52}, {3, 0}, {3, n(0)}, {1, 8}, {1, 1},          // mail 1
      {0, 52}, {3, 0}, {3, n(1)}, {1, 8}, {1, 7},          // mail 2, then the commands
      {0, 54}, {1, 5}, {1, 2}, {1, 7},                     // the list
      {0, 54}, {1, 5}, {1, 2}, {1, 7},                     // the mail
      {0, 55}, {8, 50}, {8, 51}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
  auto rec = s.sim().Record();
  EXPECT_EQ(rec.accepted, bodies);
  // The exchange dial string carries a ",01" suffix that the send dial string lacks.
  EXPECT_EQ(rec.dialled, std::vector<std::string>{"0570001234,01"});
  EXPECT_TRUE(std::count(rec.atCommands.begin(), rec.atCommands.end(), "@B1"));
  EXPECT_TRUE(std::count(rec.atCommands.begin(), rec.atCommands.end(), "S240=0"));
  EXPECT_TRUE(std::count(rec.atCommands.begin(), rec.atCommands.end(), "#X4"));
  EXPECT_EQ(rec.centreLines.front(), "SOCKET_25_CONNECTION[1 XCHNG]");
  // The Receiver gets no purge flag here, so only the one mail is fetched and nothing is purged.
  EXPECT_EQ(r.mails, std::vector<std::string>{box.mails[0].body});
}

// A USB serial adapter reports the modem lines apart from the data, so DCD
// may follow CONNECT by a little: within a second of it the session runs as
// if it had come first. The delay is in the module's time, as its second is.
class EMailLateCarrier : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(EMailLateCarrier, TheSessionRunsWhole) {
  // ms is how long the simulator holds DCD after CONNECT, measured in the module's clock.
  const auto [mode, ms] = GetParam();  // kwxConnectEMail's mode: 0 send, 1 receive, 2 exchange
  // kind selects the closing event codes. For receive, mode 1 gives kind 4, so the tail expected
  // below is {0, 45}, {8, 40}, {8, 41}.
  const int32_t kind = 3 + mode;
  // The send mode starts with an empty mailbox, and the other modes get one 120-byte mail to
  // receive.
  SimConfig box = mode == 0 ? SimConfig{} : Mailbox(1, 120);
  box.faults.push_back({Step::Dial, Action::LateCarrier, 1, ms});
  // The margin to the second of grace stays in real time under load.
  Session s(box, Session::RateKeepingMargin(ms, 1000));
  s.Init();
  const std::string body = Mail(1);
  // The second argument is the number of mails to send: 1 for send and exchange, 0 for receive.
  ASSERT_EQ(s.api().kwxConnectEMail(mode, mode == 1 ? 0 : 1), 1);
  Receiver r(s);
  ASSERT_TRUE(s.Drive([&](const Ev& ev) {
    if (ev == Ev{1, 1}) s.api().kwxAsyncSendEMail(body.data(), static_cast<int32_t>(body.size()));
    r(ev);
  })) << Describe(s.Events());
  const auto events = s.Events();
  EXPECT_EQ(Tail(events, 3), (std::vector<Ev>{{0, kind * 10 + 5}, {8, kind * 10}, {8, kind * 10 + 1}}))
      << Describe(events);
  // No event of type 9 or 10 may occur. Those are the types that the failure tests in this file
  // expect.
  EXPECT_FALSE(std::any_of(events.begin(), events.end(), [](const Ev& e) { return e.type == 9 || e.type == 10; }))
      << Describe(events);
  const auto rec = s.sim().Record();
  // Only the modes that send leave an accepted mail, and only the modes that receive leave a
  // fetched one.
  EXPECT_EQ(rec.accepted, mode == 1 ? std::vector<std::string>{} : std::vector<std::string>{body});
  EXPECT_EQ(r.mails, mode == 0 ? std::vector<std::string>{} : std::vector<std::string>{box.mails[0].body});
  EXPECT_TRUE(s.WaitIdle());
}

// Builds names such as "ReceiveDcdAfter150ms" from the mode index and the delay.
std::string LateCarrierName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  static const char* const kModes[] = {"Send", "Receive", "Exchange"};
  return std::string(kModes[std::get<0>(info.param)]) + "DcdAfter" + std::to_string(std::get<1>(info.param)) + "ms";
}

// Three modes times three delays give nine cases, all within the one second of grace.
INSTANTIATE_TEST_SUITE_P(EMailLine, EMailLateCarrier,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Values(10, 150, 500)),
                         LateCarrierName);

// A carrier that has not come a second after CONNECT: the call is given up
// and the user told the far end was not reached, before anything is sent.
TEST(EMailLine, ACarrierThatNeverComesIsToldAndNothingIsSent) {
  SimConfig c;
  // 60000 ms is far beyond the one second the module waits for DCD, so the carrier never counts as
  // arriving.
  c.faults.push_back({Step::Dial, Action::LateCarrier, 1, 60000});
  Session s(c);
  s.Init();
  const std::string body = Mail(1);
  ASSERT_EQ(s.api().kwxConnectEMail(0, 1), 1);
  ASSERT_TRUE(s.Drive([&](const Ev& ev) {
    if (ev == Ev{1, 1}) s.api().kwxAsyncSendEMail(body.data(), static_cast<int32_t>(body.size()));
  })) << Describe(s.Events());
  // The session ends with {10, 9} and {8, 31} directly, and (1, 1) never appears, so no mail is
  // offered for sending.
  EXPECT_EQ(Tail(s.Events(), 2), (std::vector<Ev>{{10, 9}, {8, 31}})) << Describe(s.Events());
  EXPECT_FALSE(Contains(s.Events(), {1, 1})) << Describe(s.Events());
  EXPECT_TRUE(s.sim().Record().centreLines.empty());
  EXPECT_EQ(s.api().kwxGetErrorCode(0, 0), 90009);
  EXPECT_TRUE(s.WaitIdle());
  EXPECT_TRUE(s.sim().WaitUntil([](const auto& rec) { return !rec.hostConnected && !rec.callUp; }, 5s));
}

// With a 20000-byte body, three full 6144-byte parts (18432 bytes) arrive as (1, 4), and the
// remaining 1568 bytes come with (1, 2).
TEST(EMailReceive, LongBodyIsHandedOverInFullPartsUnderFlowControl) {
  SimConfig box = Mailbox(1, 20000);
  Session s(box);
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  Receiver r(s);
  size_t announced = 0;
  ASSERT_TRUE(s.Drive([&](const Ev& ev) {
    if (ev == Ev{1, 4}) {
      ++announced;
      // While the caller holds back, the module reads nothing more: its
      // reader waits for the caller's word, twice round, with no part after
      // the one it announced.
      auto parts = [&] {
        // Counts (1, 4) events seen so far, to detect whether another part arrived while this
        // callback was still blocked.
        size_t n = 0;
        for (const auto& e : s.Events()) n += e == Ev{1, 4};
        return n;
      };
      // Snapshot of the module's flow-wait counter. The loop waits for it to advance by two, for
      // an extra part, or for a 3-second cap, whichever comes first.
      const int32_t waits = s.api().PortvineTestFlowWaits();
      const auto end = std::chrono::steady_clock::now() + 3s;
      while (s.api().PortvineTestFlowWaits() < waits + 2 && parts() == announced && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
      EXPECT_EQ(parts(), announced);
      EXPECT_GE(s.api().PortvineTestFlowWaits(), waits + 2);
    }
    // The Receiver still handles the event after the wait, so the part it takes is the one
    // announced before blocking.
    r(ev);
  })) << Describe(s.Events());
  ASSERT_EQ(r.mails.size(), 1u);
  EXPECT_EQ(r.mails[0], box.mails[0].body);
  EXPECT_EQ(r.partSizes, (std::vector<size_t>{6144, 6144, 6144}));
}

TEST(EMailReceive, BodiesEndingAtAPartsEdgeEndThere) {
  // The end line falls just before, at and just after the edge of a part.
  for (size_t size : {size_t{6140}, size_t{6142}, size_t{6143}, size_t{6144}, size_t{6145}, size_t{12287}, size_t{12288}}) {
    SCOPED_TRACE(size);
    SimConfig box = Mailbox(1, size);
    // Checks that MakeMailbox produced exactly the requested size, so the sizes below really sit
    // at the part edges.
    ASSERT_EQ(box.mails[0].body.size(), size);
    Session s(box);
    s.Init();
    ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
    Receiver r(s);
    ASSERT_TRUE(s.Drive(std::ref(r))) << Describe(s.Events());
    ASSERT_EQ(r.mails.size(), 1u);
    EXPECT_EQ(r.mails[0], box.mails[0].body);
    // However many intermediate pieces there are, each must be a full 6144 bytes; a short piece
    // would mean a part was cut at the end line.
    for (size_t part : r.partSizes) EXPECT_EQ(part, 6144u);
    EXPECT_EQ(Tail(s.Events(), 3), kReceiveEnd);
  }
}

TEST(EMailReceive, OneLongLineCrossingPartsArrivesWhole) {
  SimConfig box;
  // The body is 17 + 15000 + 2 = 15019 bytes on a single content line. Two 6144-byte parts take
  // 12288 of it, and 2731 bytes come with the completion.
  std::string body = "Subject: long\r\n\r\n" + std::string(15000, 'w') + "\r\n";
  box.mails.push_back({"L1", "a@example.jp", "long", "2024/01/01 00:00:00", body});
  Session s(box);
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  Receiver r(s);
  ASSERT_TRUE(s.Drive(std::ref(r))) << Describe(s.Events());
  ASSERT_EQ(r.mails.size(), 1u);
  EXPECT_EQ(r.mails[0], body);
  EXPECT_EQ(r.partSizes, (std::vector<size_t>{6144, 6144}));
}

TEST(EMailReceive, StrayNulInABodyIsDroppedNotCuttingThePart) {
  SimConfig box;
  std::string body = "Subject: nul\r\n\r\nbefore";
  body.push_back('\0');
  body += "after\r\n";
  box.mails.push_back({"N1", "a@example.jp", "nul", "2024/01/01 00:00:00", body});
  Session s(box);
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  Receiver r(s);
  ASSERT_TRUE(s.Drive(std::ref(r)));
  ASSERT_EQ(r.mails.size(), 1u);
  // The NUL is removed and the bytes around it are joined. The body is not cut at the NUL.
  EXPECT_EQ(r.mails[0], "Subject: nul\r\n\r\nbeforeafter\r\n");
}

TEST(EMailReceive, LongestIdsGoOutWhole) {
  SimConfig box;
  // A 28-character id checks that the GET and PURGE lines carry it without truncation.
  const std::string id(28, 'K');
  box.mails.push_back({id, "a@example.jp", "long id", "2024/01/01 00:00:00", "Subject: long id\r\n"});
  Session s(box);
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  Receiver r(s, true);
  ASSERT_TRUE(s.Drive(std::ref(r))) << Describe(s.Events());
  auto lines = s.sim().Record().centreLines;
  EXPECT_TRUE(std::count(lines.begin(), lines.end(), "GET[" + id + "]"));
  EXPECT_TRUE(std::count(lines.begin(), lines.end(), "PURGE[" + id + "]"));
  EXPECT_EQ(s.sim().Record().purged, std::vector<std::string>{id});
  EXPECT_EQ(r.mails, std::vector<std::string>{"Subject: long id\r\n"});
}

TEST(EMailReceive, MailListOfExactly2048BytesIsTakenAnd2049Refused) {
  for (size_t size : {size_t{2048}, size_t{2049}}) {
    SCOPED_TRACE(size);
    // One entry whose subject fills the list to the size.
    const std::string head = "TOTAL\t1\r\n", start = "1\tX1\ta@example.jp\t",
                      end = "\t2024/01/01 00:00:00\t100\t0\r\n", last = "end\r\n";
    // Filler fills the list to exactly size. The fixed pieces are 9 + 18 + 28 + 5 = 60 bytes, so
    // 2048 gets 1988 's' and 2049 gets 1989.
    std::string list = head + start + std::string(size - head.size() - start.size() - end.size() - last.size(), 's') + end + last;
    ASSERT_EQ(list.size(), size);
    Session s;
    // SetRawList serves this text as the list verbatim, in place of one built from mails.
    s.sim().SetRawList(list);
    s.Init();
    ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
    std::string got;
    bool asked = false;
    ASSERT_TRUE(s.Drive([&](const Ev& ev) {
      if (ev == Ev{1, 2}) got = s.TakeBuffer();
      // The first (1, 7) asks for the list and every later one exits, so no mail is fetched.
      if (ev == Ev{1, 7}) {
        if (!asked) s.api().kwxAsyncGetEMailList(1);
        else s.api().kwxExitEMail();
        asked = true;
      }
    })) << Describe(s.Events());
    auto rec = s.sim().Record();
    if (size == 2048) {
      EXPECT_EQ(got, list);
      EXPECT_EQ(rec.closeCodes, std::vector<std::string>{"0000"});
    } else {
      EXPECT_TRUE(got.empty());
      EXPECT_TRUE(Contains(s.Events(), {9, 170})) << Describe(s.Events());
      // The refused list is closed with 0170 by the module itself and reported as {9, 170}, yet
      // the session still ends with the normal receive tail.
      EXPECT_EQ(rec.closeCodes, std::vector<std::string>{"0170"});
      EXPECT_EQ(Tail(s.Events(), 3), kReceiveEnd);
    }
  }
}

TEST(EMailReceive, NoMoreAnswerIsToldAndTheSessionGoesOn) {
  Session s;  // an empty mailbox
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  Receiver r(s);
  ASSERT_TRUE(s.Drive(std::ref(r)));
  // With nothing listed, (1, 11) comes where the list buffer would, and the next (1, 7) already
  // leads to exit.
  const std::vector<Ev> expected = {{0, 46}, {1, 9},  {0, 41}, {0, 44}, {1, 7}, {0, 44},
                                    {1, 11}, {1, 7}, {0, 45}, {8, 40}, {8, 41}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
  EXPECT_EQ(s.sim().Record().closeCodes, std::vector<std::string>{"0000"});
}

TEST(EMailReceive, FarEndCloseCodesAreToldUnlessNormal) {
  struct {
    long code;
    bool told;
  } table[] = {{9, false}, {123, true}, {0, false}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.code);
    Session s(WithFault(Mailbox(1), Step::Get, Action::CloseCode, row.code));
    s.Init();
    ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
    Receiver r(s);
    ASSERT_TRUE(s.Drive(std::ref(r))) << Describe(s.Events());
    // The checks are made on the events filtered by WithoutProgress. The tail check uses the
    // unfiltered list.
    auto events = WithoutProgress(s.Events());
    EXPECT_EQ(Contains(events, {9, static_cast<int32_t>(row.code + 10000)}), row.told) << Describe(events);
    for (const auto& e : events) EXPECT_TRUE(e.type != 9 || row.told) << Describe(events);
    EXPECT_EQ(Tail(s.Events(), 3), kReceiveEnd);
    // The module closes nothing itself: the centre did.
    EXPECT_TRUE(s.sim().Record().closeCodes.empty());
    EXPECT_TRUE(r.mails.empty());
  }
}

// READY is awaited 45 s of the module's time after the connection line: one
// that comes 3 s before then is taken; without one by 3 s after it, the call
// has been closed with 1120. The module's clock runs rate times faster than
// real time, from the moment the centre has the connection line (the first
// line it records); the 3 s keep a loaded machine's delays from deciding.
TEST(EMailDeadlines, NoReadyWithin45SecondsClosesWith1120) {
  // Both rows use the harness's default clock rate, so the module's 45 s pass in 45000 / rate real
  // milliseconds.
  const int rate = Session::DefaultClockRate();
  const struct {
    const char* what;
    int64_t readyMs;  // module time after the connection line
    bool taken;
  } rows[] = {{"READY before the deadline", 42000, true}, {"no READY by the deadline", 48000, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The Hold fault at Connect holds back READY until ReleaseHeld, so the test decides when READY
    // is sent.
    Session s(WithFault({}, Step::Connect, Action::Hold), rate);
    s.Init();
    const std::string body = Mail(1);
    ASSERT_EQ(s.api().kwxConnectEMail(0, 1), 1);
    // The clock starts at the first centre line. The wait is real time with a generous bound.
    ASSERT_TRUE(s.sim().WaitUntil([](const auto& rec) { return !rec.centreLines.empty(); }, 30s));
    // Converts module time to real time. At a rate of 10, 42000 ms becomes 4.2 s after the
    // connection line.
    const auto readyAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(row.readyMs / rate);
    // READY goes out at its time, unless the module has given up before.
    while (!Contains(s.Events(), {9, 1120}) && std::chrono::steady_clock::now() < readyAt)
      std::this_thread::sleep_for(2ms);
    // READY is released only if the module has not already given up with 1120. After 1120 the
    // connection is already closed, and releasing would have nothing to answer.
    if (!Contains(s.Events(), {9, 1120})) s.sim().ReleaseHeld();
    ASSERT_TRUE(s.Drive([&](const Ev& ev) {
      if (ev == Ev{1, 1}) s.api().kwxAsyncSendEMail(body.data(), static_cast<int32_t>(body.size()));
    })) << Describe(s.Events());
    const auto rec = s.sim().Record();
    if (row.taken) {
      EXPECT_EQ(rec.accepted, std::vector<std::string>{body});
      EXPECT_EQ(Tail(s.Events(), 3), (std::vector<Ev>{{0, 35}, {8, 30}, {8, 31}})) << Describe(s.Events());
      EXPECT_FALSE(Contains(s.Events(), {9, 1120})) << Describe(s.Events());
    } else {
      const std::vector<Ev> expected = {{0, 36}, {1, 9}, {0, 31}, {0, 32}, {9, 1120}, {0, 35}, {8, 30}, {8, 31}};
      EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
      EXPECT_EQ(rec.closeCodes, std::vector<std::string>{"1120"});
      EXPECT_TRUE(rec.accepted.empty());
      EXPECT_EQ(s.api().kwxGetErrorCode(0, 0), 70001);  // the 45-second deadline
    }
    EXPECT_TRUE(s.WaitIdle());
  }
}

TEST(EMailDeadlines, NoAnswerWithinAMinutePausesUntilTheCallerGivesUp) {
  // The Silent fault at Get means the centre never answers the GET, so the module's no-answer
  // pause starts.
  Session s(WithFault(Mailbox(1), Step::Get, Action::Silent));
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  Receiver r(s);
  ASSERT_TRUE(s.Drive([&](const Ev& ev) {
    r(ev);
    // The 30-second dialog timed out.
    if (ev == Ev{7, 70002}) s.api().kwxDisconnect(1130);
  })) << Describe(s.Events());
  auto events = WithoutProgress(s.Events());
  const std::vector<Ev> tail = {{1, 7}, {7, 70002}, {9, 1130}, {8, 40}, {8, 41}};
  EXPECT_EQ(Tail(events, 5), tail) << Describe(events);
  EXPECT_EQ(s.sim().Record().closeCodes, std::vector<std::string>{"1130"});
  EXPECT_EQ(s.api().kwxGetErrorCode(0, 0), 1130);  // the read ended by the caller's no-answer
}

TEST(EMailDeadlines, PausedTransferResumesWithResumeTxRx) {
  SimConfig box = Mailbox(1, 500);
  Session s(WithFault(box, Step::Get, Action::Hold));
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  Receiver r(s);
  int paused = 0;
  ASSERT_TRUE(s.Drive([&](const Ev& ev) {
    r(ev);
    // On the pause, the held answer is released before resuming, so the resumed read finds data
    // waiting.
    if (ev == Ev{7, 70002}) {
      ++paused;
      s.sim().ReleaseHeld();
      EXPECT_EQ(s.api().kwxResumeTxRx(0, 0, 0), 1);
    }
  })) << Describe(s.Events());
  EXPECT_EQ(paused, 1) << Describe(s.Events());
  ASSERT_EQ(r.mails.size(), 1u);
  EXPECT_EQ(r.mails[0], box.mails[0].body);
  EXPECT_EQ(Tail(s.Events(), 3), kReceiveEnd);
  EXPECT_EQ(s.sim().Record().closeCodes, std::vector<std::string>{"0000"});
  // Outside an online state there is nothing to resume.
  EXPECT_EQ(s.api().kwxResumeTxRx(0, 0, 0), 0);
  EXPECT_EQ(s.api().kwxGetErrorCode(0, 0), 80303);
}

TEST(EMailLine, CarrierDroppedWhileWaitingForTheCallerEndsTheWorker) {
  // Drop at Ready with argument 300 ends the carrier while the module is still waiting for the
  // caller's first command.
  Session s(WithFault({}, Step::Ready, Action::Drop, 300));
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  // Drive(nullptr) forwards no events, so the (1, 7) is never answered and only the line drop can
  // end the session.
  ASSERT_TRUE(s.Drive(nullptr)) << Describe(s.Events());  // the caller never answers (1, 7)
  const std::vector<Ev> expected = {{0, 46}, {1, 9}, {0, 41}, {0, 44}, {1, 7}, {9, 1280}, {8, 41}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
  EXPECT_TRUE(s.WaitIdle());
  EXPECT_TRUE(s.sim().WaitUntil([](const auto& rec) { return !rec.hostConnected; }, 5s));
  bool traced = false;
  // The worker leaves this exact trace text when it ends on the drop. The match is on the whole
  // string.
  for (const auto& t : s.Traces()) traced |= t == "Thread Abnormal end.(Unexpected Disconnection/while Waiting Opr.)";
  EXPECT_TRUE(traced);
}

TEST(EMailLine, SlowLinePacedToThePortSpeedStillDeliversEveryByte) {
  SimConfig box = Mailbox(1, 2500);
  // pace makes the simulator pace its output to the port speed, and the 9600 set before Init is
  // the speed the host side records.
  box.pace = true;
  Session s(box);
  s.param.Baudrate = 9600;
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  Receiver r(s);
  ASSERT_TRUE(s.Drive(std::ref(r))) << Describe(s.Events());
  ASSERT_EQ(r.mails.size(), 1u);
  EXPECT_EQ(r.mails[0], box.mails[0].body);
  EXPECT_EQ(s.sim().Record().hostSpeed, 9600u);
  EXPECT_EQ(Tail(s.Events(), 3), kReceiveEnd);
}

TEST(EMailLine, HandsetPulledWhileWaitingForTheCaller) {
  Session s(Mailbox(1));
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  ASSERT_TRUE(s.Drive([&](const Ev& ev) {
    // Unplugging during the wait for a command gives the same short sequence, ending with {9,
    // 1280}, as the dropped-carrier test.
    if (ev == Ev{1, 7}) s.sim().Unplug();
  })) << Describe(s.Events());
  const std::vector<Ev> expected = {{0, 46}, {1, 9}, {0, 41}, {0, 44}, {1, 7}, {9, 1280}, {8, 41}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
  EXPECT_TRUE(s.WaitIdle());
}

TEST(EMailLine, HandsetPulledWhileAnAnswerIsDueEndsWith30) {
  Session s(WithFault(Mailbox(1), Step::Get, Action::Hold));
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  Receiver r(s);
  ASSERT_TRUE(s.Drive([&](const Ev& ev) {
    r(ev);
    // ids is filled when the list completes, so the first (0, 44) after that follows the
    // Receiver's GET, whose answer the Hold fault withholds.
    if (ev == Ev{0, 44} && !r.ids.empty()) s.sim().Unplug();  // GET has gone out
  })) << Describe(s.Events());
  EXPECT_EQ(Tail(WithoutProgress(s.Events()), 3), (std::vector<Ev>{{10, 30}, {8, 40}, {8, 41}})) << Describe(s.Events());
  EXPECT_TRUE(s.WaitIdle());
}

TEST(EMailLine, CarrierDroppedInsideABodyIsALineError) {
  // The Cut fault at Get, on a 9000-byte body, ends the carrier in the middle of the body, so no
  // mail is recorded and a {9, 1280} line error appears.
  Session s(WithFault(Mailbox(1, 9000), Step::Get, Action::Cut));
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  Receiver r(s);
  ASSERT_TRUE(s.Drive(std::ref(r))) << Describe(s.Events());
  EXPECT_TRUE(Contains(s.Events(), {9, 1280})) << Describe(s.Events());
  EXPECT_EQ(Tail(s.Events(), 3), kReceiveEnd);
  EXPECT_TRUE(r.mails.empty());
}

TEST(EMailAbort, StopWhileWaitingForACommandEndsTheSession) {
  Session s(Mailbox(1));
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  ASSERT_TRUE(s.Drive([&](const Ev& ev) {
    // kwxDisconnect(10) answering a (1, 7) ends the session with the normal receive tail and no
    // type-9 event.
    if (ev == Ev{1, 7}) s.api().kwxDisconnect(10);
  })) << Describe(s.Events());
  const std::vector<Ev> expected = {{0, 46}, {1, 9}, {0, 41}, {0, 44}, {1, 7}, {0, 45}, {8, 40}, {8, 41}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
  EXPECT_TRUE(s.WaitIdle());
}

TEST(EMailAbort, StopWhileTheSendWaitsForItsMailSendsNoMailAndCloses0010) {
  Session s;
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(0, 2), 1);
  ASSERT_TRUE(s.Drive([&](const Ev& ev) {
    // Disconnect at (1, 1), while the module waits for the first mail. It closes with 0010 and no
    // MAIL line reaches the centre.
    if (ev == Ev{1, 1}) s.api().kwxDisconnect(10);
  })) << Describe(s.Events());
  const std::vector<Ev> expected = {{0, 36}, {1, 9}, {0, 31}, {0, 32}, {1, 1}, {0, 32}, {9, 10}, {0, 35}, {8, 30}, {8, 31}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
  auto rec = s.sim().Record();
  EXPECT_TRUE(rec.accepted.empty());
  EXPECT_EQ(rec.closeCodes, std::vector<std::string>{"0010"});
  for (const auto& line : rec.centreLines) EXPECT_NE(line, "MAIL");
}

TEST(EMailAbort, StopWhileDiallingEndsWithTheKindsStopCode) {
  // Silent at Dial leaves the call unanswered, so the stop arrives while dialling.
  Session s(WithFault({}, Step::Dial, Action::Silent));
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(0, 1), 1);
  // The stop is issued outside Drive, after (0, 31) shows dialling has begun, and Drive(nullptr)
  // then collects the rest.
  ASSERT_TRUE(s.WaitFor({0, 31}));
  s.api().kwxDisconnect(10);
  ASSERT_TRUE(s.Drive(nullptr)) << Describe(s.Events());
  const std::vector<Ev> expected = {{0, 36}, {1, 9}, {0, 31}, {10, 24}, {0, 35}, {8, 30}, {8, 31}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
  EXPECT_FALSE(s.sim().Record().callUp);
}

TEST(EMailHandset, HandsetWithoutCtsAndDsrFailsPreparationWith90011) {
  SimConfig c;
  // Powering off the simulated handset drops CTS and DSR, so preparation fails before any AT
  // command is sent.
  c.powered = false;
  Session s(c);
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  ASSERT_TRUE(s.Drive(nullptr)) << Describe(s.Events());
  const std::vector<Ev> expected = {{0, 46}, {10, 11}, {0, 45}, {8, 40}, {8, 41}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
  EXPECT_TRUE(s.sim().Record().atCommands.empty());
}

TEST(EMailHandset, SendOfNoMailsEndsBeforeAnyCall) {
  Session s;
  s.Init();
  // A send of zero mails ends with {10, 20} before any connection is made.
  ASSERT_EQ(s.api().kwxConnectEMail(0, 0), 1);
  ASSERT_TRUE(s.Drive(nullptr));
  const std::vector<Ev> expected = {{10, 20}, {0, 35}, {8, 30}, {8, 31}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
  EXPECT_EQ(s.sim().Record().connections, 0);
}

TEST(EMailPort, PortHeldByAnotherProgramFailsWith90003) {
  Session s;
  qv::CommPort other;
  // Another CommPort holds COM5, so the module's open of the same port fails with 90003.
  ASSERT_TRUE(other.Open("COM5"));
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  ASSERT_TRUE(s.Drive(nullptr)) << Describe(s.Events());
  const std::vector<Ev> expected = {{0, 46}, {10, 3}, {0, 45}, {8, 40}, {8, 41}};
  EXPECT_EQ(s.Events(), expected) << Describe(s.Events());
  EXPECT_EQ(s.api().kwxGetErrorCode(0, 0), 90003);
  // kwxTestPort(5) reports the port busy while held and free once the other handle has closed it.
  EXPECT_EQ(s.api().kwxTestPort(5), 0);
  other.Close();
  EXPECT_EQ(s.api().kwxTestPort(5), 1);
}

TEST(EMailPort, SecondSessionIsRefusedWhileOneRuns) {
  Session s(Mailbox(1));
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  bool checked = false;
  Receiver r(s);
  ASSERT_TRUE(s.Drive([&](const Ev& ev) {
    if (ev == Ev{1, 7} && !checked) {
      checked = true;
      // During a session, kwxGetState returns 1 and a second kwxConnectEMail is refused with 0.
      EXPECT_EQ(s.api().kwxGetState(), 1);
      EXPECT_EQ(s.api().kwxConnectEMail(0, 1), 0);
      // The module's own open port answers without being opened again.
      EXPECT_EQ(s.api().kwxTestPort(5), 1);
      // The probe must not reach the simulator as a refused open.
      EXPECT_EQ(s.sim().Record().refused, 0);
    }
    r(ev);
  })) << Describe(s.Events());
  EXPECT_EQ(r.mails.size(), 1u);
  EXPECT_EQ(Tail(s.Events(), 3), kReceiveEnd);
  EXPECT_TRUE(s.WaitIdle());
  // Idle again: the next session starts.
  EXPECT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  Receiver again(s);
  EXPECT_TRUE(s.Drive(std::ref(again)));
}

TEST(EMailLine, BadInputFromTheLineEndsTheSessionAndClosesThePort) {
  struct {
    const char* name;
    Step step;
    Action action;
    long arg;
  } table[] = {
      {"garbage for READY", Step::Connect, Action::Garbage, 200},
      {"10 KB line for READY", Step::Connect, Action::LongLine, 10240},
      {"out of turn for READY", Step::Connect, Action::OutOfTurn, -1},
      {"garbage for a mail", Step::Get, Action::Garbage, 512},
      {"10 KB line for a mail", Step::Get, Action::LongLine, 10240},
      {"out of turn for a list", Step::List, Action::OutOfTurn, -1},
      {"a centre that speaks first", Step::Ready, Action::OutOfTurn, -1},
  };
  // Every row must end with the receive tail, at least one type-9 event, and both the host link
  // and the call down.
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    Session s(WithFault(Mailbox(1), row.step, row.action, row.arg));
    s.Init();
    ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
    Receiver r(s);
    ASSERT_TRUE(s.Drive(std::ref(r))) << Describe(s.Events());
    EXPECT_EQ(Tail(s.Events(), 3), kReceiveEnd) << Describe(s.Events());
    bool error = false;
    for (const auto& e : s.Events()) error |= e.type == 9;
    EXPECT_TRUE(error) << Describe(s.Events());
    EXPECT_TRUE(s.WaitIdle());
    EXPECT_TRUE(s.sim().WaitUntil([](const auto& rec) { return !rec.hostConnected && !rec.callUp; }, 5s));
  }
}

}  // namespace

namespace {

// Random faults at random steps, random bodies: every session must still end
// with its end events and the port closed. QV_SERIAL_STRESS_TRIALS raises the
// number of trials (a handful by default).
TEST(EMailStress, RandomFaultsAlwaysEndTheSession) {
  const char* env = std::getenv("QV_SERIAL_STRESS_TRIALS");
  // The variable overrides the default of 6 trials only when it parses to a positive number.
  const int trials = env && std::atoi(env) > 0 ? std::atoi(env) : 6;
  const Step steps[] = {Step::Connect, Step::Ready, Step::List, Step::Get, Step::Purge};
  const Action actions[] = {Action::Garbage, Action::LongLine, Action::OutOfTurn, Action::Drop,
                            Action::Cut,     Action::CloseCode, Action::DropAfter, Action::Silent};
  int ended = 0;
  for (int trial = 0; trial < trials; ++trial) {
    // The seed depends only on the trial index, so a failing trial can be reproduced from the
    // trial number in the trace.
    std::mt19937 random(static_cast<unsigned>(1000 + trial));
    SimConfig box;
    const int mails = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < mails; ++i) {
      // Bodies are 0 to 8999 random bytes, and they may include NUL and CR or LF.
      std::string body(random() % 9000, '\0');
      for (char& c : body) c = static_cast<char>(random() & 0xFF);
      box.mails.push_back({"R" + std::to_string(i), "r@example.jp", "random", "2024/01/01 00:00:00", body});
    }
    const Step step = steps[random() % std::size(steps)];
    const Action action = actions[random() % std::size(actions)];
    // One fault per trial, with a third field of 1 or 2 and an argument from 0 to 3999.
    box.faults.push_back({step, action, 1 + static_cast<int>(random() % 2), static_cast<long>(random() % 4000)});
    SCOPED_TRACE("trial " + std::to_string(trial) + " step " + std::to_string(static_cast<int>(step)) + " action " +
                 std::to_string(static_cast<int>(action)));
    Session s(box);
    s.Init();
    ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
    Receiver r(s, true);
    // A pause is answered with a disconnect before the Receiver sees the event, so a Silent fault
    // cannot leave the session waiting.
    const bool done = s.Drive([&](const Ev& ev) {
      if (ev == Ev{7, 70002}) s.api().kwxDisconnect(1130);
      r(ev);
    });
    EXPECT_TRUE(done) << Describe(s.Events());
    EXPECT_TRUE(s.WaitIdle());
    EXPECT_TRUE(s.sim().WaitUntil([](const auto& rec) { return !rec.hostConnected; }, 10s));
    // ended counts trials whose Drive finished, so the final check fails if any session failed to
    // end.
    ended += done;
  }
  EXPECT_EQ(ended, trials);
}

}  // namespace

namespace {

// The simulator as its own program, started the way the run command would.
TEST(HandsetProgram, ServesAReceiveSessionFromItsCommandLine) {
  // ExternalHandset makes the Session start no simulator of its own. The forked program below
  // serves the socket instead.
  Session s(Session::ExternalHandset{});
  const std::string socket = s.socketPath().string();
  const std::string log = (s.folder() / "sim.log").string();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // In the child, stderr goes to the log file before exec, so the program's closing summary can
    // be read back after it exits.
    std::freopen(log.c_str(), "w", stderr);
    execl(HANDSET_SIM_PROGRAM, "handset-sim", "--socket", socket.c_str(), "--mail", "A1,taro@example.jp,Hello,700",
          "--own-number", "09033334444", static_cast<char*>(nullptr));
    // _exit(127) runs only if execl fails, and it avoids running the parent's atexit handlers and
    // test teardown in the child.
    _exit(127);
  }
  // Polls for the socket for up to 500 × 10 ms = 5 s, because the program creates it only after
  // starting.
  for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(socket));
  s.Init();
  ASSERT_EQ(s.api().kwxConnectEMail(1, 0), 1);
  Receiver r(s, true);
  EXPECT_TRUE(s.Drive(std::ref(r))) << Describe(s.Events());
  EXPECT_TRUE(s.WaitIdle());
  ASSERT_EQ(r.mails.size(), 1u);
  // The --mail argument asks for a 700-byte mail from taro, and the fetched body must have exactly
  // that size and contain that From line.
  EXPECT_EQ(r.mails[0].size(), 700u);
  EXPECT_NE(r.mails[0].find("From: taro@example.jp"), std::string::npos);
  char own[36];
  s.api().kwxGetParam(0, own, sizeof own);
  EXPECT_STREQ(own, "09033334444");
  // SIGTERM must make the program exit with status 0 and write its summary of connections,
  // accepted mails and purges to the log.
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(qvtest::ReadFile(log).find("1 connection(s), 0 mail(s) accepted, 1 purged"), std::string::npos)
      << qvtest::ReadFile(log);
}

}  // namespace

/*
 * Runs a session without a window. The constructor prepares a launcher folder holding a copy of
 * Portvine.so, the port and mail folders, and COM5 plus phone-number settings. StartHandset then
 * starts the simulator on that folder's COM5 and binds the module, and Run hands the link, host,
 * view, queue and keeper to RunSessionOfMode. Events the module posts to the inbox's window are
 * gathered under a mutex and moved into the session's queue each time the view polls. StartHandset
 * must succeed before Run or Sim is used.
 */
#include "HeadlessSession.h"

#include "core/data/Settings.h"
#include "core/data/SettingsKeys.h"
#include "platform/IniFile.h"

#include <cstdlib>
#include <dlfcn.h>

namespace qvtest {

namespace {
// Given to link.Bind as the trace callback, so the module's traces are dropped.
extern "C" void IgnoreTrace(int32_t, const void*) {}
}  // namespace

SessionInbox::SessionInbox() {
  // The hook may run on a thread other than the session's, so each event waits in posted_ under
  // mutex_ until DeliverTo.
  window_.SetHook([this](const seriallinktest::Ev& ev) {
    std::lock_guard lock(mutex_);
    posted_.push_back({static_cast<kwx::EventType>(ev.type), ev.code});
  });
}

// Moves every pending event into the queue in post order and empties the list, so each event is
// delivered once.
void SessionInbox::DeliverTo(qv::SerialEventQueue& queue) {
  std::lock_guard lock(mutex_);
  for (const auto& event : posted_) queue.Add(event);
  posted_.clear();
}

std::vector<qv::SerialEvent> SessionInbox::Seen() const {
  std::vector<qv::SerialEvent> seen;
  // Reads the window's own record rather than posted_, so events already delivered are included
  // too.
  for (const auto& ev : window_.Events()) seen.push_back({static_cast<kwx::EventType>(ev.type), ev.code});
  return seen;
}

void RecordingView::SetProgress(int i, bool pending) {
  lastProgress = i;
  // Each call appends an entry such as "3 pending" or "3 done".
  progress.push_back(std::to_string(i) + (pending ? " pending" : " done"));
}

qv::ContinueAnswer RecordingView::AskContinue() {
  if (onContinue) return onContinue();
  // Fail may only print, so a default answer is still returned and the session goes on.
  Fail("no 30-second dialog was expected");
  return qv::ContinueAnswer::Disconnect;
}

qv::SelectAnswer RecordingView::ChooseMails(const std::vector<std::string>& lines, std::vector<std::string>& chosen) {
  if (onChoose) return onChoose(lines, chosen);
  Fail("no selective list was expected");
  return qv::SelectAnswer::End;
}

void RecordingView::ProcessMessages() {
  inbox_.DeliverTo(events_);
  // Once abortWhen has returned true, aborted_ stays set for the rest of the run.
  if (abortWhen && abortWhen()) aborted_ = true;
}

void RecordingHost::InitSerialModule(bool) {
  // Clears the peer number of an earlier session, then points the module at the inbox's window.
  peer.clear();
  link_.Initial(inbox_.Window(), qv::MakeInitialParam(qv::EMailPhoneNo()));
}

std::string RecordingHost::ReportMessage(std::string_view idOrText, bool show) {
  reports.emplace_back(idOrText);
  if (show) shownReports.emplace_back(idOrText);
  // The id or text comes back unchanged, so callers see exactly what they reported.
  return std::string(idOrText);
}

HeadlessLauncher::HeadlessLauncher(const std::filesystem::path& dir) : dir_(dir), launcher_(dir) {
  std::filesystem::create_directories(dir_ / "ports");
  std::filesystem::create_directories(dir_ / "MailLog");
  // The copy lets link.Bind("Portvine.so") find the module in the launcher folder.
  std::filesystem::copy_file(AppDir() / "Portvine.so", dir_ / "Portvine.so",
                             std::filesystem::copy_options::overwrite_existing);
  ::unsetenv("QUORVEL_PORTS");
  // SerialPort names COM5, the socket StartHandset creates under ports.
  qv::IniFile ini(dir_ / "Quorvel.ini");
  ini.WriteString("Port", "SerialPort", "COM5");
  ini.WriteString("PhoneNo", "DefaultEMailPhoneNo", "0570001234");
  ini.WriteString("PhoneNo", "DefaultOnlineSignUpPhoneNo", "0570009999");
}

HeadlessLauncher::~HeadlessLauncher() {
  // The module lets go of the port before the simulated handset stops; sim_ is null if
  // StartHandset was never called.
  link.Unbind();
  if (sim_) sim_->Stop();
}

bool HeadlessLauncher::StartHandset(handsetsim::SimConfig config, int clockRate, std::string* error) {
  config.hostClockRate = clockRate;
  sim_ = std::make_unique<handsetsim::Simulator>(std::move(config));
  if (!sim_->Start(dir_ / "ports" / "COM5", error)) return false;
  if (!link.Bind("Portvine.so", &IgnoreTrace)) {
    if (error) *error = "Portvine.so does not bind";
    return false;
  }
  // The module's deadlines and pauses pass faster.
  void* module = dlopen((dir_ / "Portvine.so").c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
  // RTLD_NOLOAD returns a handle only to the copy Bind already loaded, and the dlclose drops just
  // that extra reference.
  auto rate = module ? reinterpret_cast<void (*)(int32_t)>(dlsym(module, "PortvineTestSetClockRate")) : nullptr;
  if (module) dlclose(module);
  if (!rate) {
    if (error) *error = "Portvine.so has no test clock";
    return false;
  }
  // The module's clock is set only after binding, at the same rate the simulator was given.
  rate(clockRate);
  return true;
}

qv::SessionResult HeadlessLauncher::Run(qv::SessionMode mode, qv::SessionOptions options) {
  // A fresh context is built on each call from the launcher's own members.
  qv::SessionContext context{link, host, view, events, keeper, options};
  return qv::RunSessionOfMode(context, mode);
}

}  // namespace qvtest

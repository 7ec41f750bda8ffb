/*
 * Runs the simulated handset and its centres, scripted from outside while the line serves the
 * host. Impl builds the shared SimState first, then the LineServer and the Handset, which is given
 * both along with a factory that makes a MailCentre for mail services and a SignupCentre for
 * service 9. Methods that change only the script take the state's lock through With. Methods that
 * act on the handset or the line are posted to run on the line's thread. The config is prepared
 * once, before the state is built: bodies are filled in and purged ids are removed.
 */
#include "Simulator.h"

#include "Handset.h"
#include "MailCentre.h"
#include "Peers.h"

#include <algorithm>
#include <fstream>
#include <optional>

namespace handsetsim {
namespace {
// The services of "#X": 2 e-mail send, 3 receive, 4 exchange go to the mail
// centre; 0, a direct mail, to the other handset, which takes it the same
// way; 9 to the sign-up centre.
bool MailService(int service) { return service == 0 || (service >= 2 && service <= 4); }
constexpr int kSignupService = 9;

// Reads one id per line, dropping a trailing CR so files with CR LF line ends still match, and
// skipping blank lines; a file that cannot be opened yields no ids.
std::vector<std::string> ReadPurged(const std::filesystem::path& file) {
  std::vector<std::string> ids;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

// A body given by the script or by --mail is kept; only an empty one is made, at size 0.
SimMail WithBody(SimMail m) {
  if (m.body.empty()) m.body = MakeBody(m, 0);
  return m;
}
}  // namespace

class Simulator::Impl {
 public:
  // The members are initialised in declaration order, so state and line exist before handset is
  // built with references to them.
  explicit Impl(SimConfig config)
      : state(Prepared(std::move(config))),
        handset(line, state, [this](int service, const std::string&, CallLine& call) -> std::unique_ptr<CallPeer> {
          if (MailService(service)) return std::make_unique<MailCentre>(call, state);
          if (service == kSignupService) return std::make_unique<SignupCentre>(call, state);
          return nullptr;
        }) {}

  // Runs before state exists, so it needs no lock. Every mail whose id is listed goes, duplicates
  // included: with ids ID2 listed and mails ID1, ID2, ID3, ID1 and ID3 remain.
  static SimConfig Prepared(SimConfig c) {
    for (auto& m : c.mails) m = WithBody(std::move(m));
    if (!c.purgedFile.empty()) {
      const std::vector<std::string> gone = ReadPurged(c.purgedFile);
      std::erase_if(c.mails, [&gone](const SimMail& m) { return std::find(gone.begin(), gone.end(), m.id) != gone.end(); });
    }
    return c;
  }

  SimState state;
  LineServer line;
  Handset handset;
  // Counts RingNext calls and keeps growing past the end of rings; the index is clamped where it
  // is read.
  size_t nextRing = 0;  // under the state's lock
};

Simulator::Simulator(SimConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

// Stops the line while the handset and state it was given still exist.
Simulator::~Simulator() { Stop(); }

bool Simulator::Start(const std::filesystem::path& socket, std::string* error) {
  return impl_->line.Start(socket, &impl_->handset, error);
}

void Simulator::Stop() { impl_->line.Stop(); }

void Simulator::AddMail(SimMail mail) {
  // The body is made before the lock is taken, so the locked part is only the push.
  SimMail m = WithBody(std::move(mail));
  impl_->state.With([&](SimConfig& c, SimRecord&) {
    c.mails.push_back(m);
    return 0;
  });
}

void Simulator::AddFault(Fault fault) {
  impl_->state.With([&](SimConfig& c, SimRecord&) {
    c.faults.push_back(fault);
    return 0;
  });
}

void Simulator::SetRawList(std::string text) {
  impl_->state.With([&](SimConfig& c, SimRecord&) {
    c.rawList = std::move(text);
    return 0;
  });
}

void Simulator::SetPowered(bool on) {
  impl_->state.With([&](SimConfig& c, SimRecord&) {
    c.powered = on;
    return 0;
  });
  // The config keeps the powered flag for later reads, while the handset's own change is made on
  // the line's thread.
  impl_->line.Post([this, on] { impl_->handset.SetPowered(on); });
}

void Simulator::ReleaseHeld() {
  impl_->line.Post([this] { impl_->handset.ReleaseHeld(); });
}

void Simulator::DropCarrier() {
  impl_->line.Post([this] { impl_->handset.DropCarrier(); });
}

void Simulator::Ring(IncomingCall call) {
  impl_->line.Post([this, call = std::move(call)] { impl_->handset.Ring(call); });
}

bool Simulator::RingNext() {
  // With two rings, successive calls pick index 0, then 1, then 1 again. The call is copied out
  // under the lock and rung after the lock is released.
  std::optional<IncomingCall> call = impl_->state.With([this](SimConfig& c, SimRecord&) -> std::optional<IncomingCall> {
    if (c.rings.empty()) return std::nullopt;
    return c.rings[std::min(impl_->nextRing++, c.rings.size() - 1)];
  });
  if (!call) return false;
  Ring(std::move(*call));
  return true;
}

InfoStore Simulator::Info() const {
  // Returns a copy, so the caller can read it while the line keeps changing the store.
  return impl_->state.With([](SimConfig& c, SimRecord&) { return c.info; });
}

void Simulator::Unplug() {
  impl_->line.Post([this] { impl_->line.DropHost(); });
}

void Simulator::SetLog(std::function<void(const std::string&)> log) { impl_->state.SetLog(std::move(log)); }

void Simulator::SetWireTap(LineServer::WireTap tap) {
  impl_->line.Post([this, tap = std::move(tap)] { impl_->line.SetWireTap(tap); });
}

SimRecord Simulator::Record() const { return impl_->state.Record(); }

bool Simulator::WaitUntil(const std::function<bool(const SimRecord&)>& pred, std::chrono::milliseconds timeout) const {
  return impl_->state.WaitUntil(pred, timeout);
}

std::vector<SimMail> Simulator::Mailbox() const {
  return impl_->state.With([](SimConfig& c, SimRecord&) { return c.mails; });
}

}  // namespace handsetsim

/*
 * Emulates an AT-command modem handset on the host's serial line, driven by a LineServer and by
 * the shared SimState config and record. Host bytes enter through OnData, which sends them to the
 * call peer while a call is up, to InfoData in information mode, and otherwise collects a command
 * line that Execute parses when CR arrives. Execute first checks scripted rings and canned
 * answers, then handles the command letters itself; D hands off to Dial, which may apply a queued
 * fault or get a CallPeer from the factory and, after a delay, calls Connect. Every timer started
 * for a call captures callGeneration_, which Dial, Ring and EndCall increment, so callbacks left
 * over from an earlier call do nothing. The modem status sent to the host is computed by
 * LineStatus from powered_, ringing_, callUp_ and carrierLate_.
 */
#include "Handset.h"

#include "Peers.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

namespace handsetsim {
namespace {
// Modem status bits LineStatus combines: CTS and DSR while powered, RI while ringing, DCD while a
// call is up and its carrier is not late.
constexpr uint8_t kCts = 0x10;
constexpr uint8_t kDsr = 0x20;
constexpr uint8_t kRing = 0x40;
constexpr uint8_t kDcd = 0x80;
// A line longer than this is not truncated; OnData clears the buffer instead.
constexpr size_t kMaxCommand = 512;
// The pause between a dial or ring and its outcome, and the pause before a refused dial reports NO
// CARRIER.
constexpr auto kDialDelay = std::chrono::milliseconds(30);
constexpr auto kNoCarrierDelay = std::chrono::milliseconds(100);

bool Digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Makes bytes readable for the log: CR, LF and NUL become backslash escapes, other control bytes
// and DEL become uppercase \xHH, so byte 0x1B is logged as "\x1B".
std::string Visible(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == 0) out += "\\0";
    else if (c < 0x20 || c == 0x7F) {
      static const char* hex = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else out += static_cast<char>(c);
  }
  return out;
}

Handset::Handset(LineServer& line, SimState& state, PeerFactory peers)
    : line_(line), state_(state), peers_(std::move(peers)), info_(state) {
  // Power, register 240 ("0" when no e-mail notice is set) and one pending light mail are taken
  // from the config; a non-empty light-mail text counts as one waiting mail.
  state_.With([&](SimConfig& c, SimRecord&) {
    powered_ = c.powered;
    registers_[240] = c.emailNotice.empty() ? "0" : c.emailNotice;
    lightMailText_ = c.lightMail;
    lightMails_ = c.lightMail.empty() ? 0 : 1;
    return 0;
  });
}

uint8_t Handset::LineStatus() const {
  // Example: powered with a call up whose carrier is still late gives kCts|kDsr = 0x30, with no
  // DCD.
  return static_cast<uint8_t>((powered_ ? (kCts | kDsr) : 0) | (ringing_ ? kRing : 0) |
                              (callUp_ && !carrierLate_ ? kDcd : 0));
}

void Handset::OnHostConnected() {
  // A new host session starts with echo off, outside information mode and without the E/&D
  // preparation that selects the I9 info text; service_ -1 means no #X has chosen a service.
  echo_ = false;
  infoMode_ = false;
  infoPrepared_ = false;
  command_.clear();
  service_ = -1;
  bool pace = state_.With([](SimConfig& c, SimRecord&) { return c.pace; });
  line_.SetPacing(pace);
  line_.SetStatus(LineStatus());
  state_.Note([](SimRecord& r) {
    ++r.connections;
    r.hostConnected = true;
  });
  state_.Log("host opened the port");
}

void Handset::OnHostDisconnected() {
  // Pulling the cable ends any call without a word.
  if (callUp_ || dialling_) EndCall(false);
  command_.clear();
  state_.Note([](SimRecord& r) {
    r.hostConnected = false;
    r.hostLines = 0;
  });
  state_.Log("host closed the port");
}

void Handset::OnHostRefused() {
  state_.Note([](SimRecord& r) { ++r.refused; });
  state_.Log("a second host was turned away");
}

// The line state is always recorded; a hangup happens only when DTR is low while a call is up or
// being set up, and it reports NO CARRIER.
void Handset::OnLines(uint8_t lines) {
  state_.Note([&](SimRecord& r) { r.hostLines = lines; });
  // &D2: dropping DTR hangs up.
  if (!(lines & LineServer::kDtr) && (callUp_ || dialling_)) {
    state_.Log("DTR dropped: hanging up");
    EndCall(true);
  }
}

void Handset::OnSpeed(uint32_t baud) {
  state_.Note([&](SimRecord& r) { r.hostSpeed = baud; });
}

void Handset::OnData(std::string_view bytes) {
  // During a call every byte belongs to the peer, so AT commands are not interpreted.
  if (callUp_ && peer_) {
    peer_->OnData(bytes);
    return;
  }
  if (infoMode_) return InfoData(bytes);
  for (char c : bytes) {
    // Each byte is echoed before it is interpreted, so CR, LF and backspace are echoed too.
    if (echo_) line_.SendData(std::string_view(&c, 1));
    if (c == '\r') {
      std::string command;
      command.swap(command_);
      Execute(command);
      if (callUp_) return;  // anything after the dial belongs to nobody
      if (infoMode_) {
        // What follows "AT@S" is information mode's.
        const size_t used = static_cast<size_t>(&c - bytes.data()) + 1;
        if (used < bytes.size()) InfoData(bytes.substr(used));
        return;
      }
    } else if (c == '\n') {
      continue;
    } else if (c == '\b') {
      // Backspace removes the last collected character and does nothing on an empty buffer.
      if (!command_.empty()) command_.pop_back();
    } else if (command_.size() < kMaxCommand) {
      command_.push_back(c);
    } else {
      // The overflowing character is dropped and the buffer restarts, so the CR runs only the
      // tail, which Execute ignores unless it happens to start with AT.
      command_.clear();
    }
  }
}

// Leading spaces are skipped and "AT" is matched case-insensitively; a line without it is ignored
// with no result code. The body after AT is recorded and logged even when it is then ignored.
void Handset::Execute(const std::string& raw) {
  size_t start = raw.find_first_not_of(' ');
  if (start == std::string::npos) return;
  std::string line = raw.substr(start);
  if (line.size() < 2 || std::toupper(static_cast<unsigned char>(line[0])) != 'A' ||
      std::toupper(static_cast<unsigned char>(line[1])) != 'T')
    return;
  const std::string body = line.substr(2);
  state_.Note([&](SimRecord& r) { r.atCommands.push_back(body); });
  state_.Log("AT" + Visible(body));
  // dialling_ is also set while an incoming ring settles, so commands are dropped then too, with
  // no OK or ERROR.
  if (dialling_) return;  // a command while dialling is ignored
  // Only the first command ring whose command equals the body fires; its count is decremented and
  // it is removed at zero, so times 2 rings on two matching commands. A ring replaces the
  // command's result code.
  auto ring = state_.With([&body](SimConfig& c, SimRecord&) {
    std::optional<IncomingCall> call;
    for (auto it = c.commandRings.begin(); it != c.commandRings.end(); ++it) {
      if (it->command != body) continue;
      call = it->call;
      if (--it->times <= 0) c.commandRings.erase(it);
      break;
    }
    return call;
  });
  if (ring) {
    Ring(*ring);
    return;
  }
  const auto scripted = state_.With([&body](SimConfig& c, SimRecord&) {
    const auto it = c.atAnswers.find(body);
    return it == c.atAnswers.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
  });
  // A canned answer replaces all normal handling; an empty one makes the command silent.
  if (scripted) {
    if (!scripted->empty()) line_.SendData(*scripted);
    return;
  }

  std::string out;
  bool error = false;
  auto info = [&](const std::string& text) { out += "\r\n" + text + "\r\n"; };
  // Reads the decimal digits at i and moves i past them; with no digits it returns -1, so a bare
  // "E" reads as -1 and turns echo off.
  auto number = [&](size_t& i) {
    long v = 0;
    bool any = false;
    while (i < body.size() && Digit(body[i])) {
      v = v * 10 + (body[i++] - '0');
      any = true;
    }
    return any ? v : -1;
  };
  // Works on a copy of the config, so the letters below read it without going back to the state.
  SimConfig config = state_.With([](SimConfig& c, SimRecord&) { return c; });
  bool echoSet = false, settings = false;
  size_t i = 0;
  // Parsing stops at the first error, but anything earlier letters did, such as a hangup or an
  // echo change, stays done.
  while (i < body.size() && !error) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(body[i++])));
    switch (c) {
      case ' ': break;
      case 'E':
        // Only E1 turns echo on; E0, E2 and a bare E all turn it off.
        echo_ = number(i) == 1;
        echoSet = true;
        break;
      case 'V':
      case 'Q': number(i); break;
      case 'H':
        number(i);
        if (callUp_) EndCall(false);
        break;
      case 'I': {
        long n = number(i);
        // I9 gives the info variant only when infoPrepared_ is set (see the end of this method)
        // and that text is non-empty.
        if (n == 9) info(infoPrepared_ && !config.i9InfoText.empty() ? config.i9InfoText : config.i9Text);
        else if (n == 3) info(config.i3Text);
        else if (n == 6) info(config.ownNumber);
        else error = true;
        break;
      }
      case '&':
      case '\\':
        if (i < body.size() && std::isalpha(static_cast<unsigned char>(body[i]))) {
          if (c == '&' && std::toupper(static_cast<unsigned char>(body[i])) == 'D') settings = true;
          ++i;
          number(i);
        } else error = true;
        break;
      case '#': {
        if (i >= body.size()) {
          error = true;
          break;
        }
        char k = static_cast<char>(std::toupper(static_cast<unsigned char>(body[i++])));
        long n = number(i);
        if (k == 'E' && i < body.size() && std::toupper(static_cast<unsigned char>(body[i])) == 'R') {
          ++i;  // "#ER1": rings and e-mail arrivals are reported
          number(i);
          break;
        }
        if (k == 'P') error = !config.p1Supported;
        else if (k == 'R') info(std::to_string(lightMails_));
        else if (k == 'Q') {
          if (n == 2 && config.q2Supported) info(config.ownNumber);
          else error = true;
        } else if (k == 'X') service_ = static_cast<int>(n);
        else if (k == 'A' || k == 'B' || k == 'C' || k == 'I') {
        } else error = true;  // the ring-wait registers come with the ring simulation
        break;
      }
      case 'S': {
        // "S211?" reads the light mail and empties it; other reads give the stored value or "0";
        // "Sn=v" stores v, and a missing v stores "0", so "S7=" sets register 7 to "0".
        long reg = number(i);
        if (reg < 0) {
          error = true;
        } else if (i < body.size() && body[i] == '?') {
          ++i;
          if (reg == 211) {
            // Reading the light mail takes it from the handset.
            info(lightMails_ > 0 ? lightMailText_ : "0");
            lightMails_ = 0;
            break;
          }
          auto it = registers_.find(static_cast<int>(reg));
          info(it == registers_.end() ? "0" : it->second);
        } else if (i < body.size() && body[i] == '=') {
          ++i;
          long v = number(i);
          registers_[static_cast<int>(reg)] = std::to_string(v < 0 ? 0 : v);
        } else error = true;
        break;
      }
      case '@': {
        if (i >= body.size()) {
          error = true;
          break;
        }
        char k = static_cast<char>(std::toupper(static_cast<unsigned char>(body[i++])));
        if (k == 'R') {
          long a = number(i);
          // Both numbers are required: "@R3:5" answers "PAGING CONFIG 3:5", while "@R3" is an
          // error.
          long b = (i < body.size() && body[i] == ':') ? (++i, number(i)) : -1;
          if (a < 0 || b < 0) error = true;
          else info("PAGING CONFIG " + std::to_string(a) + ":" + std::to_string(b));
        } else if (k == 'B') {
          number(i);
        } else if (k == 'S') {
          // The rest of this line is still parsed and answered with OK; only later bytes go to
          // InfoData.
          infoMode_ = true;
          infoIn_.clear();
          info_.Begin();
          state_.Note([](SimRecord& r) { r.infoMode = true; });
        } else error = true;
        break;
      }
      case 'D': {
        // One dial modifier is skipped and everything after it is the number; no result code is
        // sent here, because Dial's timers report the outcome.
        if (i < body.size() && std::strchr("XTPxtp", body[i])) ++i;
        Dial(body.substr(i));
        return;
      }
      default: error = true; break;
    }
  }
  // Only an error-free line containing E changes this: "ATE0&D2" sets it, while a later "ATE1"
  // clears it.
  if (echoSet && !error) infoPrepared_ = settings;
  // Info texts gathered so far go out ahead of the single final result, even when it is ERROR.
  out += error ? "\r\nERROR\r\n" : "\r\nOK\r\n";
  line_.SendData(out);
}

void Handset::Dial(const std::string& number) {
  state_.Note([&](SimRecord& r) { r.dialled.push_back(number); });
  // A Dial-step fault that is due is consumed here, so it affects only this one dial.
  auto fault = state_.TakeFault(Step::Dial);
  dialling_ = true;
  const uint64_t generation = ++callGeneration_;
  auto noCarrier = [this, generation] {
    // The report is dropped when another call has started since this dial or the dial was already
    // ended.
    if (generation != callGeneration_ || !dialling_) return;
    dialling_ = false;
    line_.SendData("\r\nNO CARRIER\r\n");
  };
  if (fault && fault->action == Action::Silent) return;  // rings for ever; a DTR drop ends it
  if (fault && fault->action == Action::Unplug) return Unplug();
  if (fault && (fault->action == Action::Garbage || fault->action == Action::LongLine)) {
    // A line that is no modem result in place of the call's; nothing connects.
    std::string junk(static_cast<size_t>(fault->arg > 0 ? fault->arg : 64), 'A');
    std::mt19937 random(7919);
    if (fault->action == Action::Garbage)
      for (char& c : junk) c = static_cast<char>(random() & 0xFF);
    line_.After(kDialDelay, [this, generation, junk] {
      if (generation != callGeneration_ || !dialling_) return;
      line_.SendData(junk + "\r\n");
    });
    return;
  }
  if (fault && (fault->action == Action::NoCarrier || fault->action == Action::Drop)) {
    line_.After(kNoCarrierDelay, noCarrier);
    return;
  }
  // The factory gets the #X service (-1 if none), the dialled number and this handset as the
  // peer's line; without a factory or a peer the dial ends in NO CARRIER.
  auto peer = peers_ ? peers_(service_, number, *this) : nullptr;
  if (!peer) {
    line_.After(kNoCarrierDelay, noCarrier);
    return;
  }
  peer_ = std::move(peer);
  const int carrierLateMs =
      fault && fault->action == Action::LateCarrier ? static_cast<int>(fault->arg > 0 ? fault->arg : 150) : 0;
  line_.After(kDialDelay, [this, generation, carrierLateMs] {
    if (generation != callGeneration_ || !dialling_) return;
    dialling_ = false;
    Connect(carrierLateMs);
  });
}

void Handset::Connect(int carrierLateMs) {
  callUp_ = true;
  // DCD comes up before the result, as on a real modem, unless it is late.
  carrierLate_ = carrierLateMs > 0;
  line_.SetStatus(LineStatus());
  line_.SendData("\r\nCONNECT 64000\r\n");
  if (carrierLate_) {
    const uint64_t generation = callGeneration_;
    // The delay is divided by the host clock rate, which is held at 1 or more: 150 ms at rate 3
    // waits 50 ms, and the wait is never below 1 ms.
    const int rate = std::max(1, state_.With([](SimConfig& c, SimRecord&) { return c.hostClockRate; }));
    line_.After(std::chrono::milliseconds(std::max(1, carrierLateMs / rate)), [this, generation] {
      if (generation != callGeneration_ || !carrierLate_) return;
      carrierLate_ = false;
      line_.SetStatus(LineStatus());
      state_.Log("carrier up");
    });
  }
  state_.Note([](SimRecord& r) { r.callUp = true; });
  state_.Log(carrierLate_ ? "call connected, carrier to follow" : "call connected");
  // The peer is told last, once the call is marked up, so its first Send reaches the host.
  peer_->OnConnected();
}

void Handset::Ring(const IncomingCall& call) {
  // A ring that arrives while busy, in information mode or with no host is logged and dropped, and
  // its light mail or notice is not stored.
  if (!line_.HostConnected() || callUp_ || dialling_ || infoMode_) {
    state_.Log("a call rang while the handset was busy or alone");
    return;
  }
  state_.Note([](SimRecord& r) { ++r.rings; });
  std::string out = "\r\nRING\r\n";
  // The ring is RING, the protocol line, the caller ID and, when there is one, a third line taken
  // from the kind unless thirdLine overrides it.
  out += (call.protocolLine.empty() ? "PROTOCOL=" + std::to_string(call.protocol) : call.protocolLine) + "\r\n";
  out += "ID=" + call.callerId + "\r\n";
  std::string third;
  switch (call.kind) {
    case CallKind::DirectMail: third = "KmailDX=" + std::to_string(call.numberValue); break;
    case CallKind::LightMail: third = "Breezemail=" + std::to_string(call.numberValue); break;
    case CallKind::EMailNotice: third = "E-mail_AUTORCV"; break;
    case CallKind::Other: break;
  }
  if (!call.thirdLine.empty()) third = call.thirdLine;
  if (!third.empty()) out += third + "\r\n";
  line_.SendData(out);
  state_.Log("ring: " + Visible(out));
  const int indicatorMs = state_.With([](SimConfig& c, SimRecord&) { return c.ringIndicatorMs; });
  // RI is raised for indicatorMs; zero or less leaves the status bits alone.
  if (indicatorMs > 0) {
    ringing_ = true;
    line_.SetStatus(LineStatus());
    line_.After(std::chrono::milliseconds(indicatorMs), [this] {
      ringing_ = false;
      line_.SetStatus(LineStatus());
    });
  }
  // The mail data is stored as the ring is sent, whether or not the call later connects.
  if (call.kind == CallKind::LightMail) {
    lightMails_ = 1;
    lightMailText_ = call.text;
  } else if (call.kind == CallKind::EMailNotice) {
    registers_[240] = call.text.empty() ? "0" : call.text;
  }
  const uint64_t generation = ++callGeneration_;
  dialling_ = true;  // the call is being set up: commands wait
  // After kDialDelay a connecting direct-mail call gets a DirectMailCaller peer and goes through
  // Connect; every other kind ends in NO CARRIER.
  line_.After(kDialDelay, [this, generation, call] {
    if (generation != callGeneration_ || !dialling_) return;
    dialling_ = false;
    state_.Note([](SimRecord& r) { ++r.ringsSettled; });
    if (call.kind == CallKind::DirectMail && call.connect) {
      CallLine& self = *this;
      peer_ = std::make_unique<DirectMailCaller>(self, state_, call);
      return Connect(call.carrierLateMs);
    }
    line_.SendData("\r\nNO CARRIER\r\n");
  });
}

void Handset::InfoData(std::string_view bytes) {
  // Bytes are buffered until a CRLF; each complete line is recorded and answered by info_, unless
  // an Info-step fault changes or suppresses the answer.
  infoIn_.append(bytes);
  for (;;) {
    // The escape is seen only at the start of the buffer, that is, at the start of a line.
    if (infoIn_.compare(0, 3, "+++") == 0) {
      infoIn_.erase(0, 3);
      infoMode_ = false;
      state_.Note([](SimRecord& r) { r.infoMode = false; });
      state_.Log("information mode left");
      // The escape's answer follows its guard time.
      line_.After(std::chrono::milliseconds(50), [this] { line_.SendData("\r\nOK\r\n"); });
      // Bytes after the escape are replayed through OnData as command-mode input.
      if (!infoIn_.empty()) OnData(std::exchange(infoIn_, {}));
      return;
    }
    const size_t end = infoIn_.find("\r\n");
    if (end == std::string::npos) {
      // An unterminated buffer beyond 4096 bytes is thrown away, so a host that never sends CRLF
      // cannot make it grow without limit.
      if (infoIn_.size() > 4096) infoIn_.clear();
      return;
    }
    const std::string line = infoIn_.substr(0, end);
    infoIn_.erase(0, end + 2);
    state_.Note([&](SimRecord& r) { r.infoLines.push_back(line); });
    state_.Log("info <- " + Visible(line));
    std::string answer = info_.Answer(line);
    if (auto fault = state_.TakeFault(Step::Info)) {
      // A silent fault drops only this line's answer; the following lines are still handled.
      if (fault->action == Action::Silent) continue;
      if (fault->action == Action::Garbage) answer = "garbage\r\n";
      if (fault->action == Action::LongLine) answer = "<" + std::string(fault->arg > 0 ? fault->arg : 2000, '9') + ">\r\n";
      if (fault->action == Action::Drop || fault->action == Action::Unplug) {
        // The host is dropped from a posted task, and any lines still buffered are left
        // unanswered.
        line_.Post([this] { line_.DropHost(); });
        return;
      }
    }
    line_.SendData(answer);
  }
}

void Handset::EndCall(bool noCarrierText) {
  // The call is cleared and the generation bumped before anything is sent, so pending dial,
  // carrier and peer timers of this call do nothing.
  const bool wasUp = callUp_;
  dialling_ = false;
  callUp_ = false;
  carrierLate_ = false;
  ++callGeneration_;
  // The peer may be the caller of this (through a timer); it goes after the turn.
  std::shared_ptr<CallPeer> ended(std::move(peer_));
  if (ended) line_.After(std::chrono::milliseconds(0), [ended] {});
  line_.SetStatus(LineStatus());
  if (noCarrierText) line_.SendData("\r\nNO CARRIER\r\n");
  if (wasUp) {
    state_.Note([](SimRecord& r) {
      r.callUp = false;
      ++r.callsEnded;
    });
    state_.Log("call ended");
  }
}

void Handset::Send(std::string_view bytes) {
  // Peer output reaches the host only while the call is up; it is sent even while DCD is still
  // late.
  if (callUp_) line_.SendData(bytes);
}

void Handset::Hangup() {
  // The hangup waits for a zero-delay timer and is skipped if that call has already ended or been
  // replaced.
  const uint64_t generation = callGeneration_;
  line_.After(std::chrono::milliseconds(0), [this, generation] {
    if (generation == callGeneration_ && callUp_) EndCall(true);
  });
}

void Handset::Unplug() {
  line_.Post([this] { line_.DropHost(); });
}

void Handset::After(std::chrono::milliseconds delay, std::function<void()> fn) {
  const uint64_t generation = callGeneration_;
  // Peer timers fire only for the call that set them and only while a peer is still attached.
  line_.After(delay, [this, generation, fn = std::move(fn)] {
    if (generation == callGeneration_ && peer_) fn();
  });
}

void Handset::SetPowered(bool on) {
  // The status bits are sent to the host straight away.
  powered_ = on;
  line_.SetStatus(LineStatus());
}

void Handset::DropCarrier() {
  // Used to cut a live call from outside; it reports NO CARRIER and does nothing when no call is
  // up.
  if (callUp_) EndCall(true);
}

void Handset::ReleaseHeld() {
  if (peer_) peer_->ReleaseHeld();
}

}  // namespace handsetsim

#pragma once
// What the protocols share: their identity, their line settings, how received bytes split into
// commands, and what a handled command asks of the engine. What each protocol does is in its own
// file, and its row in scale/protocol_registry.h says which; the functions here ask the row.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scale/framing.h"
#include "scale/indicator.h"

namespace quelt::scale {

// One value a protocol, each with its row in the registry (scale/protocol_registry.cpp), which
// also names it. kCount is none: it counts them, so that a value without its row does not build.
enum class Protocol { kToledo, kSma, kSics, kNci, kToledo8217, kPrix, kAdam, kSbi, kModbus, kCount };

// The name `quelt scale --protocol` takes, from the protocol's row.
std::string_view ProtocolName(Protocol protocol);
std::optional<Protocol> ProtocolFromName(std::string_view name);

struct LineDefaults {
    int baud;
    char parity;  // 'N', 'E' or 'O'
    int dataBits;
    int stopBits;
};

// The line settings the protocol's users expect when nothing else is said.
LineDefaults DefaultLine(Protocol protocol);
// "9600,E,7,1".
std::string LineText(const LineDefaults& line);

// What a reader sends an indicator of the protocol: the request it polls the weight with, and the
// requests of the front panel's keys; empty where the protocol has none.
struct ProtocolRequests {
    std::string_view weight;
    std::string_view zero;
    std::string_view tare;
    std::string_view clearTare;
    std::string_view print;
};

// Options of the encoders that are not part of the indicator's state.
struct ModbusMap;

struct ProtocolOptions {
    bool toledoChecksum = true;             // the checksum byte after the Toledo CR
    std::string sicsSerial = "0123456789";  // answered to SICS I4 and @
    bool nciUpperCaseUnits = false;         // NCI units as "LB", "KG" (POS drivers that look for capitals)
    bool sbiIdentifier = true;              // SBI printouts of 22 characters, the identifier first
    int modbusUnit = 1;                     // the Modbus unit (server) address answered, 1 to 247
    std::shared_ptr<const ModbusMap> modbusMap;  // none: the default map
};

// What the scale keeps between commands, besides the indicator.
struct Session {
    int smaInformation = 0;    // the next field that SMA N answers
    bool echo = false;         // Toledo 8217 between E and F: every byte received goes back
    bool networkHost = false;  // a host of a network server (LineTiming::networkHost)
    std::array<std::uint16_t, 2> modbusPreset{};  // the preset tare's registers as the host wrote them
    int modbusResult = 0;                         // how the host's last Modbus command went
};

// What a handled command asks for, besides the reply sent at once.
enum class Repeat { kKeep, kStart, kStop };

// A weight sent again each time it changes (SICS SR): once stable, the stable reply; then, after a
// change of the displayed weight from that one by at least `atLeast` counts and `perMille` per
// thousand of it, the reply as the weight then is (dynamic), and the next stable one again.
struct ChangeWatch {
    std::int64_t atLeast = 1;
    int perMille = 0;

    bool operator==(const ChangeWatch&) const = default;
};

struct Response {
    std::string reply;              // bytes to send now; empty for none
    Repeat repeat = Repeat::kKeep;  // SMA R, SICS SIR: send the repeat frame at the rate from now on
    bool waitStable = false;        // SMA P, SICS S in motion: answer once stable, or time out
    // Of a wait: its own time-out (SICS SC), else the scale's; and at the time-out, the weight as it
    // then is (the stable reply, dynamic) rather than the protocol's time-out reply.
    std::optional<Millis> waitFor;
    bool weightAtTimeout = false;
    // Of a wait that acts once the weight is stable (SICS ZC, TC): the command handled again then,
    // whose reply is sent in place of the stable reply, and the reply at the time-out.
    std::string whenStable;
    std::string timeoutReply;
    // SICS SR: watch the weight from now on. Ended, as a repeat, by a command that stops one.
    std::optional<ChangeWatch> watch;
    bool printNext = false;   // Toledo P in continuous mode: the next frame carries the print bit
    bool cancelWait = false;  // SMA ESC, SICS @: drop a pending wait for stability
    // The command was not carried out: unknown to the protocol, or zero or tare refused in motion
    // or out of range. What is sent does not depend on it; it is counted for the one who watches.
    bool refused = false;
    bool notACommand = false;  // a CR or LF between Toledo 8217 commands: neither answered nor refused
    // What the reply means, for one who watches (--verbose), where it is worth a line of its own: a
    // Modbus exception and why it was sent. Empty for none.
    std::string note;
};

// Splits received bytes into commands as the protocol frames them (its row's framer), keeping an
// unfinished command for the next call. Toledo and NCI commands are single characters (CR and LF
// between them are ignored); SMA commands stand between LF and CR, and a lone ESC is one; SICS
// commands end with CR or LF (either or both), blank lines ignored. Toledo 8217 hands on every
// byte, CR and LF too: its echo test sends them back, and outside it the handler ignores them. A
// command longer than kMaxCommand is dropped whole and counted: its bytes up to the end that frames
// it are not kept.
class CommandSplitter {
public:
    explicit CommandSplitter(Protocol protocol, const LineTiming& line = {});
    std::vector<std::string> Feed(std::string_view bytes, Millis now = Millis{0}) {
        return framer_->Feed(bytes, now);
    }
    // The commands a silence on the line completes by `now`, and when the next may be complete.
    std::vector<std::string> Idle(Millis now) { return framer_->Idle(now); }
    Millis Deadline() const { return framer_->Deadline(); }
    void Clear() { framer_->Clear(); }
    // Commands dropped as too long since the last call.
    std::int64_t TakeDropped() { return framer_->TakeDropped(); }

private:
    std::unique_ptr<CommandFramer> framer_;
};

// One command of `protocol` against the indicator at `now`. `continuous` tells whether the scale is
// in continuous mode (Toledo P behaves differently there).
Response HandleCommand(Protocol protocol, std::string_view command, Indicator& indicator, Session& session,
                       Millis now, bool continuous, const ProtocolOptions& options);

// The frame sent at the rate in continuous mode and while a repeat runs, with the print bit when
// `print` (Toledo only).
std::string ContinuousFrame(Protocol protocol, const Reading& reading, bool print,
                            const ProtocolOptions& options);

// The answer to a wait for stability once the weight is stable, and when the wait times out; empty
// for a protocol that never waits.
std::string StableReply(Protocol protocol, const Reading& reading);
std::string StableTimeoutReply(Protocol protocol, const Reading& reading);

// The same frame with a wrong checksum: the Toledo checksum byte changed when there is one,
// otherwise one weight digit (or the character before the terminator) changed, so a reader that
// validates the frame must reject it.
std::string CorruptFrame(Protocol protocol, std::string frame, const ProtocolOptions& options);

// The rule of a frame with no checksum to spoil: its last digit before the terminator (CR, LF,
// ETX) changed, or failing one, the character just before the terminator.
std::string CorruptLastDigit(std::string frame);

}  // namespace quelt::scale

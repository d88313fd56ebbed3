#pragma once
// Every protocol the scale speaks, one row each: what it is called, what it expects of the line,
// how its bytes are framed, and the functions of its own file that answer for it. Everything that
// lists, names or frames protocols (the options and help of `quelt scale`, the completion, the
// scale window, its traffic list) reads these rows, so a protocol is added with its own file and
// one row in protocol_registry.cpp:
//   - scale/NAME.{h,cpp}: its command handler, its frame, and its framers where the shared ones of
//     scale/framing.h (single characters, lines) do not fit;
//   - a Protocol value before kCount, and its row (the build refuses a value without one);
//   - state it keeps between a host's commands in Session, options of its encoder in
//     ProtocolOptions;
//   - its reader's side: a decoder of what its indicators send (encoding/frame_decoder.h), the
//     requests a reader sends, and whether its indicators send on their own;
//   - its tests in tests/scale/, a reply case in bench/e2e, and docs/PROTOCOLS.md.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "encoding/frame_decoder.h"
#include "scale/framing.h"
#include "scale/indicator.h"
#include "scale/protocol.h"

namespace quelt::scale {

struct ProtocolRow {
    Protocol id;
    std::string_view name;     // the word of `quelt scale --protocol`: "sics"
    std::string_view caption;  // what hosts' settings call it, shown after the name: "SICS, MT-SICS"
    // The --protocol help's words in brackets after the name; empty for none.
    std::string_view gloss;
    LineDefaults line;  // what the protocol's hosts expect when nothing else is said
    bool unitCase;      // the unit's letters may be asked for in capitals (--unit-case)
    // The printout's identifier may be turned off (--identifier); false for a frame that has none.
    bool identifier = false;

    // A framer of one host's commands, made for each host that talks.
    std::unique_ptr<CommandFramer> (*commands)(const LineTiming& line);
    // The framing of the host's bytes in the traffic list.
    std::unique_ptr<TrafficFraming> (*traffic)();
    // One command against the indicator at `now`; `continuous` tells the scale's mode.
    Response (*handle)(std::string_view command, Indicator& indicator, Session& session, Millis now,
                       bool continuous, const ProtocolOptions& options);
    // The frame sent at the rate (continuous mode, a repeat) and by the print key; `print` sets the
    // print bit where the frame has one.
    std::string (*frame)(const Reading& reading, bool print, const ProtocolOptions& options);
    // The answers to a wait for stability (Response::waitStable): once stable, and at the timeout.
    // Null for a protocol whose commands never wait.
    std::string (*stableReply)(const Reading& reading);
    std::string (*stableTimeoutReply)(const Reading& reading);
    // The frame spoilt as the "bad-checksum" fault sends it (never called with an empty frame).
    std::string (*corrupt)(std::string frame, const ProtocolOptions& options);
    // The host's command (`fromHost`) or the scale's reply in words, for the traffic list; null for
    // a protocol whose bytes speak for themselves.
    std::string (*describe)(std::string_view bytes, bool fromHost) = nullptr;
    // Why a command is dropped, as --verbose tells it; empty: it is longer than kMaxCommand, the
    // only reason the framers of scale/framing.h have.
    std::string_view droppedWhy = {};
    // The protocol's indicators take a tare typed in (SICS TA W), so `tare W` presets one.
    bool presetTare = false;

    // The reader's side (quelt read): a decoder of every frame and reply the protocol's indicators
    // send, whose gap within a frame cuts it; the requests a reader sends; and whether the
    // protocol's indicators send on their own, so that a reader listens unless told to poll.
    std::unique_ptr<FrameDecoder> (*decoder)(ReadTime gap);
    ProtocolRequests requests;
    bool sendsOnItsOwn;
};

// Every row, in the order lists and help texts show them.
std::span<const ProtocolRow> ProtocolRows();
// The row of a protocol; every Protocol has one.
const ProtocolRow& RowOf(Protocol protocol);
// The row of a name as `--protocol` takes it (exact, lower case), or nullptr.
const ProtocolRow* FindProtocol(std::string_view name);
// The names of every row, in the rows' order.
std::span<const std::string_view> ProtocolNames();

}  // namespace quelt::scale

#include "scale/protocol_registry.h"

#include <array>

#include "scale/nci.h"
#include "scale/sics.h"
#include "scale/sma.h"
#include "scale/toledo.h"
#include "scale/toledo8217.h"

namespace quelt::scale {

namespace {

template <typename Framer, auto... args>
std::unique_ptr<CommandFramer> Make(const LineTiming& /*line*/) {
    return std::make_unique<Framer>(args...);
}

template <typename Framing>
std::unique_ptr<TrafficFraming> Show() {
    return std::make_unique<Framing>();
}

std::string ChangedDigit(std::string frame, const ProtocolOptions& /*options*/) {
    return CorruptLastDigit(std::move(frame));
}

// The one place the protocols are listed. The order is the one the window, the help and the error
// messages show: Toledo's two, then SMA, SICS and NCI.
constexpr std::array kRows{
    ProtocolRow{
        .id = Protocol::kToledo,
        .name = "toledo",
        .caption = "Toledo continuous output",
        .gloss = "continuous output with status words",
        .line = {9600, 'E', 7, 1},
        .unitCase = false,
        .commands = Make<CharacterCommands, false>,
        .traffic = Show<CharacterTraffic>,
        .handle =
            [](std::string_view command, Indicator& indicator, Session&, Millis now, bool continuous,
               const ProtocolOptions& options) {
                return ToledoCommand(command, indicator, now, continuous, options);
            },
        .frame =
            [](const Reading& reading, bool print, const ProtocolOptions& options) {
                return ToledoFrame(reading, print, options.toledoChecksum);
            },
        .stableReply = nullptr,
        .stableTimeoutReply = nullptr,
        .corrupt = ToledoCorrupt,
        .decoder = ToledoDecoder,
        .requests = {.weight = "P", .zero = "Z", .tare = "T", .clearTare = "C", .print = "P"},
        .sendsOnItsOwn = true,
    },
    ProtocolRow{
        .id = Protocol::kToledo8217,
        .name = "toledo8217",
        .caption = "Toledo 8213 / 8217 point of sale",
        .gloss = "the 8213/8217 point-of-sale demand protocol: W answered by STX weight CR",
        .line = {9600, 'E', 7, 1},
        .unitCase = false,
        .commands = Make<CharacterCommands, true>,
        .traffic = Show<CharacterTraffic>,
        .handle = [](std::string_view command, Indicator& indicator, Session& session, Millis now, bool,
                     const ProtocolOptions&) { return Toledo8217Command(command, indicator, session, now); },
        .frame = [](const Reading& reading, bool,
                    const ProtocolOptions&) { return Toledo8217WeightReply(reading); },
        .stableReply = nullptr,
        .stableTimeoutReply = nullptr,
        .corrupt = ChangedDigit,
        .decoder = Toledo8217Decoder,
        .requests = {.weight = "W", .zero = "Z", .tare = "T", .clearTare = "C", .print = ""},
        .sendsOnItsOwn = false,
    },
    ProtocolRow{
        .id = Protocol::kSma,
        .name = "sma",
        .caption = "SMA SCP-01",
        .gloss = "",
        .line = {9600, 'N', 8, 1},
        .unitCase = false,
        .commands = Make<SmaRequests>,
        .traffic = Show<SmaTraffic>,
        .handle = [](std::string_view command, Indicator& indicator, Session& session, Millis now, bool,
                     const ProtocolOptions&) { return SmaCommand(command, indicator, session, now); },
        .frame = [](const Reading& reading, bool, const ProtocolOptions&) { return SmaReply(reading); },
        .stableReply = [](const Reading& reading) { return SmaReply(reading); },
        .stableTimeoutReply = SmaTimeoutReply,
        .corrupt = ChangedDigit,
        .decoder = SmaDecoder,
        .requests =
            {.weight = "\nW\r", .zero = "\nZ\r", .tare = "\nT\r", .clearTare = "\nC\r", .print = "\nP\r"},
        .sendsOnItsOwn = false,
    },
    ProtocolRow{
        .id = Protocol::kSics,
        .name = "sics",
        .caption = "SICS, MT-SICS",
        .gloss = "",
        .line = {9600, 'N', 8, 1},
        .unitCase = false,
        .commands = Make<LineCommands>,
        .traffic = Show<LineTraffic>,
        .handle =
            [](std::string_view command, Indicator& indicator, Session&, Millis now, bool,
               const ProtocolOptions& options) { return SicsCommand(command, indicator, now, options); },
        .frame = [](const Reading& reading, bool,
                    const ProtocolOptions&) { return SicsWeightReply(reading); },
        .stableReply = SicsWeightReply,
        .stableTimeoutReply = [](const Reading&) { return std::string("S I\r\n"); },
        .corrupt = ChangedDigit,
        .presetTare = true,
        .decoder = SicsDecoder,
        .requests =
            {.weight = "SI\r\n", .zero = "Z\r\n", .tare = "T\r\n", .clearTare = "TAC\r\n", .print = ""},
        .sendsOnItsOwn = false,
    },
    ProtocolRow{
        .id = Protocol::kNci,
        .name = "nci",
        .caption = "NCI point of sale",
        .gloss = "the NCI point-of-sale protocol",
        .line = {9600, 'E', 7, 1},
        .unitCase = true,
        .commands = Make<CharacterCommands, false>,
        .traffic = Show<CharacterTraffic>,
        .handle = [](std::string_view command, Indicator& indicator, Session&, Millis now, bool,
                     const ProtocolOptions& options) { return NciCommand(command, indicator, now, options); },
        .frame =
            [](const Reading& reading, bool, const ProtocolOptions& options) {
                return NciWeightReply(reading, options.nciUpperCaseUnits);
            },
        .stableReply = nullptr,
        .stableTimeoutReply = nullptr,
        .corrupt = ChangedDigit,
        .decoder = NciDecoder,
        .requests = {.weight = "W\r", .zero = "Z\r", .tare = "T\r", .clearTare = "", .print = ""},
        .sendsOnItsOwn = false,
    },
};

constexpr auto kNames = [] {
    std::array<std::string_view, kRows.size()> names{};
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        names[i] = kRows[i].name;
    }
    return names;
}();

// Every protocol once, so that RowOf always finds its row.
constexpr bool EachProtocolOnce() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<std::size_t>(kRows[i].id) >= static_cast<std::size_t>(Protocol::kCount)) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (kRows[j].id == kRows[i].id || kRows[j].name == kRows[i].name) {
                return false;
            }
        }
    }
    return true;
}
static_assert(EachProtocolOnce(), "every protocol needs exactly one row, and each row its own name");
static_assert(kRows.size() == static_cast<std::size_t>(Protocol::kCount), "a protocol has no row");

}  // namespace

std::span<const ProtocolRow> ProtocolRows() {
    return kRows;
}

const ProtocolRow& RowOf(Protocol protocol) {
    for (const ProtocolRow& row : kRows) {
        if (row.id == protocol) {
            return row;
        }
    }
    return kRows.front();  // not reached: EachProtocolOnce gives every Protocol its row
}

const ProtocolRow* FindProtocol(std::string_view name) {
    for (const ProtocolRow& row : kRows) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

std::span<const std::string_view> ProtocolNames() {
    return kNames;
}

}  // namespace quelt::scale

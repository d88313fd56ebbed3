#include "scale/protocol_registry.h"

#include <array>

#include "scale/adam.h"
#include "scale/modbus.h"
#include "scale/nci.h"
#include "scale/prix.h"
#include "scale/sbi.h"
#include "scale/sics.h"
#include "scale/sma.h"
#include "scale/toledo.h"
#include "scale/toledo8217.h"

namespace quelt::scale {

namespace {

using namespace std::string_view_literals;

template <typename Framer, auto... args>
std::unique_ptr<CommandFramer> Make(const LineTiming& /*line*/) {
    return std::make_unique<Framer>(args...);
}

std::unique_ptr<CommandFramer> ModbusFramer(const LineTiming& line) {
    if (line.networkHost) {
        return std::make_unique<ModbusTcpFramer>();
    }
    return std::make_unique<ModbusRtuFramer>(line);
}

template <typename Framing>
std::unique_ptr<TrafficFraming> Show() {
    return std::make_unique<Framing>();
}

std::string ChangedDigit(std::string frame, const ProtocolOptions& /*options*/) {
    return CorruptLastDigit(std::move(frame));
}

// The one place the protocols are listed. The order is the one the window, the help and the error
// messages show: Toledo's two, then SMA, SICS, NCI and Modbus, then the Prix checkout scale, and
// the Adam and Sartorius-family balances.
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
        .describe = nullptr,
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
        .describe = nullptr,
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
        .describe = nullptr,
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
        .describe = nullptr,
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
        .describe = nullptr,
        .decoder = NciDecoder,
        .requests = {.weight = "W\r", .zero = "Z\r", .tare = "T\r", .clearTare = "", .print = ""},
        .sendsOnItsOwn = false,
    },
    ProtocolRow{
        .id = Protocol::kModbus,
        .name = "modbus",
        .caption = "Modbus RTU / Modbus TCP",
        .gloss = "a weight indicator's registers: RTU on a serial line, Modbus TCP with --listen",
        // The serial line guide's default: 19200 baud, even parity.
        .line = {19200, 'E', 8, 1},
        .unitCase = false,
        .commands = ModbusFramer,
        .traffic = Show<ModbusTraffic>,
        .handle =
            [](std::string_view command, Indicator& indicator, Session& session, Millis now, bool,
               const ProtocolOptions& options) {
                return ModbusCommand(command, indicator, session, now, options);
            },
        // A server speaks when asked: there is no frame at the rate nor one for the print key.
        .frame = [](const Reading&, bool, const ProtocolOptions&) { return std::string(); },
        .stableReply = nullptr,
        .stableTimeoutReply = nullptr,
        .corrupt = ModbusCorrupt,
        .describe = DescribeModbus,
        .droppedWhy = "a bad CRC or MBAP header, too short, or too long",
        .presetTare = true,  // the command register's preset tare
        .decoder = ModbusDecoder,
        // Read holding registers 0 to 11 of unit 1; write the command register (16) with 1, 2, 3.
        .requests = {.weight = "\x01\x03\x00\x00\x00\x0C\x45\xCF"sv,
                     .zero = "\x01\x06\x00\x10\x00\x01\x49\xCF"sv,
                     .tare = "\x01\x06\x00\x10\x00\x02\x09\xCE"sv,
                     .clearTare = "\x01\x06\x00\x10\x00\x03\xC8\x0E"sv,
                     .print = ""},
        .sendsOnItsOwn = false,
    },
    ProtocolRow{
        .id = Protocol::kPrix,
        .name = "prix",
        .caption = "Toledo Prix point of sale",
        .gloss = "the Prix checkout exchange: ENQ answered by STX five digits ETX",
        .line = {9600, 'N', 8, 1},
        .unitCase = false,
        .commands = Make<CharacterCommands, false>,
        .traffic = Show<CharacterTraffic>,
        .handle = [](std::string_view command, Indicator& indicator, Session&, Millis now, bool,
                     const ProtocolOptions&) { return PrixCommand(command, indicator, now); },
        .frame = [](const Reading& reading, bool,
                    const ProtocolOptions&) { return PrixWeightReply(reading); },
        .stableReply = nullptr,
        .stableTimeoutReply = nullptr,
        .corrupt = ChangedDigit,
        .describe = nullptr,
        .decoder = PrixDecoder,
        .requests = {.weight = "\x05", .zero = "", .tare = "", .clearTare = "", .print = ""},
        .sendsOnItsOwn = false,
    },
    ProtocolRow{
        .id = Protocol::kAdam,
        .name = "adam",
        .caption = "Adam Equipment",
        .gloss = "Adam Equipment balances: P, T, Z, G, N ended by CR LF",
        .line = {4800, 'N', 8, 1},
        .unitCase = false,
        .commands = Make<LineCommands>,
        .traffic = Show<LineTraffic>,
        .handle = [](std::string_view command, Indicator& indicator, Session&, Millis now, bool,
                     const ProtocolOptions&) { return AdamCommand(command, indicator, now); },
        .frame = [](const Reading& reading, bool, const ProtocolOptions&) { return AdamFrame(reading); },
        .stableReply = nullptr,
        .stableTimeoutReply = nullptr,
        .corrupt = ChangedDigit,
        .describe = nullptr,
        .presetTare = true,
        .decoder = AdamDecoder,
        // The CR LF before P ends whatever the line left unfinished, which would spoil the P. T and
        // a weight is the preset tare; a tare of 0 clears it.
        .requests = {.weight = "\r\nP\r\n",
                     .zero = "Z\r\n",
                     .tare = "T\r\n",
                     .clearTare = "T0\r\n",
                     .print = "P\r\n"},
        .sendsOnItsOwn = false,
    },
    ProtocolRow{
        .id = Protocol::kSbi,
        .name = "sbi",
        .caption = "SBI, Sartorius balance interface",
        .gloss = "the Sartorius-family balance interface: ESC P answered by the printout",
        .line = {1200, 'O', 7, 1},
        .unitCase = false,
        .identifier = true,
        .commands = Make<SbiCommands>,
        .traffic = Show<SbiTraffic>,
        .handle = [](std::string_view command, Indicator& indicator, Session&, Millis now, bool,
                     const ProtocolOptions& options) { return SbiCommand(command, indicator, now, options); },
        .frame = [](const Reading& reading, bool,
                    const ProtocolOptions& options) { return SbiPrint(reading, options.sbiIdentifier); },
        .stableReply = nullptr,
        .stableTimeoutReply = nullptr,
        .corrupt = ChangedDigit,
        .describe = nullptr,
        .decoder = SbiDecoder,
        .requests = {.weight = "\x1bP", .zero = "\x1bV", .tare = "\x1bU", .clearTare = "", .print = "\x1bP"},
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

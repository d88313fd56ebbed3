// Modbus meets whatever a host sends: the RTU and TCP framers, fed in pieces at times the input
// picks, the requests they hand on answered against the default map, and a map file parsed and
// served. A reply is always one frame of the request's own unit and function, and stays within the
// protocol's bounds; the framers keep no more than one frame.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "scale/modbus.h"
#include "scale/modbus_map.h"

namespace {

using quelt::fuzz::AsText;
using quelt::fuzz::Check;
using namespace quelt::scale;

int Byte(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

void CheckReply(std::string_view pdu, std::string_view reply) {
    Check(!reply.empty(), "a reply has a function code");
    Check(reply.size() <= 253, "a reply PDU fits the protocol's 253 bytes");
    const int function = Byte(pdu, 0);
    const int answered = Byte(reply, 0);
    Check(answered == function || answered == (function | 0x80), "a reply answers the request's function");
    if (answered != function) {
        Check(reply.size() == 2 && Byte(reply, 1) >= 1 && Byte(reply, 1) <= 4, "an exception is 01 to 04");
    }
}

// Feeds `input` to `framer` in pieces: each piece's first byte says how long it is and how much
// later than the one before it comes.
template <typename Each>
void Feed(CommandFramer& framer, std::string_view input, Each&& each) {
    Millis now{0};
    while (!input.empty()) {
        const int head = Byte(input, 0);
        input.remove_prefix(1);
        const std::size_t length =
            std::min<std::size_t>(input.size(), static_cast<std::size_t>(head & 0x3F) + 1);
        now += Millis{(head >> 6) * 13};
        for (const std::string& command : framer.Idle(now)) {
            each(command, now);
        }
        for (const std::string& command : framer.Feed(input.substr(0, length), now)) {
            each(command, now);
        }
        input.remove_prefix(length);
    }
    for (const std::string& command : framer.Idle(now + Millis{1000})) {
        each(command, now);
    }
}

void Rtu(std::string_view input) {
    ModbusRtuFramer framer{LineTiming{}};
    Indicator indicator;
    Session session;
    ProtocolOptions options;
    Feed(framer, input, [&](const std::string& command, Millis now) {
        Check(command.size() >= 2 && command.size() <= kMaxCommand - 2, "an RTU request is unit and PDU");
        const Response response = ModbusCommand(command, indicator, session, now, options);
        const int unit = Byte(command, 0);
        if (unit != options.modbusUnit) {
            Check(response.reply.empty(), "another unit's request and a broadcast are not answered");
            return;
        }
        Check(HasModbusCrc(response.reply), "a reply has its CRC");
        Check(Byte(response.reply, 0) == unit, "a reply names the request's unit");
        CheckReply(std::string_view(command).substr(1),
                   std::string_view(response.reply).substr(1, response.reply.size() - 3));
        Check(!DescribeModbus(response.reply, false).empty(), "a reply is told in words");
    });
}

void Tcp(std::string_view input) {
    ModbusTcpFramer framer;
    Indicator indicator;
    Session session;
    session.networkHost = true;
    ProtocolOptions options;
    Feed(framer, input, [&](const std::string& command, Millis now) {
        Check(command.size() >= 8 && command.size() <= 260, "a request is its MBAP header and a PDU");
        Check(command.size() == 6 + static_cast<std::size_t>(Byte(command, 4) << 8 | Byte(command, 5)),
              "the length says how long");
        const Response response = ModbusCommand(command, indicator, session, now, options);
        if (response.reply.empty()) {
            Check(response.notACommand, "only another unit's request goes unanswered");
            return;
        }
        const std::string& reply = response.reply;
        Check(reply.substr(0, 4) == command.substr(0, 4), "the transaction and protocol are echoed");
        Check(reply.size() == 6 + static_cast<std::size_t>(Byte(reply, 4) << 8 | Byte(reply, 5)),
              "the reply's length says how long");
        Check(reply[6] == command[6], "the unit is echoed");
        CheckReply(std::string_view(command).substr(7), std::string_view(reply).substr(7));
    });
}

void Map(std::string_view input) {
    const ModbusMapParse parsed = ParseModbusMap(input);
    Check(parsed.map.has_value() == parsed.error.empty(), "a map or an error");
    if (!parsed.map) {
        Check(parsed.line >= 1, "an error names its line");
        return;
    }
    Indicator indicator;
    Session session;
    // Every table read and written at the ends of the address space and at each field's address.
    std::vector<int> addresses{0, 1, 65535 - 124, 65535};
    for (std::size_t i = 0; i < parsed.map->fields.size() && i < 32; ++i) {
        addresses.push_back(parsed.map->fields[i].address);
    }
    for (const int function : {1, 2, 3, 4, 5, 6, 15, 16}) {
        for (const int address : addresses) {
            std::string pdu{static_cast<char>(function), static_cast<char>(address >> 8),
                            static_cast<char>(address)};
            if (function == 5 || function == 6) {
                pdu += std::string("\xFF\x00", 2);
            } else if (function == 15) {
                pdu += std::string("\x00\x08\x01\xFF", 4);
            } else if (function == 16) {
                pdu += std::string("\x00\x02\x04\x00\x01\x00\x02", 7);
            } else {
                pdu += std::string("\x00\x7D", 2);
            }
            CheckReply(pdu, AnswerModbusPdu(pdu, indicator, session, Millis{0}, *parsed.map).pdu);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input = AsText(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            Rtu(input);
            break;
        case 1:
            Tcp(input);
            break;
        default:
            Map(input);
            break;
    }
    return 0;
}

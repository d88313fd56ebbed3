#pragma once
// Modbus, the scale as a server: RTU on a serial line (a request ends with 3.5 characters of
// silence and carries a CRC-16), Modbus TCP to the hosts of a network server (the MBAP header
// before each request). The requests read and write the register map (scale/modbus_map.h) that
// stands for the indicator: weights, status, and the commands zero, tare, clear tare and preset
// tare, a refused one answered with exception 04 as an indicator's server answers it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/frame_decoder.h"
#include "scale/framing.h"
#include "scale/indicator.h"
#include "scale/modbus_map.h"
#include "scale/protocol.h"

namespace quelt::scale {

// The exception codes the scale sends.
inline constexpr int kIllegalFunction = 1;
inline constexpr int kIllegalDataAddress = 2;
inline constexpr int kIllegalDataValue = 3;
inline constexpr int kServerDeviceFailure = 4;

// CRC-16/MODBUS (polynomial 0xA001 reflected, initial 0xFFFF) of `bytes`.
std::uint16_t ModbusCrc(std::string_view bytes);
// `frame` with its CRC after it, low byte first as the line carries it.
std::string WithModbusCrc(std::string frame);
// Whether the last two bytes of `frame` are the CRC of the others.
bool HasModbusCrc(std::string_view frame);

struct ModbusAnswer {
    std::string pdu;    // function code and data, or the function code with bit 7 and the exception
    int exception = 0;  // 0: none
    std::string why;    // with an exception: the request and what was wrong, in words
};

// One request PDU (function code and data) against the indicator and `map` at `now`.
ModbusAnswer AnswerModbusPdu(std::string_view pdu, Indicator& indicator, Session& session, Millis now,
                             const ModbusMap& map);

// One request as the framers hand it on: the unit and the PDU (RTU, the CRC checked and taken off),
// or a network host's whole request with its MBAP header. A request for another unit is not a
// command; a broadcast (unit 0 on RTU) is carried out and not answered.
Response ModbusCommand(std::string_view request, Indicator& indicator, Session& session, Millis now,
                       const ProtocolOptions& options);

// The length of the RTU request (unit, PDU, CRC) that begins `soFar`, once its first bytes tell it;
// 0 while they do not yet, and for a function whose requests only the silence after them ends.
std::size_t RtuRequestLength(std::string_view soFar);

// The least silence that ends an RTU frame, whatever the line's rate (ModbusRtuFramer).
inline constexpr Millis kRtuLeastSilence{25};

// RTU: a request ends with 3.5 characters of silence at the line's rate (1.75 ms above 19200
// baud), at least kRtuLeastSilence, or as soon as it is whole by its function's length with a
// good CRC, so that a host that sends its next request at once is not kept waiting. A frame with a bad CRC,
// or shorter than four bytes, is dropped and counted as a real server drops it; one longer than kMaxCommand
// (the longest RTU frame) too.
class ModbusRtuFramer final : public CommandFramer {
public:
    explicit ModbusRtuFramer(const LineTiming& line);
    std::vector<std::string> Feed(std::string_view bytes, Millis now) override;
    std::vector<std::string> Idle(Millis now) override;
    Millis Deadline() const override;

private:
    void Complete(std::vector<std::string>& commands);

    Millis silence_;
    Millis last_{0};
};

// Modbus TCP: a request is its MBAP header (transaction, protocol 0, length, unit) and the length's
// bytes. A header that cannot start a request (another protocol, a length of less than 2 or more
// than 254) is dropped and counted, and the bytes after it read as a new header.
class ModbusTcpFramer final : public CommandFramer {
public:
    std::vector<std::string> Feed(std::string_view bytes, Millis now) override;
};

// The host's RTU requests in the traffic list: a request ends when its length is whole (the
// scale's reply ends it anyway). CR and LF are bytes like any other.
class ModbusTraffic final : public TrafficFraming {
public:
    bool StartsCommand(std::string_view soFar, char c, Millis at) override;
    bool TrailsCommand(char) const override { return false; }
};

// "bad-checksum": an RTU frame's CRC spoilt; a Modbus TCP reply has none of its own, so its last
// byte is changed.
std::string ModbusCorrupt(std::string frame, const ProtocolOptions& options);

// An RTU request (`fromHost`) or reply in words for the traffic list of a serial line: "unit 1:
// read holding registers 0-5 (6)", "unit 1: exception 04 (server device failure) to function 06";
// "bad CRC"; nothing for fewer than four bytes.
std::string DescribeModbus(std::string_view bytes, bool fromHost);

// The reader's side: a decoder of the answers to the reader's requests (RTU), the weight read from
// holding registers 0 to 11 of the default map.
std::unique_ptr<FrameDecoder> ModbusDecoder(ReadTime gap);

}  // namespace quelt::scale

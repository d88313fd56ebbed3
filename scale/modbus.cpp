#include "scale/modbus.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <variant>

namespace quelt::scale {

namespace {

// The function codes served.
constexpr int kReadCoils = 0x01;
constexpr int kReadDiscreteInputs = 0x02;
constexpr int kReadHoldingRegisters = 0x03;
constexpr int kReadInputRegisters = 0x04;
constexpr int kWriteSingleCoil = 0x05;
constexpr int kWriteSingleRegister = 0x06;
constexpr int kDiagnostics = 0x08;
constexpr int kWriteMultipleCoils = 0x0F;
constexpr int kWriteMultipleRegisters = 0x10;
constexpr int kEncapsulated = 0x2B;
constexpr int kDeviceIdentification = 0x0E;  // the MEI type of 43

// The quantities a request may ask for, as the application protocol bounds them.
constexpr int kMaxReadBits = 2000;
constexpr int kMaxReadRegisters = 125;
constexpr int kMaxWriteBits = 1968;
constexpr int kMaxWriteRegisters = 123;

constexpr int kBroadcast = 0;
// A Modbus TCP request to the server itself rather than through a gateway.
constexpr int kTcpServerUnit = 0xFF;

// The identification objects: vendor name, product code, revision.
#ifndef QUELT_SCALE_VERSION
#define QUELT_SCALE_VERSION "0"
#endif
constexpr std::array<std::string_view, 3> kIdentification{"QUELT Data Software", "quelt scale",
                                                          QUELT_SCALE_VERSION};
constexpr int kConformityBasicIndividual = 0x81;

int Byte(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

int Word(std::string_view bytes, std::size_t i) {
    return Byte(bytes, i) << 8 | Byte(bytes, i + 1);
}

void PutWord(std::string& out, int word) {
    out.push_back(static_cast<char>((word >> 8) & 0xFF));
    out.push_back(static_cast<char>(word & 0xFF));
}

std::string Hex2(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

std::string_view ExceptionName(int code) {
    switch (code) {
        case kIllegalFunction:
            return "illegal function";
        case kIllegalDataAddress:
            return "illegal data address";
        case kIllegalDataValue:
            return "illegal data value";
        case kServerDeviceFailure:
            return "server device failure";
        default:
            return "exception";
    }
}

std::string_view FunctionName(int function) {
    switch (function) {
        case kReadCoils:
            return "read coils";
        case kReadDiscreteInputs:
            return "read discrete inputs";
        case kReadHoldingRegisters:
            return "read holding registers";
        case kReadInputRegisters:
            return "read input registers";
        case kWriteSingleCoil:
            return "write coil";
        case kWriteSingleRegister:
            return "write register";
        case kDiagnostics:
            return "diagnostics";
        case kWriteMultipleCoils:
            return "write coils";
        case kWriteMultipleRegisters:
            return "write registers";
        case kEncapsulated:
            return "device identification";
        default:
            return "function";
    }
}

std::string_view RefusalText(Refusal refusal) {
    switch (refusal) {
        case Refusal::kMotion:
            return "in motion";
        case Refusal::kAboveRange:
            return "above range";
        case Refusal::kBelowRange:
            return "below range";
        case Refusal::kNoPresetTare:
            return "no preset tare";
        case Refusal::kNone:
            break;
    }
    return "done";
}

ModbusAnswer Exception(int function, int code, std::string why) {
    ModbusAnswer answer;
    answer.pdu = {static_cast<char>(function | 0x80), static_cast<char>(code)};
    answer.exception = code;
    answer.why = std::move(why);
    return answer;
}

std::string Range(int address, int count) {
    return std::to_string(address) + (count > 1 ? "-" + std::to_string(address + count - 1) : "");
}

// A read request's function, address and count, once its length and count are right.
struct ReadRequest {
    int function = 0;
    std::string what;  // the function's name, for the reasons of its exceptions
    int address = 0;
    int count = 0;
};

// The request, or the exception its length or a count outside 1 to `most` calls for.
std::variant<ReadRequest, ModbusAnswer> TakeReadRequest(std::string_view pdu, int most) {
    ReadRequest request;
    request.function = Byte(pdu, 0);
    request.what = std::string(FunctionName(request.function));
    if (pdu.size() != 5) {
        return Exception(request.function, kIllegalDataValue,
                         request.what + ": a request of " + std::to_string(pdu.size()) + " bytes");
    }
    request.address = Word(pdu, 1);
    request.count = Word(pdu, 3);
    if (request.count < 1 || request.count > most) {
        return Exception(request.function, kIllegalDataValue,
                         request.what + ": a count of " + std::to_string(request.count));
    }
    return request;
}

// The condition a status bit (or a bit field) stands for, in ModbusValue order from kStable.
bool Condition(const Reading& r, int condition) {
    switch (condition) {
        case 0:
            return !r.motion;
        case 1:
            return r.motion;
        case 2:
            return r.centreOfZero;
        case 3:
            return r.netMode;
        case 4:
            return r.overCapacity;
        case 5:
            return r.underZero;
        case 6:
            return r.overCapacity || r.underZero;
        default:
            return false;
    }
}

int ConditionOf(ModbusValue value) {
    return static_cast<int>(value) - static_cast<int>(ModbusValue::kStable);
}

bool IsCommandBit(ModbusValue value) {
    return value == ModbusValue::kZeroCommand || value == ModbusValue::kTareCommand ||
           value == ModbusValue::kClearTareCommand;
}

// A weight in counts as the field carries it: counts of the last digit by default, or the weight
// in the unit divided by the field's scale.
double Scaled(const ModbusField& field, std::int64_t counts, int decimals) {
    const double unit = static_cast<double>(counts) / std::pow(10.0, decimals);
    if (field.scale > 0) {
        return unit / field.scale;
    }
    return field.type == ModbusType::kFloat32 ? unit : static_cast<double>(counts);
}

std::int64_t Unscaled(const ModbusField& field, double value, int decimals) {
    double unit = value;
    if (field.scale > 0) {
        unit = value * field.scale;
    } else if (field.type != ModbusType::kFloat32) {
        return static_cast<std::int64_t>(value);
    }
    const double counts = unit * std::pow(10.0, decimals);
    if (!std::isfinite(counts) || std::fabs(counts) > 1e15) {
        return counts < 0 ? std::numeric_limits<std::int32_t>::min()
                          : std::numeric_limits<std::int32_t>::max();
    }
    return std::llround(counts);
}

int Swapped(int word) {
    return ((word & 0xFF) << 8) | ((word >> 8) & 0xFF);
}

// The field's registers on the wire for `value` (a plain number, or a float for float32).
std::array<int, 2> Encode(const ModbusField& field, double value) {
    std::uint32_t bits = 0;
    const auto clamp = [&](double low, double high) { return std::clamp(std::nearbyint(value), low, high); };
    switch (field.type) {
        case ModbusType::kInt16:
            bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(clamp(-32768, 32767)));
            break;
        case ModbusType::kBit:
        case ModbusType::kUint16:
            bits = static_cast<std::uint16_t>(clamp(0, 65535));
            break;
        case ModbusType::kInt32:
            bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(clamp(-2147483648.0, 2147483647.0)));
            break;
        case ModbusType::kUint32:
            bits = static_cast<std::uint32_t>(clamp(0, 4294967295.0));
            break;
        case ModbusType::kFloat32:
            bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
            break;
    }
    std::array<int, 2> words{};
    if (field.width() == 1) {
        words[0] = static_cast<int>(bits & 0xFFFF);
    } else {
        const int high = static_cast<int>(bits >> 16);
        const int low = static_cast<int>(bits & 0xFFFF);
        words = field.lowWordFirst ? std::array{low, high} : std::array{high, low};
    }
    if (field.swapBytes) {
        words = {Swapped(words[0]), Swapped(words[1])};
    }
    return words;
}

// The number the field's registers carry, as Encode wrote it.
double Decode(const ModbusField& field, std::array<int, 2> words) {
    if (field.swapBytes) {
        words = {Swapped(words[0]), Swapped(words[1])};
    }
    std::uint32_t bits = static_cast<std::uint32_t>(words[0]);
    if (field.width() == 2) {
        bits = field.lowWordFirst ? static_cast<std::uint32_t>(words[1] << 16 | words[0])
                                  : static_cast<std::uint32_t>(words[0] << 16 | words[1]);
    }
    switch (field.type) {
        case ModbusType::kInt16:
            return static_cast<std::int16_t>(bits);
        case ModbusType::kInt32:
            return static_cast<std::int32_t>(bits);
        case ModbusType::kFloat32:
            return std::bit_cast<float>(bits);
        default:
            return bits;
    }
}

std::array<int, 2> FieldWords(const ModbusField& field, const Reading& r, const Session& session) {
    const auto weight = [&](std::int64_t counts) { return Encode(field, Scaled(field, counts, r.decimals)); };
    switch (field.value) {
        case ModbusValue::kGross:
            return weight(r.gross);
        case ModbusValue::kNet:
            return weight(r.net);
        case ModbusValue::kTare:
            return weight(r.tare);
        case ModbusValue::kDisplayed:
            return weight(r.displayed());
        case ModbusValue::kCapacity:
            return weight(r.capacity);
        case ModbusValue::kStatus: {
            int status = 0;
            for (int i = 0; i < kStatusBits; ++i) {
                if (field.bits[static_cast<std::size_t>(i)] >= 0 && Condition(r, i)) {
                    status |= 1 << field.bits[static_cast<std::size_t>(i)];
                }
            }
            return Encode(field, status);
        }
        case ModbusValue::kDecimals:
            return Encode(field, r.decimals);
        case ModbusValue::kIncrement:
            return Encode(field, r.increment);
        case ModbusValue::kUnit:
            return Encode(field, static_cast<int>(r.unit));
        case ModbusValue::kPresetTare:
            return {session.modbusPreset[0], session.modbusPreset[1]};
        case ModbusValue::kResult:
            return Encode(field, session.modbusResult);
        default:
            return {0, 0};  // a command register reads 0
    }
}

bool Writable(const ModbusField* field) {
    return field != nullptr &&
           (field->value == ModbusValue::kCommand || field->value == ModbusValue::kPresetTare);
}

class Server {
public:
    Server(Indicator& indicator, Session& session, Millis now, const ModbusMap& map)
        : indicator_(indicator), session_(session), now_(now), map_(map) {}

    ModbusAnswer Answer(std::string_view pdu);

private:
    ModbusAnswer ReadBits(std::string_view pdu, ModbusTable table);
    ModbusAnswer ReadRegisters(std::string_view pdu, ModbusTable table);
    ModbusAnswer WriteCoil(std::string_view pdu);
    ModbusAnswer WriteRegister(std::string_view pdu);
    ModbusAnswer WriteCoils(std::string_view pdu);
    ModbusAnswer WriteRegisters(std::string_view pdu);
    ModbusAnswer Identify(std::string_view pdu);
    // Carries the command out; the reason when it is refused, else empty.
    std::string Run(ModbusAction command);
    // Writes `value` to register `word` of `field`; the exception when refused.
    std::optional<ModbusAnswer> Write(int function, const ModbusField& field, int word, int value);

    Indicator& indicator_;
    Session& session_;
    Millis now_;
    const ModbusMap& map_;
};

ModbusAnswer Server::Answer(std::string_view pdu) {
    const int function = Byte(pdu, 0);
    switch (function) {
        case kReadCoils:
            return ReadBits(pdu, ModbusTable::kCoil);
        case kReadDiscreteInputs:
            return ReadBits(pdu, ModbusTable::kDiscreteInput);
        case kReadHoldingRegisters:
            return ReadRegisters(pdu, ModbusTable::kHoldingRegister);
        case kReadInputRegisters:
            return ReadRegisters(pdu, ModbusTable::kInputRegister);
        case kWriteSingleCoil:
            return WriteCoil(pdu);
        case kWriteSingleRegister:
            return WriteRegister(pdu);
        case kWriteMultipleCoils:
            return WriteCoils(pdu);
        case kWriteMultipleRegisters:
            return WriteRegisters(pdu);
        case kDiagnostics:
            if (pdu.size() < 3) {
                return Exception(function, kIllegalDataValue, "diagnostics without a sub-function");
            }
            if (Word(pdu, 1) != 0) {
                return Exception(
                    function, kIllegalFunction,
                    "diagnostics sub-function " + std::to_string(Word(pdu, 1)) + " is not served");
            }
            return {std::string(pdu), 0, {}};  // return query data: the request comes back as it is
        case kEncapsulated:
            return Identify(pdu);
        default:
            return Exception(function, kIllegalFunction, "function " + Hex2(function) + " is not served");
    }
}

ModbusAnswer Server::ReadBits(std::string_view pdu, ModbusTable table) {
    auto taken = TakeReadRequest(pdu, kMaxReadBits);
    if (auto* refused = std::get_if<ModbusAnswer>(&taken)) {
        return std::move(*refused);
    }
    const auto& [function, what, address, count] = std::get<ReadRequest>(taken);
    const Reading r = indicator_.Read(now_);
    std::string out{static_cast<char>(function), static_cast<char>((count + 7) / 8)};
    out.append(static_cast<std::size_t>((count + 7) / 8), '\0');
    for (int i = 0; i < count; ++i) {
        const ModbusField* field = map_.Find(table, static_cast<std::uint32_t>(address + i));
        if (field == nullptr) {
            return Exception(
                function, kIllegalDataAddress,
                what + " " + Range(address, count) + ": nothing at " + std::to_string(address + i));
        }
        if (!IsCommandBit(field->value) && Condition(r, ConditionOf(field->value))) {
            out[static_cast<std::size_t>(2 + i / 8)] |= static_cast<char>(1 << (i % 8));
        }
    }
    return {std::move(out), 0, {}};
}

ModbusAnswer Server::ReadRegisters(std::string_view pdu, ModbusTable table) {
    auto taken = TakeReadRequest(pdu, kMaxReadRegisters);
    if (auto* refused = std::get_if<ModbusAnswer>(&taken)) {
        return std::move(*refused);
    }
    const auto& [function, what, address, count] = std::get<ReadRequest>(taken);
    const Reading r = indicator_.Read(now_);
    std::string out{static_cast<char>(function), static_cast<char>(2 * count)};
    for (int i = 0; i < count; ++i) {
        int word = 0;
        const ModbusField* field = map_.Find(table, static_cast<std::uint32_t>(address + i), &word);
        if (field == nullptr) {
            return Exception(
                function, kIllegalDataAddress,
                what + " " + Range(address, count) + ": nothing at " + std::to_string(address + i));
        }
        PutWord(out, FieldWords(*field, r, session_)[static_cast<std::size_t>(word)]);
    }
    return {std::move(out), 0, {}};
}

std::string Server::Run(ModbusAction command) {
    Refusal refusal = Refusal::kNone;
    std::string_view name;
    switch (command) {
        case ModbusAction::kZero:
            name = "zero";
            refusal = indicator_.Zero(now_);
            break;
        case ModbusAction::kTare:
            name = "tare";
            refusal = indicator_.Tare(now_);
            break;
        case ModbusAction::kClearTare:
            name = "clear tare";
            indicator_.ClearTare();
            break;
        case ModbusAction::kPresetTare: {
            name = "preset tare";
            const ModbusField* preset =
                map_.FindValue(ModbusTable::kHoldingRegister, ModbusValue::kPresetTare);
            const double value = Decode(*preset, {session_.modbusPreset[0], session_.modbusPreset[1]});
            refusal = indicator_.PresetTare(Unscaled(*preset, value, indicator_.config().decimals));
            break;
        }
    }
    session_.modbusResult = static_cast<int>(refusal);
    return refusal == Refusal::kNone ? std::string()
                                     : std::string(name) + " refused: " + std::string(RefusalText(refusal));
}

std::optional<ModbusAnswer> Server::Write(int function, const ModbusField& field, int word, int value) {
    const std::string what = std::string(FunctionName(function)) + " " +
                             std::to_string(field.address + word) + " = " + std::to_string(value);
    if (field.value == ModbusValue::kPresetTare) {
        session_.modbusPreset[static_cast<std::size_t>(word)] = static_cast<std::uint16_t>(value);
        return std::nullopt;
    }
    const int code = static_cast<int>(Decode(field, {value, 0}));
    if (code == 0) {
        return std::nullopt;  // no command
    }
    const auto found = std::find(field.codes.begin(), field.codes.end(), code);
    if (found == field.codes.end()) {
        return Exception(function, kIllegalDataValue,
                         what + ": no command has the code " + std::to_string(code));
    }
    const auto command = static_cast<ModbusAction>(found - field.codes.begin());
    if (command == ModbusAction::kPresetTare &&
        map_.FindValue(ModbusTable::kHoldingRegister, ModbusValue::kPresetTare) == nullptr) {
        return Exception(function, kIllegalDataValue, what + ": the map has no preset-tare register");
    }
    if (std::string refused = Run(command); !refused.empty()) {
        return Exception(function, kServerDeviceFailure, what + ": " + refused);
    }
    return std::nullopt;
}

ModbusAnswer Server::WriteRegister(std::string_view pdu) {
    const int function = kWriteSingleRegister;
    if (pdu.size() != 5) {
        return Exception(function, kIllegalDataValue,
                         "write register: a request of " + std::to_string(pdu.size()) + " bytes");
    }
    const int address = Word(pdu, 1);
    int word = 0;
    const ModbusField* field =
        map_.Find(ModbusTable::kHoldingRegister, static_cast<std::uint32_t>(address), &word);
    if (!Writable(field)) {
        return Exception(
            function, kIllegalDataAddress,
            "write register " + std::to_string(address) + ": " + (field ? "read only" : "nothing there"));
    }
    if (auto refused = Write(function, *field, word, Word(pdu, 3))) {
        return *refused;
    }
    return {std::string(pdu), 0, {}};
}

ModbusAnswer Server::WriteRegisters(std::string_view pdu) {
    const int function = kWriteMultipleRegisters;
    if (pdu.size() < 6) {
        return Exception(function, kIllegalDataValue,
                         "write registers: a request of " + std::to_string(pdu.size()) + " bytes");
    }
    const int address = Word(pdu, 1);
    const int count = Word(pdu, 3);
    const int bytes = Byte(pdu, 5);
    if (count < 1 || count > kMaxWriteRegisters || bytes != 2 * count ||
        pdu.size() != 6 + static_cast<std::size_t>(bytes)) {
        return Exception(function, kIllegalDataValue,
                         "write registers: a count of " + std::to_string(count) + " with " +
                             std::to_string(bytes) + " bytes");
    }
    // Every register must take the write before any is written.
    for (int i = 0; i < count; ++i) {
        const ModbusField* field =
            map_.Find(ModbusTable::kHoldingRegister, static_cast<std::uint32_t>(address + i));
        if (!Writable(field)) {
            return Exception(function, kIllegalDataAddress,
                             "write registers " + Range(address, count) + ": " + std::to_string(address + i) +
                                 (field ? " is read only" : " is nothing"));
        }
    }
    // In address order, so that a preset tare written with its command is set first.
    for (int i = 0; i < count; ++i) {
        int word = 0;
        const ModbusField* field =
            map_.Find(ModbusTable::kHoldingRegister, static_cast<std::uint32_t>(address + i), &word);
        if (auto refused = Write(function, *field, word, Word(pdu, 6 + 2 * static_cast<std::size_t>(i)))) {
            return *refused;
        }
    }
    return {std::string(pdu.substr(0, 5)), 0, {}};
}

ModbusAnswer Server::WriteCoil(std::string_view pdu) {
    const int function = kWriteSingleCoil;
    if (pdu.size() != 5) {
        return Exception(function, kIllegalDataValue,
                         "write coil: a request of " + std::to_string(pdu.size()) + " bytes");
    }
    const int address = Word(pdu, 1);
    const int value = Word(pdu, 3);
    if (value != 0xFF00 && value != 0x0000) {
        return Exception(function, kIllegalDataValue,
                         "write coil " + std::to_string(address) + ": the value " + std::to_string(value));
    }
    const ModbusField* field = map_.Find(ModbusTable::kCoil, static_cast<std::uint32_t>(address));
    if (field == nullptr || !IsCommandBit(field->value)) {
        return Exception(
            function, kIllegalDataAddress,
            "write coil " + std::to_string(address) + ": " + (field ? "read only" : "nothing there"));
    }
    if (value == 0xFF00) {
        const auto command = static_cast<ModbusAction>(static_cast<int>(field->value) -
                                                       static_cast<int>(ModbusValue::kZeroCommand));
        if (std::string refused = Run(command); !refused.empty()) {
            return Exception(function, kServerDeviceFailure,
                             "write coil " + std::to_string(address) + ": " + refused);
        }
    }
    return {std::string(pdu), 0, {}};
}

ModbusAnswer Server::WriteCoils(std::string_view pdu) {
    const int function = kWriteMultipleCoils;
    if (pdu.size() < 6) {
        return Exception(function, kIllegalDataValue,
                         "write coils: a request of " + std::to_string(pdu.size()) + " bytes");
    }
    const int address = Word(pdu, 1);
    const int count = Word(pdu, 3);
    const int bytes = Byte(pdu, 5);
    if (count < 1 || count > kMaxWriteBits || bytes != (count + 7) / 8 ||
        pdu.size() != 6 + static_cast<std::size_t>(bytes)) {
        return Exception(
            function, kIllegalDataValue,
            "write coils: a count of " + std::to_string(count) + " with " + std::to_string(bytes) + " bytes");
    }
    for (int i = 0; i < count; ++i) {
        const ModbusField* field = map_.Find(ModbusTable::kCoil, static_cast<std::uint32_t>(address + i));
        if (field == nullptr || !IsCommandBit(field->value)) {
            return Exception(function, kIllegalDataAddress,
                             "write coils " + Range(address, count) + ": " + std::to_string(address + i) +
                                 (field ? " is read only" : " is nothing"));
        }
    }
    for (int i = 0; i < count; ++i) {
        if ((Byte(pdu, 6 + static_cast<std::size_t>(i / 8)) >> (i % 8) & 1) == 0) {
            continue;
        }
        const ModbusField* field = map_.Find(ModbusTable::kCoil, static_cast<std::uint32_t>(address + i));
        const auto command = static_cast<ModbusAction>(static_cast<int>(field->value) -
                                                       static_cast<int>(ModbusValue::kZeroCommand));
        if (std::string refused = Run(command); !refused.empty()) {
            return Exception(function, kServerDeviceFailure,
                             "write coils " + Range(address, count) + ": " + refused);
        }
    }
    return {std::string(pdu.substr(0, 5)), 0, {}};
}

ModbusAnswer Server::Identify(std::string_view pdu) {
    const int function = kEncapsulated;
    if (pdu.size() < 2 || Byte(pdu, 1) != kDeviceIdentification) {
        return Exception(function, kIllegalFunction,
                         "encapsulated interface: only device identification (14) is served");
    }
    if (pdu.size() != 4) {
        return Exception(function, kIllegalDataValue,
                         "device identification: a request of " + std::to_string(pdu.size()) + " bytes");
    }
    const int code = Byte(pdu, 2);
    int object = Byte(pdu, 3);
    if (code < 1 || code > 4) {
        return Exception(function, kIllegalDataValue,
                         "device identification: the code " + std::to_string(code));
    }
    const int objects = static_cast<int>(kIdentification.size());
    if (code == 4 && object >= objects) {
        return Exception(function, kIllegalDataAddress,
                         "device identification: no object " + std::to_string(object));
    }
    // The scale has the basic objects only: a stream asked for at a higher level, or from an
    // object it does not have, starts at the first.
    if (object >= objects) {
        object = 0;
    }
    const int last = code == 4 ? object : objects - 1;
    std::string out{static_cast<char>(function),
                    static_cast<char>(kDeviceIdentification),
                    static_cast<char>(code),
                    static_cast<char>(kConformityBasicIndividual),
                    '\0',
                    '\0',
                    static_cast<char>(last - object + 1)};
    for (int i = object; i <= last; ++i) {
        const std::string_view text = kIdentification[static_cast<std::size_t>(i)];
        out.push_back(static_cast<char>(i));
        out.push_back(static_cast<char>(text.size()));
        out.append(text);
    }
    return {std::move(out), 0, {}};
}

std::string RequestText(std::string_view pdu) {
    const int function = Byte(pdu, 0);
    std::string text(FunctionName(function));
    switch (function) {
        case kReadCoils:
        case kReadDiscreteInputs:
        case kReadHoldingRegisters:
        case kReadInputRegisters:
            if (pdu.size() == 5) {
                text += " " + Range(Word(pdu, 1), Word(pdu, 3)) + " (" + std::to_string(Word(pdu, 3)) + ")";
            }
            break;
        case kWriteSingleCoil:
            if (pdu.size() == 5) {
                text += " " + std::to_string(Word(pdu, 1)) +
                        (Word(pdu, 3) == 0xFF00 ? " on"
                         : Word(pdu, 3) == 0    ? " off"
                                                : " ?");
            }
            break;
        case kWriteSingleRegister:
            if (pdu.size() == 5) {
                text += " " + std::to_string(Word(pdu, 1)) + " = " + std::to_string(Word(pdu, 3));
            }
            break;
        case kWriteMultipleCoils:
        case kWriteMultipleRegisters:
            if (pdu.size() >= 6) {
                text += " " + Range(Word(pdu, 1), Word(pdu, 3)) + " (" + std::to_string(Word(pdu, 3)) + ")";
                if (function == kWriteMultipleRegisters) {
                    text += ":";
                    for (std::size_t i = 6; i + 1 < pdu.size(); i += 2) {
                        text += " " + std::to_string(Word(pdu, i));
                    }
                }
            }
            break;
        case kDiagnostics:
            if (pdu.size() >= 3) {
                text += Word(pdu, 1) == 0 ? " echo" : " sub-function " + std::to_string(Word(pdu, 1));
            }
            break;
        case kEncapsulated:
            if (pdu.size() == 4) {
                text +=
                    " code " + std::to_string(Byte(pdu, 2)) + " from object " + std::to_string(Byte(pdu, 3));
            }
            break;
        default:
            text = "function " + Hex2(function);
            break;
    }
    return text;
}

std::string ReplyText(std::string_view pdu) {
    const int function = Byte(pdu, 0);
    if ((function & 0x80) != 0) {
        const int code = pdu.size() >= 2 ? Byte(pdu, 1) : 0;
        return "exception " + Hex2(code) + " (" + std::string(ExceptionName(code)) + ") to function " +
               Hex2(function & 0x7F);
    }
    std::string text(FunctionName(function));
    switch (function) {
        case kReadHoldingRegisters:
        case kReadInputRegisters:
            text = "registers:";
            for (std::size_t i = 2; i + 1 < pdu.size(); i += 2) {
                text += " " + std::to_string(Word(pdu, i));
            }
            break;
        case kReadCoils:
        case kReadDiscreteInputs:
            text = function == kReadCoils ? "coils:" : "inputs:";
            for (std::size_t i = 2; i < pdu.size(); ++i) {
                for (int bit = 0; bit < 8; ++bit) {
                    text += (Byte(pdu, i) >> bit & 1) != 0 ? " 1" : " 0";
                }
            }
            break;
        default:
            return text + " done";
    }
    return text;
}

}  // namespace

std::uint16_t ModbusCrc(std::string_view bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

std::string WithModbusCrc(std::string frame) {
    const std::uint16_t crc = ModbusCrc(frame);
    frame.push_back(static_cast<char>(crc & 0xFF));
    frame.push_back(static_cast<char>(crc >> 8));
    return frame;
}

bool HasModbusCrc(std::string_view frame) {
    if (frame.size() < 3) {
        return false;
    }
    const std::uint16_t crc = ModbusCrc(frame.substr(0, frame.size() - 2));
    return Byte(frame, frame.size() - 2) == (crc & 0xFF) && Byte(frame, frame.size() - 1) == (crc >> 8);
}

ModbusAnswer AnswerModbusPdu(std::string_view pdu, Indicator& indicator, Session& session, Millis now,
                             const ModbusMap& map) {
    if (pdu.empty()) {
        return Exception(0, kIllegalFunction, "an empty request");
    }
    return Server(indicator, session, now, map).Answer(pdu);
}

Response ModbusCommand(std::string_view request, Indicator& indicator, Session& session, Millis now,
                       const ProtocolOptions& options) {
    Response response;
    const ModbusMap& map = options.modbusMap ? *options.modbusMap : DefaultModbusMap();
    const bool tcp = session.networkHost;
    const std::size_t header = tcp ? 7 : 1;
    if (request.size() < header + 1) {
        response.notACommand = true;  // no framer hands this on; nothing to answer
        return response;
    }
    const int unit = Byte(request, header - 1);
    const bool ours = unit == options.modbusUnit || (tcp && (unit == kTcpServerUnit || unit == kBroadcast));
    const bool broadcast = !tcp && unit == kBroadcast;
    if (!ours && !broadcast) {
        response.notACommand = true;  // another unit's: another server answers it
        return response;
    }
    ModbusAnswer answer = AnswerModbusPdu(request.substr(header), indicator, session, now, map);
    response.refused = answer.exception != 0;
    if (response.refused) {
        response.note = "exception " + Hex2(answer.exception) + " (" +
                        std::string(ExceptionName(answer.exception)) + ")" +
                        (broadcast ? ", not sent to a broadcast" : "") + ": " + answer.why;
    }
    if (broadcast) {
        return response;  // carried out, never answered
    }
    if (tcp) {
        response.reply.assign(request.substr(0, 4));  // the transaction and protocol, echoed
        PutWord(response.reply, static_cast<int>(answer.pdu.size() + 1));
        response.reply.push_back(static_cast<char>(unit));
        response.reply += answer.pdu;
    } else {
        response.reply = WithModbusCrc(static_cast<char>(unit) + answer.pdu);
    }
    return response;
}

std::size_t RtuRequestLength(std::string_view soFar) {
    if (soFar.size() < 2) {
        return 0;
    }
    switch (Byte(soFar, 1)) {
        case kReadCoils:
        case kReadDiscreteInputs:
        case kReadHoldingRegisters:
        case kReadInputRegisters:
        case kWriteSingleCoil:
        case kWriteSingleRegister:
            return 8;
        case kWriteMultipleCoils:
        case kWriteMultipleRegisters:
            return soFar.size() < 7 ? 0 : 9 + static_cast<std::size_t>(Byte(soFar, 6));
        case kEncapsulated:
            return 7;
        default:
            return 0;  // diagnostics' echo, and functions not served: only the silence ends them
    }
}

ModbusRtuFramer::ModbusRtuFramer(const LineTiming& line) {
    // The silence that ends a frame: 3.5 characters, and 1.75 ms at any rate above 19200 baud; but
    // no line here hands bytes on as they come off the wire: a USB adapter's latency timer (16 ms
    // by default), a device server's packets and the virtual port's pacing (up to 20 ms late) pass
    // them on in bursts that far apart, and a shorter silence would cut one request in two.
    const double cps = std::max(line.charsPerSecond, 1.0);
    const double ms = cps > 1745.0 ? 1.75 : 3500.0 / cps;
    silence_ = std::max(kRtuLeastSilence, Millis{static_cast<std::int64_t>(std::ceil(ms))});
}

void ModbusRtuFramer::Complete(std::vector<std::string>& commands) {
    if (!dropping_) {
        if (pending_.size() >= 4 && HasModbusCrc(pending_)) {
            pending_.resize(pending_.size() - 2);
            commands.push_back(std::move(pending_));
        } else {
            ++dropped_;
        }
    }
    Clear();
}

std::vector<std::string> ModbusRtuFramer::Feed(std::string_view bytes, Millis now) {
    std::vector<std::string> commands;
    if (bytes.empty()) {
        return commands;
    }
    if ((!pending_.empty() || dropping_) && now - last_ >= silence_) {
        Complete(commands);
    }
    last_ = now;
    for (const char c : bytes) {
        Keep(c);
        if (!dropping_ && RtuRequestLength(pending_) == pending_.size() && HasModbusCrc(pending_)) {
            Complete(commands);
        }
    }
    return commands;
}

std::vector<std::string> ModbusRtuFramer::Idle(Millis now) {
    std::vector<std::string> commands;
    if ((!pending_.empty() || dropping_) && now - last_ >= silence_) {
        Complete(commands);
    }
    return commands;
}

Millis ModbusRtuFramer::Deadline() const {
    return pending_.empty() && !dropping_ ? Millis::max() : last_ + silence_;
}

std::vector<std::string> ModbusTcpFramer::Feed(std::string_view bytes, Millis /*now*/) {
    std::vector<std::string> commands;
    for (const char c : bytes) {
        pending_.push_back(c);
        if (pending_.size() == 6) {
            const int length = Word(pending_, 4);
            if (Word(pending_, 2) != 0 || length < 2 || length > 254) {
                ++dropped_;
                pending_.clear();
            }
        } else if (pending_.size() > 6 &&
                   pending_.size() == 6 + static_cast<std::size_t>(Word(pending_, 4))) {
            commands.push_back(std::move(pending_));
            pending_.clear();
        }
    }
    return commands;
}

bool ModbusTraffic::StartsCommand(std::string_view soFar, char /*c*/, Millis /*at*/) {
    const std::size_t length = RtuRequestLength(soFar);
    return (length != 0 && soFar.size() >= length) ||
           (length == 0 && soFar.size() >= 4 && HasModbusCrc(soFar));
}

std::string ModbusCorrupt(std::string frame, const ProtocolOptions& /*options*/) {
    // The CRC's high byte, the last on the line; a Modbus TCP reply's last byte is a value's.
    frame.back() = static_cast<char>(frame.back() ^ 0x01);
    return frame;
}

std::string DescribeModbus(std::string_view bytes, bool fromHost) {
    if (bytes.size() < 4) {
        return {};
    }
    if (!HasModbusCrc(bytes)) {
        return "bad CRC";
    }
    const std::string_view pdu = bytes.substr(1, bytes.size() - 3);
    return "unit " + std::to_string(Byte(bytes, 0)) + ": " + (fromHost ? RequestText(pdu) : ReplyText(pdu));
}

}  // namespace quelt::scale

#pragma once
// The Modbus register map: which register or coil of which table carries which of the indicator's
// values or commands, in which shape. A weight indicator's map names its weights as 16- or 32-bit
// integers in counts of the last digit, or as 32-bit floats in the unit; a status word of bits; a
// command register (or coils) for zero, tare, clear tare and preset tare. The default map is one
// such map; a text file names another (ParseModbusMap), so that the scale serves the map of the
// indicator a PLC program was written for.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::scale {

// The four tables of the data model, in the order the function codes number them.
enum class ModbusTable { kCoil, kDiscreteInput, kInputRegister, kHoldingRegister };

enum class ModbusType { kBit, kInt16, kUint16, kInt32, kUint32, kFloat32 };

// What a field carries.
enum class ModbusValue {
    // Registers: weights in the field's scale, and plain numbers.
    kGross,
    kNet,
    kTare,
    kDisplayed,  // net while a tare is held, else gross
    kCapacity,
    kStatus,  // the status bits, as the field's bit numbers place them
    kDecimals,
    kIncrement,
    kUnit,        // 0 lb, 1 kg, 2 g, 3 oz
    kCommand,     // written: the field's command codes; reads 0
    kPresetTare,  // written, then acted on by the preset-tare command; reads what was written
    kResult,      // how the last command went: 0 done, 1 in motion, 2 above range, 3 below range
    // Bits: of the status (coils or discrete inputs), or commands (coils: 1 written acts).
    kStable,
    kMotion,
    kCentreOfZero,
    kNetMode,
    kOverRange,
    kUnderRange,
    kError,  // over or under range: no valid weight
    kZeroCommand,
    kTareCommand,
    kClearTareCommand,
};

// The status conditions, in ModbusValue order from kStable.
inline constexpr int kStatusBits = 7;
// The commands a command register's codes stand for.
enum class ModbusAction { kZero, kTare, kClearTare, kPresetTare };
inline constexpr int kCommandKinds = 4;

struct ModbusField {
    ModbusTable table = ModbusTable::kHoldingRegister;
    std::uint16_t address = 0;  // as on the wire, from 0
    ModbusType type = ModbusType::kUint16;
    ModbusValue value = ModbusValue::kGross;
    bool lowWordFirst = false;  // 32-bit: CDAB rather than ABCD
    bool swapBytes = false;     // each register's two bytes low first: BADC, DCBA
    // A weight's register value is the weight in the unit divided by this; 0 is the default: one
    // count of the last digit for the integer types, 1 (the unit itself) for float32.
    double scale = 0;
    // kStatus: the bit of each condition (ModbusValue order from kStable), -1 for none.
    std::array<int, kStatusBits> bits{0, 5, 1, 2, 3, 4, 6};
    // kCommand: the code of each command, -1 for none.
    std::array<int, kCommandKinds> codes{1, 2, 3, 4};

    // Registers (or bits) the field takes.
    int width() const;
};

struct ModbusMap {
    std::vector<ModbusField> fields;

    // The field that covers `address` of `table`, and which of its registers that is; nullptr where
    // the map has nothing.
    const ModbusField* Find(ModbusTable table, std::uint32_t address, int* word = nullptr) const;
    // The field of `table` that carries `value`, if any.
    const ModbusField* FindValue(ModbusTable table, ModbusValue value) const;
};

// The map of the documentation (docs/PROTOCOLS.md): the weights as int32 counts MSW first from
// holding (and input) register 0, the status word, the command register and the preset tare;
// coils for the commands and discrete inputs for the status.
const ModbusMap& DefaultModbusMap();

struct ModbusMapParse {
    std::optional<ModbusMap> map;
    int line = 0;  // of the error
    std::string error;
    // "line 3: ...", as a refusal is told.
    std::string ErrorText() const { return "line " + std::to_string(line) + ": " + error; }
};

// A map file as docs/PROTOCOLS.md describes it; the first refused line is the error.
ModbusMapParse ParseModbusMap(std::string_view text);

}  // namespace quelt::scale

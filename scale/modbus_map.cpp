#include "scale/modbus_map.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

namespace quelt::scale {

namespace {

struct Named {
    std::string_view name;
    ModbusValue value;
};

constexpr std::array kRegisterValues{
    Named{"gross", ModbusValue::kGross},
    Named{"net", ModbusValue::kNet},
    Named{"tare", ModbusValue::kTare},
    Named{"displayed", ModbusValue::kDisplayed},
    Named{"capacity", ModbusValue::kCapacity},
    Named{"status", ModbusValue::kStatus},
    Named{"decimals", ModbusValue::kDecimals},
    Named{"increment", ModbusValue::kIncrement},
    Named{"unit", ModbusValue::kUnit},
    Named{"command", ModbusValue::kCommand},
    Named{"preset-tare", ModbusValue::kPresetTare},
    Named{"result", ModbusValue::kResult},
};

// The status conditions in ModbusValue order from kStable; also the keys of a status register's bits.
constexpr std::array<std::string_view, kStatusBits> kConditionNames{"stable", "motion", "centre-zero", "net",
                                                                    "over",   "under",  "error"};
// The commands in ModbusAction order; also the keys of a command register's codes.
constexpr std::array<std::string_view, kCommandKinds> kCommandNames{"zero", "tare", "clear-tare",
                                                                    "preset-tare"};
constexpr std::array kCommandCoils{ModbusValue::kZeroCommand, ModbusValue::kTareCommand,
                                   ModbusValue::kClearTareCommand};

struct TypeName {
    std::string_view name;
    ModbusType type;
};
constexpr std::array kTypes{TypeName{"int16", ModbusType::kInt16}, TypeName{"uint16", ModbusType::kUint16},
                            TypeName{"int32", ModbusType::kInt32}, TypeName{"uint32", ModbusType::kUint32},
                            TypeName{"float32", ModbusType::kFloat32}};

bool IsBitTable(ModbusTable table) {
    return table == ModbusTable::kCoil || table == ModbusTable::kDiscreteInput;
}

bool IsWeight(ModbusValue value) {
    return value == ModbusValue::kGross || value == ModbusValue::kNet || value == ModbusValue::kTare ||
           value == ModbusValue::kDisplayed || value == ModbusValue::kCapacity ||
           value == ModbusValue::kPresetTare;
}

ModbusField Register(ModbusTable table, std::uint16_t address, ModbusType type, ModbusValue value) {
    ModbusField field;
    field.table = table;
    field.address = address;
    field.type = type;
    field.value = value;
    return field;
}

ModbusField Bit(ModbusTable table, std::uint16_t address, ModbusValue value) {
    return Register(table, address, ModbusType::kBit, value);
}

void Sort(ModbusMap& map) {
    std::sort(map.fields.begin(), map.fields.end(), [](const ModbusField& a, const ModbusField& b) {
        return std::pair(a.table, a.address) < std::pair(b.table, b.address);
    });
}

ModbusMap MakeDefaultMap() {
    ModbusMap map;
    using T = ModbusType;
    using V = ModbusValue;
    // The values read, alike in the holding and the input registers: hosts read either table.
    for (const ModbusTable table : {ModbusTable::kHoldingRegister, ModbusTable::kInputRegister}) {
        map.fields.push_back(Register(table, 0, T::kInt32, V::kGross));
        map.fields.push_back(Register(table, 2, T::kInt32, V::kNet));
        map.fields.push_back(Register(table, 4, T::kInt32, V::kTare));
        map.fields.push_back(Register(table, 6, T::kInt32, V::kDisplayed));
        map.fields.push_back(Register(table, 8, T::kUint16, V::kStatus));
        map.fields.push_back(Register(table, 9, T::kUint16, V::kDecimals));
        map.fields.push_back(Register(table, 10, T::kUint16, V::kUnit));
        map.fields.push_back(Register(table, 11, T::kUint16, V::kIncrement));
        map.fields.push_back(Register(table, 12, T::kInt32, V::kCapacity));
    }
    // The preset tare before the command, so that one write of both sets the value first.
    map.fields.push_back(Register(ModbusTable::kHoldingRegister, 14, T::kInt32, V::kPresetTare));
    map.fields.push_back(Register(ModbusTable::kHoldingRegister, 16, T::kUint16, V::kCommand));
    map.fields.push_back(Register(ModbusTable::kHoldingRegister, 17, T::kUint16, V::kResult));
    for (std::uint16_t i = 0; i < kCommandCoils.size(); ++i) {
        map.fields.push_back(Bit(ModbusTable::kCoil, i, kCommandCoils[i]));
    }
    // The discrete inputs in the status word's order of bits.
    const ModbusField status;
    for (int i = 0; i < kStatusBits; ++i) {
        map.fields.push_back(Bit(ModbusTable::kDiscreteInput, static_cast<std::uint16_t>(status.bits[i]),
                                 static_cast<ModbusValue>(static_cast<int>(ModbusValue::kStable) + i)));
    }
    Sort(map);
    return map;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

std::optional<long> Whole(std::string_view text, long low, long high) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> Positive(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0) {
        return std::nullopt;
    }
    return value;
}

template <typename Array>
int IndexOf(const Array& names, std::string_view word) {
    const auto found = std::find(names.begin(), names.end(), word);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

std::optional<ModbusTable> TableOf(std::string_view word) {
    if (word == "coil") {
        return ModbusTable::kCoil;
    }
    if (word == "discrete") {
        return ModbusTable::kDiscreteInput;
    }
    if (word == "input") {
        return ModbusTable::kInputRegister;
    }
    if (word == "holding") {
        return ModbusTable::kHoldingRegister;
    }
    return std::nullopt;
}

// One field's line after its table and address; the error, or empty.
std::string ReadField(ModbusField& field, const std::vector<std::string_view>& words) {
    std::size_t next = 2;
    if (IsBitTable(field.table)) {
        if (words.size() != 3) {
            return "a coil or discrete input is TABLE ADDRESS VALUE";
        }
        const int condition = IndexOf(kConditionNames, words[2]);
        const int command = IndexOf(kCommandNames, words[2]);
        if (condition >= 0) {
            field.value = static_cast<ModbusValue>(static_cast<int>(ModbusValue::kStable) + condition);
        } else if (command >= 0 && command < static_cast<int>(kCommandCoils.size()) &&
                   field.table == ModbusTable::kCoil) {
            field.value = kCommandCoils[static_cast<std::size_t>(command)];
        } else {
            return "'" + std::string(words[2]) +
                   "' is no bit: a coil carries stable, motion, centre-zero, net, over, under, error, "
                   "zero, tare or clear-tare; a discrete input one of the first seven";
        }
        field.type = ModbusType::kBit;
        return {};
    }
    if (words.size() < 4) {
        return "a register is TABLE ADDRESS TYPE VALUE [KEY=VALUE...]";
    }
    const auto type =
        std::find_if(kTypes.begin(), kTypes.end(), [&](const TypeName& t) { return t.name == words[2]; });
    if (type == kTypes.end()) {
        return "the type '" + std::string(words[2]) + "' is not int16, uint16, int32, uint32 or float32";
    }
    field.type = type->type;
    const auto value = std::find_if(kRegisterValues.begin(), kRegisterValues.end(),
                                    [&](const Named& n) { return n.name == words[3]; });
    if (value == kRegisterValues.end()) {
        return "the value '" + std::string(words[3]) +
               "' is not gross, net, tare, displayed, capacity, status, decimals, increment, unit, "
               "command, preset-tare or result";
    }
    field.value = value->value;
    const bool sixteen = field.type == ModbusType::kInt16 || field.type == ModbusType::kUint16;
    if ((field.value == ModbusValue::kCommand || field.value == ModbusValue::kStatus) && !sixteen) {
        return "a " + std::string(words[3]) + " register is int16 or uint16";
    }
    if (field.table == ModbusTable::kInputRegister &&
        (field.value == ModbusValue::kCommand || field.value == ModbusValue::kPresetTare)) {
        return "input registers are read only: a " + std::string(words[3]) +
               " register is a holding register";
    }
    bool ownBits = false;
    bool ownCodes = false;
    for (next = 4; next < words.size(); ++next) {
        const std::string_view word = words[next];
        const std::size_t equals = word.find('=');
        if (equals == std::string_view::npos) {
            return "'" + std::string(word) + "' is not KEY=VALUE";
        }
        const std::string_view key = word.substr(0, equals);
        const std::string_view text = word.substr(equals + 1);
        if (key == "order") {
            if (sixteen && (text == "AB" || text == "BA")) {
                field.swapBytes = text == "BA";
            } else if (!sixteen && (text == "ABCD" || text == "CDAB" || text == "BADC" || text == "DCBA")) {
                field.lowWordFirst = text == "CDAB" || text == "DCBA";
                field.swapBytes = text == "BADC" || text == "DCBA";
            } else {
                return "the order of a " + std::string(words[2]) + " register is " +
                       (sixteen ? "AB or BA" : "ABCD, CDAB, BADC or DCBA");
            }
        } else if (key == "scale") {
            const auto scale = Positive(text);
            if (!scale || !IsWeight(field.value)) {
                return IsWeight(field.value) ? "the scale is a positive number such as 0.01"
                                             : "only a weight register has a scale";
            }
            field.scale = *scale;
        } else if (const int bit = IndexOf(kConditionNames, key);
                   bit >= 0 && field.value == ModbusValue::kStatus) {
            if (!ownBits) {
                field.bits.fill(-1);
                ownBits = true;
            }
            const auto number = Whole(text, 0, 15);
            if (!number) {
                return "a status bit is 0 to 15";
            }
            field.bits[static_cast<std::size_t>(bit)] = static_cast<int>(*number);
        } else if (const int command = IndexOf(kCommandNames, key);
                   command >= 0 && field.value == ModbusValue::kCommand) {
            if (!ownCodes) {
                field.codes.fill(-1);
                ownCodes = true;
            }
            const auto code = Whole(text, 1, 65535);
            if (!code) {
                return "a command code is 1 to 65535 (0 is no command)";
            }
            field.codes[static_cast<std::size_t>(command)] = static_cast<int>(*code);
        } else {
            return "'" + std::string(key) + "' is no key of a " + std::string(words[3]) + " register";
        }
    }
    const auto& codes = field.codes;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] >= 0 && std::count(codes.begin(), codes.end(), codes[i]) > 1) {
            return "the command code " + std::to_string(codes[i]) + " stands for two commands";
        }
    }
    return {};
}

}  // namespace

int ModbusField::width() const {
    switch (type) {
        case ModbusType::kInt32:
        case ModbusType::kUint32:
        case ModbusType::kFloat32:
            return 2;
        default:
            return 1;
    }
}

const ModbusField* ModbusMap::Find(ModbusTable table, std::uint32_t address, int* word) const {
    // The fields are sorted by table and address, and none overlaps another.
    auto after = std::upper_bound(fields.begin(), fields.end(), std::pair(table, address),
                                  [](const std::pair<ModbusTable, std::uint32_t>& key, const ModbusField& f) {
                                      return key < std::pair<ModbusTable, std::uint32_t>(f.table, f.address);
                                  });
    if (after == fields.begin()) {
        return nullptr;
    }
    const ModbusField& field = *(after - 1);
    if (field.table != table || address >= field.address + static_cast<std::uint32_t>(field.width())) {
        return nullptr;
    }
    if (word != nullptr) {
        *word = static_cast<int>(address - field.address);
    }
    return &field;
}

const ModbusField* ModbusMap::FindValue(ModbusTable table, ModbusValue value) const {
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const ModbusField& f) {
        return f.table == table && f.value == value;
    });
    return found == fields.end() ? nullptr : &*found;
}

const ModbusMap& DefaultModbusMap() {
    static const ModbusMap map = MakeDefaultMap();
    return map;
}

ModbusMapParse ParseModbusMap(std::string_view text) {
    ModbusMapParse result;
    ModbusMap map;
    long base = 0;
    std::set<std::pair<ModbusTable, long>> taken;
    int number = 0;
    auto refuse = [&](std::string error) {
        result.line = number;
        result.error = std::move(error);
        return result;
    };
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::vector<std::string_view> words = Words(line);
        if (words.empty()) {
            continue;
        }
        if (words[0] == "base") {
            const auto given = words.size() == 2 ? Whole(words[1], 0, 1) : std::nullopt;
            if (!given) {
                return refuse("the addresses count from 'base 0' or 'base 1'");
            }
            base = *given;
            continue;
        }
        const auto table = TableOf(words[0]);
        if (!table) {
            return refuse("'" + std::string(words[0]) + "' is not base, holding, input, coil or discrete");
        }
        const auto address = words.size() >= 2 ? Whole(words[1], base, 65535 + base) : std::nullopt;
        if (!address) {
            return refuse("the address is " + std::to_string(base) + " to " + std::to_string(65535 + base));
        }
        ModbusField field;
        field.table = *table;
        field.address = static_cast<std::uint16_t>(*address - base);
        if (std::string error = ReadField(field, words); !error.empty()) {
            return refuse(std::move(error));
        }
        if (field.address + field.width() > 65536) {
            return refuse("the register runs past the last address");
        }
        if (field.value == ModbusValue::kPresetTare && map.FindValue(field.table, field.value) != nullptr) {
            return refuse("the map has one preset-tare register");
        }
        for (int i = 0; i < field.width(); ++i) {
            if (!taken.emplace(field.table, field.address + i).second) {
                return refuse("the address " + std::to_string(field.address + i + base) +
                              " of this table is taken by an earlier line");
            }
        }
        map.fields.push_back(field);
    }
    if (map.fields.empty()) {
        number = std::max(number, 1);
        return refuse("the map names no register or coil");
    }
    Sort(map);
    result.map = std::move(map);
    return result;
}

}  // namespace quelt::scale

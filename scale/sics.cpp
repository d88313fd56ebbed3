#include "scale/sics.h"

#include <array>
#include <optional>
#include <vector>

#include "encoding/number_text.h"

namespace quelt::scale {

namespace {

constexpr std::size_t kWeightWidth = 10;
// What I2, I3, I5, I10 and I11 answer: a type (also the balance's name and model), a software version
// with its type definition number, and a software material number, as a balance of no maker would.
constexpr std::string_view kBalanceType = "QUELT";
constexpr std::string_view kSoftware = "1.00 0.0.0.0.0";
constexpr std::string_view kSoftwareId = "00000000A";
// SC, ZC and TC wait for a stable weight at most this long.
constexpr std::int64_t kLongestTimeout = 60'000;
// SR without a preset: a change of 12.5 % of the last stable weight, 30 digits at least.
constexpr ChangeWatch kDefaultChange{30, 125};

// The unit numbers of M21; the balance has these four of them.
constexpr std::array<std::pair<Unit, int>, 4> kUnitNumbers{{
    {Unit::kG, 0},
    {Unit::kKg, 1},
    {Unit::kLb, 7},
    {Unit::kOz, 8},
}};

std::string Line(std::string text) {
    text += "\r\n";
    return text;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The weight right-aligned in ten characters, a space, the unit.
std::string WeightField(std::int64_t counts, const Reading& r) {
    std::string value = FormatCounts(counts, r.decimals);
    if (value.size() < kWeightWidth) {
        value.insert(0, kWeightWidth - value.size(), ' ');
    }
    value.push_back(' ');
    value += UnitName(r.unit);
    return value;
}

int UnitNumber(Unit unit) {
    for (const auto& [u, number] : kUnitNumbers) {
        if (u == unit) {
            return number;
        }
    }
    return 0;  // not reached: every unit has its number
}

std::optional<Unit> UnitOfNumber(std::string_view text) {
    for (const auto& [unit, number] : kUnitNumbers) {
        if (text == std::to_string(number)) {
            return unit;
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        text.remove_prefix(start);
        const std::size_t end = std::min(text.find(' '), text.size());
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return words;
}

// The error answers of zero and tare: "I" not now (motion), "+" / "-" out of range.
std::string RefusedReply(std::string_view name, Refusal refusal) {
    switch (refusal) {
        case Refusal::kAboveRange:
            return Line(std::string(name) + " +");
        case Refusal::kBelowRange:
            return Line(std::string(name) + " -");
        case Refusal::kNone:
        case Refusal::kMotion:
        case Refusal::kNoPresetTare:
            break;
    }
    return Line(std::string(name) + " I");
}

struct Call {
    Indicator& indicator;
    Millis now;
    const ProtocolOptions& options;
    std::string_view params;  // after the command's name and its space; empty for none
    Response response;

    Reading Sent() const { return indicator.Sent(now); }
    void Reply(std::string text) { response.reply += Line(std::move(text)); }
    void Refuse(std::string text) {
        Reply(std::move(text));
        response.refused = true;
    }
};

void Zero(Call& c, std::string_view name, bool immediate) {
    const bool motion = c.Sent().motion;
    const Refusal refusal = c.indicator.Zero(c.now, immediate);
    if (refusal != Refusal::kNone) {
        c.response.refused = true;
        c.response.reply = RefusedReply(name, refusal);
    } else {
        c.Reply(std::string(name) + (immediate ? (motion ? " D" : " S") : " A"));
    }
}

void Tare(Call& c, std::string_view name, bool immediate) {
    const Refusal refusal = c.indicator.Tare(c.now, immediate);
    if (refusal != Refusal::kNone) {
        c.response.refused = true;
        c.response.reply = RefusedReply(name, refusal);
        return;
    }
    const Reading after = c.Sent();
    c.Reply(std::string(name) + (immediate && after.motion ? " D " : " S ") + WeightField(after.tare, after));
}

// ZC / TC timeout: zero or tare once the weight is stable within the time-out (ms), else "I" at its
// end; out of range at once, as Z and T are.
void WithinTimeout(Call& c, std::string_view name, void (*act)(Call&, std::string_view, bool)) {
    const std::vector<std::string_view> words = Words(c.params);
    const auto timeout = words.size() == 1 ? WholeNumberFromText(words[0], 0, kLongestTimeout) : std::nullopt;
    if (!timeout) {
        c.Refuse(std::string(name) + " L");
        return;
    }
    if (!c.Sent().motion) {
        act(c, name, false);
    } else if (*timeout == 0) {
        c.Refuse(std::string(name) + " I");
    } else {
        c.response.waitStable = true;
        c.response.waitFor = Millis{*timeout};
        c.response.whenStable = std::string(name) + " 0";
        c.response.timeoutReply = Line(std::string(name) + " I");
    }
}

// S: the weight once stable; in motion the engine waits for it (or answers S I at its time-out).
void SendStable(Call& c) {
    const Reading r = c.Sent();
    if (r.motion && !r.overCapacity && !r.underZero) {
        c.response.waitStable = true;
    } else {
        c.response.reply = SicsWeightReply(r);
    }
}

// SC [timeout]: the stable weight within the time-out (ms), else the dynamic one at its end.
void SendWithin(Call& c) {
    const std::vector<std::string_view> words = Words(c.params);
    std::optional<std::int64_t> timeout;
    if (words.size() == 1) {
        timeout = WholeNumberFromText(words[0], 0, kLongestTimeout);
    }
    if (words.size() > 1 || (words.size() == 1 && !timeout)) {
        c.Refuse("S L");
        return;
    }
    const Reading r = c.Sent();
    if (!r.motion || r.overCapacity || r.underZero || timeout == 0) {
        c.response.reply = SicsWeightReply(r);
        return;
    }
    c.response.waitStable = true;
    c.response.weightAtTimeout = true;
    if (timeout) {
        c.response.waitFor = Millis{*timeout};
    }
}

// SR [preset unit]: the stable weight, then after each change the dynamic one and the next stable.
void SendOnChange(Call& c) {
    const std::vector<std::string_view> words = Words(c.params);
    ChangeWatch watch = kDefaultChange;
    if (words.size() == 2) {
        const Reading r = c.Sent();
        const auto preset = CountsFromText(words[0], r.decimals);
        if (!preset || *preset < 0 || words[1] != UnitName(r.unit)) {
            c.Refuse("S L");
            return;
        }
        watch = ChangeWatch{std::max<std::int64_t>(*preset, 1), 0};
    } else if (!words.empty()) {
        c.Refuse("S L");
        return;
    }
    c.response.watch = watch;
}

// TA: the tare; TA W unit: a preset tare of W in the unit weights are sent in.
void TareValue(Call& c) {
    const std::vector<std::string_view> words = Words(c.params);
    const Reading r = c.Sent();
    if (words.empty()) {
        c.Reply("TA A " + WeightField(r.tare, r));
        return;
    }
    const auto value = words.size() == 2 ? CountsFromText(words[0], r.decimals) : std::nullopt;
    if (!value || words[1] != UnitName(r.unit)) {
        c.Refuse("TA L");
        return;
    }
    const IndicatorConfig& own = c.indicator.config();
    const std::int64_t counts = ConvertCounts(*value, r.unit, r.decimals, own.unit, own.decimals);
    if (c.indicator.PresetTare(counts) != Refusal::kNone) {
        c.Refuse("TA L");
        return;
    }
    const Reading after = c.Sent();
    c.Reply("TA A " + WeightField(after.tare, after));
}

// D "text": the text on the display; the window keeps the weight, so nothing shows it.
void DisplayText(Call& c) {
    const std::string_view text = c.params;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        c.Reply("D A");
    } else {
        c.Refuse("D L");
    }
}

// M21: the units; M21 0 U sets the host unit, in which every weight goes from now on.
void Units(Call& c) {
    const std::vector<std::string_view> words = Words(c.params);
    const Unit display = c.indicator.config().unit;
    if (words.empty()) {
        c.Reply("M21 B 0 " + std::to_string(UnitNumber(c.Sent().unit)));
        c.Reply("M21 A 1 " + std::to_string(UnitNumber(display)));
        return;
    }
    const std::optional<Unit> unit = words.size() == 2 ? UnitOfNumber(words[1]) : std::nullopt;
    if (unit && words[0] == "0") {
        c.indicator.SetHostUnit(unit == display ? std::nullopt : unit);
        c.Reply("M21 A");
    } else if (unit && words[0] == "1" && unit == display) {
        c.Reply("M21 A");  // the display's unit is the one --unit gave: it stays
    } else {
        c.Refuse("M21 L");
    }
}

struct Command {
    std::string_view name;
    int level;
    bool takesParameters;
    void (*run)(Call& call);
};

void ListCommands(Call& c);

// Every command the balance knows, by level, in the order I0 lists them.
constexpr std::array kCommands{
    Command{"I0", 0, false, ListCommands},
    Command{"I1", 0, false, [](Call& c) { c.Reply("I1 A \"01\" \"2.20\" \"2.20\" \"\" \"\""); }},
    Command{"I2", 0, false,
            [](Call& c) {
                const Reading r = c.Sent();
                c.Reply("I2 A " +
                        Quoted(std::string(kBalanceType) + " " + FormatCounts(r.capacity, r.decimals) + " " +
                               std::string(UnitName(r.unit))));
            }},
    Command{"I3", 0, false, [](Call& c) { c.Reply("I3 A " + Quoted(kSoftware)); }},
    Command{"I4", 0, false, [](Call& c) { c.Reply("I4 A " + Quoted(c.options.sicsSerial)); }},
    Command{"I5", 0, false, [](Call& c) { c.Reply("I5 A " + Quoted(kSoftwareId)); }},
    Command{"S", 0, false, SendStable},
    Command{"SI", 0, false, [](Call& c) { c.response.reply = SicsWeightReply(c.Sent()); }},
    Command{"SIR", 0, false, [](Call& c) { c.response.repeat = Repeat::kStart; }},
    Command{"Z", 0, false, [](Call& c) { Zero(c, "Z", false); }},
    Command{"ZI", 0, false, [](Call& c) { Zero(c, "ZI", true); }},
    // The state after switching on, without a new zero: the tare goes, the serial number answers.
    Command{"@", 0, false,
            [](Call& c) {
                c.indicator.ClearTare();
                c.response.cancelWait = true;
                c.Reply("I4 A " + Quoted(c.options.sicsSerial));
            }},
    // Cancel all: the repeats and waits of this host end, nothing else changes.
    Command{"C", 1, false,
            [](Call& c) {
                c.response.cancelWait = true;
                c.Reply("C B");
                c.Reply("C A");
            }},
    Command{"D", 1, true, DisplayText},
    Command{"DW", 1, false, [](Call& c) { c.Reply("DW A"); }},
    Command{"SC", 1, true, SendWithin},
    Command{"SR", 1, true, SendOnChange},
    Command{"T", 1, false, [](Call& c) { Tare(c, "T", false); }},
    Command{"TC", 1, true, [](Call& c) { WithinTimeout(c, "TC", Tare); }},
    Command{"TA", 1, true, TareValue},
    Command{"TAC", 1, false,
            [](Call& c) {
                c.indicator.ClearTare();
                c.Reply("TAC A");
            }},
    Command{"TI", 1, false, [](Call& c) { Tare(c, "TI", true); }},
    Command{"ZC", 1, true, [](Call& c) { WithinTimeout(c, "ZC", Zero); }},
    Command{"I10", 2, false, [](Call& c) { c.Reply("I10 A " + Quoted(kBalanceType)); }},
    Command{"I11", 2, false, [](Call& c) { c.Reply("I11 A " + Quoted(kBalanceType)); }},
    Command{"M21", 2, true, Units},
};

void ListCommands(Call& c) {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        const Command& command = kCommands[i];
        c.Reply(std::string(i + 1 < kCommands.size() ? "I0 B " : "I0 A ") + std::to_string(command.level) +
                " " + Quoted(command.name));
    }
}

}  // namespace

std::string SicsWeightReply(const Reading& r) {
    if (r.overCapacity || r.underZero) {
        return Line(r.overCapacity ? "S +" : "S -");
    }
    return Line(std::string(r.motion ? "S D " : "S S ") + WeightField(r.displayed(), r));
}

Response SicsCommand(std::string_view command, Indicator& indicator, Millis now,
                     const ProtocolOptions& options) {
    const std::size_t space = command.find(' ');
    const std::string_view name = command.substr(0, space);
    const std::string_view params =
        space == std::string_view::npos ? std::string_view{} : command.substr(space + 1);
    Call call{indicator, now, options, params, {}};
    // A new command ends a running SIR or SR; SIR itself starts it again.
    call.response.repeat = Repeat::kStop;
    for (const Command& known : kCommands) {
        if (known.name == name && (known.takesParameters || space == std::string_view::npos)) {
            known.run(call);
            return call.response;
        }
    }
    call.Refuse("ES");
    return call.response;
}

}  // namespace quelt::scale

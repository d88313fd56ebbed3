#include "scale/sics.h"

namespace quelt::scale {

namespace {

constexpr std::size_t kWeightWidth = 10;

std::string Line(std::string text) {
    text += "\r\n";
    return text;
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

std::string RangeError(std::string_view name, const Reading& r) {
    return Line(std::string(name) + (r.overCapacity ? " +" : " -"));
}

std::string ZeroReply(std::string_view name, Refusal refusal, bool immediate, bool motion) {
    switch (refusal) {
        case Refusal::kNone:
            return Line(std::string(name) + (immediate ? (motion ? " D" : " S") : " A"));
        case Refusal::kMotion:
            return Line(std::string(name) + " I");
        case Refusal::kAboveRange:
            return Line(std::string(name) + " +");
        case Refusal::kBelowRange:
            return Line(std::string(name) + " -");
    }
    return Line(std::string(name) + " I");
}

std::string TareReply(std::string_view name, Refusal refusal, const Reading& after, bool immediate) {
    if (refusal == Refusal::kNone) {
        const char* status = immediate && after.motion ? " D " : " S ";
        return Line(std::string(name) + status + WeightField(after.tare, after));
    }
    return ZeroReply(name, refusal, immediate, after.motion);
}

}  // namespace

std::string SicsWeightReply(const Reading& r) {
    if (r.overCapacity || r.underZero) {
        return RangeError("S", r);
    }
    return Line(std::string(r.motion ? "S D " : "S S ") + WeightField(r.displayed(), r));
}

Response SicsCommand(std::string_view command, Indicator& indicator, Millis now,
                     const ProtocolOptions& options) {
    Response response;
    // A new command ends a running SIR; SIR itself starts it again.
    response.repeat = Repeat::kStop;
    const Reading r = indicator.Read(now);
    if (command == "S") {
        if (r.motion && !r.overCapacity && !r.underZero) {
            response.waitStable = true;
        } else {
            response.reply = SicsWeightReply(r);
        }
    } else if (command == "SI") {
        response.reply = SicsWeightReply(r);
    } else if (command == "SIR") {
        response.repeat = Repeat::kStart;
    } else if (command == "Z") {
        const Refusal refusal = indicator.Zero(now);
        response.refused = refusal != Refusal::kNone;
        response.reply = ZeroReply("Z", refusal, false, r.motion);
    } else if (command == "ZI") {
        const Refusal refusal = indicator.Zero(now, true);
        response.refused = refusal != Refusal::kNone;
        response.reply = ZeroReply("ZI", refusal, true, r.motion);
    } else if (command == "T") {
        const Refusal refusal = indicator.Tare(now);
        response.refused = refusal != Refusal::kNone;
        response.reply = TareReply("T", refusal, indicator.Read(now), false);
    } else if (command == "TI") {
        const Refusal refusal = indicator.Tare(now, true);
        response.refused = refusal != Refusal::kNone;
        response.reply = TareReply("TI", refusal, indicator.Read(now), true);
    } else if (command == "TA") {
        response.reply = Line("TA A " + WeightField(r.tare, r));
    } else if (command == "TAC") {
        indicator.ClearTare();
        response.reply = Line("TAC A");
    } else if (command == "@") {
        // The state after switching on, without a new zero: the tare goes, the serial number answers.
        indicator.ClearTare();
        response.cancelWait = true;
        response.reply = Line("I4 A \"" + options.sicsSerial + "\"");
    } else if (command == "I4") {
        response.reply = Line("I4 A \"" + options.sicsSerial + "\"");
    } else {
        response.reply = Line("ES");
        response.refused = true;
    }
    return response;
}

}  // namespace quelt::scale

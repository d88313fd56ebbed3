#include "scale/script.h"

#include <algorithm>

#include "encoding/number_text.h"

namespace quelt::scale {

namespace {

// Far beyond any scale, and small enough that fine units of it fit 64 bits.
constexpr std::int64_t kMaxMicros = 1'000'000'000'000'000LL;
constexpr std::int64_t kMaxMillis = 1'000'000'000'000LL;
constexpr std::int64_t kMaxCount = 1'000'000;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::vector<std::string_view> Words(std::string_view text) {
    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
        text = text.substr(0, hash);
    }
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) {
            ++i;
        }
        if (i > start) {
            words.push_back(text.substr(start, i - start));
        }
    }
    return words;
}

std::optional<std::int64_t> Number(std::string_view word, int scaleDigits, std::int64_t min,
                                   std::int64_t max) {
    // RoundedNumberFromText also takes inner blanks of its own; a word never has any.
    return RoundedNumberFromText(word, scaleDigits, min, max);
}

StepParse Refuse(int line, std::string message) {
    return {std::nullopt, ParseError{line, std::move(message)}};
}

std::string Quoted(std::string_view word) {
    return "'" + std::string(word) + "'";
}

// The decimal places a number is written with, as far as six are kept.
int Places(std::string_view word) {
    const std::size_t point = word.find('.');
    return point == std::string_view::npos
               ? 0
               : static_cast<int>(std::min<std::size_t>(word.size() - point - 1, 6));
}

StepParse ParseWords(const std::vector<std::string_view>& w, int line, StepWords words) {
    const auto wantArgs = [&](std::size_t n, std::string_view usage) -> std::optional<StepParse> {
        if (w.size() != n) {
            return Refuse(line, "expected '" + std::string(usage) + "'");
        }
        return std::nullopt;
    };
    const auto weight = [&](std::string_view word) { return Number(word, 6, -kMaxMicros, kMaxMicros); };
    const auto seconds = [&](std::string_view word, std::int64_t min) {
        return Number(word, 3, min, kMaxMillis);
    };
    Step step;
    const std::string_view word = w[0];
    if (words == StepWords::kSend && (word == "overload" || word == "motion" || word == "fault" ||
                                      word == "zero" || word == "tare" || word == "clear")) {
        return Refuse(line,
                      Quoted(word) + " is for quelt scale only; send takes weight, ramp, noise and end");
    }
    if (word == "weight") {
        if (auto bad = wantArgs(2, "weight W")) {
            return *bad;
        }
        const auto value = weight(w[1]);
        if (!value) {
            return Refuse(line, "bad weight " + Quoted(w[1]));
        }
        step.kind = StepKind::kWeight;
        step.micros = *value;
        step.places = Places(w[1]);
    } else if (word == "ramp") {
        if (w.size() != 4 || w[2] != "over") {
            return Refuse(line, "expected 'ramp W over S'");
        }
        const auto value = weight(w[1]);
        if (!value) {
            return Refuse(line, "bad weight " + Quoted(w[1]));
        }
        const auto time = seconds(w[3], 0);
        if (!time) {
            return Refuse(line, "bad duration " + Quoted(w[3]));
        }
        step.kind = StepKind::kRamp;
        step.micros = *value;
        step.places = Places(w[1]);
        step.duration = Millis{*time};
    } else if (word == "noise") {
        if (auto bad = wantArgs(2, "noise A")) {
            return *bad;
        }
        const auto value = Number(w[1], 6, 0, kMaxMicros);
        if (!value) {
            return Refuse(line, "bad amplitude " + Quoted(w[1]));
        }
        step.kind = StepKind::kNoise;
        step.micros = *value;
        step.places = Places(w[1]);
    } else if (word == "overload") {
        if (auto bad = wantArgs(1, "overload")) {
            return *bad;
        }
        step.kind = StepKind::kOverload;
    } else if (word == "motion") {
        if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) {
            return Refuse(line, "expected 'motion on' or 'motion off'");
        }
        step.kind = StepKind::kMotion;
        step.on = w[1] == "on";
    } else if (word == "zero") {
        if (auto bad = wantArgs(1, "zero")) {
            return *bad;
        }
        step.kind = StepKind::kZero;
    } else if (word == "tare") {
        if (w.size() > 2) {
            return Refuse(line, "expected 'tare' or 'tare W'");
        }
        step.kind = StepKind::kTare;
        if (w.size() == 2) {
            const auto value = weight(w[1]);
            if (!value) {
                return Refuse(line, "bad weight " + Quoted(w[1]));
            }
            step.kind = StepKind::kPresetTare;
            step.micros = *value;
            step.places = Places(w[1]);
        }
    } else if (word == "clear") {
        if (w.size() != 2 || w[1] != "tare") {
            return Refuse(line, "expected 'clear tare'");
        }
        step.kind = StepKind::kClearTare;
    } else if (word == "end") {
        if (auto bad = wantArgs(1, "end")) {
            return *bad;
        }
        step.kind = StepKind::kEnd;
    } else if (word == "fault") {
        if (w.size() < 2) {
            return Refuse(line, "expected a fault after 'fault'");
        }
        const std::string_view fault = w[1];
        if (fault == "no-reply" || fault == "garbage") {
            if (auto bad = wantArgs(3, std::string("fault ") + std::string(fault) + " N")) {
                return *bad;
            }
            const auto n = Number(w[2], 0, 1, kMaxCount);
            if (!n || w[2].find('.') != std::string_view::npos) {
                return Refuse(line, "bad count " + Quoted(w[2]));
            }
            step.kind = fault == "no-reply" ? StepKind::kNoReply : StepKind::kGarbage;
            step.count = static_cast<int>(*n);
        } else if (fault == "delay" || fault == "hangup") {
            if (auto bad = wantArgs(3, std::string("fault ") + std::string(fault) + " S")) {
                return *bad;
            }
            const auto time = seconds(w[2], fault == "hangup" ? 1 : 0);
            if (!time) {
                return Refuse(line, "bad duration " + Quoted(w[2]));
            }
            step.kind = fault == "delay" ? StepKind::kDelay : StepKind::kHangup;
            step.duration = Millis{*time};
        } else if (fault == "partial" || fault == "bad-checksum") {
            if (auto bad = wantArgs(2, std::string("fault ") + std::string(fault))) {
                return *bad;
            }
            step.kind = fault == "partial" ? StepKind::kPartial : StepKind::kBadChecksum;
        } else {
            return Refuse(line, "unknown fault " + Quoted(fault));
        }
    } else {
        return Refuse(line, "unknown word " + Quoted(word));
    }
    return {step, std::nullopt};
}

std::string Seconds(Millis time) {
    std::string text = std::to_string(time.count() / 1000);
    if (const auto ms = time.count() % 1000; ms != 0) {
        std::string fraction = std::to_string(1000 + ms).substr(1);
        while (fraction.back() == '0') {
            fraction.pop_back();
        }
        text += "." + fraction;
    }
    return text;
}

std::string Micros(std::int64_t micros) {
    std::string text = FormatCounts(micros, 6);
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::string ParseError::Text() const {
    return "line " + std::to_string(line) + ": " + message;
}

StepParse ParseStep(std::string_view text, int line, StepWords allowed) {
    const std::vector<std::string_view> words = Words(text);
    if (words.empty()) {
        return {};
    }
    return ParseWords(words, line, allowed);
}

ScriptParse ParseScript(std::string_view text, StepWords allowed) {
    ScriptParse result;
    int line = 0;
    Millis previous{0};
    while (!text.empty()) {
        ++line;
        const std::size_t eol = text.find('\n');
        const std::string_view row = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        std::vector<std::string_view> words = Words(row);
        if (words.empty()) {
            continue;
        }
        const auto at = Number(words[0], 3, 0, kMaxMillis);
        if (!at) {
            return {{}, ParseError{line, "bad time " + Quoted(words[0])}};
        }
        if (Millis{*at} < previous) {
            return {{}, ParseError{line, "time " + Quoted(words[0]) + " is before the step above"}};
        }
        previous = Millis{*at};
        words.erase(words.begin());
        if (words.empty()) {
            return {{}, ParseError{line, "a time without a step"}};
        }
        StepParse parsed = ParseWords(words, line, allowed);
        if (parsed.error) {
            return {{}, parsed.error};
        }
        result.steps.push_back({Millis{*at}, *parsed.step});
    }
    return result;
}

std::string StepText(const Step& step) {
    switch (step.kind) {
        case StepKind::kWeight:
            return "weight " + Micros(step.micros);
        case StepKind::kRamp:
            return "ramp " + Micros(step.micros) + " over " + Seconds(step.duration);
        case StepKind::kNoise:
            return "noise " + Micros(step.micros);
        case StepKind::kOverload:
            return "overload";
        case StepKind::kMotion:
            return step.on ? "motion on" : "motion off";
        case StepKind::kNoReply:
            return "fault no-reply " + std::to_string(step.count);
        case StepKind::kDelay:
            return "fault delay " + Seconds(step.duration);
        case StepKind::kPartial:
            return "fault partial";
        case StepKind::kBadChecksum:
            return "fault bad-checksum";
        case StepKind::kGarbage:
            return "fault garbage " + std::to_string(step.count);
        case StepKind::kHangup:
            return "fault hangup " + Seconds(step.duration);
        case StepKind::kZero:
            return "zero";
        case StepKind::kTare:
            return "tare";
        case StepKind::kPresetTare:
            return "tare " + Micros(step.micros);
        case StepKind::kClearTare:
            return "clear tare";
        case StepKind::kEnd:
            return "end";
    }
    return "end";
}

}  // namespace quelt::scale

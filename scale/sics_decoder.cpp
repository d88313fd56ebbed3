// The reader's side of SICS: every reply is a line ending with CR LF, its words parted by spaces:
// the command it answers, a status, then a weight and its unit where it carries one.

#include <vector>

#include "encoding/number_text.h"
#include "scale/sics.h"

namespace quelt::scale {

namespace {

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// "12.34 lb" after the status, as the weight replies and the tare replies carry it.
std::optional<FrameReading> WeightOf(const std::vector<std::string_view>& words) {
    if (words.size() != 4)
        return std::nullopt;
    FrameReading reading;
    reading.text = std::string(words[2]);
    reading.weight = WeightNumber(reading.text, &reading.decimals);
    if (!reading.weight)
        return std::nullopt;
    reading.unit = std::string(words[3]);
    return reading;
}

std::optional<FrameMeaning> WeightReply(const std::vector<std::string_view>& words) {
    const std::string_view status = words[1];
    FrameMeaning meaning;
    FrameReading& r = meaning.reading;
    if (status == "+" || status == "-") {
        if (words.size() != 2)
            return std::nullopt;
        r.over = status == "+";
        r.under = status == "-";
        return meaning;
    }
    if (status == "I")
        return Reply("no stable weight in time");
    if (status != "S" && status != "D")
        return std::nullopt;
    std::optional<FrameReading> weight = WeightOf(words);
    if (!weight)
        return std::nullopt;
    r = std::move(*weight);
    r.stable = status == "S";
    r.over = false;
    r.under = false;
    return meaning;
}

std::string Answer(std::string_view command, std::string_view status) {
    if (status == "I")
        return std::string(command) + " not carried out now";
    if (status == "+")
        return std::string(command) + " refused: above the range";
    if (status == "-")
        return std::string(command) + " refused: below the range";
    return std::string(command) + " done";
}

}  // namespace

std::optional<FrameMeaning> ParseSicsFrame(std::string_view frame) {
    if (!frame.ends_with("\r\n"))
        return std::nullopt;
    const std::string_view line = frame.substr(0, frame.size() - 2);
    if (line.empty() || !PrintableAscii(line))
        return std::nullopt;
    const std::vector<std::string_view> words = Words(line);
    if (words.empty())
        return std::nullopt;
    const std::string_view id = words[0];
    if (words.size() == 1) {
        if (id == "ES" || id == "ET" || id == "EL")
            return Reply("error " + std::string(id));
        return std::nullopt;
    }
    if (id == "S" || id == "SI" || id == "SIR")
        return WeightReply(words);
    if (id == "T" || id == "TI" || id == "TA") {
        if (std::optional<FrameReading> tare = WeightOf(words))
            return Reply(std::string(id) + " tare " + tare->text + " " + tare->unit);
        return Reply(Answer(id, words[1]));
    }
    if (id == "Z" || id == "ZI" || id == "TAC" || id == "@")
        return Reply(Answer(id, words[1]));
    // The other replies of the set: the command's name, then its status and what it answers.
    for (const char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return std::nullopt;
    }
    return Reply(std::string(line));
}

std::unique_ptr<FrameDecoder> SicsDecoder(ReadTime gap) {
    return std::make_unique<CutFrameDecoder>(
        FrameShape{.opens = "", .ends = '\n', .reopens = false, .longest = 128}, ParseSicsFrame, gap);
}

}  // namespace quelt::scale

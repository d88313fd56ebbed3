#include "runs/send_script.h"

namespace quelt {

SendScript::SendScript(scale::SendWeightConfig config, std::vector<scale::TimedStep> script, bool verbose,
                       std::function<void(const std::string&)> say)
    : weights_(std::move(config), std::move(script)), verbose_(verbose), say_(std::move(say)) {}

std::optional<std::string> SendScript::weightAt(std::int64_t ms) {
    scale::SendWeight weight = weights_.At(scale::Millis(ms));
    if (weight.ended || ended_)
        return std::nullopt;
    return std::move(weight.text);
}

void SendScript::control(const std::string& line, int number, std::int64_t ms) {
    if (ended_)
        return;
    const scale::StepParse parsed = scale::ParseStep(line, number, scale::StepWords::kSend);
    if (parsed.error) {
        say_("control " + parsed.error->Text() + " (ignored)");
        return;
    }
    if (!parsed.step)
        return;  // an empty line or a comment
    if (verbose_)
        say_("control line " + std::to_string(number) + ": " + scale::StepText(*parsed.step));
    weights_.Control(*parsed.step, scale::Millis(ms));
    if (parsed.step->kind == scale::StepKind::kEnd) {
        ended_ = true;
        if (onEnd)
            onEnd();
    }
}

void SendScript::controlRefused(int number, const std::string& reason) {
    if (!ended_)
        say_("control line " + std::to_string(number) + ": " + reason + " (ignored)");
}

void SendScript::controlEnded(const std::string& error) {
    if (!error.empty() && !ended_)
        say_("Cannot read control lines from standard input: " + error + "; no more are read");
}

}  // namespace quelt

#include "scale/framing.h"

namespace quelt::scale {

void CommandFramer::Keep(char c) {
    if (dropping_) {
        return;
    }
    if (pending_.size() == kMaxCommand) {
        pending_.clear();
        dropping_ = true;
        ++dropped_;
        return;
    }
    pending_.push_back(c);
}

void CommandFramer::TakePending(std::vector<std::string>& commands, bool evenEmpty) {
    if (!dropping_ && (evenEmpty || !pending_.empty())) {
        commands.push_back(std::move(pending_));
    }
    Clear();
}

std::vector<std::string> CharacterCommands::Feed(std::string_view bytes, Millis /*now*/) {
    std::vector<std::string> commands;
    for (char c : bytes) {
        if (lineEnds_ || !IsLineEnd(c)) {
            commands.emplace_back(1, c);
        }
    }
    return commands;
}

std::vector<std::string> LineCommands::Feed(std::string_view bytes, Millis /*now*/) {
    std::vector<std::string> commands;
    for (char c : bytes) {
        if (IsLineEnd(c)) {
            TakePending(commands, false);
        } else {
            Keep(c);
        }
    }
    return commands;
}

bool CharacterTraffic::StartsCommand(std::string_view soFar, char c, Millis /*at*/) {
    return !IsLineEnd(c) && soFar.find_first_not_of("\r\n") != std::string_view::npos;
}

bool LineTraffic::StartsCommand(std::string_view soFar, char c, Millis /*at*/) {
    return !IsLineEnd(c) && IsLineEnd(soFar.back());
}

}  // namespace quelt::scale

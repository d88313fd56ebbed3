#include "simulator/fleet_file.h"

#include <algorithm>
#include <optional>

#include "net/net_address.h"

namespace quelt {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// A relative path in the file names a file beside it, wherever the fleet was started from.
std::string FromFolder(const std::string& folder, const std::string& path) {
    if (path.empty() || path.front() == '/' || folder.empty())
        return path;
    return folder + "/" + path;
}

// What one scale holds alone: its device, its virtual port's link, the address it listens on.
struct Claim {
    enum class Kind { Port, Link, Listen } kind;
    std::string text;                   // as given, for the message
    std::optional<NetAddress> address;  // for Listen
    int line;
    std::string name;
};

bool IsWildcard(const std::string& host) {
    return host == "0.0.0.0" || host == "::";
}

bool Collide(const Claim& a, const Claim& b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind != Claim::Kind::Listen)
        return a.text == b.text;
    // Port 0 takes a free port each time; an address for every address takes the port on each.
    if (!a.address || !b.address || a.address->port == 0 || a.address->port != b.address->port)
        return false;
    return a.address->host == b.address->host || IsWildcard(a.address->host) || IsWildcard(b.address->host);
}

std::string ClaimText(const Claim& c) {
    switch (c.kind) {
        case Claim::Kind::Port:
            return "--port " + c.text;
        case Claim::Kind::Link:
            return "--virtual=" + c.text;
        case Claim::Kind::Listen:
            return "--listen " + c.text;
    }
    return c.text;
}

std::optional<Claim> ClaimOf(const FleetScale& scale) {
    const ScaleOptions& o = scale.options;
    if (!o.listen.empty())
        return Claim{Claim::Kind::Listen, o.listen, ParseListenAddress(o.listen).address, scale.line,
                     scale.name};
    if (!o.port.empty())
        return Claim{Claim::Kind::Port, o.port, std::nullopt, scale.line, scale.name};
    if (o.virtualPort && !o.link.empty())
        return Claim{Claim::Kind::Link, o.link, std::nullopt, scale.line, scale.name};
    return std::nullopt;  // a virtual port without a link is a pair of its own
}

}  // namespace

FleetWords SplitFleetLine(std::string_view line) {
    FleetWords result;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word += c;
            continue;
        }
        if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                word += line[++i];
            } else {
                word += c;
            }
            continue;
        }
        if (IsBlank(c)) {
            if (inWord)
                result.words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        if (c == '#' && !inWord)
            break;
        inWord = true;
        if (c == '\'' || c == '"')
            quote = c;
        else
            word += c;
    }
    if (quote != 0) {
        result.words.clear();
        result.error = std::string("the quote ") + quote + " is not closed";
        return result;
    }
    if (inWord)
        result.words.push_back(std::move(word));
    return result;
}

bool IsScaleName(std::string_view name) {
    if (name.empty() || name.size() > kMaxScaleName)
        return false;
    const char first = name.front();
    if (first == '.' || first == '_' || first == '-')
        return false;
    return std::all_of(name.begin(), name.end(), IsNameChar);
}

FleetParse ParseFleetText(std::string_view text, const std::string& folder) {
    FleetParse result;
    auto refuse = [&result](int line, const std::string& why) {
        result.scales.clear();
        result.errorLine = line;
        result.error = "line " + std::to_string(line) + ": " + why;
        return result;
    };

    std::vector<Claim> claims;
    int number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;

        FleetWords split = SplitFleetLine(line);
        if (!split.error.empty())
            return refuse(number, split.error);
        if (split.words.empty())
            continue;
        FleetScale scale;
        scale.name = split.words.front();
        scale.line = number;
        scale.words.assign(split.words.begin() + 1, split.words.end());
        if (!IsScaleName(scale.name)) {
            return refuse(number, "'" + scale.name +
                                      "' is no name for a scale: the name comes first, letters, digits, "
                                      "'.', '_' and '-', starting with a letter or a digit, at most " +
                                      std::to_string(kMaxScaleName) + " characters");
        }
        for (const FleetScale& other : result.scales) {
            if (other.name == scale.name)
                return refuse(number,
                              "the name " + scale.name + " is taken by line " + std::to_string(other.line));
        }

        std::vector<std::string> args{"quelt", "scale"};
        args.insert(args.end(), scale.words.begin(), scale.words.end());
        ScaleCommand command = ParseScaleOptions(args);
        const std::string who = scale.name + ": ";
        switch (command.action) {
            case ScaleCommand::Action::Error:
                return refuse(number, who + command.error);
            case ScaleCommand::Action::Help:
            case ScaleCommand::Action::Version:
                return refuse(number, who + "--help and --version are for the command line, not for a scale");
            case ScaleCommand::Action::Run:
                break;
        }
        if (command.options.control)
            return refuse(
                number,
                who + "--control is the fleet's: quelt fleet --control reads control lines for every scale");
        scale.options = std::move(command.options);
        scale.options.scriptPath = FromFolder(folder, scale.options.scriptPath);
        scale.options.link = FromFolder(folder, scale.options.link);

        if (std::optional<Claim> claim = ClaimOf(scale)) {
            for (const Claim& other : claims) {
                if (Collide(*claim, other)) {
                    return refuse(number, who + ClaimText(*claim) + " is taken by " + other.name +
                                              " on line " + std::to_string(other.line) + " (" +
                                              ClaimText(other) + ")");
                }
            }
            claims.push_back(std::move(*claim));
        }
        result.scales.push_back(std::move(scale));
    }
    return result;
}

}  // namespace quelt

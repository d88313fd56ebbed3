#pragma once
// The fleet file of "quelt fleet": one scale a line, its name and then the options it would take
// on "quelt scale", read with the scale's own option parser. Checked as a whole before anything
// opens, so that a wrong line starts nothing; pure, no file is read here.
//
// A line is split into words at spaces and tabs. 'Single quotes' keep everything up to the next
// single quote as it is; "double quotes" the same, except that \" and \\ inside them stand for "
// and \. Nothing else is special: no variable, no ~, no wildcard is expanded, and no shell runs.
// A word that starts with # starts a comment to the end of the line; blank lines are skipped.

#include <string>
#include <string_view>
#include <vector>

#include "simulator/scale_options.h"

namespace quelt {

// The words of one line, or why it cannot be split (a quote left open).
struct FleetWords {
    std::vector<std::string> words;
    std::string error;
};
FleetWords SplitFleetLine(std::string_view line);

// A scale's name: letters, digits, '.', '_' and '-', starting with a letter or a digit, at most
// kMaxScaleName characters; so it can never be taken for an option or for "*", every scale.
inline constexpr std::size_t kMaxScaleName = 64;
bool IsScaleName(std::string_view name);

struct FleetScale {
    std::string name;
    int line = 0;                    // in the file, from 1
    std::vector<std::string> words;  // its options as written, after the name
    ScaleOptions options;            // a relative script or link path taken from the file's folder
};

struct FleetParse {
    std::vector<FleetScale> scales;  // in the file's order; empty when a line is refused
    int errorLine = 0;               // the refused line, or 0
    std::string error;               // why, in the user's terms: "line 3: ..."
};

// `folder`: the folder of the file, for relative paths in it ("" for none).
FleetParse ParseFleetText(std::string_view text, const std::string& folder);

}  // namespace quelt

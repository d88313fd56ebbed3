#pragma once
// The last catch of the program: an exception that nothing below handled ends the run with one
// message and exit status 1, never with a core dump. Every failure the program expects is handled
// where it happens and says more; this only keeps the rest from aborting.

#include <cstdio>
#include <functional>
#include <string_view>

namespace quelt {

// Runs `run` and returns its exit status; an exception that leaves it is told on `messages` as
// "WHO: stopped by an unexpected failure: WHAT" and gives 1.
int RunWithLastCatch(std::string_view who, const std::function<int()>& run, std::FILE* messages = stderr);

}  // namespace quelt

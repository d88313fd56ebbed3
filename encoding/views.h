#pragma once
// The two views of a stream. Each maps every character on its own, so
// view(a + b) == view(a) + view(b): the append forms keep a view current in O(1) per character.

#include <string>
#include <string_view>

namespace quelt {

// Named control characters become "<NAME> "; every other byte is copied unchanged.
std::string AsciiView(std::string_view text);
// "(code) " for every character, the last included.
std::string DecimalView(std::string_view text);

void AppendAsciiView(std::string& view, unsigned char c);
void AppendDecimalView(std::string& view, unsigned char c);
// The views of several characters at once: equal to appending them one by one, without the cost
// of growing the view once per character.
void AppendAsciiView(std::string& view, std::string_view text);
void AppendDecimalView(std::string& view, std::string_view text);

// The ASCII view for a terminal, where a control character would act instead of being seen: the
// named ones as in the ASCII view, and the other codes below 32 and from 128 to 159 (ESC and CSI
// among them) as their decimal codes in angle brackets, "<27> ". Every byte it writes is 32 to 126
// or 160 to 255.
void AppendTerminalAsciiView(std::string& view, std::string_view text);

}  // namespace quelt

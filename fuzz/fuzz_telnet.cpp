// The Telnet reader and both ends of RFC 2217 meet whatever a network peer sends. The first input
// byte says where the stream is cut into reads; the rest is the stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "net/com_port_session.h"
#include "net/telnet.h"

namespace {

using quelt::fuzz::Check;
using quelt::telnet::Command;
using quelt::telnet::Reader;

struct Read {
    std::string data;
    std::vector<Command> commands;
    std::size_t mostHeld = 0;
};

Read ReadInPieces(std::string_view stream, std::size_t piece) {
    Reader reader;
    Read r;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        reader.feed(stream.substr(at, piece), r.data, r.commands);
        r.mostHeld = std::max(r.mostHeld, reader.held());
    }
    return r;
}

void CheckEscaping(std::string_view data, std::size_t piece) {
    const std::string wire = quelt::telnet::Escaped(data);
    const auto iacs = static_cast<std::size_t>(std::count(data.begin(), data.end(), '\xff'));
    Check(wire.size() == data.size() + iacs, "escaping doubles each 255 and adds nothing else");
    const Read r = ReadInPieces(wire, piece);
    Check(r.data == data, "escape then read gives every byte back, wherever the reads are cut");
    Check(r.commands.empty(), "escaped data holds no command");
}

void CheckReader(std::string_view stream, std::size_t piece) {
    const Read whole = ReadInPieces(stream, stream.size() + 1);
    const Read pieces = ReadInPieces(stream, piece);
    Check(whole.data == pieces.data && whole.commands == pieces.commands,
          "reading in pieces gives what reading at once gives");
    Check(whole.data.size() <= stream.size(), "the data is never longer than what arrived");
    Check(pieces.mostHeld <= Reader::kMaxPayload,
          "the reader never holds more than one bounded subnegotiation");
    for (const Command& c : whole.commands)
        Check(c.payload.size() <= Reader::kMaxPayload, "a subnegotiation's payload stays within the bound");
}

void CheckSession(quelt::ComPortSession::Role role, std::string_view stream, std::size_t piece) {
    quelt::ComPortSession session(role, quelt::LineSettings{1200, 'N', 8, 1});
    session.greeting();
    quelt::ComPortSession::Result r;
    for (std::size_t at = 0; at < stream.size(); at += piece)
        session.receive(stream.substr(at, piece), r);
    Check(r.data.size() <= stream.size(), "a session's data is never longer than what arrived");
    // The longest answer to the shortest command: the line settings (31 bytes) sent once the server
    // agrees (3 bytes), or again after it turned the option off and on (6 bytes).
    Check(r.reply.size() <= 64 + 8 * stream.size(), "answers stay in proportion to what the peer sent");
    const quelt::LineView& far = session.farEnd();
    Check(!far.dataBits || (*far.dataBits >= 5 && *far.dataBits <= 8), "data bits taken are 5 to 8");
    Check(!far.parity || std::string_view("NOEMS").find(*far.parity) != std::string_view::npos,
          "a parity taken is one of N, O, E, M, S");
    Check(!far.baud || *far.baud > 0, "a baud rate taken is not 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] % 17 + 1;
    const std::string_view stream = quelt::fuzz::AsText(data + 1, size - 1);
    CheckEscaping(stream, piece);
    CheckReader(stream, piece);
    CheckSession(quelt::ComPortSession::Role::Client, stream, piece);
    CheckSession(quelt::ComPortSession::Role::Server, stream, piece);
    return 0;
}

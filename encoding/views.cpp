#include "encoding/views.h"

#include <array>
#include <cstring>

#include "encoding/control_names.h"

namespace quelt {

namespace {

// The view text of one character, at most six bytes ("<NUL> ", "(255) "). An entry is exactly eight
// bytes, so the whole-text forms copy it with one fixed-size store and step on by its length.
struct ViewPiece {
    char text[7];
    unsigned char length;
};
static_assert(sizeof(ViewPiece) == 8);
// "<NUL> " and "(255) ": no piece is longer.
constexpr std::size_t kLongestPiece = 6;
constexpr std::size_t kOnePassChars = 16 * 1024;

constexpr std::array<ViewPiece, 256> BuildAsciiPieces() {
    std::array<ViewPiece, 256> pieces{};
    for (int code = 0; code < 256; ++code) {
        pieces[code].text[0] = static_cast<char>(code);
        pieces[code].length = 1;
    }
    for (const ControlName& row : kControlNames) {
        ViewPiece& piece = pieces[row.code];
        unsigned char n = 0;
        piece.text[n++] = '<';
        for (const char c : row.name) {
            piece.text[n++] = c;
        }
        piece.text[n++] = '>';
        piece.text[n++] = ' ';
        piece.length = n;
    }
    return pieces;
}

// A character's decimal code between `open` and `close`, then a space: "(27) ", "<27> ".
constexpr ViewPiece CodePiece(int code, char open, char close) {
    ViewPiece piece{};
    unsigned char n = 0;
    piece.text[n++] = open;
    if (code >= 100) {
        piece.text[n++] = static_cast<char>('0' + code / 100);
    }
    if (code >= 10) {
        piece.text[n++] = static_cast<char>('0' + code / 10 % 10);
    }
    piece.text[n++] = static_cast<char>('0' + code % 10);
    piece.text[n++] = close;
    piece.text[n++] = ' ';
    piece.length = n;
    return piece;
}

// The ASCII view's pieces, with the controls that have no name as "<code> ".
constexpr std::array<ViewPiece, 256> BuildTerminalAsciiPieces() {
    std::array<ViewPiece, 256> pieces = BuildAsciiPieces();
    for (int code = 0; code < 160; ++code) {
        const bool control = code < 32 || code >= 128;
        if (control && pieces[code].length == 1) {  // still itself: it has no name
            pieces[code] = CodePiece(code, '<', '>');
        }
    }
    return pieces;
}

constexpr std::array<ViewPiece, 256> BuildDecimalPieces() {
    std::array<ViewPiece, 256> pieces{};
    for (int code = 0; code < 256; ++code) {
        pieces[code] = CodePiece(code, '(', ')');
    }
    return pieces;
}

constexpr std::array<ViewPiece, 256> kAsciiPieces = BuildAsciiPieces();
constexpr std::array<ViewPiece, 256> kDecimalPieces = BuildDecimalPieces();
constexpr std::array<ViewPiece, 256> kTerminalAsciiPieces = BuildTerminalAsciiPieces();

constexpr bool NoneLongerThanLongest(const std::array<ViewPiece, 256>& pieces) {
    for (const ViewPiece& piece : pieces) {
        if (piece.length > kLongestPiece) {
            return false;
        }
    }
    return true;
}
static_assert(NoneLongerThanLongest(kAsciiPieces) && NoneLongerThanLongest(kDecimalPieces) &&
              NoneLongerThanLongest(kTerminalAsciiPieces));

// Appends the view of `text` to `view`: one growth, then every piece stored whole (the slack past
// the end lets the last one be too) and the view cut back to its length.
void RenderViewInto(std::string& view, std::string_view text, const std::array<ViewPiece, 256>& pieces) {
    // A few thousand characters, the most a tick adds, are rendered in one pass into room for the
    // longest pieces; a long text is measured first, so that its view is never allocated larger
    // than it is.
    if (text.size() <= kOnePassChars) {
        const std::size_t start = view.size();
        view.resize(start + text.size() * kLongestPiece + sizeof(ViewPiece));
        char* out = view.data() + start;
        for (const char c : text) {
            const ViewPiece& piece = pieces[static_cast<unsigned char>(c)];
            std::memcpy(out, &piece, sizeof piece);
            out += piece.length;
        }
        view.resize(static_cast<std::size_t>(out - view.data()));
        return;
    }
    std::size_t total = 0;
    for (const char c : text) {
        total += pieces[static_cast<unsigned char>(c)].length;
    }
    const std::size_t start = view.size();
    view.resize(start + total + sizeof(ViewPiece));
    char* out = view.data() + start;
    for (const char c : text) {
        const ViewPiece& piece = pieces[static_cast<unsigned char>(c)];
        std::memcpy(out, &piece, sizeof piece);
        out += piece.length;
    }
    view.resize(start + total);
}

std::string RenderView(std::string_view text, const std::array<ViewPiece, 256>& pieces) {
    std::string view;
    RenderViewInto(view, text, pieces);
    return view;
}

void AppendPiece(std::string& view, const ViewPiece& piece) {
    view.append(piece.text, piece.length);
}

}  // namespace

std::string AsciiView(std::string_view text) {
    return RenderView(text, kAsciiPieces);
}

std::string DecimalView(std::string_view text) {
    return RenderView(text, kDecimalPieces);
}

void AppendAsciiView(std::string& view, unsigned char c) {
    AppendPiece(view, kAsciiPieces[c]);
}

void AppendDecimalView(std::string& view, unsigned char c) {
    AppendPiece(view, kDecimalPieces[c]);
}

void AppendAsciiView(std::string& view, std::string_view text) {
    RenderViewInto(view, text, kAsciiPieces);
}

void AppendDecimalView(std::string& view, std::string_view text) {
    RenderViewInto(view, text, kDecimalPieces);
}

void AppendTerminalAsciiView(std::string& view, std::string_view text) {
    RenderViewInto(view, text, kTerminalAsciiPieces);
}

}  // namespace quelt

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

constexpr std::array<ViewPiece, 256> BuildDecimalPieces() {
    std::array<ViewPiece, 256> pieces{};
    for (int code = 0; code < 256; ++code) {
        ViewPiece& piece = pieces[code];
        unsigned char n = 0;
        piece.text[n++] = '(';
        if (code >= 100) {
            piece.text[n++] = static_cast<char>('0' + code / 100);
        }
        if (code >= 10) {
            piece.text[n++] = static_cast<char>('0' + code / 10 % 10);
        }
        piece.text[n++] = static_cast<char>('0' + code % 10);
        piece.text[n++] = ')';
        piece.text[n++] = ' ';
        piece.length = n;
    }
    return pieces;
}

constexpr std::array<ViewPiece, 256> kAsciiPieces = BuildAsciiPieces();
constexpr std::array<ViewPiece, 256> kDecimalPieces = BuildDecimalPieces();

std::string RenderView(std::string_view text, const std::array<ViewPiece, 256>& pieces) {
    std::size_t total = 0;
    for (const char c : text) {
        total += pieces[static_cast<unsigned char>(c)].length;
    }
    // The slack lets every piece be stored whole, the last one included.
    std::string view(total + sizeof(ViewPiece), '\0');
    char* out = view.data();
    for (const char c : text) {
        const ViewPiece& piece = pieces[static_cast<unsigned char>(c)];
        std::memcpy(out, &piece, sizeof piece);
        out += piece.length;
    }
    view.resize(total);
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

}  // namespace quelt

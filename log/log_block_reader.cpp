#include "log/log_block_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <system_error>
#include <vector>

#include "encoding/views.h"
#include "log/receive_log.h"

namespace quelt {

namespace {

constexpr std::size_t kWindowBytes = 64 * 1024;
// Bounds of the header and closing lines: far beyond what the writer puts there.
constexpr std::size_t kMaxStampBytes = 64;
constexpr std::size_t kMaxPortLineBytes = 4096;
constexpr std::size_t kMaxClosingBytes = 64;

// The fixed texts around the variable parts of a block, made from the writer's own.
struct BlockTexts {
    std::string blockStart;   // CR LF CR LF "Data retrieved on:  "
    std::string rawStart;     // what follows the port line's CR LF: CR LF "The original Stream: " CR LF CR LF
    std::string beforeAscii;  // CR LF, the asterisks, CR LF, the ASCII heading, CR LF
    std::string beforeDecimal;  // the same before the decimal view
    std::string beforeClosing;  // CR LF, the asterisks, CR LF, "Closed  "
};

const BlockTexts& Texts() {
    static const BlockTexts texts = [] {
        BlockTexts t;
        const std::string header = LogHeaderText("", "", "");
        t.blockStart = header.substr(0, header.find(kLogCrLf, 2 * kLogCrLf.size()));
        t.rawStart = std::string(kLogCrLf) + std::string(kLogStreamHeading) + std::string(kLogCrLf);
        const std::string stars = std::string(kLogCrLf) + std::string(kLogStars) + std::string(kLogCrLf);
        t.beforeAscii = stars + std::string(kLogAsciiHeading) + std::string(kLogCrLf);
        t.beforeDecimal = stars + std::string(kLogDecimalHeading) + std::string(kLogCrLf);
        t.beforeClosing = stars + std::string(kLogClosed);
        return t;
    }();
    return texts;
}

// A window onto the file: the bytes at an offset, read when they are not already at hand. Read errors
// throw std::system_error.
class FileWindow {
public:
    FileWindow(int fd, std::uint64_t size) : fd_(fd), size_(size), buffer_(kWindowBytes) {}

    // Up to `n` (at most kWindowBytes) bytes at `offset`; fewer at the end of the file.
    std::string_view get(std::uint64_t offset, std::size_t n) {
        if (offset >= size_) {
            return {};
        }
        const std::uint64_t end = std::min<std::uint64_t>(size_, offset + n);
        if (offset < start_ || end > start_ + length_) {
            fill(offset);
        }
        return std::string_view(buffer_.data() + (offset - start_), static_cast<std::size_t>(end - offset));
    }

    bool matches(std::uint64_t offset, std::string_view text) { return get(offset, text.size()) == text; }

    // The offset of the first byte at or after `offset` that is one of `stops`, or the file's size.
    std::uint64_t find(std::uint64_t offset, std::string_view stops) {
        while (offset < size_) {
            const std::string_view view = get(offset, kWindowBytes);
            const std::size_t at = view.find_first_of(stops);
            if (at != std::string_view::npos) {
                return offset + at;
            }
            offset += view.size();
        }
        return size_;
    }

    std::uint64_t size() const { return size_; }

private:
    void fill(std::uint64_t offset) {
        start_ = offset;
        length_ = 0;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), size_ - offset));
        while (length_ < want) {
            const ssize_t n =
                ::pread(fd_, buffer_.data() + length_, want - length_, static_cast<off_t>(offset + length_));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                throw std::system_error(errno, std::generic_category());
            }
            if (n == 0) {
                throw std::system_error(EIO, std::generic_category());  // the file shrank under us
            }
            length_ += static_cast<std::size_t>(n);
        }
    }

    int fd_;
    std::uint64_t size_;
    std::vector<char> buffer_;
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
};

struct Header {
    std::string runStamp;
    std::string portLine;
    std::uint64_t rawStart = 0;
};

struct Extent {
    std::uint64_t at = 0;  // where the block begins
    std::uint64_t rawStart = 0;
    std::uint64_t rawEnd = 0;
    std::uint64_t next = 0;  // where the next block begins, or the size of the file
    bool complete = false;
};

class LogScanner {
public:
    LogScanner(int fd, std::uint64_t size)
        : scan_(fd, size), trailer_(fd, size), raw_(fd, size), ascii_(fd, size) {}

    std::uint64_t size() const { return scan_.size(); }

    // The header of a block that begins at `at`, if one does.
    std::optional<Header> headerAt(std::uint64_t at) {
        const BlockTexts& t = Texts();
        if (!scan_.matches(at, t.blockStart)) {
            return std::nullopt;
        }
        Header h;
        std::uint64_t pos = at + t.blockStart.size();
        if (!line(pos, kMaxStampBytes, h.runStamp) || !line(pos, kMaxPortLineBytes, h.portLine) ||
            !scan_.matches(pos, t.rawStart)) {
            return std::nullopt;
        }
        h.rawStart = pos + t.rawStart.size();
        return h;
    }

    // Where the block whose stream begins at rawStart ends: at the first trailer that checks out, or,
    // for a block without one, at the next block's header or the end of the file.
    Extent extentOf(std::uint64_t at, std::uint64_t rawStart) {
        for (std::uint64_t p = rawStart;;) {
            const std::uint64_t q = crLf(p);
            if (q >= size()) {
                return {at, rawStart, size(), size(), false};
            }
            if (const auto end = trailerEnd(rawStart, q)) {
                return {at, rawStart, q, *end, true};
            }
            if (headerAt(q)) {
                return {at, rawStart, q, q, false};
            }
            p = q + 1;
        }
    }

private:
    // A line of at most `limit` bytes at `pos`, ended by CR LF; `pos` moves past it.
    bool line(std::uint64_t& pos, std::size_t limit, std::string& text) {
        const std::string_view view = scan_.get(pos, limit + kLogCrLf.size());
        const std::size_t end = view.find_first_of("\r\n");
        if (end == std::string_view::npos || view.substr(end, 2) != kLogCrLf) {
            return false;
        }
        text.assign(view.substr(0, end));
        pos += end + kLogCrLf.size();
        return true;
    }

    std::uint64_t crLf(std::uint64_t from) {
        for (;;) {
            const std::uint64_t cr = scan_.find(from, "\r");
            if (cr >= size() || scan_.matches(cr, kLogCrLf)) {
                return cr;
            }
            from = cr + 1;
        }
    }

    // The end of the trailer that begins at `at`, when it is one of the stream [rawStart, at): its views
    // are those of the stream's first bytes, and the file ends or a block begins behind it.
    std::optional<std::uint64_t> trailerEnd(std::uint64_t rawStart, std::uint64_t at) {
        const BlockTexts& t = Texts();
        if (!trailer_.matches(at, t.beforeAscii)) {
            return std::nullopt;
        }
        // The views hold no CR and no LF: the control characters are shown by name or by code.
        const std::uint64_t asciiStart = at + t.beforeAscii.size();
        const std::uint64_t asciiEnd = trailer_.find(asciiStart, "\r\n");
        if (!trailer_.matches(asciiEnd, t.beforeDecimal)) {
            return std::nullopt;
        }
        std::uint64_t decimal = asciiEnd + t.beforeDecimal.size();
        std::uint64_t ascii = asciiStart;
        const std::uint64_t streamLength = at - rawStart;
        std::string view;
        for (std::uint64_t k = 0; !trailer_.matches(decimal, kLogCrLf); ++k) {
            if (k == streamLength) {
                return std::nullopt;  // views of more than the stream holds
            }
            const auto c = static_cast<unsigned char>(raw_.get(rawStart + k, 1)[0]);
            view.clear();
            AppendDecimalView(view, c);
            if (!trailer_.matches(decimal, view)) {
                return std::nullopt;
            }
            decimal += view.size();
            view.clear();
            AppendAsciiView(view, c);
            if (ascii + view.size() > asciiEnd || !ascii_.matches(ascii, view)) {
                return std::nullopt;
            }
            ascii += view.size();
        }
        if (ascii != asciiEnd || !trailer_.matches(decimal, t.beforeClosing)) {
            return std::nullopt;
        }
        std::uint64_t pos = decimal + t.beforeClosing.size();
        const std::string_view closing = trailer_.get(pos, kMaxClosingBytes + kLogCrLf.size());
        const std::size_t end = closing.find_first_of("\r\n");
        if (end == std::string_view::npos || closing.substr(end, 2) != kLogCrLf) {
            return std::nullopt;
        }
        pos += end + kLogCrLf.size();
        if (pos != size() && !headerAt(pos)) {
            return std::nullopt;
        }
        return pos;
    }

    FileWindow scan_;     // the search for the end of a stream, and the headers
    FileWindow trailer_;  // a trailer being checked, and its decimal view
    FileWindow raw_;      // the stream's bytes the views are checked against
    FileWindow ascii_;    // the ASCII view being checked
};

std::string Blocks(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " block" : " blocks");
}

std::string ReadRange(int fd, std::uint64_t from, std::uint64_t to) {
    std::string bytes(static_cast<std::size_t>(to - from), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::system_error(n < 0 ? errno : EIO, std::generic_category());
        }
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

LogBlockRead Find(int fd, std::uint64_t size, int number) {
    LogScanner scanner(fd, size);
    if (!scanner.headerAt(0)) {
        return {
            std::nullopt,
            "is not a receive log: it does not begin with a block (two empty lines, then \"Data retrieved "
            "on:  \")"};
    }
    const std::size_t keep = number < 0 ? static_cast<std::size_t>(-static_cast<std::int64_t>(number)) : 0;
    std::deque<Extent> last;  // the last `keep` blocks, for a number from the end
    std::size_t count = 0;
    std::optional<Extent> chosen;
    for (std::uint64_t at = 0; at < size && !chosen;) {
        const std::optional<Header> header = scanner.headerAt(at);
        if (!header) {
            break;  // cannot happen: a block ends at the end of the file or where a block begins
        }
        const Extent extent = scanner.extentOf(at, header->rawStart);
        ++count;
        if (number > 0 && count == static_cast<std::size_t>(number)) {
            chosen = extent;
        } else if (number < 0) {
            last.push_back(extent);
            if (last.size() > keep) {
                last.pop_front();
            }
        }
        at = extent.next;
    }
    if (!chosen && number < 0 && last.size() == keep) {
        chosen = last.front();
    }
    if (!chosen) {
        return {std::nullopt, "has " + Blocks(count) + "; there is no block " + std::to_string(number)};
    }
    const std::uint64_t length = chosen->rawEnd - chosen->rawStart;
    const int blockNumber = number > 0 ? number : static_cast<int>(count - keep + 1);
    if (length > kMaxLogBlockStream) {
        return {std::nullopt, "block " + std::to_string(blockNumber) + " holds " + std::to_string(length) +
                                  " bytes, more than a replay takes (" + std::to_string(kMaxLogBlockStream) +
                                  ")"};
    }
    const std::optional<Header> header = scanner.headerAt(chosen->at);
    LogBlock block;
    block.number = blockNumber;
    block.runStamp = header->runStamp;
    block.portLine = header->portLine;
    SplitPortLine(block.portLine, block.portName, block.settings);
    block.complete = chosen->complete;
    block.raw = ReadRange(fd, chosen->rawStart, chosen->rawEnd);
    return {std::move(block), {}};
}

}  // namespace

LogBlockRead ReadLogBlock(const std::string& path, int number) {
    if (number == 0) {
        return ReadLogBlockAt(-1, 0, number);
    }
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return {std::nullopt, std::string("cannot be read: ") + std::strerror(errno)};
    }
    LogBlockRead result;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.error = std::string("cannot be read: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        result.error = "is not a receive log: not a regular file";
    } else {
        result = ReadLogBlockAt(fd, static_cast<std::uint64_t>(st.st_size), number);
    }
    ::close(fd);
    return result;
}

LogBlockRead ReadLogBlockAt(int fd, std::uint64_t size, int number) {
    if (number == 0) {
        return {std::nullopt, "there is no block 0: blocks count from 1, the first, and from -1, the last"};
    }
    try {
        return Find(fd, size, number);
    } catch (const std::system_error& e) {
        return {std::nullopt, "cannot be read: " + e.code().message()};
    }
}

void SplitPortLine(std::string_view portLine, std::string& portName, std::string& settings) {
    const std::size_t blank = portLine.find_last_of(" \t");
    if (blank == std::string_view::npos) {
        portName.clear();
        settings.assign(portLine);
        return;
    }
    settings.assign(portLine.substr(blank + 1));
    const std::size_t nameEnd = portLine.find_last_not_of(" \t", blank);
    portName.assign(nameEnd == std::string_view::npos ? std::string_view() : portLine.substr(0, nameEnd + 1));
}

bool LooksLikeReceiveLog(std::string_view head) {
    return head.substr(0, Texts().blockStart.size()) == Texts().blockStart;
}

}  // namespace quelt

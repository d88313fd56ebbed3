#include "serial/pty_link.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "serial/comm_error.h"

namespace quelt {

namespace {

// Character-device majors of Unix98 pseudo-terminal slaves (/dev/pts/N).
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;
constexpr int kAttempts = 3;

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

std::optional<std::string> ReadLink(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

enum class Found { Nothing, Stale };

// What sits at `link`; throws for anything that must be left alone.
Found Inspect(const std::string& link) {
    struct stat own {};
    if (::lstat(link.c_str(), &own) != 0) {
        if (errno == ENOENT)
            return Found::Nothing;
        throw CommError(link, ErrnoText(errno));
    }
    if (S_ISDIR(own.st_mode))
        throw CommError(link, "a directory is in the way; it is left as it is");
    if (!S_ISLNK(own.st_mode))
        throw CommError(link, "a file that is not a link is in the way; it is left as it is");
    const std::string target = ReadLink(link).value_or("?");
    struct stat pointed {};
    if (::stat(link.c_str(), &pointed) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Found::Stale;
        throw CommError(link, "links to " + target + " (" + ErrnoText(errno) + "); it is left as it is");
    }
    const bool isPty = S_ISCHR(pointed.st_mode) && major(pointed.st_rdev) >= kPtySlaveMajorFirst &&
                       major(pointed.st_rdev) <= kPtySlaveMajorLast;
    if (!isPty)
        throw CommError(link, "links to " + target + ", which is not a pseudo-terminal; it is left as it is");
    // A pseudo-terminal's node is made when the terminal is; a link older than that was made for an
    // earlier terminal that had the same number.
    if (Before(own.st_mtim, pointed.st_ctim))
        return Found::Stale;
    throw CommError(link, "links to the live pseudo-terminal " + target +
                              ", perhaps another program's virtual port; it is left as it is");
}

// Puts a fresh link beside the stale one and renames it over, so that the path never goes missing
// and nothing but a link is ever replaced.
void Replace(const std::string& link, const std::string& slave) {
    const std::string temporary = link + ".quelt-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(slave.c_str(), temporary.c_str()) != 0)
        throw CommError(link, ErrnoText(errno));
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw CommError(link, ErrnoText(error));
    }
}

}  // namespace

void PlaceLink(const std::string& link, const std::string& slave) {
    if (link.empty())
        throw CommError("(no link)", "the link path is empty");
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (Inspect(link) == Found::Stale) {
            Replace(link, slave);
            return;
        }
        if (::symlink(slave.c_str(), link.c_str()) == 0)
            return;
        if (errno != EEXIST)
            throw CommError(link, ErrnoText(errno));
        // Something appeared between the look and the link: look again.
    }
    throw CommError(link, "keeps changing under us; it is left as it is");
}

bool RemoveLinkIfOurs(const std::string& link, const std::string& slave) noexcept {
    if (link.empty())
        return false;
    struct stat own {};
    if (::lstat(link.c_str(), &own) != 0 || !S_ISLNK(own.st_mode))
        return false;
    const auto target = ReadLink(link);
    if (!target || *target != slave)
        return false;
    return ::unlink(link.c_str()) == 0;
}

}  // namespace quelt

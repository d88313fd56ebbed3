// The link to a virtual port's slave on real files: what is replaced, what is left exactly as it was,
// and that only our own link is ever removed.

#include "serial/pty_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "device_dir.h"
#include "pty_pair.h"
#include "serial/comm_error.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;

std::string LinkText(const std::string& path) {
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    return error ? std::string() : target.string();
}

std::string Contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Moves a link's own time back an hour, as if it had been made long before the terminal it names.
void AgeLink(const std::string& path) {
    struct stat own {};
    ASSERT_EQ(::lstat(path.c_str(), &own), 0);
    timespec times[2] = {own.st_atim, own.st_mtim};
    times[0].tv_sec -= 3600;
    times[1].tv_sec -= 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(PtyLinkTest, MadeWhereNothingIsAndRemovedOnlyWhileOurs) {
    test::PtyPair pty;
    test::DeviceDir dir;
    const std::string link = dir.file("scale");
    PlaceLink(link, pty.slavePath());
    EXPECT_EQ(LinkText(link), pty.slavePath());
    EXPECT_TRUE(RemoveLinkIfOurs(link, pty.slavePath()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    // Someone put another thing there in the meantime: it stays.
    PlaceLink(link, pty.slavePath());
    fs::remove(link);
    fs::create_symlink("/dev/null", link);
    EXPECT_FALSE(RemoveLinkIfOurs(link, pty.slavePath()));
    EXPECT_EQ(LinkText(link), "/dev/null");
    fs::remove(link);
    std::ofstream(link) << "notes";
    EXPECT_FALSE(RemoveLinkIfOurs(link, pty.slavePath()));
    EXPECT_EQ(Contents(link), "notes");
}

TEST(PtyLinkTest, StaleLinksAreReplaced) {
    test::PtyPair ours;
    test::PtyPair reused;  // stands for a terminal that got the number of one that is gone
    test::DeviceDir dir;
    struct Case {
        const char* name;
        std::function<std::string()> make;
    };
    const Case cases[] = {
        {"points nowhere", [&] { return dir.link("nowhere", dir.file("gone/ttyX")); }},
        {"points at a missing pts", [&] { return dir.link("missing", "/dev/pts/999999"); }},
        {"older than the terminal it names",
         [&] {
             const std::string link = dir.link("old", reused.slavePath());
             AgeLink(link);
             return link;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = c.make();
        EXPECT_NO_THROW(PlaceLink(link, ours.slavePath()));
        EXPECT_EQ(LinkText(link), ours.slavePath());
    }
    // The replacement leaves no temporary file behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.file("")))
        ++entries;
    EXPECT_EQ(entries, static_cast<int>(std::size(cases)));
}

TEST(PtyLinkTest, AnythingElseIsLeftAsItIsAndNamed) {
    test::PtyPair ours;
    test::PtyPair other;
    test::DeviceDir dir;
    struct Case {
        const char* name;
        std::function<std::string()> make;
        std::string reasonPart;
    };
    const Case cases[] = {
        {"a regular file",
         [&] {
             std::ofstream(dir.file("file")) << "keep me";
             return dir.file("file");
         },
         "not a link"},
        {"a directory",
         [&] {
             fs::create_directory(dir.file("dir"));
             return dir.file("dir");
         },
         "directory"},
        {"a link to a live other device", [&] { return dir.link("null", "/dev/null"); },
         "not a pseudo-terminal"},
        {"a link to a regular file",
         [&] {
             std::ofstream(dir.file("target")) << "x";
             return dir.link("tofile", dir.file("target"));
         },
         "not a pseudo-terminal"},
        {"a link made for a live terminal", [&] { return dir.link("live", other.slavePath()); },
         "live pseudo-terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make();
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const std::string linkBefore = LinkText(path);
        try {
            PlaceLink(path, ours.slavePath());
            ADD_FAILURE() << "replaced";
        } catch (const CommError& e) {
            EXPECT_EQ(e.device(), path);
            EXPECT_NE(e.reason().find(c.reasonPart), std::string::npos) << e.reason();
            EXPECT_NE(e.reason().find("left as it is"), std::string::npos) << e.reason();
        }
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(LinkText(path), linkBefore);
    }
    EXPECT_EQ(Contents(dir.file("file")), "keep me");
}

TEST(PtyLinkTest, AMissingDirectoryIsAnError) {
    test::PtyPair ours;
    test::DeviceDir dir;
    const std::string link = dir.file("no/such/dir/scale");
    try {
        PlaceLink(link, ours.slavePath());
        ADD_FAILURE() << "placed";
    } catch (const CommError& e) {
        EXPECT_EQ(std::string(e.what()), link + ": No such file or directory");
    }
}

}  // namespace
}  // namespace quelt

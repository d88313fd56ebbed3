#include "log/log_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/log/temp_dir.h"

namespace quelt {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Sets or clears environment variables for one test and puts them back afterwards.
class EnvGuard {
public:
    void set(const char* name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(LogDirectory, WritableProgramDirectoryIsUsedAsIs) {
    TempDir dir;
    EnvGuard env;
    env.set("XDG_DATA_HOME", dir / "xdg");
    EXPECT_EQ(ResolveLogDirectory(dir.path(), {dir / "bin"}), dir.path());
    EXPECT_FALSE(IsDirectory(dir / "xdg"));
}

TEST(LogDirectory, UnusableProgramDirectoryFallsBackToXdgDataHomeCreatedWithParents) {
    // The tests run as root, which may write anywhere; a path under a regular file is unusable for anyone.
    TempDir dir;
    WriteFile(dir / "file", "x");
    EnvGuard env;
    env.set("XDG_DATA_HOME", dir / "data/deeper");
    const std::string got = ResolveLogDirectory(dir / "file/sub", {});
    EXPECT_EQ(got, dir / "data/deeper/quelt");
    EXPECT_TRUE(IsDirectory(got));
}

TEST(LogDirectory, WithoutXdgDataHomeTheHomeDataDirectoryIsUsed) {
    TempDir dir;
    EnvGuard env;
    env.set("HOME", dir.path());
    for (const std::optional<std::string>& xdg :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/dir")}) {
        env.set("XDG_DATA_HOME", xdg);
        const std::string got = ResolveLogDirectory(dir / "missing", {});
        EXPECT_EQ(got, dir / ".local/share/quelt");
        EXPECT_TRUE(IsDirectory(got));
    }
}

// An installed program logs into the data directory even where it could write beside itself (run
// by root), also when it is reached through a symbolic link; a portable copy keeps its directory.
TEST(LogDirectory, AnInstalledProgramLogsIntoTheDataDirectory) {
    TempDir dir;
    for (const char* sub : {"usr/bin", "usr/libexec/quelt", "opt/quelt", "usr/bin/quelt-copy"}) {
        std::filesystem::create_directories(dir / sub);
    }
    std::filesystem::create_directory_symlink("usr/bin", dir / "bin");
    EnvGuard env;
    env.set("XDG_DATA_HOME", dir / "xdg");
    const std::string xdg = dir / "xdg/quelt";
    const std::vector<std::string> installed{dir / "usr/bin", dir / "usr/libexec/quelt"};
    struct Case {
        std::string programDir;
        std::vector<std::string> installedDirs;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {dir / "usr/bin", installed, xdg},
        {dir / "usr/libexec/quelt", installed, xdg},
        {dir / "usr/bin/", installed, xdg},
        {dir / "bin", installed, xdg},           // /bin is /usr/bin
        {dir / "usr/bin", {dir / "bin/"}, xdg},  // the prefix named through the link
        {dir / "usr/libexec/../bin", installed, xdg},
        {dir / "opt/quelt", installed, dir / "opt/quelt"},  // a portable copy
        {dir / "usr/bin/quelt-copy", installed, dir / "usr/bin/quelt-copy"},
        {dir / "usr/bin", {}, dir / "usr/bin"},  // built with another prefix
        {dir / "usr/bin", {"", dir / "missing"}, dir / "usr/bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveLogDirectory(c.programDir, c.installedDirs), c.expected) << c.programDir;
    }
    EXPECT_TRUE(IsDirectory(xdg));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "usr/bin"), {}), 1)
        << "nothing is made beside an installed program";
}

}  // namespace
}  // namespace quelt

#include "log/log_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>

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
    EXPECT_EQ(ResolveLogDirectory(dir.path()), dir.path());
    EXPECT_FALSE(IsDirectory(dir / "xdg"));
}

TEST(LogDirectory, UnusableProgramDirectoryFallsBackToXdgDataHomeCreatedWithParents) {
    // The tests run as root, which may write anywhere; a path under a regular file is unusable for anyone.
    TempDir dir;
    WriteFile(dir / "file", "x");
    EnvGuard env;
    env.set("XDG_DATA_HOME", dir / "data/deeper");
    const std::string got = ResolveLogDirectory(dir / "file/sub");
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
        const std::string got = ResolveLogDirectory(dir / "missing");
        EXPECT_EQ(got, dir / ".local/share/quelt");
        EXPECT_TRUE(IsDirectory(got));
    }
}

}  // namespace
}  // namespace quelt

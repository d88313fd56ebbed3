#pragma once
// A file system that fills up: a tmpfs of a few kilobytes mounted on a fresh directory, unmounted at
// the end. Mounting needs privileges; where it is not allowed, mounted() is false and reason() says why.

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/log/temp_dir.h"

namespace quelt::testing {

class SmallTmpfs {
public:
    explicit SmallTmpfs(const std::string& size = "64k") : path_(dir_ / "fs") {
        ::mkdir(path_.c_str(), 0755);
        const std::string options = "size=" + size;
        if (::mount("quelt-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            reason_ = std::string("mounting a tmpfs is not allowed here: ") + std::strerror(errno);
        }
    }
    ~SmallTmpfs() {
        if (mounted_) {
            ::umount2(path_.c_str(), MNT_DETACH);
        }
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    TempDir dir_;
    std::string path_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace quelt::testing

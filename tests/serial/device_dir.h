#pragma once
// A fresh directory under /tmp for device links and missing device paths, removed at the end.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace quelt::test {

class DeviceDir {
public:
    DeviceDir() {
        std::string pattern = "/tmp/quelt-serial-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        path_ = pattern;
    }
    DeviceDir(const DeviceDir&) = delete;
    DeviceDir& operator=(const DeviceDir&) = delete;
    ~DeviceDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // A symbolic link `name` in the directory that points at `target`; returns its path.
    std::string link(const std::string& name, const std::string& target) const {
        std::filesystem::create_symlink(target, path_ / name);
        return file(name);
    }

private:
    std::filesystem::path path_;
};

}  // namespace quelt::test

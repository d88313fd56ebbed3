#include "serial/exclusive_flag.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace quelt {

namespace {

// Where serial programs put their lock files, the first writable one taken; the same list and the
// same names as the QSerialPort control's own.
constexpr const char* kLockDirectories[] = {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
                                            "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};

// "LCK.." and the path without its "/dev/", every "/" made "_": /dev/ttyUSB0 is LCK..ttyUSB0,
// /tmp/com1 is LCK.._tmp_com1.
std::string LockFileName(std::string path) {
    if (path.rfind("/dev/", 0) == 0)
        path.erase(0, 5);
    for (char& c : path)
        if (c == '/')
            c = '_';
    return "LCK.." + path;
}

bool Alive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    return ::gethostname(name, sizeof name) == 0 ? std::string(name) : std::string();
}

// The process a lock file names: its first line (text, as most programs write it; a lock file with
// the host's name on its third line names a process on that host only).
struct LockOwner {
    pid_t pid = 0;
    bool here = true;
};

std::optional<LockOwner> ReadLockFile(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::string first, app, host;
    std::getline(in, first);
    std::getline(in, app);
    std::getline(in, host);
    long pid = 0;
    if (std::sscanf(first.c_str(), " %ld", &pid) != 1 || pid <= 0 || pid > INT_MAX)
        return std::nullopt;
    return LockOwner{static_cast<pid_t>(pid), host.empty() || host == HostName()};
}

void LookAtLockFiles(const std::string& device, ExclusiveLook& look) {
    std::vector<std::string> names{LockFileName(device)};
    if (char* real = ::realpath(device.c_str(), nullptr)) {
        names.push_back(LockFileName(real));
        ::free(real);
    }
    std::vector<std::string> dirs(std::begin(kLockDirectories), std::end(kLockDirectories));
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        dirs.emplace_back(tmp);
    for (const std::string& dir : dirs) {
        for (const std::string& name : names) {
            const auto owner = ReadLockFile(dir + "/" + name);
            if (!owner)
                continue;
            if (!owner->here || Alive(owner->pid))
                look.liveLockOwner = owner->pid;
            else
                look.endedLockOwner = owner->pid;
        }
    }
}

// /proc/locks lists every lock with the device number and inode of its file, in hexadecimal
// major:minor:inode ("1: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF").
bool LockedInProc(const struct stat& node) {
    std::ifstream in("/proc/locks");
    if (!in)
        return true;  // cannot tell: take it as held
    char want[64];
    std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(node.st_dev), minor(node.st_dev),
                  static_cast<unsigned long long>(node.st_ino));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        while (fields >> field)
            if (field == want)
                return true;
    }
    return false;
}

std::string ProcessName(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

void LookAtHolders(const struct stat& target, int ours, ExclusiveLook& look) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return;
    const std::string self = std::to_string(::getpid());
    while (const dirent* process = ::readdir(proc)) {
        const std::string pid = process->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string fdDir = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (fds == nullptr)
            continue;  // gone, or another user's: not seen
        while (const dirent* entry = ::readdir(fds)) {
            const std::string fd = entry->d_name;
            if (fd == "." || fd == ".." || (pid == self && fd == std::to_string(ours)))
                continue;
            struct stat st {};
            if (::stat((fdDir + "/" + fd).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == target.st_rdev) {
                look.holders.push_back({static_cast<pid_t>(std::stol(pid)), std::stoi(fd), ProcessName(pid)});
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
}

}  // namespace

bool ExclusiveLook::stale() const {
    return seen && !flockHeld && !liveLockOwner && (endedLockOwner || holders.empty());
}

ExclusiveLook LookAtExclusive(const std::string& device, int ours) {
    ExclusiveLook look;
    struct stat node {};
    if (::stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode))
        return look;
    look.seen = true;
    look.flockHeld = LockedInProc(node);
    LookAtLockFiles(device, look);
    LookAtHolders(node, ours, look);
    return look;
}

bool ClearThroughHolder(const ExclusiveLook& look) {
    for (const ExclusiveLook::Holder& holder : look.holders) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, holder.pid, 0));
        if (pidfd < 0)
            continue;
        const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, holder.fd, 0));
        ::close(pidfd);
        if (fd < 0)
            continue;  // not ours to take (another user's, or one with more privileges)
        const bool cleared = ::ioctl(fd, TIOCNXCL) == 0;
        ::close(fd);
        if (cleared)
            return true;
    }
    return false;
}

std::string StaleFlagReason(const ExclusiveLook& look) {
    std::string text = "left in exclusive mode by a program that ended";
    if (look.endedLockOwner)
        text += " (process " + std::to_string(*look.endedLockOwner) + ")";
    text += "; to clear it, ";
    if (look.holders.empty()) {
        text += "restart the program that made the device";
    } else {
        const ExclusiveLook::Holder& holder = look.holders.front();
        text += "restart " + (holder.name.empty() ? std::string("the program") : holder.name) + " (process " +
                std::to_string(holder.pid) + "), which keeps it open";
    }
    return text + ", or open it once with this program as root";
}

}  // namespace quelt

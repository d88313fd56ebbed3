// The views rendered beside the caller: what reaches the spools is the views of everything handed
// over, in order, however the hand-overs are cut, and a spool that cannot be written is told once.

#include "log/view_spooler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "encoding/views.h"
#include "tests/encoding/bytes.h"
#include "tests/log/small_tmpfs.h"
#include "tests/log/temp_dir.h"

namespace quelt {
namespace {

using testing::ReadFile;
using testing::SmallTmpfs;
using testing::TempDir;

std::string SpoolText(const SpoolFile& spool, const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    spool.copyTo(fd);
    ::close(fd);
    return ReadFile(path);
}

TEST(ViewSpooler, SpoolsHoldTheViewsOfEverythingHandedOverInOrder) {
    TempDir dir;
    ViewSpooler views(std::make_unique<SpoolFile>(std::vector{dir.path()}),
                      std::make_unique<SpoolFile>(std::vector{dir.path()}));
    // Hand-overs of one byte to several times the bound on what may wait, so that some wait.
    const std::string bytes = test::RandomBytes(6 << 20, 11);
    std::mt19937 random(5);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n =
            std::min<std::size_t>(bytes.size() - at, 1 + random() % (3 * ViewSpooler::kMaxPending));
        views.add(std::string_view(bytes).substr(at, n));
        at += n;
    }
    views.drain();
    EXPECT_EQ(views.takeFailure(), 0);
    EXPECT_TRUE(SpoolText(views.ascii(), dir / "a") == AsciiView(bytes));
    EXPECT_TRUE(SpoolText(views.decimal(), dir / "d") == DecimalView(bytes));

    views.add("\r\n");  // after a drain, the spools go on where they were
    views.drain();
    EXPECT_TRUE(SpoolText(views.ascii(), dir / "a") == AsciiView(bytes + "\r\n"));
}

TEST(ViewSpooler, AFullDiskIsToldOnceAndTheSpoolsKeepWhatTheyHold) {
    SmallTmpfs fs("64k");
    if (!fs.mounted())
        GTEST_SKIP() << fs.reason();
    ViewSpooler views(std::make_unique<SpoolFile>(std::vector{fs.path()}),
                      std::make_unique<SpoolFile>(std::vector{fs.path()}));
    int failures = 0;
    for (int i = 0; i < 64; ++i) {
        views.add(test::RandomBytes(8 * 1024, static_cast<unsigned>(i)));
        if (const int err = views.takeFailure(); err != 0) {
            EXPECT_EQ(err, ENOSPC);
            ++failures;
        }
    }
    views.drain();
    if (const int err = views.takeFailure(); err != 0) {
        EXPECT_EQ(err, ENOSPC);
        ++failures;
    }
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, 2) << "at most once for each spool";
    EXPECT_LE(views.ascii().size() + views.decimal().size(), 64u * 1024);
}

}  // namespace
}  // namespace quelt

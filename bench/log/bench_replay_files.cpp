// What a replay reads before it sends anything, and the echo a receive run prints: a capture of
// Toledo frames at 10 Hz parsed (4 MiB of bytes), the last block of a receive log of 500 blocks found
// (about 30 MB on disk), and 1 MiB of random bytes echoed in hex with relative time stamps.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

#include "encoding/echo_lines.h"
#include "encoding/views.h"
#include "log/capture_format.h"
#include "log/log_block_reader.h"
#include "log/receive_log.h"

namespace {

using namespace quelt;

constexpr std::string_view kFrame = "\x02{zX123456000000\r";

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return s;
}

void ParseCaptureText(benchmark::State& state) {
    std::string text = CaptureHeaderText({"9600,E,7,1", "2024-03-07T09:05:03+01:00", "bench"});
    std::int64_t bytes = 0;
    for (std::int64_t t = 0; bytes < (4 << 20); t += 100'000) {
        AppendCaptureChunk(text, t, kFrame);
        bytes += static_cast<std::int64_t>(kFrame.size());
    }
    for (auto _ : state) {
        CaptureParser parser;
        for (std::size_t at = 0; at < text.size(); at += 64 * 1024) {
            parser.feed(std::string_view(text).substr(at, 64 * 1024));
        }
        CaptureParse parsed = parser.finish();
        benchmark::DoNotOptimize(parsed.capture.chunks.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["capture_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(ParseCaptureText)->Unit(benchmark::kMillisecond);

// A log in $TMPDIR of 500 blocks of 8 KiB streams each, with CR LF in them as frames have.
class LongLog {
public:
    LongLog() {
        const char* base = std::getenv("TMPDIR");
        path_ = std::string(base && *base ? base : "/tmp") + "/quelt-bench-log-XXXXXX";
        const int fd = ::mkstemp(path_.data());
        ::close(fd);
        std::ofstream out(path_, std::ios::binary);
        for (int i = 0; i < 500; ++i) {
            std::string stream = RandomBytes(8 * 1024, static_cast<unsigned>(i));
            const std::string text =
                LogHeaderText("03/07/2024 09:05:03 AM", "COM 1", "9600,N,8,1") +
                LogTrailerText(stream, AsciiView(stream), DecimalView(stream), "09:06:10 AM");
            out << text;
            size_ += static_cast<std::int64_t>(text.size());
        }
    }
    ~LongLog() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }
    std::int64_t size() const { return size_; }

private:
    std::string path_;
    std::int64_t size_ = 0;
};

void ReadLastLogBlock(benchmark::State& state) {
    static const LongLog log;
    for (auto _ : state) {
        LogBlockRead read = ReadLogBlock(log.path(), -1);
        if (!read.block) {
            state.SkipWithError(read.error.c_str());
            return;
        }
        benchmark::DoNotOptimize(read.block->raw.data());
    }
    state.SetBytesProcessed(state.iterations() * log.size());
}
BENCHMARK(ReadLastLogBlock)->Unit(benchmark::kMillisecond);

void EchoHexWithTimes(benchmark::State& state) {
    const std::string bytes = RandomBytes(1 << 20, 7);
    EchoOptions options;
    options.stamp = EchoStamp::kRelative;
    std::string out;
    for (auto _ : state) {
        EchoLines echo(options);
        out.clear();
        for (std::size_t at = 0; at < bytes.size(); at += 64) {
            echo.add(std::string_view(bytes).substr(at, 64), static_cast<std::int64_t>(at), out);
        }
        echo.flush(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(EchoHexWithTimes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

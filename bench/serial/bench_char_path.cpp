// The per-character path of a receive run without the kernel: bytes handed to a control's receive
// queue as a device read would hand them (4 KiB at a time), their OnComm events raised, each running
// Form1's one-character poll, and a tick every 32 KiB (a 1 ms tick at about 32 MB/s) that shows the
// views and feeds the log on disk. Reports nanoseconds of CPU per character: of the event thread,
// and of the whole process with the thread that renders the views for the log.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "core/form.h"
#include "serial/comm_error.h"
#include "serial/receive_queue.h"
#include "tests/encoding/bytes.h"
#include "tests/log/temp_dir.h"

namespace {

using namespace quelt;

double CpuSeconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The receiving half of a serial control, shaped as MSComm is: its buffer is a ReceiveQueue.
class QueueComm : public QObject, public CommControl {
public:
    QueueComm() : queue_(this, onComm) {}
    void arrive(std::string_view bytes) {
        queue_.append(bytes);
        queue_.raiseOwed();
    }

    void setCommPort(std::int16_t n) override { port_ = n; }
    std::int16_t commPort() const override { return port_; }
    void setSettings(const std::string&) override {}
    void setPortOpen(bool open) override { open_ = open; }
    bool portOpen() const override { return open_; }
    void setInputLen(std::int16_t n) override {
        if (n < 0)
            throw CommError("bench", "InputLen must not be negative");
        inputLen_ = n;
    }
    std::int64_t inBufferCount() const override { return queue_.waiting(); }
    std::string input() override { return queue_.take(inputLen_); }
    void appendInput(std::string& text) override { queue_.takeInto(text, inputLen_); }
    OutputResult output(std::string_view) override { return OutputResult::Written; }
    std::string devicePath() const override { return "bench"; }

private:
    ReceiveQueue queue_;
    std::int16_t port_ = 1;
    std::int16_t inputLen_ = 0;
    bool open_ = false;
};

void BM_CharPath(benchmark::State& state) {
    constexpr std::size_t kBytes = std::size_t(16) << 20;
    constexpr std::size_t kRead = 4096;
    constexpr std::size_t kTickEvery = 32 * 1024;
    const std::string data = test::RandomBytes(kBytes, 3);
    // The least of the runs: the machine adds, never takes away. The event thread's CPU is what
    // bounds the rate; the process's adds the threads beside it (the views' rendering).
    double threadNs = 1e9, processNs = 1e9;
    for (auto _ : state) {
        testing::TempDir dir;
        QueueComm comm;
        Form1 form(
            comm, [] { return LocalTime{2024, 3, 7, 9, 5, 3}; }, dir.path());
        form.Form_Load();
        form.Timer1_Timer();
        form.cmd_Receive_Click();
        const double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID), p0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        for (std::size_t at = 0; at < kBytes; at += kRead) {
            comm.arrive(std::string_view(data).substr(at, kRead));
            if ((at + kRead) % kTickEvery == 0)
                form.Timer1_Timer();
        }
        form.Timer1_Timer();
        const double t1 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID), p1 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        if (form.state.stream.size() != kBytes) {
            state.SkipWithError("the run did not take every byte");
            break;
        }
        threadNs = std::min(threadNs, (t1 - t0) * 1e9 / double(kBytes));
        processNs = std::min(processNs, (p1 - p0) * 1e9 / double(kBytes));
        form.Form_Unload();
    }
    state.counters["event_thread_ns_per_char"] = threadNs;
    state.counters["process_ns_per_char"] = processNs;
}
BENCHMARK(BM_CharPath)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

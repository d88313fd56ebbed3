// One receive run of 1 MiB: the bytes wait in the control, and the window alternates the control's
// event with the 1 ms tick until all of them are in stream, then closes the port (the log gets the
// stream and both views). Reports characters per second and the slowest tick.
//
// One run of 100 MiB, many events to a tick as on a fast line: the time Close Port takes (the views
// copied from their spools into the log) and the peak memory the run adds, per received byte.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "core/form.h"
#include "tests/core/fake_comm.h"
#include "tests/encoding/bytes.h"
#include "tests/log/temp_dir.h"

namespace quelt {
namespace {

constexpr std::size_t kRunBytes = 1 << 20;

std::string RandomBytes(std::size_t n) {
    return test::RandomBytes(n, 7);
}

// A loaded form over a fake control after its first tick, as the window is once it shows; the log
// goes to a temporary directory.
struct LoadedForm {
    testing::TempDir dir;
    testing::FakeComm comm;
    Form1 form{comm, [] { return LocalTime{2024, 3, 7, 9, 5, 3}; }, dir.path()};
    LoadedForm() {
        form.Form_Load();
        form.Timer1_Timer();
    }
};

void BM_ReceiveRun1MiB(benchmark::State& state) {
    const std::string bytes = RandomBytes(kRunBytes);
    double slowestTickUs = 0;
    std::int64_t ticks = 0;
    std::int64_t ticksOver1ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LoadedForm rig;
        Form1& form = rig.form;
        testing::FakeComm& comm = rig.comm;
        state.ResumeTiming();

        form.cmd_Receive_Click();
        comm.arrive(bytes);
        while (comm.waiting() > 0) {
            form.MSComm1_OnComm();
            const auto t0 = std::chrono::steady_clock::now();
            form.Timer1_Timer();
            const auto t1 = std::chrono::steady_clock::now();
            const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
            slowestTickUs = std::max(slowestTickUs, us);
            ticksOver1ms += us > 1000.0;
            ++ticks;
        }
        form.Timer1_Timer();
        form.cmd_Close_Click();
        if (form.state.stream.size() != kRunBytes || !form.state.error.empty()) {
            state.SkipWithError("the run did not take every byte");
            break;
        }
        benchmark::DoNotOptimize(form.state.lbl_ASCII_Stream.data());
    }
    state.counters["chars_per_s"] =
        benchmark::Counter(static_cast<double>(kRunBytes) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["slowest_tick_us"] = slowestTickUs;
    state.counters["ticks_over_1ms_per_run"] =
        static_cast<double>(ticksOver1ms) / static_cast<double>(state.iterations());
    state.counters["ticks_per_run"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReceiveRun1MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
double StatusBytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) * 1024.0;
    }
    return 0;
}

// From here on VmHWM counts the peak from the current size on.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_ReceiveRun100MiBClose(benchmark::State& state) {
    constexpr std::size_t kBytes = std::size_t(100) << 20;
    constexpr int kEventsPerTick = 64;
    double closeMs = 0, blockMs = 0, slowestPassMs = 0, peakPerByte = 0, receiveS = 0;
    for (auto _ : state) {
        LoadedForm rig;
        Form1& form = rig.form;
        testing::FakeComm& comm = rig.comm;
        comm.arrive(RandomBytes(kBytes));
        const double base = StatusBytes("VmRSS");
        ResetPeak();

        const auto t0 = std::chrono::steady_clock::now();
        form.cmd_Receive_Click();
        while (comm.waiting() > 0) {
            for (int i = 0; i < kEventsPerTick; ++i)
                form.MSComm1_OnComm();
            form.Timer1_Timer();
        }
        form.Timer1_Timer();
        const auto t1 = std::chrono::steady_clock::now();
        form.cmd_Close_Click();
        // Close Port to the complete block: the views go into the log a slice a pass, and the
        // slowest pass is what the window waits for at once.
        double slowestSliceMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
        // The sync that ends it goes on beside the passes, which then only look at it.
        std::optional<std::chrono::steady_clock::time_point> complete;
        while (form.hasPendingWork()) {
            if (!complete && form.pendingWorkWaits())
                complete = std::chrono::steady_clock::now();
            const auto s0 = std::chrono::steady_clock::now();
            form.doPendingWork();
            slowestSliceMs = std::max(
                slowestSliceMs,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count());
            if (form.pendingWorkWaits())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto t2 = std::chrono::steady_clock::now();
        blockMs = std::chrono::duration<double, std::milli>(complete.value_or(t2) - t1).count();
        if (form.state.stream.size() != kBytes || !form.state.error.empty()) {
            state.SkipWithError("the run did not take every byte");
            break;
        }
        receiveS = std::chrono::duration<double>(t1 - t0).count();
        closeMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
        slowestPassMs = slowestSliceMs;
        peakPerByte = (StatusBytes("VmHWM") - base) / static_cast<double>(kBytes);
    }
    state.counters["block_ms"] = blockMs;
    state.counters["close_ms"] = closeMs;
    state.counters["slowest_pass_ms"] = slowestPassMs;
    state.counters["peak_bytes_per_byte"] = peakPerByte;
    state.counters["receive_MB_per_s"] = static_cast<double>(kBytes) / 1e6 / receiveS;
}
BENCHMARK(BM_ReceiveRun100MiBClose)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quelt

BENCHMARK_MAIN();

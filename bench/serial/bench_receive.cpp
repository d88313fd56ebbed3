// Bytes per second from a write at the far end of a pty to FormState::stream, through the control's
// buffer, OnComm and the one-character receive poll, with the event loop running and no timer.

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "core/port_logic.h"
#include "pty_pair.h"
#include "serial/mscomm.h"

namespace {

constexpr std::size_t kSize = 1 << 20;

void BM_ReceiveOneMebibyte(benchmark::State& state) {
    std::string sent(kSize, '\0');
    std::mt19937 random(7);
    for (char& c : sent)
        c = static_cast<char>(random() & 0xFF);

    for (auto _ : state) {
        quelt::test::PtyPair pty;
        quelt::ComMap map;
        map.devices[0] = pty.slavePath();
        quelt::MSComm comm(map);
        quelt::FormState form;
        quelt::SelectLineSetting(form, quelt::LineField::Baud, "19200");
        quelt::SelectLineSetting(form, quelt::LineField::Parity, "N");
        quelt::SelectLineSetting(form, quelt::LineField::Databits, "8");
        quelt::OpenPort(form, comm);
        QEventLoop loop;
        comm.onComm = [&] {
            quelt::ReceivePoll(form, comm);
            if (form.stream.size() == kSize)
                loop.quit();
        };

        const auto start = std::chrono::steady_clock::now();
        std::thread writer([&] { pty.writeAll(sent); });
        loop.exec();
        const auto end = std::chrono::steady_clock::now();
        writer.join();
        if (form.stream != sent)
            state.SkipWithError("received bytes differ from those sent");
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_ReceiveOneMebibyte)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

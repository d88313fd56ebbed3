// A SICS demand and its reply (19 bytes: 19.8 ms of line time at 9600 baud, 1.65 ms at 115200) on an
// idle network line, again and again: a host on 127.0.0.1 writes `S` and reads as soon as anything
// arrives, and the server answers once the command is in. Reports the time from the host's write
// to its first byte of the reply and to its last, as p50 and p99 in microseconds: what a host's
// driver sees as the scale's answer time. A host that asks and waits is what makes TCP delay its
// acknowledgements, so the host asks as a real one does. The arguments are the baud rate and
// whether the line is paced at it.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "net/net_server.h"
#include "serial/line_pacer.h"

namespace {

using namespace quelt;
using Clock = std::chrono::steady_clock;

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

void ReplyOnAnIdleLine(benchmark::State& state) {
    const std::string baud = std::to_string(state.range(0));
    const bool paced = state.range(1) != 0;
    NetServer server(*ParseListenAddress("127.0.0.1:0").address);
    server.setSettings(baud + ",N,8,1");
    if (!paced)
        server.setPace(NetPace::None);
    server.setPortOpen(true);
    const int host = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server.listeningPort());
    if (::connect(host, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        state.SkipWithError("connect");
        return;
    }
    const int one = 1;
    ::setsockopt(host, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    while (server.hosts().empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const std::string command = "S\r\n";
    const std::string reply = "S S      12.34 kg\r\n";
    const auto lineTime = LinePacer(*ParseSettings(baud + ",N,8,1")).timeOf(std::ssize(reply));
    std::vector<double> first;
    std::vector<double> last;
    char buffer[256];
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (::send(host, command.data(), command.size(), 0) != std::ssize(command)) {
            state.SkipWithError("send");
            break;
        }
        bool answered = false;
        std::size_t got = 0;
        while (got < reply.size()) {
            QCoreApplication::processEvents();
            if (!answered && server.inBufferCount() >= std::ssize(command)) {
                server.setInputLen(0);
                (void)server.input();
                server.output(reply);
                answered = true;
            }
            pollfd in{host, POLLIN, 0};
            if (::poll(&in, 1, 0) != 1)
                continue;
            const ssize_t n = ::recv(host, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            if (got == 0)
                first.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            got += static_cast<std::size_t>(n);
        }
        last.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // The line is idle again before the next reply: a whole reply time after the last byte.
        state.PauseTiming();
        const Clock::time_point idle = Clock::now() + lineTime + std::chrono::milliseconds(1);
        while (Clock::now() < idle || server.pendingOutput() > 0)
            QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    ::close(host);
    state.counters["first_p50_us"] = Quantile(first, 0.5);
    state.counters["first_p99_us"] = Quantile(first, 0.99);
    state.counters["last_p50_us"] = Quantile(last, 0.5);
    state.counters["last_p99_us"] = Quantile(last, 0.99);
}
BENCHMARK(ReplyOnAnIdleLine)
    ->ArgNames({"baud", "paced"})
    ->Args({9600, 1})
    ->Args({115200, 1})
    ->Args({9600, 0})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

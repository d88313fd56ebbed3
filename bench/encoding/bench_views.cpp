// The views run on the receive path: the append forms once per received character, the
// whole-text forms when a view is rebuilt from the stream. Both are measured on 1 MiB of random
// bytes, every code from 0 to 255 equally likely.

#include <benchmark/benchmark.h>

#include <iterator>
#include <random>
#include <string>

#include "encoding/formats.h"
#include "encoding/views.h"

namespace {

constexpr std::size_t kStreamBytes = 1 << 20;

const std::string& RandomStream() {
    static const std::string stream = [] {
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> byte(0, 255);
        std::string s(kStreamBytes, '\0');
        for (char& c : s) {
            c = static_cast<char>(byte(rng));
        }
        return s;
    }();
    return stream;
}

template <std::string (*View)(std::string_view)>
void WholeView(benchmark::State& state) {
    const std::string& stream = RandomStream();
    for (auto _ : state) {
        std::string view = View(stream);
        benchmark::DoNotOptimize(view.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.size()));
}

template <void (*Append)(std::string&, unsigned char)>
void AppendView(benchmark::State& state) {
    const std::string& stream = RandomStream();
    for (auto _ : state) {
        // Grows from empty, as the receive path does, so reallocation is part of the cost.
        std::string view;
        for (const char c : stream) {
            Append(view, static_cast<unsigned char>(c));
        }
        benchmark::DoNotOptimize(view.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.size()));
}

// The Custom text is expanded on every sending tick; a 1 MiB text full of brackets and names
// shows that the expansion stays linear.
void ExpandNamesCustomText(benchmark::State& state) {
    std::mt19937 rng(7);
    const std::string pieces[] = {"<", ">", "<CR>", "<STX>", "<stx>", "12", "<ES", "C>"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::string text;
    while (text.size() < kStreamBytes) {
        text += pieces[pick(rng)];
    }
    for (auto _ : state) {
        std::string expanded = quelt::ExpandNames(text);
        benchmark::DoNotOptimize(expanded.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(ExpandNamesCustomText)->Name("ExpandNames/custom text/1MiB")->Unit(benchmark::kMillisecond);

BENCHMARK_TEMPLATE(WholeView, quelt::AsciiView)->Name("AsciiView/whole/1MiB")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(WholeView, quelt::DecimalView)
    ->Name("DecimalView/whole/1MiB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(AppendView, quelt::AppendAsciiView)
    ->Name("AppendAsciiView/per char/1MiB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(AppendView, quelt::AppendDecimalView)
    ->Name("AppendDecimalView/per char/1MiB")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

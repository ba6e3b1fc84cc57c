// v^0.45 over the 18 million values of a 6-megapixel picture's range (0.018
// to 2.6, the values above the gamma curve's joint after a scale of 1.6),
// one thread: pow alone, the fast exact evaluation with pow where it
// cannot decide, the fast evaluation alone with the share it decided, and
// the loose evaluation that brackets the power for the streaming pass.
// Nanoseconds per value in the "per_value" counter.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tone/power.h"

namespace {

const std::size_t valueCount = 3008 * 2000 * 3;

const std::vector<double>& Picture_Values()
{
    static const std::vector<double> values = [] {
        std::vector<double> v(valueCount);
        std::mt19937_64 random(17);
        std::uniform_real_distribution<double> picture(0.018, 2.6);
        for (double& value : v)
            value = picture(random);
        return v;
    }();
    return values;
}

void Per_Value(benchmark::State& state)
{
    state.counters["per_value"] = benchmark::Counter(
        static_cast<double>(valueCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Pow(benchmark::State& state)
{
    const std::vector<double>& in = Picture_Values();
    std::vector<double> out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); ++i)
            out[i] = std::pow(in[i], 0.45);
        benchmark::ClobberMemory();
    }
    Per_Value(state);
}

void BM_Power_045_Values(benchmark::State& state)
{
    const std::vector<double>& in = Picture_Values();
    std::vector<double> out(in.size());
    for (auto _ : state) {
        Power_045_Values(in.data(), out.data(), in.size());
        benchmark::ClobberMemory();
    }
    Per_Value(state);
    state.counters["fast_in_use"] = Fast_Power_In_Use() ? 1 : 0;
}

void BM_Fast_Evaluation_Alone(benchmark::State& state)
{
    const std::vector<double>& in = Picture_Values();
    std::vector<double> out(in.size());
    std::vector<uint8_t> decided(in.size());
    for (auto _ : state) {
        power_detail::Fast_Power_045_Values(in.data(), out.data(), decided.data(), in.size());
        benchmark::ClobberMemory();
    }
    Per_Value(state);
    std::size_t count = 0;
    for (uint8_t d : decided)
        count += d;
    state.counters["decided"] = static_cast<double>(count) / static_cast<double>(in.size());
}

void BM_Loose_Power_Values(benchmark::State& state)
{
    const std::vector<double>& in = Picture_Values();
    std::vector<double> out(in.size());
    std::vector<uint8_t> valid(in.size());
    for (auto _ : state) {
        Loose_Power_045_Values(in.data(), out.data(), valid.data(), in.size());
        benchmark::ClobberMemory();
    }
    Per_Value(state);
}

}  // namespace

BENCHMARK(BM_Pow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Power_045_Values)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fast_Evaluation_Alone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Loose_Power_Values)->Unit(benchmark::kMillisecond)->UseRealTime();

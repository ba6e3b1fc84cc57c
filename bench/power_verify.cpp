// Holds the fast v^0.45 against the C library's pow(v, 0.45), bit for
// bit, over more than a billion values on all CPUs the process may use,
// and prints how many of them the fast evaluation decided on its own.
//
// Usage: power_verify [MILLIONS]   (default 1200, i.e. 1.2 * 10^9 values)
// Exit status 0 when every value matched, 1 otherwise.
//
// Per block of 2^20 values, by block number modulo 10:
//   0-3  uniform over 0.018 to 2.6 (a picture's scaled values)
//   4    uniform over 2.6 to 100 and 0 to 0.018 (bright and dark outliers)
//   5    positive normal doubles of uniformly random exponent and mantissa
//   6-7  random bit patterns (negatives, subnormals, infinities, NaNs)
//   8    runs of consecutive doubles upwards and downwards from 2^k
//   9    runs of consecutive doubles around 1, reaching farther each block
// and once, every special value (zeros, infinities, NaNs, the subnormal
// and normal limits, exact powers of two).

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "core/double_bits.h"
#include "run/workers.h"
#include "tone/power.h"

namespace {

constexpr std::size_t Block_Values = std::size_t{1} << 20;

void Fill_Block(uint64_t block, std::vector<double>& values)
{
    std::mt19937_64 random(0x9e3779b97f4a7c15ull * (block + 1));
    const int kind = static_cast<int>(block % 10);
    if (kind <= 3) {
        std::uniform_real_distribution<double> picture(0.018, 2.6);
        for (double& value : values)
            value = picture(random);
    } else if (kind == 4) {
        std::uniform_real_distribution<double> bright(2.6, 100.0);
        std::uniform_real_distribution<double> dark(0.0, 0.018);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = i % 2 == 0 ? bright(random) : dark(random);
    } else if (kind == 5) {
        for (double& value : values) {
            const uint64_t exponent = 1 + random() % 2046;
            value = Double_From_Bits((exponent << 52) | (random() & 0x000fffffffffffffull));
        }
    } else if (kind <= 7) {
        for (double& value : values)
            value = Double_From_Bits(random());
    } else if (kind == 8) {
        // Each block a few powers of two; half the values below, half above.
        const std::size_t run = 4096;
        for (std::size_t start = 0; start < values.size(); start += 2 * run) {
            const int exponent = static_cast<int>((block / 10 * 256 + start / (2 * run)) % 2046) - 1022;
            double below = std::ldexp(1.0, exponent);
            double above = below;
            for (std::size_t i = 0; i < run; ++i) {
                values[start + i] = below;
                values[start + run + i] = above;
                below = std::nextafter(below, 0.0);
                above = std::nextafter(above, std::numeric_limits<double>::infinity());
            }
        }
    } else {
        // Around 1: the doubles from 1 + d(n) on and from 1 - d(n) down,
        // d(n) growing with the block number.
        const uint64_t offset = (block / 10) * (Block_Values / 2);
        const uint64_t one = Double_Bits(1.0);
        for (std::size_t i = 0; i < values.size() / 2; ++i) {
            values[2 * i] = Double_From_Bits(one + offset + i);
            values[2 * i + 1] = Double_From_Bits(one - offset - i - 1);
        }
    }
}

std::vector<double> Special_Values()
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0,
                                  -0.0,
                                  inf,
                                  -inf,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN(),
                                  Double_From_Bits(0x7ff0000000000001ull),
                                  Double_From_Bits(0x7ff4000000000000ull),
                                  Double_From_Bits(0xfff0000000000001ull),
                                  std::numeric_limits<double>::denorm_min(),
                                  Double_From_Bits(0x000fffffffffffffull),
                                  std::numeric_limits<double>::min(),
                                  std::nextafter(std::numeric_limits<double>::min(), 1.0),
                                  std::numeric_limits<double>::max(),
                                  std::nextafter(std::numeric_limits<double>::max(), 0.0),
                                  -std::numeric_limits<double>::min(),
                                  -1.0,
                                  1.0,
                                  0.018,
                                  std::nextafter(0.018, 1.0)};
    for (int exponent = -1074; exponent <= 1023; ++exponent)
        values.push_back(std::ldexp(1.0, exponent));
    return values;
}

struct tally {
    uint64_t checked = 0;
    uint64_t decided = 0;
    uint64_t mismatches = 0;
};

// Checks the batch form, the decisions of the fast evaluation alone and,
// every 16th value, the single-value form.
void Check(const std::vector<double>& values, std::vector<double>& out, std::vector<uint8_t>& decided,
           std::vector<double>& fastOut, tally& counts, std::mutex& printing)
{
    Power_045_Values(values.data(), out.data(), values.size());
    power_detail::Fast_Power_045_Values(values.data(), fastOut.data(), decided.data(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const uint64_t expected = Double_Bits(std::pow(values[i], 0.45));
        bool bad = Double_Bits(out[i]) != expected || (decided[i] != 0 && Double_Bits(fastOut[i]) != expected);
        if (i % 16 == 0)
            bad = bad || Double_Bits(Power_045(values[i])) != expected;
        counts.decided += decided[i] != 0;
        if (bad) {
            ++counts.mismatches;
            const std::lock_guard<std::mutex> lock(printing);
            std::printf("MISMATCH v = %a: pow %a, batch %a, fast %a (decided %d)\n", values[i],
                        std::pow(values[i], 0.45), out[i], fastOut[i], decided[i]);
        }
    }
    counts.checked += values.size();
}

}  // namespace

int main(int argc, char** argv)
{
    const double millions = argc > 1 ? std::atof(argv[1]) : 1200.0;
    const uint64_t blocks = static_cast<uint64_t>(std::ceil(millions * 1e6 / Block_Values));
    const int workers = Worker_Count();
    std::printf("fast evaluation in use: %s; %llu blocks of %zu values on %d workers\n",
                Fast_Power_In_Use() ? "yes" : "no (pow alone)", static_cast<unsigned long long>(blocks), Block_Values,
                workers);

    const auto start = std::chrono::steady_clock::now();
    std::mutex printing;
    std::atomic<uint64_t> next{0};
    std::vector<tally> tallies(static_cast<std::size_t>(workers));
    std::vector<tally> pictureTallies(static_cast<std::size_t>(workers));
    std::vector<std::thread> threads;
    for (int worker = 0; worker < workers; ++worker)
        threads.emplace_back([&, worker] {
            std::vector<double> values(Block_Values);
            std::vector<double> out(Block_Values);
            std::vector<double> fastOut(Block_Values);
            std::vector<uint8_t> decided(Block_Values);
            if (worker == 0) {
                const std::vector<double> specials = Special_Values();
                std::vector<double> specialOut(specials.size()), specialFast(specials.size());
                std::vector<uint8_t> specialDecided(specials.size());
                Check(specials, specialOut, specialDecided, specialFast, tallies[0], printing);
            }
            for (uint64_t block = next++; block < blocks; block = next++) {
                Fill_Block(block, values);
                Check(values, out, decided, fastOut, block % 10 <= 3 ? pictureTallies[worker] : tallies[worker],
                      printing);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    tally all;
    tally picture;
    for (int worker = 0; worker < workers; ++worker) {
        picture.checked += pictureTallies[worker].checked;
        picture.decided += pictureTallies[worker].decided;
        picture.mismatches += pictureTallies[worker].mismatches;
        all.checked += tallies[worker].checked + pictureTallies[worker].checked;
        all.decided += tallies[worker].decided + pictureTallies[worker].decided;
        all.mismatches += tallies[worker].mismatches + pictureTallies[worker].mismatches;
    }
    std::printf("%llu values checked in %.1f s, %llu mismatches\n", static_cast<unsigned long long>(all.checked),
                seconds, static_cast<unsigned long long>(all.mismatches));
    std::printf("decided without pow: %.2f %% of all values, %.2f %% of the picture values (0.018 to 2.6)\n",
                all.checked ? 100.0 * all.decided / all.checked : 0.0,
                picture.checked ? 100.0 * picture.decided / picture.checked : 0.0);
    return all.mismatches == 0 ? 0 : 1;
}

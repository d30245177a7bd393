// Resample of a 24-megapixel, 24-bit picture (6000 x 4000) to 50 % and
// 33.333 %, as a resampling job does with a camera photo.
#include <benchmark/benchmark.h>

#include <random>

#include "imagekit/internal/resample.h"

namespace {

const kit::Picture& Photo()
{
    // Built once on first use and shared by every benchmark below, so the 72 MB picture is made
    // outside all timing.
    static const kit::Picture photo = [] {
        kit::Picture p;
        p.Create(6000, 4000, 24);
        // Smooth gradients with noise: like a photo, not a flat colour.
        std::mt19937 rng(1);
        for (std::uint32_t y = 0; y < p.height; ++y) {
            std::uint8_t* row = p.Row(y);
            for (std::uint32_t x = 0; x < p.width; ++x) {
                row[3 * x] = std::uint8_t(x / 24 + (rng() & 15));
                row[3 * x + 1] = std::uint8_t(y / 16 + (rng() & 15));
                row[3 * x + 2] = std::uint8_t((x + y) / 40 + (rng() & 15));
            }
        }
        return p;
    }();
    return photo;
}

void Resample(benchmark::State& state, double percent, int threads)
{
    const kit::Picture& photo = Photo();
    // Truncated toward zero: at 50 % the target is 3000 x 2000; at 33.333 % it is 6000 × 0.33333 =
    // 1999.98 → 1999 by 4000 × 0.33333 = 1333.32 → 1333.
    const long w = long(photo.width * percent * 0.01), h = long(photo.height * percent * 0.01);
    for (auto _ : state) {
        // kit::Resample works on the picture it is given, so each round gets a fresh copy, made
        // untimed.
        state.PauseTiming();
        kit::Picture p = photo;
        state.ResumeTiming();
        bool ok = kit::Resample(p, w, h, threads);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(p.bits.data());
    }
    // Items are source pixels, so the rate reads as input pixels per second.
    state.SetItemsProcessed(state.iterations() * std::int64_t(photo.width) * photo.height);
}

} // namespace

// Wall-clock time, since the work may spread over several threads.
BENCHMARK_CAPTURE(Resample, half_2_threads, 50.0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Resample, third_2_threads, 33.333, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Resample, half_1_thread, 50.0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Resample, third_1_thread, 33.333, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Throughput of the whole catalogue (the 22 classic positions and the second list) over 256 MB
// of mixed data (random bytes, text and the committed sample files of both lists) in 4096-byte
// units, all types selected.
//   build/linux/bench/detectors/detectors_bench
// "Feed" hands the catalogue pointers into the data as a scan's window would; "FeedStream"
// also moves every chunk through a three-chunk window, as the scan does after its reads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include "detectors/catalogue.h"
#include "detectors/unit_feeder.h"

namespace {

constexpr uint64_t kUnit = 4096;
constexpr size_t kTotal = size_t(256) << 20;

std::vector<std::vector<uint8_t>> Samples() {
    std::vector<std::vector<uint8_t>> out;
    for (const char* sub : {"/detectors/", "/detectors/more/"}) {
        const std::string dir = std::string(SOLVANE_FIXTURE_DIR) + sub;
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name[0] == '.' || name.rfind("manifest", 0) == 0 || name == "more") continue;
            std::ifstream in(dir + name, std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        closedir(d);
    }
    return out;
}

// A third random bytes, a third text, a third sample files, in runs of 64 units to 1 MB.
const std::vector<uint8_t>& Mixed() {
    static std::vector<uint8_t> data = [] {
        std::vector<uint8_t> b;
        b.reserve(kTotal + 2 * kUnit);
        const auto samples = Samples();
        uint64_t x = 88172645463325252ull;
        auto next = [&] {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            return x;
        };
        const char* words[] = {"cluster ", "sector ", "volume ", "recover ", "folder\r\n", "file ",
                               "table ", "entry\t", "the ", "of "};
        size_t sample = 0;
        for (int kind = 0; b.size() < kTotal; kind = (kind + 1) % 3) {
            const size_t run = (64 + next() % 192) * kUnit;
            const size_t end = std::min(kTotal, b.size() + run);
            if (kind == 0) {
                while (b.size() < end) {
                    const uint64_t v = next();
                    for (int i = 0; i < 8 && b.size() < end; ++i) b.push_back(uint8_t(v >> (8 * i)));
                }
            } else if (kind == 1) {
                while (b.size() < end) {
                    const char* w = words[next() % 10];
                    b.insert(b.end(), w, w + std::strlen(w));
                }
                b.resize(end);
            } else {
                while (b.size() < end && !samples.empty()) {
                    const auto& s = samples[sample++ % samples.size()];
                    b.insert(b.end(), s.begin(), s.end());
                    b.resize(std::min(end, (b.size() + kUnit - 1) / kUnit * kUnit));
                }
                b.resize(end);
            }
        }
        b.resize(kTotal + 2 * kUnit, 0);   // one unit of context after the last one, and more
        return b;
    }();
    return data;
}

void BM_Feed(benchmark::State& state) {
    const auto& data = Mixed();
    TypeCatalogue catalogue;
    catalogue.SetContext(kUnit);
    size_t found = 0;
    for (auto _ : state) {
        catalogue.ResetAll();
        for (uint64_t unit = 0; unit < kTotal / kUnit; ++unit)
            catalogue.Feed(unit, data.data() + unit * kUnit, kUnit);
        found = 0;
        for (size_t i = 0; i < catalogue.Count(); ++i) found += catalogue.At(i).GetResults().size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
    state.counters["files"] = double(found);
}
BENCHMARK(BM_Feed)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_FeedStream(benchmark::State& state) {
    const auto& data = Mixed();
    TypeCatalogue catalogue;
    UnitLayout layout;
    layout.unitSize = kUnit;
    for (auto _ : state) {
        catalogue.ResetAll();
        FeedStream(data.data(), kTotal, layout, catalogue);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}
BENCHMARK(BM_FeedStream)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Each detector alone, to see where the time goes.
void BM_OneDetector(benchmark::State& state) {
    const auto& data = Mixed();
    TypeCatalogue catalogue;
    catalogue.SetContext(kUnit);
    for (size_t i = 0; i < catalogue.Count(); ++i) catalogue.At(i).enabled = false;
    catalogue.At(size_t(state.range(0))).enabled = true;
    state.SetLabel(std::string(catalogue.At(size_t(state.range(0))).GetExtension(),
                               catalogue.At(size_t(state.range(0))).GetExtension() +
                                   std::char_traits<char16_t>::length(
                                       catalogue.At(size_t(state.range(0))).GetExtension())));
    for (auto _ : state) {
        catalogue.ResetAll();
        for (uint64_t unit = 0; unit < kTotal / kUnit; ++unit)
            catalogue.Feed(unit, data.data() + unit * kUnit, kUnit);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}
BENCHMARK(BM_OneDetector)->DenseRange(0, TypeCatalogue::kTotal - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

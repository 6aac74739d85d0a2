// DecompressUnit on the compressed units of the fixture images (output bytes per second) and a
// full MFT read (records per second). Logging is off, as it is by default.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "disk/ntfs.h"
#include "disk/ntfs_volume.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// Opens a fixture image by its base name and keeps the handle in a function-local list, so the
// three benchmarks on ntfs-4k share one handle that stays open until the process ends. An image
// that cannot be registered gives kInvalidDeviceHandle, which the callers turn into a skipped
// benchmark.
DeviceHandle Open(const char* name) {
    const std::string path = std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/ntfs/" + name + ".img";
    auto drive = plat::RegisterImage(plat::Utf8ToUtf16(path));
    if (!drive) return kInvalidDeviceHandle;
    static std::vector<std::pair<std::string, DeviceHandle>> open;
    for (auto& [n, h] : open)
        if (n == name) return h;
    DeviceHandle h = OpenMFT((std::u16string(1, drive->letter) + u":").c_str());
    open.emplace_back(name, h);
    return h;
}

// The compressed units (fewer than 16 clusters present) of every compressed file in the MFT.
std::vector<std::vector<uint8_t>> CompressedUnits(DeviceHandle h) {
    std::vector<std::vector<uint8_t>> units;
    uint32_t rs = 0, cs = 0;
    uint64_t mft = 0;
    GetMFTRecordSize(h, &rs);
    GetNTFSClusterSize(h, &cs);
    GetMFTSize(h, &mft);
    std::vector<uint8_t> rec(rs), cluster(cs);
    // Starts at 16 because NTFS keeps the first sixteen MFT records for its own metadata files.
    for (uint64_t n = 16; n < mft / rs; ++n) {
        if (GetMFTRecord(h, n, rec.data()) != DS_OK) continue;
        const uint8_t* a = nullptr;
        // A resident attribute keeps its value inside the record, so it has no clusters to gather.
        if (FindAttribute(rec.data(), _AH_TYPE_DA, &a, rs) != DS_OK || !a[kAttrNonResident]) continue;
        // The low byte of the flags is the compression mask; the sparse and encrypted bits lie in
        // the high byte, so a file that is merely sparse is passed over.
        if (!(NtfsLe16(a + kAttrFlags) & 0x00FF)) continue;
        std::vector<ClusterRun> runs;
        if (AppendRuns(a, runs) != DS_OK) continue;
        std::vector<int64_t> lcns;
        // Flattens the runs to one entry per cluster, with -1 for a hole: a run of 3 at cluster
        // 100 followed by a hole of 2 gives 100, 101, 102, -1, -1. The index is then the cluster's
        // position in the file, which the unit boundaries below rely on.
        for (auto& r : runs)
            for (int64_t i = 0; i < r.length; ++i) lcns.push_back(r.lcn < 0 ? -1 : r.lcn + i);
        // Steps by whole units of 16 clusters; a shorter tail is left out.
        for (size_t u = 0; u + 16 <= lcns.size(); u += 16) {
            std::vector<uint8_t> raw;
            for (size_t i = u; i < u + 16; ++i) {
                // Holes add nothing, so raw holds just the stored clusters, packed in file order.
                if (lcns[i] < 0) continue;
                ReadClusters(h, uint64_t(lcns[i]), 1, cluster.data());
                raw.insert(raw.end(), cluster.begin(), cluster.end());
            }
            // An empty unit is a pure hole and a full one is stored uncompressed. With 4096-byte
            // clusters the limit is 65536 bytes, so a unit with 10 clusters present (40960 bytes)
            // is kept.
            if (!raw.empty() && raw.size() < 16u * cs) units.push_back(raw);
        }
    }
    return units;
}

void BM_DecompressUnit(benchmark::State& state, const char* name) {
    DeviceHandle h = Open(name);
    if (h == kInvalidDeviceHandle) {
        state.SkipWithError("fixture not found");
        return;
    }
    uint32_t cs = 0;
    GetNTFSClusterSize(h, &cs);
    auto units = CompressedUnits(h);
    if (units.empty()) {
        state.SkipWithError("no compressed units in the image");
        return;
    }
    // Room for one whole unit after decompression, however few clusters it had on disk.
    std::vector<uint8_t> out(16 * cs);
    size_t i = 0;
    for (auto _ : state) {
        const auto& u = units[i++ % units.size()];
        DecompressUnit(h, u.data(), u.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 16 * cs);
    state.counters["units"] = double(units.size());
}
BENCHMARK_CAPTURE(BM_DecompressUnit, ntfs_4k, "ntfs-4k");
BENCHMARK_CAPTURE(BM_DecompressUnit, ntfs_1k, "ntfs-1k");

void BM_FullMftRead(benchmark::State& state, const char* name) {
    DeviceHandle h = Open(name);
    if (h == kInvalidDeviceHandle) {
        state.SkipWithError("fixture not found");
        return;
    }
    uint32_t rs = 0;
    uint64_t mft = 0;
    GetMFTRecordSize(h, &rs);
    GetMFTSize(h, &mft);
    std::vector<uint8_t> rec(rs);
    const uint64_t records = mft / rs;
    for (auto _ : state) {
        // The status is not checked, so a record that fails to read still counts in the rate.
        for (uint64_t n = 0; n < records; ++n) benchmark::DoNotOptimize(GetMFTRecord(h, n, rec.data()));
    }
    state.counters["records/s"] =
        benchmark::Counter(double(records) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations() * records * rs));
}
BENCHMARK_CAPTURE(BM_FullMftRead, ntfs_4k, "ntfs-4k");
BENCHMARK_CAPTURE(BM_FullMftRead, ntfs_mftlist, "ntfs-mftlist");

// The free test of every cluster of a volume, in order, as the physical scan asks it.
void BM_IsClusterFree(benchmark::State& state, const char* name) {
    DeviceHandle h = Open(name);
    if (h == kInvalidDeviceHandle) {
        state.SkipWithError("fixture not found");
        return;
    }
    uint32_t cs = 0;
    GetNTFSClusterSize(h, &cs);
    // With 4096-byte clusters this gives 4096. The volume size is fixed here, so an image of
    // another size needs this line changed too.
    const uint64_t clusters = 16u * 1024 * 1024 / cs;   // ntfs-4k is a 16 MB volume
    for (auto _ : state) {
        uint32_t isFree = 0;
        for (uint64_t c = 0; c < clusters; ++c) benchmark::DoNotOptimize(IsClusterFree(h, c, &isFree));
    }
    state.counters["clusters/s"] =
        benchmark::Counter(double(clusters) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_IsClusterFree, ntfs_4k, "ntfs-4k");

}  // namespace

BENCHMARK_MAIN();

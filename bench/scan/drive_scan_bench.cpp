// Building a DriveScan of 1,000,000 records: time, and memory per record.
//
// The records form a realistic tree: 1000 folders under the root, 999 deleted files in each,
// every record with a name and linked into its parent's children. Memory is what the program
// asked for (operator new, counted here) while the scan is alive, per record; "beside names" takes
// away the heap blocks of names too long for the string's inline buffer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "scan/drive_scan.h"
#include "scan/tree.h"

namespace {
std::atomic<size_t> g_live{0};
}

// Counts what is asked for: each block carries its size in front of it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Warray-bounds"

void* operator new(size_t n) {
    void* p = std::malloc(n + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<size_t*>(p) = n;
    g_live += n;
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    char* base = static_cast<char*>(p) - 16;
    g_live -= *reinterpret_cast<size_t*>(base);
    std::free(base);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

constexpr size_t kFolders = 1000;
constexpr size_t kFilesPerFolder = 999;
constexpr size_t kRecords = 1 + kFolders * (1 + kFilesPerFolder);

std::u16string Name(const char* prefix, size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%06zu.TXT", prefix, n);
    return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// Fills the scan the way the FAT walk does: Get of the next id, fill, append to the parent.
size_t Fill(DriveScan& scan) {
    size_t nameHeap = 0;
    auto account = [&](const std::u16string& s) {
        if (s.capacity() > 7) nameHeap += (s.capacity() + 1) * sizeof(char16_t);
    };
    FileRecord& root = scan.Get(RootRecordId);
    root.isFolder = true;
    root.kind = RecordKind::Fat;
    RecordId next = FirstScanId;
    for (size_t f = 0; f < kFolders; ++f) {
        FileRecord& folder = scan.Get(next);
        folder.parentId = RootRecordId;
        folder.isFolder = true;
        folder.kind = RecordKind::Fat;
        folder.name = Name("DIR", f);
        account(folder.name);
        root.children.push_back(next++);
        root.hasSubfolders = true;
        for (size_t i = 0; i < kFilesPerFolder; ++i) {
            FileRecord& file = scan.Get(next);
            file.parentId = folder.id;
            file.isDeleted = true;
            file.kind = RecordKind::Fat;
            file.name = Name("?ILE", i);
            file.size = 4096 + i;
            file.firstUnit = next;
            file.chance = RecoveryChance::Good;
            account(file.name);
            folder.children.push_back(next++);
        }
    }
    return nameHeap;
}

void BM_BuildDriveScan(benchmark::State& state) {
    double perRecord = 0, besideNames = 0;
    for (auto _ : state) {
        const size_t before = g_live.load();
        auto scan = std::make_unique<DriveScan>();
        const size_t names = Fill(*scan);
        benchmark::DoNotOptimize(scan->Find(kRecords / 2));
        state.PauseTiming();
        const size_t used = g_live.load() - before;
        perRecord = double(used) / double(scan->size());
        besideNames = double(used - names) / double(scan->size());
        scan.reset();   // released outside the timing: BM_ReleaseDriveScan measures it
        state.ResumeTiming();
    }
    state.counters["records"] = double(kRecords);
    state.counters["bytes_per_record"] = perRecord;
    state.counters["bytes_per_record_beside_names"] = besideNames;
    state.counters["sizeof_FileRecord"] = double(sizeof(FileRecord));
}
BENCHMARK(BM_BuildDriveScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReleaseDriveScan(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto scan = std::make_unique<DriveScan>();
        Fill(*scan);
        state.ResumeTiming();
        scan.reset();
    }
}
BENCHMARK(BM_ReleaseDriveScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LookupDriveScan(benchmark::State& state) {
    DriveScan scan;
    Fill(scan);
    RecordId id = FirstScanId;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scan.Find(id));
        id = FirstScanId + (id * 7919) % (kRecords - 1);
    }
}
BENCHMARK(BM_LookupDriveScan);

void BM_MarkEmptyFolders(benchmark::State& state) {
    DriveScan scan;
    Fill(scan);
    for (auto _ : state) benchmark::DoNotOptimize(MarkEmptyFolders(scan.Get(RootRecordId), scan));
}
BENCHMARK(BM_MarkEmptyFolders)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

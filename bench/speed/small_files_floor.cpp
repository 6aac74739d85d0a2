// The least a restore of the benchmark's folder of small files can cost the kernel: the same
// 20,000 files, with the same names, sizes and bytes as the image holds, written from memory
// with one create (O_CREAT | O_EXCL), one write and one close each.
//
//     small_files_floor [--entries] DEST [IMAGE READS]
//
// makes DEST and DEST/small (DEST must not exist) and writes the files into DEST/small, the
// place where `solvane-cli undelete IMAGE --to DEST --path small` puts them. With IMAGE and
// READS it also makes a restore's reads of the image: READS has a line "FILE OFFSET LENGTH"
// for each read, made before file number FILE is created, all into one buffer (the bench takes
// them from a trace of solvane-cli's own restore, so that the floor reads what it reads).
// --entries: before each file, the file's entry of a restore report is made as solvane-cli
// makes it (a JSON object, dumped and kept), which costs no system call: it shows what a
// little work of the program between two files does to the system's cost of them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

constexpr int kFiles = 20000;

// File i holds "small file %05d " repeated 64 + i % 200 times (speed-bench.py's restore image).
void Content(int i, std::vector<char>& out) {
    char unit[32];
    const int n = std::snprintf(unit, sizeof unit, "small file %05d ", i);
    const int times = 64 + i % 200;
    out.resize(static_cast<size_t>(n) * times);
    for (int k = 0; k < times; ++k) std::memcpy(out.data() + static_cast<size_t>(k) * n, unit, n);
}

struct Read {
    long file;
    long long offset;
    size_t length;
};

int Fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "small_files_floor: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool entries = argc > 1 && std::strcmp(argv[1], "--entries") == 0;
    if (entries) {
        --argc;
        ++argv;
    }
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: small_files_floor [--entries] DEST [IMAGE READS]\n");
        return 2;
    }
    const std::string dest = argv[1];
    int image = -1;
    std::vector<Read> reads;
    size_t largest = 0;
    if (argc == 4) {
        image = ::open(argv[2], O_RDONLY | O_CLOEXEC);
        if (image < 0) return Fail("open", argv[2]);
        FILE* list = std::fopen(argv[3], "r");
        if (!list) return Fail("open", argv[3]);
        Read r;
        while (std::fscanf(list, "%ld %lld %zu", &r.file, &r.offset, &r.length) == 3) {
            reads.push_back(r);
            if (r.length > largest) largest = r.length;
        }
        std::fclose(list);
    }
    void* buffer = nullptr;
    if (largest && ::posix_memalign(&buffer, 4096, largest) != 0) return Fail("allocate", "buffer");
    size_t next = 0;   // the next read
    auto readUpTo = [&](long file) {
        for (; next < reads.size() && reads[next].file <= file; ++next)
            if (::pread(image, buffer, reads[next].length, reads[next].offset) < 0) return false;
        return true;
    };
    const std::string folder = dest + "/small";
    if (::mkdir(dest.c_str(), 0755) != 0) return Fail("mkdir", dest);
    if (::mkdir(folder.c_str(), 0755) != 0) return Fail("mkdir", folder);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Fail("open", folder);
    std::vector<char> data;
    std::string report;
    char name[16];
    for (int i = 0; i < kFiles; ++i) {
        if (!readUpTo(i)) return Fail("read", argv[2]);
        Content(i, data);
        std::snprintf(name, sizeof name, "F%05d.TXT", i);
        if (entries) {
            nlohmann::json j;
            j["path"] = folder + "/" + name;
            j["id"] = 66 + i;
            j["size"] = data.size();
            j["written"] = data.size();
            j["outcome"] = "succeeded";
            report += j.dump(2);
        }
        const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return Fail("create", name);
        if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) return Fail("write", name);
        if (::close(fd) != 0) return Fail("close", name);
    }
    if (!readUpTo(kFiles)) return Fail("read", argv[2]);
    ::close(dir);
    std::free(buffer);
    return 0;
}

// Byte-level FAT16 volumes for the cases that mkfs.fat and mtools cannot make: entries that
// repeat an ancestor folder's cluster, first clusters beyond the FAT, folders nested tens of
// thousands deep. 512-byte sectors and clusters, one FAT, a 512-entry root.
#pragma once
#include "platform/text.h"
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

class SyntheticFat16 {
public:
    using Slot = std::array<uint8_t, 32>;
    static constexpr uint32_t kSector = 512;
    static constexpr uint32_t kRootEntries = 512;
    static constexpr uint32_t kRootSectors = kRootEntries * 32 / kSector;
    static constexpr uint16_t kEnd = 0xFFFF;

    // `clusters` data clusters (4085 to 65524 make a FAT16 volume).
    explicit SyntheticFat16(uint32_t clusters = 4200) : clusters_(clusters) {
        fatSectors_ = ((clusters + 2) * 2 + kSector - 1) / kSector;
        const uint32_t total = 1 + fatSectors_ + kRootSectors + clusters;
        image_.assign(size_t{total} * kSector, 0);
        uint8_t* b = image_.data();
        const uint8_t jump[3] = {0xEB, 0x3C, 0x90};
        std::memcpy(b, jump, 3);
        std::memcpy(b + 3, "SYNTHFAT", 8);
        Put16(b + 11, kSector);
        b[13] = 1;                  // sectors per cluster
        Put16(b + 14, 1);           // reserved sectors
        b[16] = 1;                  // FATs
        Put16(b + 17, kRootEntries);
        if (total < 0x10000) Put16(b + 19, static_cast<uint16_t>(total));
        else Put32(b + 32, total);
        b[21] = 0xF8;
        Put16(b + 22, static_cast<uint16_t>(fatSectors_));
        b[510] = 0x55;
        b[511] = 0xAA;
        SetFat(0, 0xFFF8);
        SetFat(1, 0xFFFF);
    }

    // A short-name slot. `name11` is the 8.3 name as stored (11 bytes, space padded); a first
    // byte of 0xE5 marks it deleted.
    static Slot Entry(const char* name11, uint8_t attr, uint32_t firstCluster, uint32_t size = 0,
                      uint16_t time = 0, uint16_t date = 0) {
        Slot s{};
        std::memcpy(s.data(), name11, 11);
        s[11] = attr;
        Put16(s.data() + 20, static_cast<uint16_t>(firstCluster >> 16));
        Put16(s.data() + 22, time);
        Put16(s.data() + 24, date);
        Put16(s.data() + 26, static_cast<uint16_t>(firstCluster & 0xFFFF));
        Put32(s.data() + 28, size);
        return s;
    }
    static Slot File(const char* name11, uint32_t cluster, uint32_t size, uint16_t time = 0x6283,
                     uint16_t date = 0x5622) {
        return Entry(name11, 0x20, cluster, size, time, date);
    }
    static Slot Dir(const char* name11, uint32_t cluster) { return Entry(name11, 0x10, cluster); }
    // The long-name slots of `name` (UTF-8), last part first, as they precede the short entry.
    // `deleted` gives them the first byte 0xE5.
    static std::vector<Slot> LongName(const std::string& name, bool deleted) {
        const std::u16string n = plat::Utf8ToUtf16(name);
        const size_t parts = (n.size() + 12) / 13;
        std::vector<Slot> out;
        for (size_t p = parts; p-- > 0;) {
            Slot s{};
            s.fill(0xFF);
            s[0] = deleted ? 0xE5 : static_cast<uint8_t>((p + 1) | (p + 1 == parts ? 0x40 : 0));
            s[11] = 0x0F;
            s[12] = 0;
            s[13] = 0;
            s[26] = s[27] = 0;
            static const size_t offs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
            for (size_t i = 0; i < 13; ++i) {
                const size_t k = p * 13 + i;
                if (k > n.size()) break;
                const char16_t c = k < n.size() ? n[k] : 0;
                Put16(s.data() + offs[i], c);
            }
            out.push_back(s);
        }
        return out;
    }

    void SetFat(uint32_t cluster, uint16_t value) {
        Put16(image_.data() + kSector + size_t{cluster} * 2, value);
    }
    void WriteRoot(const std::vector<Slot>& slots) {
        Write(kSector * (1 + fatSectors_), slots, kRootEntries);
    }
    // A live folder in one cluster: ".", "..", then `slots` (at most 14).
    void WriteFolder(uint32_t cluster, uint32_t parentCluster, const std::vector<Slot>& slots) {
        std::vector<Slot> all = {Dir(".          ", cluster), Dir("..         ", parentCluster)};
        all.insert(all.end(), slots.begin(), slots.end());
        Write(ClusterOffset(cluster), all, kSector / 32);
        SetFat(cluster, kEnd);
    }
    // Raw slots from the start of a cluster, its FAT entry left as it is (a later cluster of a
    // lost folder, with no "." and "..").
    void WriteSlots(uint32_t cluster, const std::vector<Slot>& slots) {
        Write(ClusterOffset(cluster), slots, kSector / 32);
    }
    // A deleted folder's cluster: the same contents, its FAT entry left free.
    void WriteDeletedFolder(uint32_t cluster, uint32_t parentCluster, const std::vector<Slot>& slots) {
        WriteFolder(cluster, parentCluster, slots);
        SetFat(cluster, 0);
    }

    // File data into consecutive clusters from `cluster` (the FAT is left as it is).
    void WriteData(uint32_t cluster, const std::string& data) {
        std::memcpy(image_.data() + ClusterOffset(cluster), data.data(), data.size());
    }

    bool Save(const std::string& path) const {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(image_.data(), 1, image_.size(), f) == image_.size();
        return std::fclose(f) == 0 && ok;
    }
    uint32_t clusters() const { return clusters_; }

private:
    size_t ClusterOffset(uint32_t cluster) const {
        return size_t{kSector} * (1 + fatSectors_ + kRootSectors + (cluster - 2));
    }
    void Write(size_t offset, const std::vector<Slot>& slots, size_t room) {
        if (slots.size() > room) throw std::length_error("directory too small for its slots");
        for (size_t i = 0; i < slots.size(); ++i)
            std::memcpy(image_.data() + offset + i * 32, slots[i].data(), 32);
    }
    static void Put16(uint8_t* p, uint16_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
    static void Put32(uint8_t* p, uint32_t v) {
        Put16(p, static_cast<uint16_t>(v));
        Put16(p + 2, static_cast<uint16_t>(v >> 16));
    }

    uint32_t clusters_;
    uint32_t fatSectors_;
    std::vector<uint8_t> image_;
};

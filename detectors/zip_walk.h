// The record walk of a ZIP archive carved from its first local header, unit by unit.
//
// Records follow one another: local header ("PK" 3 4, 30 bytes, name, extra field, data),
// with general-purpose flag 8 a data descriptor after the data ("PK" 7 8, CRC, compressed and
// uncompressed size: 16 bytes, 24 with 64-bit sizes), then the central directory ("PK" 1 2,
// 46 bytes, name, extra, comment: one entry per local header, with its offset), the ZIP64 end
// record and locator when present, and the end of central directory ("PK" 5 6, 22 bytes and
// a comment).
//
// Where the next record must begin is known from the record before, except after a local
// header of flag 8, whose data runs to the first descriptor that lies exactly its compressed
// size after the data's start (looked for; a local header or directory entry met first means
// the descriptor was overwritten, and the walk goes on from there, the archive damaged), and
// after a unit without data (the walk then takes up the next record signature it meets). At a known position anything but a record signature
// is where the data stops being this archive. At the end record the central directory must
// match what the walk saw: its entries lie one after another from the offset the end record
// gives to the end record itself, their count is the end record's and the local headers',
// and each entry's local header was walked at the entry's offset with the same name, CRC and
// sizes. Where units had no data, entries whose local header was not seen are not held
// against the archive.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "detectors/type_filter.h"

class ZipWalk {
public:
    // End: the end record closed a whole archive. Broken: at a known position the data is not a
    // record. Mismatch: the central directory does not match the walk (all units had data).
    enum class State { Going, End, Broken, Mismatch };
    // Called with each local header's name (at most `kNameBytes` of it) as it is walked.
    std::function<void(std::string_view name)> onName;
    static constexpr size_t kNameBytes = 64;

    // A new archive at the start of the current unit.
    void Start();
    // The next unit of the archive; `done` is the archive's bytes in the units before it.
    State Unit(const UnitBytes& b, uint64_t done);
    // End: the archive's size. Broken: where the data stopped being this archive.
    uint64_t end = 0;
    // Records walked past the first local header (their signature was where the walk expected).
    uint64_t proven = 0;
    // A data descriptor was missing (the next record came first): the archive is damaged.
    bool damaged = false;

private:
    enum class Mode { Known, Descriptor, Resync };
    // The record at `at` (from the archive's start), `r` from the unit's start.
    State Record(const UnitBytes& b, uint64_t at, uint64_t r);
    State EndRecord(const UnitBytes& b, uint64_t at, uint64_t r);
    State Broken(uint64_t at);
    struct Local {
        uint64_t nameHash;
        uint32_t crc;
        uint64_t compressed, size;
    };
    Mode mode_ = Mode::Known;
    uint64_t next_ = 0;        // Known: the next record; else the first byte not yet searched
    uint64_t dataStart_ = 0;   // Descriptor: the data of the local header at lastLocal_
    uint64_t lastLocal_ = 0;
    bool sawGap_ = false;      // a unit without data
    bool mismatch_ = false;    // an entry that disagrees with its local header
    bool inDirectory_ = false;
    uint64_t entries_ = 0, directoryStart_ = 0, directoryEnd_ = 0;
    std::unordered_map<uint64_t, Local> locals_;   // by offset
};

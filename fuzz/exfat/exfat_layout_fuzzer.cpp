// Random bytes as exFAT boot regions, directories and up-case tables.
#include <cstdint>
#include <vector>

#include "layout/boot.h"
#include "layout/exfat.h"

namespace ex = layout::exfat;

// No result is checked: each parser gets the raw bytes by itself, so a rejected boot region does
// not keep the directory or up-case code from running.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ex::Geometry g;
    ex::FindBootRegion(data, size, size, g);
    layout::IdentifyVolume(data, size, size);
    ex::DirectoryInfo info;
    for (bool deleted : {false, true})
        for (bool pastEnd : {false, true})
            for (const ex::EntrySet& s : ex::ParseDirectory(data, size, deleted, &info, pastEnd))
                ex::NameHash(s.name, {});
    ex::LooksLikeDirectoryCluster(data, size);
    std::vector<char16_t> upcase;
    // The name mixes ASCII, U+00E9 and U+4E2D, so hashing meets both low and high code units.
    if (ex::ExpandUpcaseTable(data, size, upcase)) ex::NameHash(u"Aa\u00e9\u4e2d", upcase);
    ex::UpcaseChecksum(data, size);
    return 0;
}

/*
 * Looks up the two thunk functions on first use, keeps them in one static state, and converts
 * linear sector numbers to cylinder, head and sector.
 */
#include "disk/flatsect.h"

#include "disk/disk.h"

namespace flatsect {

namespace {
struct Resolved {
    bool done = false;
    Functions fns;
};
Resolved& State() {
    static Resolved r;
    return r;
}
}  // namespace

const Functions& Get() {
    Resolved& r = State();
    if (!r.done && flatsectModule) {
        r.fns.checkInt13Extension =
            reinterpret_cast<CheckInt13ExtensionFn>(flatsectModule->GetProcAddress(kCheckInt13ExtensionName));
        r.fns.readPhysicalSector =
            reinterpret_cast<ReadPhysicalSectorFn>(flatsectModule->GetProcAddress(kReadPhysicalSectorName));
        // Set even when a name was not found, so a null pointer stays null until ResetForTests.
        r.done = true;
    }
    return r.fns;
}

void ResetForTests() { State() = Resolved{}; }

bool ToChs(uint64_t start, uint32_t heads, uint32_t sectorsPerTrack, Chs& out) {
    if (heads == 0 || sectorsPerTrack == 0) return false;
    uint64_t perCylinder = uint64_t(heads) * sectorsPerTrack;
    // With 16 heads and 63 sectors per track, start 1071 gives cylinder 1, head 1, sector 1.
    out.cylinder = start / perCylinder;
    out.head = static_cast<uint32_t>((start % perCylinder) / sectorsPerTrack);
    out.sector = static_cast<uint32_t>(start % sectorsPerTrack) + 1;
    return true;
}

}  // namespace flatsect

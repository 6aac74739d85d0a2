/*
 * Defines the Windows 9x globals and compares versions by major, then minor, then build.
 */
#include "disk/disk.h"

bool win9xMode = false;
Vwin32Device* vwin32Handle = nullptr;
LoadedModule* flatsectModule = nullptr;
Win9xVersion win9xVersion;

bool Win9xVersion::osr2OrLater() const {
    if (major != 4) return major > 4;
    if (minor != 0) return minor > 0;
    return build >= 1111;
}

// Expert Witness images: this build has no libewf (none is packaged for mingw-w64).
#include "platform/os.h"

namespace plat::os {

std::unique_ptr<Device> OpenExpertWitness(const std::u16string&) {
    SetLastError(kErrorNotSupported);
    return nullptr;
}

}  // namespace plat::os

// The bytes of an image file, whatever its format: a raw image or a device, the pieces of a
// split raw image, or an Expert Witness (E01) image where the build can read one.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat::images {

// Opens `path` read-only as one device:
// - the first piece of a split raw image ("name.001" with "name.002" beside it, or "name.aa"
//   with "name.ab"): every piece in order, up to the first one missing; a series with a piece
//   missing in the middle (name.001 and name.003 without name.002) is not opened (null with
//   kErrorFileNotFound: MissingSplitPiece names the piece);
// - an Expert Witness image (E01, Ex01; its segment files found from the first) through libewf;
//   where the build has no libewf, null with LastError kErrorNotSupported;
// - anything else as it is (os::OpenRawPath).
// Null on failure; LastError() tells why.
std::unique_ptr<Device> OpenImageFile(const std::u16string& path);

// True when the file starts as an Expert Witness segment file does ("EVF" or "EVF2").
bool IsExpertWitnessFile(const std::u16string& path);

// The pieces of the split image that `first` starts; empty when it starts none.
std::vector<std::u16string> SplitPieces(const std::u16string& first);

// The first piece missing from the split image that `first` starts when a later piece is there
// (the piece after it); empty when the series has no gap or `first` starts none.
std::u16string MissingSplitPiece(const std::u16string& first, std::u16string* following = nullptr);

// The bytes of `inner` from `base` on, as a device of their own ("--offset").
std::unique_ptr<Device> FromOffset(std::unique_ptr<Device> inner, uint64_t base);

}  // namespace plat::images

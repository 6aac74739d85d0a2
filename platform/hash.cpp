/*
 * Feeds a file to a hasher in blocks of 1 MiB, so that memory use stays the same whatever the
 * file's size.
 */
#include "platform/hash.h"

#include <vector>

#include "platform/platform.h"

namespace plat {

std::string HashFile(const std::u16string& path, HashKind kind) {
    auto hasher = MakeHasher(kind);
    auto f = OpenFile(path, CreateMode::OpenExisting, false);
    if (!hasher || !f) return {};
    std::vector<char> buffer(1 << 20);
    size_t got = 0;
    while (f->Read(buffer.data(), buffer.size(), got) && got > 0) hasher->Update(buffer.data(), got);
    return hasher->HexDigest();
}

}  // namespace plat

// Message digests of restored data (MD5, SHA-256), from the system's own cryptography: nettle on
// Linux, the CNG (bcrypt) API on Windows.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

namespace plat {

enum class HashKind { Md5, Sha256 };

class Hasher {
public:
    virtual ~Hasher() = default;
    virtual void Update(const void* data, size_t length) = 0;
    // The digest of everything given, in lower-case hexadecimal; the hasher is spent after it.
    virtual std::string HexDigest() = 0;
};

// Null when the system cannot make one.
std::unique_ptr<Hasher> MakeHasher(HashKind kind);

// The digests of a whole file, or empty when it cannot be read.
std::string HashFile(const std::u16string& path, HashKind kind);

}  // namespace plat

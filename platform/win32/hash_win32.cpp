// Digests through the CNG (bcrypt) API.
#include "platform/win32/win.h"

#include <bcrypt.h>

#include <vector>

#include "platform/hash.h"

namespace plat {

namespace {

// Computes MD5 or SHA-256 digests of data that arrives in pieces. MakeHasher opens the algorithm
// and a hash object and hands both to a CngHasher, which releases them. Update takes the pieces in
// order; HexDigest comes last and once, because it finishes the hash.
class CngHasher : public Hasher {
public:
    CngHasher(BCRYPT_ALG_HANDLE alg, BCRYPT_HASH_HANDLE hash, ULONG size) : alg_(alg), hash_(hash), size_(size) {}
    ~CngHasher() override {
        // The hash goes before the provider it was created from.
        if (hash_) BCryptDestroyHash(hash_);
        BCryptCloseAlgorithmProvider(alg_, 0);
    }
    void Update(const void* data, size_t n) override {
        const auto* p = static_cast<const UCHAR*>(data);
        while (n > 0) {
            // BCryptHashData takes a 32-bit count, so longer data goes in chunks of 1 GiB.
            const ULONG chunk = n > 0x40000000 ? 0x40000000 : static_cast<ULONG>(n);
            BCryptHashData(hash_, const_cast<PUCHAR>(p), chunk, 0);
            p += chunk;
            n -= chunk;
        }
    }
    std::string HexDigest() override {
        std::vector<UCHAR> d(size_);
        if (BCryptFinishHash(hash_, d.data(), size_, 0) != 0) return {};
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (UCHAR b : d) {
            // High half first: the byte 0xA5 gives "a5".
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }

private:
    BCRYPT_ALG_HANDLE alg_;
    BCRYPT_HASH_HANDLE hash_;
    ULONG size_;
};

}  // namespace

std::unique_ptr<Hasher> MakeHasher(HashKind kind) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, kind == HashKind::Md5 ? BCRYPT_MD5_ALGORITHM : BCRYPT_SHA256_ALGORITHM,
                                    nullptr, 0) != 0)
        return nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) != 0) {
        BCryptCloseAlgorithmProvider(alg, 0);
        return nullptr;
    }
    // The digest length in bytes; the text is twice as long, 32 or 64 digits.
    return std::make_unique<CngHasher>(alg, hash, kind == HashKind::Md5 ? 16 : 32);
}

}  // namespace plat

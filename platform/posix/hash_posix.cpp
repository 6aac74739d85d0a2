// Digests through nettle.
#include <nettle/md5.h>
#include <nettle/sha2.h>

#include "platform/hash.h"

namespace plat {

namespace {

// High half first, two digits for each byte, so 0x0a gives "0a" and leading zeros are kept.
std::string Hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

class Md5 : public Hasher {
public:
    Md5() { md5_init(&ctx_); }
    void Update(const void* data, size_t n) override { md5_update(&ctx_, n, static_cast<const uint8_t*>(data)); }
    // md5_digest also resets the context: a second call without an Update between returns the
    // digest of empty input. Read the result once and keep it.
    std::string HexDigest() override {
        uint8_t d[MD5_DIGEST_SIZE];
        md5_digest(&ctx_, sizeof d, d);
        return Hex(d, sizeof d);
    }

private:
    md5_ctx ctx_;
};

// Works as Md5 does, reset included, but gives 64 digits instead of 32.
class Sha256 : public Hasher {
public:
    Sha256() { sha256_init(&ctx_); }
    void Update(const void* data, size_t n) override { sha256_update(&ctx_, n, static_cast<const uint8_t*>(data)); }
    std::string HexDigest() override {
        uint8_t d[SHA256_DIGEST_SIZE];
        sha256_digest(&ctx_, sizeof d, d);
        return Hex(d, sizeof d);
    }

private:
    sha256_ctx ctx_;
};

}  // namespace

std::unique_ptr<Hasher> MakeHasher(HashKind kind) {
    // Any kind other than Md5 gets SHA-256, so a new HashKind needs its own branch here.
    if (kind == HashKind::Md5) return std::make_unique<Md5>();
    return std::make_unique<Sha256>();
}

}  // namespace plat

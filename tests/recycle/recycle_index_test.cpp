// NTFS folder index entries, built byte by byte: what the listing of $Recycle.Bin in an image
// reads, and how it stops at damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/recycle_index.h"
#include "tests/recycle/recycle_bytes.h"

namespace {

using recycle_bytes::PutLe;

// One entry naming record `record` (sequence 3) in folder 70; `last` makes the end marker.
std::string Entry(uint64_t record, const std::u16string& name, uint8_t nameSpace = 1) {
    const size_t key = 0x42 + 2 * name.size();
    const size_t length = (16 + key + 7) & ~size_t(7);
    std::string e(length, '\0');
    PutLe(e, 0, record | (uint64_t{3} << 48), 8);
    PutLe(e, 8, length, 2);
    PutLe(e, 10, key, 2);
    PutLe(e, 16, 70 | (uint64_t{1} << 48), 8);   // parent reference
    e[16 + 0x40] = char(name.size());
    e[16 + 0x41] = char(nameSpace);
    for (size_t i = 0; i < name.size(); ++i) PutLe(e, 16 + 0x42 + 2 * i, name[i], 2);
    return e;
}
std::string Last() {
    std::string e(16, '\0');
    PutLe(e, 8, 16, 2);
    PutLe(e, 12, 2, 4);
    return e;
}
// An index header followed by `entries`; its end offset says `entries` is all there is.
std::string Header(const std::string& entries) {
    std::string h(16, '\0');
    PutLe(h, 0, 16, 4);
    PutLe(h, 4, 16 + entries.size(), 4);
    PutLe(h, 8, 16 + entries.size(), 4);
    return h + entries;
}

bool Parse(const std::string& bytes, std::vector<IndexEntry>& out) {
    return ParseIndexEntries(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

TEST(RecycleIndex, EntriesUpToTheLastMarker) {
    std::vector<IndexEntry> out;
    ASSERT_TRUE(Parse(Header(Entry(71, u"$IA1B2C3.txt") + Entry(72, u"$RA1B2C3.txt") + Entry(72, u"$RA1B2~1.TXT", 2) +
                             Last() + Entry(99, u"after")),
                      out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].record, 71u);
    EXPECT_EQ(out[0].sequence, 3u);
    EXPECT_EQ(out[0].parent, 70u);
    EXPECT_EQ(out[0].name, u"$IA1B2C3.txt");
    EXPECT_EQ(out[2].nameSpace, 2u);
}

TEST(RecycleIndex, DamageEndsTheWalkKeepingWhatCameBefore) {
    const std::string good = Entry(71, u"$IA1B2C3.txt");
    std::string zeroLength = Entry(72, u"x");
    PutLe(zeroLength, 8, 0, 2);
    std::string pastEnd = Entry(72, u"x");
    PutLe(pastEnd, 8, 4096, 2);
    std::string keyTooLong = Entry(72, u"x");
    PutLe(keyTooLong, 10, 4000, 2);
    std::string odd = Entry(72, u"x");
    PutLe(odd, 8, 20, 2);
    std::string nameTooLong = Entry(72, u"x");
    nameTooLong[16 + 0x40] = char(200);   // longer than its key: passed over, not a failure
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        size_t entries;
    } cases[] = {
        {"entry length 0", Header(good + zeroLength + Last()), false, 1},
        {"entry past the end", Header(good + pastEnd + Last()), false, 1},
        {"key past the entry", Header(good + keyTooLong + Last()), false, 1},
        {"length not a multiple of 8", Header(good + odd + Last()), false, 1},
        {"no last marker", Header(good), false, 1},
        {"name past its key", Header(good + nameTooLong + Last()), true, 1},
        {"header too short", std::string(15, '\0'), false, 0},
        {"first entry inside the header", Header(good + Last()).replace(0, 1, 1, '\x08'), false, 0},
    };
    for (const Case& c : cases) {
        std::vector<IndexEntry> out;
        EXPECT_EQ(Parse(c.bytes, out), c.ok) << c.what;
        EXPECT_EQ(out.size(), c.entries) << c.what;
    }
    // The end offset may claim more than there is: only the bytes given are read.
    std::string claims = Header(good + Last());
    PutLe(claims, 4, 1u << 30, 4);
    std::vector<IndexEntry> out;
    EXPECT_TRUE(Parse(claims, out));
}

TEST(RecycleIndex, RootAndBlock) {
    std::string root(16, '\0');
    PutLe(root, 0, 0x30, 4);
    PutLe(root, 8, 4096, 4);
    std::string value = root + Header(Entry(71, u"$I1.txt") + Last());
    value[16 + 12] = 1;   // large index
    std::vector<IndexEntry> out;
    bool large = false;
    uint32_t blockSize = 0;
    ASSERT_TRUE(ParseIndexRoot(reinterpret_cast<const uint8_t*>(value.data()), value.size(), out, large, blockSize));
    EXPECT_TRUE(large);
    EXPECT_EQ(blockSize, 4096u);
    EXPECT_EQ(out.size(), 1u);
    value[0] = 0x31;   // indexes something other than file names
    EXPECT_FALSE(ParseIndexRoot(reinterpret_cast<const uint8_t*>(value.data()), value.size(), out, large, blockSize));

    // A 1024-byte block: "INDX", the update sequence at 40 (two sectors), the header at 24.
    std::string block(1024, '\0');
    block.replace(0, 4, "INDX");
    PutLe(block, 4, 40, 2);
    PutLe(block, 6, 3, 2);
    const std::string entries = Header(Entry(72, u"$R1.txt") + Last());
    std::string header = entries;
    PutLe(header, 0, 40, 4);                           // entries after the update sequence
    PutLe(header, 4, 40 + entries.size() - 16, 4);
    block.replace(24, 16, header.substr(0, 16));
    block.replace(24 + 40, entries.size() - 16, entries.substr(16));
    PutLe(block, 40, 0x1234, 2);                       // sequence number, and the saved words
    PutLe(block, 510, 0x1234, 2);
    PutLe(block, 1022, 0x1234, 2);
    std::vector<uint8_t> bytes(block.begin(), block.end());
    std::vector<IndexEntry> fromBlock;
    ASSERT_TRUE(ParseIndexBlock(bytes.data(), bytes.size(), fromBlock));
    ASSERT_EQ(fromBlock.size(), 1u);
    EXPECT_EQ(fromBlock[0].name, u"$R1.txt");
    // A torn write (a sector end that does not match the sequence) is refused.
    bytes.assign(block.begin(), block.end());
    bytes[1022] = 0x99;
    fromBlock.clear();
    EXPECT_FALSE(ParseIndexBlock(bytes.data(), bytes.size(), fromBlock));
}

}  // namespace

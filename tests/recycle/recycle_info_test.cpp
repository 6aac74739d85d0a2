// $I index files of the Vista-and-later Recycle Bin, written byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "scan/recycle_info.h"
#include "tests/recycle/recycle_bytes.h"

namespace {

using recycle_bytes::InfoV1;
using recycle_bytes::InfoV2;
using recycle_bytes::InfoV2Raw;

std::u16string U(const std::string& s) { return plat::Utf8ToUtf16(s); }

// The length goes along with the pointer because the bytes are full of zeros: the version field
// alone has seven of them, and a zero-terminated reading would end there.
RecycleInfoStatus Parse(const std::string& bytes, RecycleInfo& info) {
    return ParseRecycleInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info);
}

TEST(RecycleInfo, BothVersionsGiveSizeTimeAndPath) {
    // 12 + 600 + 9 = 621 units, more than the 260-unit field of version 1 can hold, so this path
    // is used with version 2 alone.
    const std::u16string longPath = u"C:\\Users\\me\\" + std::u16string(600, u'd') + u"\\deep.txt";
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t version;
        std::u16string path;
    } cases[] = {
        {"v1", InfoV1(1234, 0x01D5000000000000ull, u"C:\\Users\\me\\Docs\\a.txt"), 1, u"C:\\Users\\me\\Docs\\a.txt"},
        {"v1 non-ASCII", InfoV1(1234, 0x01D5000000000000ull, U("C:\\Users\\me\\文档\\报告 (最终).docx")), 1,
         U("C:\\Users\\me\\文档\\报告 (最终).docx")},
        {"v1 path of 259 units", InfoV1(1234, 0x01D5000000000000ull, u"C:\\" + std::u16string(256, u'x')), 1,
         u"C:\\" + std::u16string(256, u'x')},
        {"v2", InfoV2(1234, 0x01D5000000000000ull, u"D:\\photos\\cat.jpg"), 2, u"D:\\photos\\cat.jpg"},
        {"v2 long path", InfoV2(1234, 0x01D5000000000000ull, longPath), 2, longPath},
        {"v2 long-path prefix", InfoV2(1234, 0x01D5000000000000ull, u"\\\\?\\" + longPath), 2, longPath},
        {"v2 surrogate pair", InfoV2(1234, 0x01D5000000000000ull, U("C:\\😀.txt")), 2, U("C:\\😀.txt")},
        {"v2 zero inside the length", InfoV2Raw(1234, 0x01D5000000000000ull, 20, u"C:\\a.txt", 40), 2, u"C:\\a.txt"},
    };
    for (const Case& c : cases) {
        RecycleInfo info;
        ASSERT_EQ(Parse(c.bytes, info), RecycleInfoStatus::Ok) << c.what;
        EXPECT_EQ(info.version, c.version) << c.what;
        EXPECT_EQ(info.size, 1234u) << c.what;
        EXPECT_EQ(info.deletionTime, 0x01D5000000000000ull) << c.what;
        EXPECT_EQ(info.path, c.path) << c.what;
    }
}

TEST(RecycleInfo, DamagedFilesAreRefused) {
    const std::string v1 = InfoV1(5, 1, u"C:\\a.txt");
    const std::string v2 = InfoV2(5, 1, u"C:\\a.txt");
    std::string v3 = v2;
    v3[0] = 3;
    std::string v1HighVersion = v1;
    // The version is an eight-byte little-endian number. Read as 32 bits it would be 1 and the
    // file would pass.
    v1HighVersion[4] = 1;   // 2^32 + 1
    // The cuts fall one byte short of the 24-byte header, the 544 bytes of version 1 and the 28
    // bytes before a version 2 path. A length of 9 units needs 28 + 18 = 46 bytes, and room for 8
    // gives 44. For 0xFFFFFFFF the same sum in 32 bits wraps to 26, which would seem to fit. The
    // row above the limit has all its bytes, so the limit alone refuses it.
    struct Case {
        const char* what;
        std::string bytes;
        RecycleInfoStatus status;
    } cases[] = {
        {"empty", "", RecycleInfoStatus::TooShort},
        {"header cut", v2.substr(0, 23), RecycleInfoStatus::TooShort},
        {"v1 cut", v1.substr(0, 543), RecycleInfoStatus::TooShort},
        {"v1 without terminator", InfoV1(5, 1, std::u16string(260, u'x')), RecycleInfoStatus::NoTerminator},
        {"v1 empty path", InfoV1(5, 1, u""), RecycleInfoStatus::EmptyPath},
        {"v2 without length", v2.substr(0, 27), RecycleInfoStatus::TooShort},
        {"v2 length past the file", InfoV2Raw(5, 1, 9, u"C:\\a.txt", 8), RecycleInfoStatus::BadLength},
        {"v2 cut in the path", v2.substr(0, v2.size() - 2), RecycleInfoStatus::BadLength},
        {"v2 length 0", InfoV2Raw(5, 1, 0, u"C:\\a.txt", 9), RecycleInfoStatus::BadLength},
        {"v2 length huge", InfoV2Raw(5, 1, 0xFFFFFFFFu, u"C:\\a.txt", 9), RecycleInfoStatus::BadLength},
        {"v2 length above the limit", InfoV2Raw(5, 1, kRecycleInfoMaxPathUnits + 1, u"C:\\a.txt", kRecycleInfoMaxPathUnits + 1),
         RecycleInfoStatus::BadLength},
        {"v2 empty path", InfoV2Raw(5, 1, 1, u"", 1), RecycleInfoStatus::EmptyPath},
        {"version 3", v3, RecycleInfoStatus::BadVersion},
        {"version 2^32 + 1", v1HighVersion, RecycleInfoStatus::BadVersion},
    };
    for (const Case& c : cases) {
        RecycleInfo info;
        EXPECT_EQ(Parse(c.bytes, info), c.status) << c.what;
    }
    RecycleInfo info;
    // With no bytes at all the length must decide before the pointer is read.
    EXPECT_EQ(ParseRecycleInfo(nullptr, 0, info), RecycleInfoStatus::TooShort);
}

}  // namespace

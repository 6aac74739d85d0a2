// The Win32 side of the platform layer: what only Windows (here Wine) answers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/os.h"
#include "win_test_util.h"

namespace {

// Calls the platform functions on a running system and compares their answers with fixed values or
// with a direct Win32 call for the same thing. It covers text in code pages, error texts, drives,
// raw reads, files and the registry. One sample disk image serves twice: registered as a drive
// beside the real ones, and read raw through the device namespace. Where an error code matters, it
// is fetched right after the failing call, before another call can replace it.
const std::string kSample = SOLVANE_BUILD_FIXTURE_DIR "/sample/sample-fat32.img";

TEST(Win32Text, AnsiIsTheActiveCodePage) {
    // The test prefix runs with a Chinese locale, so the ANSI code page is 936.
    ASSERT_EQ(::GetACP(), 936u);
    // In code page 936 the three Chinese characters take two bytes each, while the ASCII tail
    // keeps one byte per character.
    EXPECT_EQ(plat::Utf16ToAnsi(u"驱动器 c:"), "\xC7\xFD\xB6\xAF\xC6\xF7 c:");
    EXPECT_EQ(plat::AnsiToUtf16("\xC7\xFD\xB6\xAF\xC6\xF7 c:"), u"驱动器 c:");
    // What the code page cannot hold becomes '?', never a lost tail.
    EXPECT_EQ(plat::Utf16ToAnsi(u"a\u0E01b"), "a?b");
    std::u16string out;
    EXPECT_FALSE(plat::CodePageToUtf16(12345, "x", out));
    // Cut to 16 bits this number would be 936, a valid code page, so it must be refused and not
    // shortened.
    EXPECT_FALSE(plat::CodePageToUtf16(0x10000 + 936, "x", out));
    ASSERT_TRUE(plat::CodePageToUtf16(437, "\x82", out));
    EXPECT_EQ(out, u"\u00E9");
    // The emoji lies outside the 16-bit range and is held as a surrogate pair; both halves must
    // survive the round trip.
    EXPECT_EQ(plat::FromWide(plat::ToWide(u"年度 \U0001F600")), u"年度 \U0001F600");
}

TEST(Win32Errors, SystemTexts) {
    EXPECT_FALSE(plat::ErrorText(plat::kErrorFileNotFound).empty());
    std::u16string t = plat::ErrorText(plat::kErrorAccessDenied);
    ASSERT_FALSE(t.empty());
    // System messages normally end in a line break, which has to be gone before the text is placed
    // inside another sentence.
    EXPECT_NE(t.back(), u'\n');
    // A code the system has no message for still yields some text, so a caller has something to
    // show.
    EXPECT_FALSE(plat::ErrorText(0xDEADBEEF).empty());
}

TEST(Win32Drives, RealDrivesAndImagesSideBySide) {
    auto drive = plat::RegisterImage(plat::Utf8ToUtf16(kSample));
    ASSERT_TRUE(drive);
    auto drives = plat::GetLogicalDrives();
    auto has = [&](char16_t c) {
        for (const auto& d : drives)
            if (d == std::u16string{c, u':', u'\\'}) return true;
        return false;
    };
    EXPECT_TRUE(has(u'c'));
    EXPECT_TRUE(has(drive->letter));
    // Images take letters no real drive has.
    EXPECT_FALSE(::GetLogicalDrives() & (1u << (drive->letter - u'a')));
    EXPECT_EQ(plat::GetDriveType(u"c:\\"), plat::DriveType::Fixed);
    plat::FreeSpace fs;
    EXPECT_TRUE(plat::GetDiskFreeSpace(u"c:\\", fs));
    EXPECT_GT(fs.bytesPerSector, 0u);
    ASSERT_TRUE(plat::GetDiskFreeSpace(std::u16string{drive->letter, u':'}, fs));
    EXPECT_EQ(fs.bytesPerSector, 512u);
    std::u16string name;
    ASSERT_TRUE(plat::GetFileSystemName(std::u16string{drive->letter, u':', u'\\'}, name));
    EXPECT_EQ(name, u"FAT32");
    EXPECT_EQ(plat::GetDriveType(u"q:"), plat::DriveType::NoRootDir);
    EXPECT_FALSE(plat::GetDiskFreeSpace(u"not a root", fs));
}

TEST(Win32Devices, UnbufferedReadsAtAnyOffset) {
    // A file named through the device namespace is read the way volumes are: unbuffered, with
    // unaligned requests going through the bounce buffer.
    std::u16string file = plat::Utf8ToUtf16(kSample);
    // Uses backslashes throughout, so the same string works alone and behind the device prefix.
    for (auto& c : file)
        if (c == u'/') c = u'\\';
    auto buffered = plat::os::OpenRawPath(file);
    auto raw = plat::os::OpenRawPath(u"\\\\.\\" + file);
    ASSERT_NE(buffered, nullptr);
    ASSERT_NE(raw, nullptr) << plat::Utf16ToUtf8(plat::ErrorText(plat::LastError()));
    ASSERT_EQ(raw->Size(), buffered->Size());
    const uint64_t size = raw->Size();
    // Keeps the longest case inside the image: 1000 + 2097152 + 333 ends at 2098485, below the
    // 3145728 required here.
    ASSERT_GT(size, 3u << 20);
    // The short cases probe sector borders: offset 511 with length 2 takes the last byte of one
    // 512-byte sector and the first of the next.
    struct Case { uint64_t offset; size_t length; } cases[] = {
        {0, 512}, {1, 1}, {511, 2}, {4096, 8192}, {12345, 70000},
        {(1u << 20) - 100, 300},           // across the bounce buffer's end
        {1000, (2u << 20) + 333},          // longer than the bounce buffer
        {size - 7, 7},                     // the last bytes
    };
    for (const auto& c : cases) {
        // The extra byte leaves room for the raw read to start at index 1, an odd address that an
        // unbuffered read cannot fill directly.
        std::vector<uint8_t> a(c.length + 1), b(c.length + 1);
        ASSERT_TRUE(buffered->ReadAt(c.offset, a.data(), c.length)) << c.offset;
        ASSERT_TRUE(raw->ReadAt(c.offset, b.data() + 1, c.length)) << c.offset;   // unaligned buffer
        EXPECT_EQ(std::memcmp(a.data(), b.data() + 1, c.length), 0) << c.offset;
    }
    plat::AlignedBuffer page(4096);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page.data()) % 4096, 0u);
    ASSERT_TRUE(raw->ReadAt(0, page.data(), 4096));   // the aligned path
    std::vector<uint8_t> a(4096);
    ASSERT_TRUE(buffered->ReadAt(0, a.data(), 4096));
    EXPECT_EQ(std::memcmp(a.data(), page.data(), 4096), 0);
    // Past the end: a failed read, not a short one.
    uint8_t x[16];
    // Eight bytes remain but sixteen are asked for, so the whole request fails.
    EXPECT_FALSE(raw->ReadAt(size - 8, x, 16));
    EXPECT_FALSE(raw->ReadAt(size + 512, x, 1));
    // Offset plus length wraps here: UINT64_MAX - 3 + 8 comes out as 4, which a plain comparison
    // of the sum with the size would accept.
    EXPECT_FALSE(raw->ReadAt(UINT64_MAX - 3, x, 8));
    EXPECT_FALSE(buffered->ReadAt(UINT64_MAX - 3, x, 8));
}

TEST(Win32Devices, MissingDevicesFailCleanly) {
    // The name is well formed but no such disk is expected, so opening fails with an error code.
    // The names below are out of range or malformed, or give a drive letter that is not in use.
    EXPECT_EQ(plat::OpenDevice(u"\\\\.\\PhysicalDrive15"), nullptr);
    EXPECT_NE(plat::LastError(), 0u);
    EXPECT_EQ(plat::OpenDevice(u"\\\\.\\PhysicalDrive99999"), nullptr);
    EXPECT_EQ(plat::OpenDevice(u"nonsense"), nullptr);
    EXPECT_EQ(plat::OpenDevice(u"\\\\.\\q:"), nullptr);
    EXPECT_EQ(plat::os::OpenRawPath(u"c:\\windows"), nullptr);   // a folder is not an image
}

TEST(Win32Files, CreateModesListingAndAttributes) {
    std::u16string dir = TempFile(u"文件夹");
    std::u16string file = plat::JoinPath(dir, u"恢复.txt");
    // Clears what an interrupted run may have left. The file goes first because RemoveDirectory
    // takes empty folders only.
    plat::DeleteFile(file);
    ::RemoveDirectoryW(plat::ToWide(dir).c_str());
    ASSERT_TRUE(plat::CreateDirectory(dir));
    EXPECT_FALSE(plat::CreateDirectory(dir));
    EXPECT_EQ(plat::LastError(), plat::kErrorAlreadyExists);
    std::vector<plat::DirEntry> list;
    ASSERT_TRUE(plat::ListDirectory(dir, list));
    // An empty folder lists as empty: the "." and ".." entries of the Win32 search are not passed
    // on.
    EXPECT_TRUE(list.empty());
    {
        auto f = plat::OpenFile(file, plat::CreateMode::CreateNew, true);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->Write("hello world", 11));
        // SetEnd cuts the file at the current position, so after seeking to 5 just "hello" is
        // left. The block's end closes the file before it is opened and listed again.
        ASSERT_TRUE(f->Seek(5));
        ASSERT_TRUE(f->SetEnd());
        EXPECT_EQ(f->Size(), 5u);
    }
    EXPECT_EQ(plat::OpenFile(file, plat::CreateMode::CreateNew, true), nullptr);
    // An existing file gives a different code from the existing folder above, and callers have to
    // tell the two apart.
    EXPECT_EQ(plat::LastError(), plat::kErrorFileExists);
    ASSERT_TRUE(plat::ListDirectory(dir, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, u"恢复.txt");
    EXPECT_EQ(list[0].size, 5u);
    EXPECT_FALSE(list[0].attributes & plat::kAttrDirectory);
    EXPECT_GT(list[0].lastWrite, 0u);
    EXPECT_TRUE(plat::GetFileAttributes(dir) & plat::kAttrDirectory);
    std::u16string copy = plat::JoinPath(dir, u"copy.txt");
    // With true as the last argument the copy refuses an existing target; with false it replaces
    // it.
    ASSERT_TRUE(plat::CopyFile(file, copy, true));
    EXPECT_FALSE(plat::CopyFile(file, copy, true));
    EXPECT_TRUE(plat::CopyFile(file, copy, false));
    EXPECT_EQ(SizeOf(copy), 5u);
    EXPECT_TRUE(plat::DeleteFile(copy));
    EXPECT_TRUE(plat::DeleteFile(file));
    EXPECT_FALSE(plat::DeleteFile(file));
    EXPECT_EQ(plat::LastError(), plat::kErrorFileNotFound);
    EXPECT_EQ(plat::GetFileAttributes(file), plat::kInvalidAttributes);
    EXPECT_FALSE(plat::ListDirectory(plat::JoinPath(dir, u"missing"), list));
    ::RemoveDirectoryW(plat::ToWide(dir).c_str());
}

TEST(Win32Settings, TheRegistryKey) {
    auto store = plat::OpenSettings(true);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->WriteDword(u"UseAutoSort", 1));
    HKEY key = nullptr;
    // Opens the key directly, without the store, to prove where the value landed and under which
    // type.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tarnwell\\Solvane", 0, KEY_READ | KEY_WRITE, &key), ERROR_SUCCESS);
    DWORD v = 0, size = sizeof v, type = 0;
    EXPECT_EQ(::RegQueryValueExW(key, L"UseAutoSort", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(v, 1u);
    // A value of another type is not read as a number or a string.
    ASSERT_EQ(::RegSetValueExW(key, L"Odd", 0, REG_BINARY, reinterpret_cast<const BYTE*>("abcd"), 4), ERROR_SUCCESS);
    ::RegCloseKey(key);
    uint32_t d = 0;
    std::u16string s;
    // The value holds four bytes, exactly the size of a DWORD, so its type is what must give it
    // away, not its length.
    EXPECT_FALSE(store->ReadDword(u"Odd", d));
    EXPECT_FALSE(store->ReadString(u"Odd", s, 100));
    // Both values are removed, so that no settings stay behind in the user's registry; deleting a
    // missing one reports false.
    EXPECT_TRUE(store->DeleteValue(u"Odd"));
    EXPECT_FALSE(store->DeleteValue(u"Odd"));
    EXPECT_TRUE(store->DeleteValue(u"UseAutoSort"));
}

}  // namespace

/*
 * Opens and releases slots in handle tables of fixed size and checks which slot comes next, which
 * handles are valid and what is logged. Open() finds a free slot, fills it and marks it in use
 * last, so a slot counts as open only once it is complete. The tables are static and keep their
 * contents if a test is repeated in the same process, which is why most tests begin with
 * ReleaseAll().
 */
#include <gtest/gtest.h>

#include <vector>

#include "disk/handles.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "test_util.h"

namespace {

// The vector stands for whatever an open slot owns, so the tests can see whether releasing the
// slot frees it.
struct TestEntry : SlotHeader {
    std::vector<int> owned;
};

using SmallTable = HandleTable<TestEntry, kFatTableSize>;

DeviceHandle Open(SmallTable& t) {
    DeviceHandle h = FindFreeHandleLogged(t, FatLog());
    // A full table has to return here, because the invalid handle is no index into t.
    if (h == kInvalidDeviceHandle) return h;
    t[h].index = static_cast<int32_t>(h);
    t[h].owned.assign(16, 1);
    t[h].inUse = 1;   // the last step of a successful open
    return h;
}

TEST(HandleTable, FillsUpThenFails) {
    static SmallTable t;
    t.ReleaseAll();
    for (uint32_t i = 0; i < kFatTableSize; ++i) EXPECT_EQ(Open(t), i);
    EXPECT_EQ(Open(t), kInvalidDeviceHandle);
}

TEST(HandleTable, ClosedSlotIsReusedFirst) {
    static SmallTable t;
    t.ReleaseAll();
    for (int i = 0; i < 6; ++i) Open(t);
    t.Release(3);
    EXPECT_EQ(t[3].inUse, 0);
    EXPECT_TRUE(t[3].owned.empty());
    EXPECT_EQ(t.Get(3), nullptr);
    // The lowest free slot is taken: 3 first, and then 6, because 0 to 5 are full again.
    EXPECT_EQ(Open(t), 3u);
    EXPECT_EQ(Open(t), 6u);
}

TEST(HandleTable, FailedOpenLeavesSlotFree) {
    static SmallTable t;
    t.ReleaseAll();
    ASSERT_EQ(Open(t), 0u);
    const DeviceHandle h = t.FindFree();
    ASSERT_EQ(h, 1u);
    t[h].owned.assign(4, 0);   // a failing open prepared the slot but never marked it in use
    EXPECT_EQ(t.Get(h), nullptr) << "an unmarked slot is no open device";
    EXPECT_EQ(t.FindFree(), h) << "what it holds does not take the slot";
    t.Release(h);
    EXPECT_TRUE(t[h].owned.empty()) << "releasing frees what the failed open prepared";
    EXPECT_EQ(Open(t), h);
    EXPECT_EQ(t[h].owned.size(), 16u);
    EXPECT_NE(t.Get(0), nullptr) << "the open slot before it is untouched";
}

TEST(HandleTable, BadHandles) {
    static HandleTable<TestEntry, kNtfsTableSize> ntfs;
    static SmallTable fat;
    EXPECT_EQ(ntfs.Get(100), nullptr);
    EXPECT_EQ(fat.Get(50), nullptr);
    EXPECT_EQ(fat.Get(kInvalidDeviceHandle), nullptr);
    EXPECT_EQ(fat.Get(0), nullptr);   // not in use
    Open(fat);
    EXPECT_NE(fat.Get(0), nullptr);
}

TEST(HandleTable, FindFreeHandleLogLines) {
    std::string path = TempPath("handles.log");
    std::u16string w = plat::Utf8ToUtf16(path);
    OpenLogFile(w.c_str());
    static SmallTable t;
    t.ReleaseAll();
    for (uint32_t i = 0; i < kFatTableSize; ++i) Open(t);
    // With the table full, freeing one slot makes the next open log slot 7 and the one after it
    // log the error.
    t.Release(7);
    Open(t);
    Open(t);
    // Closes the log so that all its lines are in the file before it is read.
    OpenLogFile(nullptr);
    std::string log = ReadAll(path);
    EXPECT_NE(log.find(" FAT INFO  FindFreeHandle()\r\n FAT INFO  FindFreeHandle(): returned 7\r\n"),
              std::string::npos);
    EXPECT_NE(log.find(" FAT INFO  FindFreeHandle()\r\n FAT ERROR  FindFreeHandle(): no free handles available\r\n"),
              std::string::npos);
    plat::DeleteFile(w);
}

}  // namespace

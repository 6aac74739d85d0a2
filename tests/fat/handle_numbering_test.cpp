// FAT file handle numbers: one counter per run, starting so that the first handle is 2, never
// reusing a number.
#include <gtest/gtest.h>

#include "fat_test_util.h"

using namespace fattest;

TEST(FatHandleNumbering, FirstIsTwoAndNumbersAreNotReused) {
    std::u16string dev = RegisterVolume(FixtureImage("fat12-rootfull.img"));
    DeviceHandle h = FAT_OpenDevice(dev);
    ASSERT_NE(h, kInvalidDeviceHandle);
    FatFileHandle root = 0;
    ASSERT_EQ(FAT_OpenRootDirectory(h, &root), DS_OK);
    EXPECT_EQ(root, 2u);
    FatFileInfo info;
    ASSERT_EQ(FAT_GetNextFile(root, &info), DS_OK);
    EXPECT_EQ(info.handle, 3u);
    EXPECT_EQ(FAT_CloseHandle(info.handle), DS_OK);
    EXPECT_EQ(FAT_CloseHandle(root), DS_OK);
    EXPECT_EQ(FAT_CloseHandle(root), DS_BAD_HANDLE);   // already closed
    FatFileHandle again = 0;
    ASSERT_EQ(FAT_OpenRootDirectory(h, &again), DS_OK);
    EXPECT_EQ(again, 4u);
    EXPECT_EQ(FAT_CloseHandle(again), DS_OK);
    EXPECT_EQ(FAT_CloseDevice(h), DS_OK);
}

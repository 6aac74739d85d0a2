// CFileList: every DriveScan of the program run, by key. A drive's key is its DriveKey; a
// search result set is stored under the label of its tree node.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "scan/drive_scan.h"
#include "scan/scan_context.h"

// DriveKey: "D:" for a logical drive; the character 0x7B + n and ":" for physical drive n, so
// a key whose first character is above 'z' always denotes a physical drive.
using DriveKey = std::u16string;

constexpr char16_t kPhysicalKeyBase = 0x7B;
// Highest physical drive number a key can carry.
constexpr uint32_t kMaxPhysicalKeyDrive = 0xFFFF - kPhysicalKeyBase;

DriveKey LogicalDriveKey(char16_t letter);
// Empty when `drive` is above kMaxPhysicalKeyDrive.
DriveKey PhysicalDriveKey(uint32_t drive);
bool IsPhysicalDriveKey(const std::u16string& key);
// The physical drive number of a physical-drive key (its first character − 0x7B).
uint32_t PhysicalDriveNumber(const std::u16string& key);

class CFileList {
public:
    CFileList() = default;
    CFileList(const CFileList&) = delete;
    CFileList& operator=(const CFileList&) = delete;

    // The DriveScan stored under `key`, or null.
    DriveScan* FindDriveScan(const std::u16string& key) const;
    // Stores `scan` under `key` and takes ownership of it. A DriveScan stored there before is
    // released (callers remove it first anyway).
    void StoreDriveScan(const std::u16string& key, std::unique_ptr<DriveScan> scan);
    // Releases the DriveScan under `key` with all its records and erases the key. An absent
    // key is not an error. Always true.
    bool RemoveDriveScan(const std::u16string& key);
    // Releases every stored DriveScan; the keys stay (and find nothing) until the list ends.
    void ReleaseAll();

    // The keys in order, with or without a DriveScan.
    size_t KeyCount() const { return scans_.size(); }

    // The scans themselves (BuildFileList, IsScanPossible and the other scan entry points)
    // are declared beside their own code.

    // Scans the drive of `key` into a new DriveScan and stores it under the key: a basic scan,
    // or with `physicalScan` (always for a physical drive) a physical scan of units
    // firstUnit ... endUnit − 1 (endUnit 0: to the end). True when a result was stored, also
    // after a cancel; failures are shown through the context's prompter (scan/dispatch.cpp).
    bool BuildFileList(const std::u16string& key, const ScanContext& ctx, bool physicalScan,
                       uint64_t firstUnit, uint64_t endUnit);
    // Whether the logical drive of `key` can be scanned, and its family (scan/volume_family.h);
    // a failure is shown through `prompter`.
    static bool IsScanPossible(const std::u16string& key, int& family, engine::Prompter& prompter);
    static int GetDrivePartitionType(char16_t letter);
    static bool IsDiskPresent(const std::u16string& key);

private:
    std::map<std::u16string, std::unique_ptr<DriveScan>> scans_;
};

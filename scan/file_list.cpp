/*
 * Turns drives into two-character keys and keeps scans in an ordered map that owns them, so a
 * pointer from FindDriveScan dangles once its key is stored again, removed or released.
 */
#include "scan/file_list.h"

DriveKey LogicalDriveKey(char16_t letter) { return DriveKey{letter, u':'}; }

DriveKey PhysicalDriveKey(uint32_t drive) {
    // Without this bound the 16-bit character would wrap: drive 0xFF85 would give character 0.
    if (drive > kMaxPhysicalKeyDrive) return {};
    return DriveKey{static_cast<char16_t>(kPhysicalKeyBase + drive), u':'};
}

bool IsPhysicalDriveKey(const std::u16string& key) {
    return !key.empty() && key[0] >= kPhysicalKeyBase;
}

uint32_t PhysicalDriveNumber(const std::u16string& key) {
    return IsPhysicalDriveKey(key) ? static_cast<uint32_t>(key[0] - kPhysicalKeyBase) : 0;
}

DriveScan* CFileList::FindDriveScan(const std::u16string& key) const {
    auto it = scans_.find(key);
    return it == scans_.end() ? nullptr : it->second.get();
}

void CFileList::StoreDriveScan(const std::u16string& key, std::unique_ptr<DriveScan> scan) {
    scans_[key] = std::move(scan);
}

bool CFileList::RemoveDriveScan(const std::u16string& key) {
    scans_.erase(key);
    return true;
}

void CFileList::ReleaseAll() {
    for (auto& entry : scans_) entry.second.reset();
}

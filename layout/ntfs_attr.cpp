#include "layout/ntfs_attr.h"

namespace layout::ntfs {

bool GetResidentValue(const uint8_t* attribute, const uint8_t** value, uint32_t* length) {
    if (!attribute || attribute[kAttrNonResident] != 0) return false;
    const size_t attrLength = Le32(attribute + kAttrLength) & 0xFFFF;
    const size_t valueLength = Le32(attribute + kAttrValueLength);
    const size_t valueOffset = Le16(attribute + kAttrValueOffset);
    if (attrLength < kAttrResidentHeader || valueOffset > attrLength || valueLength > attrLength - valueOffset)
        return false;
    *value = attribute + valueOffset;
    *length = static_cast<uint32_t>(valueLength);
    return true;
}

bool ReadStandardTimes(const uint8_t* value, size_t length, StandardTimes& out) {
    if (!value || length < kSiTimesSize) return false;
    out.created = Le64(value + kSiCreationTime);
    out.modified = Le64(value + kSiModificationTime);
    out.mftChanged = Le64(value + kSiMftChangeTime);
    out.accessed = Le64(value + kSiAccessTime);
    return true;
}

bool ReadStandardModificationTime(const uint8_t* value, size_t length, uint64_t& fileTime) {
    if (!value || length < kSiModificationTime + 8) return false;
    fileTime = Le64(value + kSiModificationTime);
    return true;
}

bool FileNameFits(const uint8_t* value, size_t length) {
    return value && length >= kFnName && length >= kFnName + 2u * value[kFnNameLength];
}

std::u16string FileNameText(const uint8_t* value) {
    std::u16string name(value[kFnNameLength], u'\0');
    for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char16_t>(Le16(value + kFnName + 2 * i));
    return name;
}

const uint8_t* ChooseFileName(const uint8_t* record, uint32_t recordSize, bool* dosOnly) {
    const uint8_t* lastDos = nullptr;
    const uint8_t* chosen = WalkAttributes(record, recordSize, [&](const uint8_t* a) {
        if (Le32(a + kAttrType) != kTypeFileName) return false;
        const uint8_t* value;
        uint32_t length;
        if (!GetResidentValue(a, &value, &length) || !FileNameFits(value, length)) return false;
        if (value[kFnNamespace] == kFnDos) {
            lastDos = value;
            return false;
        }
        return true;
    });
    if (chosen) {
        // The walk gives the attribute: its value is the name.
        const uint8_t* value = nullptr;
        uint32_t length = 0;
        GetResidentValue(chosen, &value, &length);
        if (dosOnly) *dosOnly = false;
        return value;
    }
    if (dosOnly) *dosOnly = lastDos != nullptr;
    return lastDos;
}

}  // namespace layout::ntfs

/*
 * Lists the logical drives and formats the names and sizes shown for them. Filling only adds rows:
 * drives are matched by the letter kept as item data, so it can be repeated on a filled list
 * without duplicates. Names come from the registered disk images first and from the shell
 * otherwise.
 */
#include "app/drive_view.h"

#include <cstdio>

#include "app/app_images.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/drive_list.h"

#include <shellapi.h>

bool CDriveView::CreateControl() {
    if (!CreateList({{u"名称", 170, LVCFMT_LEFT}, {u"大小", 70, LVCFMT_LEFT}, {u"类型", 90, LVCFMT_LEFT}}))
        return false;
    RefillDriveList();
    return true;
}

void CDriveView::FillDriveList() {
    int position = 0;
    for (const LogicalVolumeEntry& v : ListLogicalVolumes()) {
        char16_t letter = v.root.empty() ? 0 : v.root[0];
        bool present = false;
        // The case is ignored, because a root may be spelled with either one.
        for (int i = 0; i < list_.Count() && !present; ++i)
            present = plat::AsciiLower(static_cast<char16_t>(list_.ItemData(i))) == plat::AsciiLower(letter);
        // The position also advances for drives already listed, so a new one lands in volume
        // order. With C and E shown and C, D, E reported, D gets index 1, between them.
        int index = position++;
        if (present) continue;
        int row = list_.InsertItem(index, DriveDisplayName(v.root), AppImages().driveImage, letter);
        // Without space information the size cell stays empty instead of showing zero.
        if (v.haveSpace) list_.SetItemText(row, 1, DriveListSizeText(v.size));
        list_.SetItemText(row, 2, v.fileSystem);
    }
}

bool CDriveView::OnNotify(NMHDR* header, LRESULT& result) { return OnActivation(header, result); }

std::u16string DriveDisplayName(const std::u16string& root) {
    // Image letters are compared in lower case here and turned back to upper case for display. An
    // empty root gives letter 0.
    char16_t letter = root.empty() ? 0 : plat::AsciiLower(root[0]);
    if (const plat::ImageDrive* image = plat::FindImageByLetter(letter)) {
        std::u16string name = image->path;
        size_t slash = name.find_last_of(u"\\/");
        if (slash != std::u16string::npos) name = name.substr(slash + 1);
        // A GPT partition of a whole disk shows its partition name too.
        for (const plat::PartitionEntry& p : image->partitions)
            if (p.letter == letter && p.style == plat::PartitionStyle::Gpt && !p.name.empty()) name += u": " + p.name;
        return name + u" (" + static_cast<char16_t>(letter - u'a' + u'A') + u":)";
    }
    SHFILEINFOW info{};
    std::wstring w = plat::ToWide(root);
    // A failed call or an empty display name falls back to the root itself.
    if (::SHGetFileInfoW(w.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME) && info.szDisplayName[0])
        return plat::FromWide(info.szDisplayName);
    return root;
}

std::u16string DriveListSizeText(uint64_t bytes) {
    char buf[64];
    // Units are decimal and the limits exclusive: 1,500,000 gives "1.5 Mb", while exactly
    // 1,000,000 gives "1000.0 Kb". The last branch sees at most 1000, so its cast to int loses
    // nothing.
    if (bytes > 1000000000ull) std::snprintf(buf, sizeof buf, "%.1f Gb", static_cast<double>(bytes) / 1e9);
    else if (bytes > 1000000ull) std::snprintf(buf, sizeof buf, "%.1f Mb", static_cast<double>(bytes) / 1e6);
    else if (bytes > 1000ull) std::snprintf(buf, sizeof buf, "%.1f Kb", static_cast<double>(bytes) / 1e3);
    else std::snprintf(buf, sizeof buf, "%d 字节", static_cast<int>(bytes));
    return plat::Utf8ToUtf16(buf);
}

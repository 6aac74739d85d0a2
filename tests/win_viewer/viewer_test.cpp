// The cluster viewer under Wine, driven by messages: the units of each kind of record from the
// fixture images (compared with the manifests the tools wrote), the red units, what the hex view
// is given, the unit limits, the selection it ends with, and command 142 restoring the chosen
// units of a deleted file through the main frame.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "app/app_images.h"
#include "app/main_frame.h"
#include "app/viewer_dlg.h"
#include "controls/hex_edit.h"
#include "core/settings.h"
#include "detectors/catalogue.h"
#include "disk/fat.h"
#include "disk/ntfs.h"
#include "disk/raw.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "scan/drive_scan.h"
#include "scan/file_list.h"
#include "core/prompter.h"
#include "scan/scan_context.h"
#include "tests/common/test_files.h"
#include "tests/win/frame_fixture.h"
#include "tests/ntfs/ntfs_test_util.h"
#include "ui/prompter.h"

namespace {

using ntfstest::Split;

std::string Fixture(const std::string& rel) { return std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/" + rel; }
std::u16string U(const std::string& s) { return plat::Utf8ToUtf16(s); }

// A line of viewer.manifest: image, path, size, first unit or MFT record, units, units in use.
struct ViewerFile {
    std::string image, path;
    uint64_t size = 0, number = 0;
    std::vector<uint64_t> units, inUse;
};

std::vector<uint64_t> Numbers(const std::string& list) {
    std::vector<uint64_t> out;
    for (const std::string& s : Split(list, ','))
        if (!s.empty()) out.push_back(std::stoull(s));
    return out;
}

ViewerFile ManifestEntry(const std::string& path) {
    std::ifstream in(SOLVANE_FIXTURE_DIR "/viewer/viewer.manifest");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Empty trailing fields are kept: split by hand.
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
        while (f.size() < 6) f.emplace_back();
        if (f[1] != path) continue;
        ViewerFile v{f[0], f[1], std::stoull(f[2]), std::stoull(f[3]), Numbers(f[4]), Numbers(f[5])};
        return v;
    }
    ADD_FAILURE() << "not in the manifest: " << path;
    return {};
}

std::string ReadBytes(const std::string& path, uint64_t offset, size_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string out(length, '\0');
    in.read(out.data(), static_cast<std::streamsize>(length));
    out.resize(static_cast<size_t>(in.gcount()));
    return out;
}

// What the hex view of control 1005 holds (and the viewer says it gave it).
std::string Shown(CViewerDlg& dlg) {
    const CHexEditBase& hex = dlg.HexView();
    const std::string held = hex.Data() ? std::string(reinterpret_cast<const char*>(hex.Data()), hex.Length()) : std::string();
    EXPECT_EQ(held, std::string(dlg.ShownBytes().begin(), dlg.ShownBytes().end()));
    return held;
}

// Byte offset of FAT cluster `cluster` in a FAT32 image, from its boot sector.
uint64_t FatClusterOffset(const std::string& image, uint64_t cluster) {
    const std::string boot = ReadBytes(image, 0, 512);
    auto le16 = [&](int o) { return uint32_t(uint8_t(boot[o])) | uint32_t(uint8_t(boot[o + 1])) << 8; };
    auto le32 = [&](int o) { return le16(o) | le16(o + 2) << 16; };
    const uint64_t bps = le16(11), spc = uint8_t(boot[13]), reserved = le16(14), fats = uint8_t(boot[16]);
    return (reserved + fats * le32(36) + (cluster - 2) * spc) * bps;
}

// Answers the viewer's messages (and the undelete's questions) and keeps them.
class Answers : public ui::Prompter {
public:
    Answers() { oldEngine_ = engine::SetPrompter(this); }
    ~Answers() override { engine::SetPrompter(oldEngine_); }
    int Message(HWND, const std::u16string& text, UINT type) override {
        messages.push_back(text);
        types.push_back(type);
        return IDOK;
    }
    int Message(const std::u16string& text, uint32_t type) override {
        messages.push_back(text);
        types.push_back(type);
        return IDOK;
    }
    ui::FolderChoice ChooseFolder(HWND, const std::u16string&, const std::u16string&, std::u16string& path) override {
        if (folder.empty()) return ui::FolderChoice::Cancelled;
        path = folder;
        return ui::FolderChoice::Chosen;
    }
    int AskOverwrite(const std::u16string&) override { return engine::kOverwriteAll; }

    std::vector<std::u16string> messages;
    std::vector<UINT> types;
    std::u16string folder;

private:
    engine::Prompter* oldEngine_ = nullptr;
};

// Pixels of the viewer's list item `k` drawn in red, with the item drawn selected or not.
int ListRedPixels(HWND viewer, int k, bool selected) {
    HWND list = ::GetDlgItem(viewer, IDC_VIEWER_LIST);
    constexpr int w = 120, h = 24;
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    HBITMAP bmp = ::CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBmp = ::SelectObject(dc, bmp);
    HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(list, WM_GETFONT, 0, 0)));
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_LISTBOX;
    d.CtlID = IDC_VIEWER_LIST;
    d.itemID = static_cast<UINT>(k);
    d.itemAction = ODA_DRAWENTIRE;
    d.itemState = selected ? ODS_SELECTED : 0;
    d.hwndItem = list;
    d.hDC = dc;
    d.rcItem = {0, 0, w, h};
    ::SendMessageW(viewer, WM_DRAWITEM, IDC_VIEWER_LIST, reinterpret_cast<LPARAM>(&d));
    ::GdiFlush();
    int red = 0;
    const auto* p = static_cast<const uint8_t*>(bits);   // B, G, R, x
    for (int i = 0; i < w * h; ++i)
        if (p[4 * i + 2] >= 200 && p[4 * i + 1] < 90 && p[4 * i] < 90) ++red;
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBmp);
    ::DeleteObject(bmp);
    ::DeleteDC(dc);
    return red;
}

// The viewer, modeless, on one record.
struct Viewer {
    explicit Viewer(const FileRecord& r) : dlg(r) { EXPECT_TRUE(dlg.Create(nullptr)); }
    ~Viewer() {
        if (dlg.Handle()) dlg.Destroy();
    }
    HWND List() const { return dlg.Item(IDC_VIEWER_LIST); }
    int Count() const { return static_cast<int>(::SendMessageW(List(), LB_GETCOUNT, 0, 0)); }
    std::u16string Text(int k) const { return dlg.UnitText(k); }
    std::u16string Caption() const { return dlg.ItemText(IDC_VIEWER_CAPTION); }
    bool SelectedButton() const { return dlg.IsItemEnabled(IDC_VIEWER_UNDELETE_SELECTED); }
    // A click on item `k`, with Ctrl or Shift held as `keys` says (MK_CONTROL, MK_SHIFT).
    void Click(int k, WPARAM keys = 0) {
        RECT r{};
        ::SendMessageW(List(), LB_GETITEMRECT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&r));
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ::SendMessageW(List(), WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
        ::SendMessageW(List(), WM_LBUTTONUP, keys, at);
    }
    void Press(int id) { dlg.Send(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(dlg.Item(id))); }
    // Pixels of item `k` drawn in red, with the item drawn selected or not.
    int RedPixels(int k, bool selected) { return ListRedPixels(dlg.Handle(), k, selected); }
    CViewerDlg dlg;
};

std::u16string ShowingCaption(uint64_t unit) {
    return u"数据查看器: 正在显示簇 " + plat::Utf8ToUtf16(std::to_string(unit));
}

class ViewerTest : public ::testing::Test {
protected:
    void TearDown() override { plat::UnregisterAllImages(); }
    DeviceHandle OpenFat(const std::string& image) {
        auto d = plat::RegisterImage(U(Fixture(image)));
        EXPECT_TRUE(d.has_value());
        return d ? FAT_OpenDevice(std::u16string{d->letter, u':'}) : kInvalidDeviceHandle;
    }
    DeviceHandle OpenNtfs(const std::string& image) {
        auto d = plat::RegisterImage(U(Fixture(image)));
        EXPECT_TRUE(d.has_value());
        return d ? OpenMFT((std::u16string{d->letter, u':'}).c_str()) : kInvalidDeviceHandle;
    }
    DeviceHandle OpenDisk(const std::u16string& path) {
        auto d = plat::RegisterImage(path);
        EXPECT_TRUE(d && d->wholeDisk);
        return d ? RAW_OpenDevice(d->driveNumber) : kInvalidDeviceHandle;
    }
};

FileRecord Record(RecordKind kind, DeviceHandle device, uint64_t size, uint64_t firstUnit, uint64_t id = 0) {
    FileRecord r;
    r.kind = kind;
    r.device = device;
    r.size = size;
    r.firstUnit = firstUnit;
    r.id = id;
    r.isDeleted = true;
    return r;
}

TEST_F(ViewerTest, FatFileListsItsClustersWithTheTakenOneInRedAlsoWhenSelected) {
    const ViewerFile three = ManifestEntry("/THREE.BIN");
    ASSERT_EQ(three.units.size(), 3u);
    ASSERT_EQ(three.inUse.size(), 1u);
    const FileRecord rec = Record(RecordKind::Fat, OpenFat("viewer/viewer-fat32.img"), three.size, three.number);
    Viewer v(rec);
    ASSERT_EQ(v.Count(), 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const uint64_t unit = three.units[static_cast<size_t>(k)];
        EXPECT_EQ(v.Text(k), plat::Utf8ToUtf16(std::to_string(unit)));
        EXPECT_EQ(v.dlg.Units()[static_cast<size_t>(k)].unit, unit);
        const bool used = unit == three.inUse[0];
        EXPECT_EQ(v.dlg.Units()[static_cast<size_t>(k)].unitFree == 0, used);
        EXPECT_EQ(v.RedPixels(k, false) > 0, used);
        EXPECT_EQ(v.RedPixels(k, true) > 0, used);
    }
    // The first unit is shown at once, whole; the last shows the file's last bytes only.
    const std::string image = Fixture("viewer/viewer-fat32.img");
    EXPECT_EQ(v.dlg.ShownItem(), 0);
    EXPECT_EQ(v.Caption(), ShowingCaption(three.units[0]));
    EXPECT_EQ(Shown(v.dlg), ReadBytes(image, FatClusterOffset(image, three.units[0]), 512));
    EXPECT_TRUE(v.SelectedButton());
    // The data pane is the hex view, read-only, with four address digits and both columns.
    CHexEditBase& hex = v.dlg.HexView();
    EXPECT_EQ(hex.Handle(), v.dlg.Item(IDC_VIEWER_HEX));
    EXPECT_TRUE(hex.IsReadOnly());
    EXPECT_TRUE(hex.ShowsAddress());
    EXPECT_TRUE(hex.ShowsChars());
    EXPECT_EQ(hex.AddressDigits(), 4);
    EXPECT_EQ(::GetFocus(), v.List());
    v.Click(2);
    EXPECT_EQ(v.dlg.ShownItem(), 2);
    EXPECT_EQ(v.Caption(), ShowingCaption(three.units[2]));
    EXPECT_EQ(Shown(v.dlg), ReadBytes(image, FatClusterOffset(image, three.units[2]), 1500 - 1024));
}

TEST_F(ViewerTest, TheHexViewIsAsWideAsItsColumnsAndTheDialogNarrowsWithIt) {
    const ViewerFile three = ManifestEntry("/THREE.BIN");
    const FileRecord rec = Record(RecordKind::Fat, OpenFat("viewer/viewer-fat32.img"), three.size, three.number);
    Viewer v(rec);
    for (MSG msg; ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) ::DispatchMessageW(&msg);   // the scroll bars
    CHexEditBase& hex = v.dlg.HexView();
    const CHexEditBase::Metrics& m = hex.GetMetrics();
    ASSERT_GT(m.maxTopLine, 0u);   // a whole cluster: the vertical bar stands beside the rows
    // The characters end at the text area's edge: no band of the background after them, and
    // nothing to scroll sideways.
    EXPECT_EQ(m.textArea.right - m.textArea.left, m.totalWidth);
    EXPECT_EQ(m.maxHScroll, 0u);
    auto rect = [&](int id) {
        RECT r{};
        ::GetWindowRect(v.dlg.Item(id), &r);
        ::MapWindowPoints(nullptr, v.dlg.Handle(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    const RECT view = rect(IDC_VIEWER_HEX), caption = rect(IDC_VIEWER_CAPTION), help = rect(ID_HELP);
    const RECT close = rect(IDOK), all = rect(IDC_VIEWER_UNDELETE_ALL);
    // The dialog narrows with the view: the view, its caption and the help button still end
    // at the right margin, the close button keeps its place before the help button, and the
    // left-hand buttons stay clear of it.
    RECT margin{0, 0, 7, 0}, pair{309, 0, 373, 0};   // in dialog units, from the template
    ::MapDialogRect(v.dlg.Handle(), &margin);
    ::MapDialogRect(v.dlg.Handle(), &pair);
    RECT client{};
    ::GetClientRect(v.dlg.Handle(), &client);
    EXPECT_EQ(view.right, help.right);
    EXPECT_EQ(caption.right, view.right);
    EXPECT_NEAR(client.right - view.right, margin.right, 1);
    EXPECT_NEAR(help.left - close.left, pair.right - pair.left, 1);
    EXPECT_LT(all.right, close.left);
    RECT full{0, 0, 440, 0};
    ::MapDialogRect(v.dlg.Handle(), &full);
    EXPECT_LT(client.right, full.right);
}

TEST_F(ViewerTest, SelectedUnitsComeBackInListOrderAndTheButtonNeedsASelection) {
    const ViewerFile three = ManifestEntry("/THREE.BIN");
    const FileRecord rec = Record(RecordKind::Fat, OpenFat("viewer/viewer-fat32.img"), three.size, three.number);
    Viewer v(rec);
    ASSERT_EQ(v.Count(), 3);
    // Clicked last to first: the caret's unit is shown, the list order is what comes back.
    v.Click(2);
    v.Click(0, MK_CONTROL);
    EXPECT_EQ(v.dlg.ShownItem(), 0);
    EXPECT_EQ(::SendMessageW(v.List(), LB_GETSELCOUNT, 0, 0), 2);
    // Ctrl-clicking both away leaves nothing selected: the button goes grey.
    v.Click(0, MK_CONTROL);
    v.Click(2, MK_CONTROL);
    EXPECT_EQ(::SendMessageW(v.List(), LB_GETSELCOUNT, 0, 0), 0);
    EXPECT_FALSE(v.SelectedButton());
    v.Click(2);
    v.Click(0, MK_CONTROL);
    EXPECT_TRUE(v.SelectedButton());
    v.Press(IDC_VIEWER_UNDELETE_SELECTED);
    EXPECT_EQ(v.dlg.Result(), CViewerDlg::kUndeleteSelected);
    EXPECT_EQ(v.dlg.Selection(), (recovery::ClusterSelection{three.units[0], three.units[2]}));
    // Shift extends from the anchor: all three, in order.
    Viewer w(rec);
    w.Click(0);
    w.Click(2, MK_SHIFT);
    w.Press(IDC_VIEWER_UNDELETE_SELECTED);
    EXPECT_EQ(w.dlg.Selection(), three.units);
    // The whole file.
    Viewer all(rec);
    {
        // Help opens the help file (which these tests do not have: they are told so).
        Answers answers;
        all.Press(ID_HELP);
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_NE(answers.messages[0].find(u"Solvane.chm"), std::u16string::npos);
        EXPECT_TRUE(all.dlg.Handle());
    }
    all.Press(IDC_VIEWER_UNDELETE_ALL);
    EXPECT_EQ(all.dlg.Result(), CViewerDlg::kUndeleteAll);
}

TEST_F(ViewerTest, CarvedFileOfAWholeDiskListsSectorsNoneRed) {
    // plasma.jpg, carved from sector 2124 on, 7054 bytes: 14 sectors.
    const FileRecord rec = Record(RecordKind::PhysicalDrive, OpenDisk(U(Fixture("carve/carve-disk.img"))), 7054, 2124);
    Viewer v(rec);
    ASSERT_EQ(v.Count(), 14);
    for (int k = 0; k < 14; ++k) {
        EXPECT_EQ(v.Text(k), plat::Utf8ToUtf16(std::to_string(2124 + k)));
        EXPECT_EQ(v.RedPixels(k, k % 2 == 0), 0);
    }
    const std::string image = Fixture("carve/carve-disk.img");
    EXPECT_EQ(Shown(v.dlg), ReadBytes(image, 2124 * 512, 512));
    EXPECT_EQ(Shown(v.dlg).substr(0, 3), "\xFF\xD8\xFF");
    v.Click(13);
    EXPECT_EQ(Shown(v.dlg), ReadBytes(image, 2137 * 512, 7054 - 13 * 512));
    EXPECT_EQ(v.Caption(), ShowingCaption(2137));
}

TEST_F(ViewerTest, RecycleBinEntryListsBlocksOfItsFile) {
    const std::string path = testfs::TempPath("viewer-recycled.bin");
    std::string bytes(20000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    testfs::WriteAll(path, bytes);
    FileRecord rec = Record(RecordKind::RecycleBin, kInvalidDeviceHandle, bytes.size(), 0);
    rec.recyclePath = U(path);
    {
        Viewer v(rec);
        ASSERT_EQ(v.Count(), 5);
        EXPECT_EQ(v.dlg.UnitSize(), 4096u);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(v.Text(k), plat::Utf8ToUtf16(std::to_string(k)));
            EXPECT_EQ(v.RedPixels(k, true), 0);
        }
        EXPECT_EQ(Shown(v.dlg), bytes.substr(0, 4096));
        v.Click(4);
        EXPECT_EQ(Shown(v.dlg), bytes.substr(4 * 4096));   // 20000 mod 4096 = 3616 bytes
        EXPECT_EQ(v.Caption(), ShowingCaption(4));
        v.Click(1);
        EXPECT_EQ(Shown(v.dlg), bytes.substr(4096, 4096));
    }
    {
        // A block that can no longer be read is not shown: the previous one stays.
        Viewer v(rec);
        testfs::WriteAll(path, "");
        v.Click(3);
        EXPECT_EQ(v.dlg.ShownItem(), 0);
        EXPECT_EQ(v.Caption(), ShowingCaption(0));
    }
    plat::DeleteFile(U(path));
}

TEST_F(ViewerTest, RecycleBinItemsInsideAnImageListTheirOwnClustersNoneRed) {
    // report.txt of the Recycle Bin fixtures: stored in the volume, read by its MFT record
    // (NTFS) or its allocation chain (FAT, written into one-cluster gaps).
    std::string sha;
    std::ifstream manifest(SOLVANE_FIXTURE_DIR "/recycle/recycle.manifest");
    for (std::string line; std::getline(manifest, line);)
        if (line.rfind("Users/me/Docs/report.txt\t", 0) == 0) sha = Split(line, '\t')[3];
    ASSERT_FALSE(sha.empty());
    for (const char* image : {"recycle/ntfs-recycle.img", "recycle/fat32-recycle.img"}) {
        SCOPED_TRACE(image);
        auto d = plat::RegisterImage(U(Fixture(image)));
        ASSERT_TRUE(d);
        const std::u16string key{d->letter, u':'};
        CFileList files;
        Answers answers;
        ASSERT_TRUE(files.BuildFileList(key, ScanContext(nullptr, answers, AppSettings(), TheTypeCatalogue()), false, 0, 0));
        const FileRecord* report = nullptr;
        for (const FileRecord& r : *files.FindDriveScan(key))
            if (r.kind == RecordKind::RecycleBin && !r.isFolder && (r.name == u"report.txt" || r.name == u"REPORT.TXT")) report = &r;
        ASSERT_NE(report, nullptr);
        Viewer v(*report);
        ASSERT_GE(v.Count(), 5);   // 20000 bytes
        std::string all;
        for (int k = 0; k < v.Count(); ++k) {
            EXPECT_NE(v.dlg.Units()[static_cast<size_t>(k)].unitFree, 0u);
            v.Click(k);
            EXPECT_EQ(v.dlg.ShownItem(), k);
            all += Shown(v.dlg);
        }
        EXPECT_EQ(ntfstest::Sha256(reinterpret_cast<const uint8_t*>(all.data()), all.size()), sha);
        plat::UnregisterAllImages();
    }
}

// An exFAT file that Windows deleted keeps its FAT chain: the viewer lists the chain's clusters,
// none taken, and shows the file's bytes in that order.
TEST_F(ViewerTest, WindowsDeletedExfatFileListsTheClustersOfItsChain) {
    std::string sha;
    std::vector<uint64_t> units;
    std::ifstream manifest(SOLVANE_FIXTURE_DIR "/exfat/exfat-windows.manifest");
    for (std::string line; std::getline(manifest, line);) {
        if (line.rfind("chain.bin\t", 0) != 0) continue;
        const std::vector<std::string> f = Split(line, '\t');
        sha = f[4];
        for (const std::string& run : Split(f[6], ',')) {
            const size_t dash = run.find('-');
            for (uint64_t c = std::stoull(run.substr(0, dash)); c <= std::stoull(run.substr(dash + 1)); ++c) units.push_back(c);
        }
    }
    ASSERT_EQ(units.size(), 10u);
    auto d = plat::RegisterImage(U(Fixture("exfat/exfat-windows.img")));
    ASSERT_TRUE(d);
    const std::u16string key{d->letter, u':'};
    CFileList files;
    Answers answers;
    ASSERT_TRUE(files.BuildFileList(key, ScanContext(nullptr, answers, AppSettings(), TheTypeCatalogue()), false, 0, 0));
    const FileRecord* chain = nullptr;
    for (const FileRecord& r : *files.FindDriveScan(key))
        if (r.name == u"chain.bin") chain = &r;
    ASSERT_NE(chain, nullptr);
    Viewer v(*chain);
    ASSERT_EQ(v.Count(), 10);
    std::string all;
    for (int k = 0; k < v.Count(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(v.dlg.Units()[static_cast<size_t>(k)].unit, units[static_cast<size_t>(k)]);
        EXPECT_NE(v.dlg.Units()[static_cast<size_t>(k)].unitFree, 0u);
        v.Click(k);
        all += Shown(v.dlg);
    }
    EXPECT_EQ(ntfstest::Sha256(reinterpret_cast<const uint8_t*>(all.data()), all.size()), sha);
}

TEST_F(ViewerTest, NtfsFilesByTheirRunsResidentDataAndFailures) {
    const DeviceHandle device = OpenNtfs("viewer/viewer-ntfs.img");
    const std::string image = Fixture("viewer/viewer-ntfs.img");
    {
        // Fragmented over the gaps between other files, partly taken by later ones.
        const ViewerFile frag = ManifestEntry("/fragmented.txt");
        ASSERT_FALSE(frag.inUse.empty());
        Viewer v(Record(RecordKind::Ntfs, device, frag.size, 0, frag.number));
        ASSERT_EQ(static_cast<size_t>(v.Count()), frag.units.size());
        for (size_t k = 0; k < frag.units.size(); ++k) {
            SCOPED_TRACE(frag.units[k]);
            EXPECT_EQ(v.Text(static_cast<int>(k)), plat::Utf8ToUtf16(std::to_string(frag.units[k])));
            const bool used = std::find(frag.inUse.begin(), frag.inUse.end(), frag.units[k]) != frag.inUse.end();
            EXPECT_EQ(v.RedPixels(static_cast<int>(k), k % 2 == 1) > 0, used);
        }
        const int last = v.Count() - 1;
        v.Click(last);
        EXPECT_EQ(Shown(v.dlg), ReadBytes(image, frag.units.back() * 4096, frag.size % 4096));
    }
    {
        // Sparse runs are left out; the clusters of the others come whole.
        const ViewerFile holes = ManifestEntry("/holes.bin");
        ASSERT_EQ(holes.units.size(), 2u);
        Viewer v(Record(RecordKind::Ntfs, device, holes.size, 0, holes.number));
        ASSERT_EQ(v.Count(), 2);
        EXPECT_EQ(v.dlg.Units()[0].unit, holes.units[0]);
        EXPECT_EQ(v.dlg.Units()[1].unit, holes.units[1]);
        EXPECT_EQ(Shown(v.dlg).substr(0, 12), "first island");
        v.Click(1);
        EXPECT_EQ(Shown(v.dlg).size(), 4096u);
        EXPECT_EQ(Shown(v.dlg).substr(0, 13), "second island");
    }
    {
        // Resident: the bytes at once, an empty list, nothing to select.
        const ViewerFile note = ManifestEntry("/note.txt");
        Answers answers;
        Viewer v(Record(RecordKind::Ntfs, device, note.size, 0, note.number));
        EXPECT_EQ(v.Count(), 0);
        EXPECT_EQ(Shown(v.dlg).size(), note.size);
        EXPECT_EQ(Shown(v.dlg).substr(0, 7), "000001 ");
        EXPECT_FALSE(v.SelectedButton());
        EXPECT_TRUE(answers.messages.empty());
        // The keyboard is given to the bytes, not to the empty list.
        EXPECT_EQ(::GetFocus(), v.dlg.Item(IDC_VIEWER_HEX));
    }
    struct Failure {
        const char* what;
        uint64_t record;
        const char16_t* message;
    };
    for (const Failure& f : {Failure{"MFT record past the MFT", 1u << 30, u"该文件已损坏"},
                             Failure{"the root folder: no $DATA", 5, u"无法查看该文件，因为未找到数据"}}) {
        SCOPED_TRACE(f.what);
        Answers answers;
        Viewer v(Record(RecordKind::Ntfs, device, 100, 0, f.record));
        EXPECT_EQ(v.Count(), 0);
        EXPECT_FALSE(v.SelectedButton());
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0], f.message);
    }
}

TEST_F(ViewerTest, CompressedFileIsShownAsStoredAfterAWord) {
    // comp/del-text.txt of ntfs-4k: runs 617+4, sparse+12, 621+5, sparse+11, 626+1.
    Answers answers;
    Viewer v(Record(RecordKind::Ntfs, OpenNtfs("ntfs/ntfs-4k.img"), 131849, 0, 73));
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0], u"该文件已被压缩。查看器将按其存储在磁盘上的原样显示原始的压缩数据。");
    EXPECT_EQ(answers.types[0] & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
    std::vector<uint64_t> units;
    for (const ViewerUnit& u : v.dlg.Units()) units.push_back(u.unit);
    EXPECT_EQ(units, (std::vector<uint64_t>{617, 618, 619, 620, 621, 622, 623, 624, 625, 626}));
    EXPECT_EQ(Shown(v.dlg), ReadBytes(Fixture("ntfs/ntfs-4k.img"), 617 * 4096, 4096));
}

// A whole disk of more than 2^31 sectors (sparse on the host): a partition table at the start
// and a marker in sector `marked`.
std::u16string BigDisk(uint64_t marked) {
    const std::u16string path = U(testfs::TempPath("viewer-big-disk.img"));
    auto f = plat::OpenFile(path, plat::CreateMode::CreateAlways, true);
    EXPECT_TRUE(f);
    if (!f) return path;
    uint8_t mbr[512] = {};
    uint8_t* e = mbr + 446;
    e[4] = 0x0C;                 // FAT32 (LBA), never formatted
    e[8] = 0x00, e[9] = 0x08;    // from sector 2048
    e[12] = 0x00, e[13] = 0x08;  // 2048 sectors
    mbr[510] = 0x55, mbr[511] = 0xAA;
    EXPECT_TRUE(f->Write(mbr, sizeof mbr));
    const char marker[] = "beyond two to the thirty-first";
    EXPECT_TRUE(f->Seek(marked * 512));
    EXPECT_TRUE(f->Write(marker, sizeof marker));
    EXPECT_TRUE(f->Seek((marked + 200000) * 512));
    EXPECT_TRUE(f->SetEnd());
    return path;
}

TEST_F(ViewerTest, UnitNumbersAboveTwoToTheThirtyFirstAndTheUnitLimit) {
    const uint64_t marked = (uint64_t{1} << 31) + 7;
    const std::u16string disk = BigDisk(marked);
    const DeviceHandle raw = OpenDisk(disk);
    {
        Viewer v(Record(RecordKind::PhysicalDrive, raw, 1000, marked));
        ASSERT_EQ(v.Count(), 2);
        EXPECT_EQ(v.Text(1), u"2147483656");
        EXPECT_EQ(v.Caption(), u"数据查看器: 正在显示簇 2147483655");
        EXPECT_EQ(Shown(v.dlg).substr(0, 6), "beyond");
        v.Click(1);
        EXPECT_EQ(v.Caption(), u"数据查看器: 正在显示簇 2147483656");
        EXPECT_EQ(Shown(v.dlg).size(), 1000u - 512u);
    }
    // A FAT file of as many clusters as its volume holds is listed, one more refused with a
    // word; physical records from 100001 sectors on.
    const DeviceHandle fat = OpenFat("viewer/viewer-fat32.img");
    uint32_t fatCluster = 0;
    ASSERT_EQ(FAT_GetClusterSize(fat, &fatCluster), DS_OK);
    const int volume = static_cast<int>(FatVolumes().Get(fat)->geometry.clusterCount);
    struct Case {
        RecordKind kind;
        DeviceHandle device;
        uint64_t size;
        int listed;
    };
    for (const Case& c : {Case{RecordKind::Fat, fat, uint64_t(volume) * fatCluster, volume},
                          Case{RecordKind::Fat, fat, uint64_t(volume) * fatCluster + 1, 0},
                          Case{RecordKind::PhysicalDrive, raw, 100000 * 512, 100000},
                          Case{RecordKind::PhysicalDrive, raw, 100000 * 512 + 1, 0}}) {
        SCOPED_TRACE(c.size);
        Answers answers;
        Viewer v(Record(c.kind, c.device, c.size, 3));
        EXPECT_EQ(v.Count(), c.listed);
        EXPECT_EQ(v.SelectedButton(), c.listed > 0);
        if (c.listed) {
            EXPECT_TRUE(answers.messages.empty());
            EXPECT_EQ(v.Text(c.listed - 1), plat::Utf8ToUtf16(std::to_string(3 + c.listed - 1)));
        } else {
            ASSERT_EQ(answers.messages.size(), 1u);
            EXPECT_EQ(answers.messages[0], u"该文件已损坏");
        }
    }
    {
        // A Recycle Bin entry whose index claims a terabyte is refused before anything is listed.
        Answers answers;
        Viewer v(Record(RecordKind::RecycleBin, kInvalidDeviceHandle, uint64_t{1} << 40, 0));
        EXPECT_EQ(v.Count(), 0);
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0], u"该文件已损坏");
    }
    plat::UnregisterAllImages();
    plat::DeleteFile(disk);
}

// Command 142 in the main frame: the viewer opens on the selected deleted file; what it ends
// with is restored into the chosen folder.
class ViewerCommandTest : public FrameTest {};

// What the test does once the modal viewer is up.
std::function<void(HWND)> onViewer;
HHOOK viewerHook = nullptr;
LRESULT CALLBACK ViewerHook(int code, WPARAM w, LPARAM l) {
    if (code == HCBT_ACTIVATE && ::GetDlgItem(reinterpret_cast<HWND>(w), IDC_VIEWER_LIST) && onViewer) {
        auto act = std::move(onViewer);
        onViewer = nullptr;
        act(reinterpret_cast<HWND>(w));
    }
    return ::CallNextHookEx(viewerHook, code, w, l);
}

// Opens `image` as a drive, scans it and selects the root's list row named like `name` (a
// deleted FAT name has lost its first letter).
void SelectFile(CMainFrame& frame, const std::string& image, const std::u16string& name) {
    ASSERT_TRUE(frame.OpenImage(U(image)));
    char16_t letter = 0;
    for (char16_t l = u'a'; l <= u'z' && !letter; ++l)
        if (plat::FindImageByLetter(l)) letter = l;
    CLeftView* tree = frame.Tree();
    tree->Tree().Select(tree->FindDriveNode(letter));
    CFileView* files = frame.FileView();
    int row = -1;
    for (int r = 0; r < files->List().Count(); ++r)
        if (files->RowRecord(r) && files->RowRecord(r)->name.substr(1) == name.substr(1)) row = r;
    ASSERT_GE(row, 0);
    files->List().Select(-1, false);
    files->List().Select(row, true);
    ::SetFocus(files->List().Handle());
}

// Command 142; in the viewer, `items` are selected (in this order) and "反删除选定内容(&S)"
// pressed, or with no items "全部反删除(&U)". Returns the restored file `name`.
std::string RestoreFromViewer(CMainFrame& frame, const std::vector<int>& items, const std::u16string& name) {
    const std::string dir = testfs::TempPath("viewer-restore");
    plat::CreateDirectory(U(dir));
    const std::u16string out = recovery::OutputPath(U(dir), name);
    plat::DeleteFile(out);
    Answers answers;
    answers.folder = U(dir);
    onViewer = [items](HWND dlg) {
        HWND list = ::GetDlgItem(dlg, IDC_VIEWER_LIST);
        const int button = items.empty() ? IDC_VIEWER_UNDELETE_ALL : IDC_VIEWER_UNDELETE_SELECTED;
        ::PostMessageW(list, LB_SETSEL, FALSE, -1);
        for (int k : items) ::PostMessageW(list, LB_SETSEL, TRUE, k);
        ::PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dlg, button)));
    };
    viewerHook = ::SetWindowsHookExW(WH_CBT, ViewerHook, nullptr, ::GetCurrentThreadId());
    frame.Send(WM_COMMAND, ID_VIEW_CLUSTERS);
    ::UnhookWindowsHookEx(viewerHook);
    EXPECT_FALSE(onViewer) << "the viewer did not open";
    onViewer = nullptr;
    EXPECT_TRUE(answers.messages.empty()) << plat::Utf16ToUtf8(answers.messages.empty() ? u"" : answers.messages[0]);
    const std::string bytes = testfs::ReadAll(plat::Utf16ToUtf8(out));
    plat::DeleteFile(out);
    return bytes;
}

TEST_F(ViewerCommandTest, RestoresTheWholeFileOrExactlyTheChosenClusters) {
    const std::string image = Fixture("viewer/viewer-fat32.img");
    SelectFile(frame, image, u"?HREE.BIN");
    const ViewerFile three = ManifestEntry("/THREE.BIN");
    const std::string c0 = ReadBytes(image, FatClusterOffset(image, three.units[0]), 512);
    const std::string c1 = ReadBytes(image, FatClusterOffset(image, three.units[1]), 512);
    const std::string c2 = ReadBytes(image, FatClusterOffset(image, three.units[2]), 1500 - 1024);
    EXPECT_EQ(RestoreFromViewer(frame, {}, u"_HREE.BIN"), c0 + c1 + c2);
    EXPECT_EQ(RestoreFromViewer(frame, {2, 0}, u"_HREE.BIN"), c0 + c2);
    EXPECT_EQ(RestoreFromViewer(frame, {1}, u"_HREE.BIN"), c1);
}

TEST_F(ViewerCommandTest, ChosenClustersOfAnNtfsFileAreWrittenWholeAndPassTheSizeCheck) {
    // The first and the last cluster of the fragmented file: written whole, in list order; the
    // clusters left out count towards its size, so no integrity warning follows.
    const std::string image = Fixture("viewer/viewer-ntfs.img");
    SelectFile(frame, image, u"fragmented.txt");
    const ViewerFile frag = ManifestEntry("/fragmented.txt");
    const int last = static_cast<int>(frag.units.size()) - 1;
    EXPECT_EQ(RestoreFromViewer(frame, {last, 0}, u"fragmented.txt"),
              ReadBytes(image, frag.units.front() * 4096, 4096) + ReadBytes(image, frag.units.back() * 4096, 4096));
}

TEST_F(ViewerCommandTest, ExfatClustersLeftInUseByNothingAreNotRedWhenTheFileIsRatedGood) {
    // Deleted with their bitmap bits left set: after a complete walk the rating counts their
    // clusters free, and so does the viewer opened on them from the list.
    const std::string image = Fixture("exfat/exfat-windows.img");
    struct Case {
        const char* name;
        size_t units;
    };
    for (const Case& c : {Case{"leaked.bin", 5}, Case{"leaked-chain.bin", 5}}) {
        SCOPED_TRACE(c.name);
        SelectFile(frame, image, U(c.name));
        std::vector<FileRecord*> rows;
        frame.FileView()->GetSelectedRecords(rows);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->chance, RecoveryChance::Good);
        std::vector<int> red;
        onViewer = [&red](HWND dlg) {
            const int count = static_cast<int>(::SendDlgItemMessageW(dlg, IDC_VIEWER_LIST, LB_GETCOUNT, 0, 0));
            for (int k = 0; k < count; ++k) red.push_back(ListRedPixels(dlg, k, false));
            ::PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        };
        viewerHook = ::SetWindowsHookExW(WH_CBT, ViewerHook, nullptr, ::GetCurrentThreadId());
        frame.Send(WM_COMMAND, ID_VIEW_CLUSTERS);
        ::UnhookWindowsHookEx(viewerHook);
        EXPECT_FALSE(onViewer) << "the viewer did not open";
        onViewer = nullptr;
        EXPECT_EQ(red, std::vector<int>(c.units, 0));
    }
}

TEST_F(ViewerTest, ARecordOfNoBytesGivesAnEmptyListWithoutAWord) {
    Answers answers;
    const FileRecord empty = Record(RecordKind::Fat, OpenFat("viewer/viewer-fat32.img"), 0, 3);
    Viewer v(empty);
    EXPECT_EQ(v.Count(), 0);
    EXPECT_FALSE(v.SelectedButton());
    EXPECT_TRUE(answers.messages.empty());
}

}  // namespace

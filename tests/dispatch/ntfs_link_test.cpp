// The NTFS linking pass on record tables made by hand: missing parents go under ORPHAN, files
// as parents leave a record unlinked, a missing root is supplied, and loops of stale parent
// references are broken so that every tree operation ends.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "scan/ntfs_scan.h"
#include "scan/tree.h"

namespace {

struct Rec {
    RecordId id, parent;
    bool folder, deleted;
};

constexpr DeviceHandle kDevice = 7;

std::unique_ptr<DriveScan> Make(std::initializer_list<Rec> recs) {
    auto scan = std::make_unique<DriveScan>();
    for (const Rec& r : recs) {
        FileRecord& f = scan->Get(r.id);
        f.parentId = r.parent;
        f.isFolder = r.folder;
        f.isDeleted = r.deleted;
        f.name = r.id == RootRecordId ? u"." : u"r" + std::u16string(1, char16_t(u'0' + r.id % 10));
        f.device = kDevice;
    }
    return scan;
}

// Walks the tree from the root: the place of each record (its folder), each record at most
// once; fails on a record met twice.
std::map<RecordId, RecordId> Places(DriveScan& scan) {
    std::map<RecordId, RecordId> place;
    std::vector<RecordId> stack{RootRecordId};
    while (!stack.empty()) {
        RecordId id = stack.back();
        stack.pop_back();
        for (RecordId c : scan.Get(id).children) {
            EXPECT_FALSE(place.count(c)) << c << " is in the tree twice";
            if (place.count(c)) return place;
            place[c] = id;
            EXPECT_EQ(scan.Get(c).parentId, id) << c;
            if (scan.Get(c).isFolder) stack.push_back(c);
        }
    }
    return place;
}

TEST(NtfsLink, ParentsMissingParentsFilesAsParents) {
    auto scan = Make({
        {5, 0, true, false},
        {11, 5, true, false},    // $Extend
        {40, 5, true, true},     // deleted folder under the root
        {41, 40, false, true},   // deleted file in it
        {42, 999, false, true},  // parent not in the scan -> ORPHAN
        {43, 998, true, true},   // folder with a missing parent -> ORPHAN, marks it hasSubfolders
        {44, 43, false, true},   // stays under its folder inside ORPHAN
        {45, 41, false, true},   // parent is a deleted file -> ORPHAN, not lost
    });
    NtfsLinkRecords(kDevice, u"q:", *scan);
    auto place = Places(*scan);
    const std::map<RecordId, RecordId> want = {
        {11, 5}, {40, 5}, {41, 40}, {OrphanRecordId, 5}, {42, OrphanRecordId}, {43, OrphanRecordId}, {44, 43},
        {45, OrphanRecordId},
    };
    EXPECT_EQ(place, want);
    const FileRecord& orphan = scan->Get(OrphanRecordId);
    EXPECT_EQ(orphan.name, u"ORPHAN");
    EXPECT_TRUE(orphan.isFolder);
    EXPECT_TRUE(orphan.isDeleted);
    EXPECT_TRUE(orphan.hasSubfolders);
    EXPECT_EQ(orphan.device, kDevice);
    EXPECT_EQ(orphan.driveLetter, u'q');
    EXPECT_EQ(orphan.kind, RecordKind::Ntfs);
    EXPECT_TRUE(scan->Get(RootRecordId).hasSubfolders);
    EXPECT_FALSE(scan->Get(40).hasSubfolders);
}

TEST(NtfsLink, NoOrphanFolderWhenEveryParentIsFound) {
    auto scan = Make({{5, 0, true, false}, {20, 5, false, true}});
    NtfsLinkRecords(kDevice, u"q:", *scan);
    EXPECT_EQ(scan->Find(OrphanRecordId), nullptr);
    EXPECT_EQ(scan->Get(5).children, std::vector<RecordId>{20});
    EXPECT_FALSE(scan->Get(5).hasSubfolders);
}

TEST(NtfsLink, AMissingRootIsSupplied) {
    auto scan = Make({{30, 5, true, false}, {31, 30, false, true}, {32, 77, false, true}});
    NtfsLinkRecords(kDevice, u"q:", *scan);
    const FileRecord* root = scan->Find(RootRecordId);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, u".");
    EXPECT_TRUE(root->isFolder);
    EXPECT_FALSE(root->isDeleted);
    EXPECT_EQ(root->parentId, 0u);
    EXPECT_EQ(root->device, kDevice);
    auto place = Places(*scan);
    EXPECT_EQ(place[30], 5u);
    EXPECT_EQ(place[31], 30u);
    EXPECT_EQ(place[OrphanRecordId], 5u);
    EXPECT_EQ(place[32], OrphanRecordId);
}

TEST(NtfsLink, ARootReadAsADeletedFileBecomesTheRootFolder) {
    auto scan = Make({{5, 3, false, true}, {30, 5, false, true}});
    NtfsLinkRecords(kDevice, u"q:", *scan);
    EXPECT_TRUE(scan->Get(5).isFolder);
    EXPECT_EQ(scan->Get(5).parentId, 0u);
    EXPECT_EQ(Places(*scan)[30], 5u);
}

TEST(NtfsLink, LoopsOfParentReferencesAreBrokenAndEveryRecordGetsOnePlace) {
    struct Case {
        const char* what;
        std::initializer_list<Rec> recs;
    } cases[] = {
        {"self", {{5, 0, true, false}, {50, 50, true, true}, {51, 50, false, true}}},
        {"two", {{5, 0, true, false}, {50, 51, true, true}, {51, 50, true, true}, {52, 51, false, true}}},
        {"three, with a branch into it",
         {{5, 0, true, false}, {60, 62, true, true}, {61, 60, true, true}, {62, 61, true, true},
          {63, 61, false, true}, {64, 63, false, true}, {65, 5, true, false}}},
    };
    for (const Case& c : cases) {
        auto scan = Make(c.recs);
        NtfsLinkRecords(kDevice, u"q:", *scan);
        auto place = Places(*scan);
        std::set<RecordId> linked;
        for (auto& [id, folder] : place) linked.insert(id);
        for (const Rec& r : c.recs) {
            if (r.id == RootRecordId) continue;
            EXPECT_EQ(linked.count(r.id), 1u) << c.what << ": " << r.id;
        }
        // The tree operations end, and see the deleted files below the loop.
        EXPECT_TRUE(MarkEmptyFolders(scan->Get(RootRecordId), *scan)) << c.what;
        EXPECT_FALSE(scan->Get(OrphanRecordId).isEmpty) << c.what;
    }
}

// Sequence numbers: a reference whose number is the parent record's (or one less, when the parent
// folder is deleted: freeing a record raises its number) links; any other number means the
// record now holds another folder, and the file goes to ORPHAN.
TEST(NtfsLink, ParentReferencesMustMatchTheParentsSequenceNumber) {
    struct Case {
        const char* what;
        bool parentDeleted;
        uint16_t parentSequence, referenceSequence;
        bool linked;
    } cases[] = {
        {"same number", false, 7, 7, true},
        {"deleted parent, one step on", true, 8, 7, true},
        {"deleted parent, number wrapped past zero", true, 1, 0xFFFF, true},
        {"live parent, one step on: reused", false, 8, 7, false},
        {"deleted parent, two steps on: reused", true, 9, 7, false},
        {"reference without a number (old volumes)", false, 9, 0, true},
    };
    for (const Case& c : cases) {
        auto scan = Make({{5, 0, true, false}, {40, 5, true, c.parentDeleted}, {41, 40, false, true}});
        NtfsSequences seq;
        seq.Store(5, 5, 5);
        seq.Store(40, c.parentSequence, 5);
        seq.Store(41, 3, c.referenceSequence);
        NtfsLinkRecords(kDevice, u"q:", *scan, &seq);
        EXPECT_EQ(Places(*scan)[41], c.linked ? 40u : OrphanRecordId) << c.what;
    }
}

// A base reference read from a damaged record can name any record number: the sequence table
// keeps only numbers the walk can meet, so such a number costs no memory.
TEST(NtfsLink, SequenceNumbersPastTheWalkAreNotKept) {
    NtfsSequences seq;
    seq.SetLimit(100);
    seq.Store(99, 4, 5);
    seq.Store(100, 4, 5);
    seq.Store(RecordId{1} << 47, 4, 5);
    uint16_t own = 0, parent = 0;
    EXPECT_TRUE(seq.Find(99, own, parent));
    EXPECT_EQ(own, 4);
    EXPECT_EQ(parent, 5);
    EXPECT_FALSE(seq.Find(100, own, parent));
    EXPECT_FALSE(seq.Find(RecordId{1} << 47, own, parent));
}

}  // namespace

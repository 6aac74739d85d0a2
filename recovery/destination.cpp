/*
 * Turns a requested folder path into an open folder, creating what is missing, or into a problem
 * with the path and system error that explain it. It climbs from the requested path to the nearest
 * folder that exists, checks that one against the source drives, and only then creates the missing
 * names from the top down. That order matters: no folder is created before the source checks have
 * passed. If a creation fails, the folders already made are removed again.
 */
#include "recovery/destination.h"

#include "platform/text.h"

namespace recovery {

namespace {

bool IsSeparator(char16_t c) {
#ifdef _WIN32
    return c == u'\\' || c == u'/';
#else
    return c == u'/';
#endif
}

// Length of the root part of `path` that has no parent: "/", "C:\", "C:", "\\?\C:\",
// "\\server\share\"; 0 for a relative path.
size_t RootLength(const std::u16string& p) {
#ifdef _WIN32
    size_t i = 0;
    if (p.rfind(u"\\\\?\\", 0) == 0) i = 4;
    if (p.size() >= i + 2 && p[i + 1] == u':') {
        i += 2;
        if (p.size() > i && IsSeparator(p[i])) ++i;
        return i;
    }
    // For \\srv\share\dir the count starts after the two leading separators and stops behind the
    // second one that follows, giving 12. Without a separator after the share, the whole path is
    // root.
    if (i == 0 && p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
        // \\server\share\ .
        size_t n = 2, parts = 0;
        while (n < p.size() && parts < 2) {
            if (IsSeparator(p[n])) ++parts;
            ++n;
        }
        return n;
    }
    if (!p.empty() && IsSeparator(p[0])) return 1;
    return i;
#else
    return !p.empty() && p[0] == u'/' ? 1 : 0;
#endif
}

// The root keeps its separator: "/a//" becomes "/a", but "/" stays "/" and "C:\" stays "C:\".
std::u16string WithoutTrailingSeparators(std::u16string p) {
    const size_t root = RootLength(p);
    while (p.size() > root && IsSeparator(p.back())) p.pop_back();
    return p;
}

// The folder above `p` ("" for a relative name without one) and the last name of `p`.
void Split(const std::u16string& p, std::u16string& parent, std::u16string& name) {
    // "/a//b" splits into "/a" and "b", "/b" into "/" and "b", and "b" into an empty parent and
    // "b". A path that is only a root yields an empty name, which is how the climb below knows it
    // cannot go higher.
    const size_t root = RootLength(p);
    size_t i = p.size();
    while (i > root && !IsSeparator(p[i - 1])) --i;
    name = p.substr(i);
    size_t end = i;
    while (end > root && IsSeparator(p[end - 1])) --end;
    parent = p.substr(0, end);
}

// Whether `name` (one part of a path) and the whole `path` fit the system's limits.
bool NameFits(const std::u16string& name) {
#ifdef _WIN32
    return name.size() <= 255;
#else
    // The limit counts UTF-8 bytes here, not characters: 128 letters of two bytes each make 256
    // and do not fit.
    return plat::Utf16ToUtf8(name).size() <= 255;
#endif
}
bool PathFits(const std::u16string& path) {
#ifdef _WIN32
    return path.size() < 32000;
#else
    return plat::Utf16ToUtf8(path).size() < 4096;
#endif
}

// Takes the result by value, so fields set before the failure, such as the source, survive in what
// is returned. The root is dropped, so a failed result holds no open folder.
PreparedDestination Fail(PreparedDestination d, DestinationProblem problem, const std::u16string& at,
                         uint32_t error = 0) {
    d.problem = problem;
    d.at = at;
    d.systemError = error;
    d.root.reset();
    return d;
}

}  // namespace

// A drive backed by a mounted image gives the path of the image file. Otherwise it is the device
// path, such as \\.\PhysicalDrive2 or \\.\c:. An empty key gives an empty string, which the checks
// below skip.
std::u16string SourceOfDrive(const DriveKey& key) {
    if (key.empty()) return {};
    if (IsPhysicalDriveKey(key)) {
        const uint32_t n = PhysicalDriveNumber(key);
        if (const plat::ImageDrive* d = plat::FindImageByDriveNumber(n)) return d->path;
        return u"\\\\.\\PhysicalDrive" + plat::Utf8ToUtf16(std::to_string(n));
    }
    if (const plat::ImageDrive* d = plat::FindImageByLetter(key[0])) return d->path;
    return std::u16string(u"\\\\.\\") + plat::AsciiLower(key[0]) + u':';
}

PreparedDestination PrepareDestination(const std::u16string& dir, const std::vector<std::u16string>& sources,
                                       bool allowOnSource) {
    PreparedDestination d;
    d.dir = dir;
    if (dir.empty()) return Fail(std::move(d), DestinationProblem::CannotOpen, dir, plat::kErrorFileNotFound);
    const std::u16string full = WithoutTrailingSeparators(dir);
    if (!PathFits(full)) return Fail(std::move(d), DestinationProblem::TooLong, dir, plat::kErrorNameTooLong);

    // The existing folder nearest to DIR (DIR itself when it exists), and the names of the
    // folders that are missing below it.
    std::u16string existing = full;
    std::vector<std::u16string> missing;
    for (;;) {
        // An empty path means the climb used up a relative name, so the current folder is asked
        // instead.
        if (plat::GetFileAttributes(existing.empty() ? u"." : existing) != plat::kInvalidAttributes) break;
        const uint32_t error = plat::LastError();
        if (error == plat::kErrorNameTooLong)
            return Fail(std::move(d), DestinationProblem::TooLong, existing, error);
        // Only "not found" answers let the climb go on. After another error the folder might
        // exist, so it must not be treated as missing.
        if (error != plat::kErrorFileNotFound && error != 3 /* path not found */)
            return Fail(std::move(d), DestinationProblem::CannotOpen, existing, error);
        std::u16string parent, name;
        Split(existing, parent, name);
        // Nothing is left to climb to. Without this exit, a root that does not answer would loop
        // forever.
        if (name.empty()) return Fail(std::move(d), DestinationProblem::CannotOpen, existing, error);
        if (!NameFits(name)) return Fail(std::move(d), DestinationProblem::TooLong, existing, plat::kErrorNameTooLong);
        // Inserting at the front keeps the creation order: for /a/b/c where only /a exists, the
        // list ends as b, c.
        missing.insert(missing.begin(), name);
        existing = parent;
    }
    const std::u16string shown = existing.empty() ? u"." : existing;

    // This runs before the folder test and regardless of allowOnSource, so a destination that is
    // itself a source image is reported as the source and not as a mere file.
    for (const std::u16string& s : sources)
        if (!s.empty() && plat::SameFile(shown, s)) {
            d.source = s;
            return Fail(std::move(d), DestinationProblem::IsSource, shown);
        }
    if (!(plat::GetFileAttributes(shown) & plat::kAttrDirectory))
        return Fail(std::move(d), DestinationProblem::NotAFolder, shown);
    // Testing the existing folder is enough, since the missing ones will be created inside it.
    if (!allowOnSource)
        for (const std::u16string& s : sources)
            if (!s.empty() && plat::PathOnSource(shown, s)) {
                d.source = s;
                return Fail(std::move(d), DestinationProblem::OnSource, shown);
            }
    if (!plat::FolderWritable(shown)) return Fail(std::move(d), DestinationProblem::NotWritable, shown, plat::LastError());

    std::shared_ptr<plat::Folder> folder = plat::OpenFolder(shown);
    if (!folder) return Fail(std::move(d), DestinationProblem::CannotOpen, shown, plat::LastError());
    // Starts from the possibly empty path, not from ".", so created paths keep the form the caller
    // gave.
    std::u16string path = existing;
    for (const std::u16string& name : missing) {
        path = path.empty() ? name : plat::JoinPath(path, name);
        std::unique_ptr<plat::Folder> next;
        if (folder->MakeFolder(name)) {
            // Recorded before entering, so a folder that was made but cannot be entered is still
            // removed below.
            d.created.push_back(path);
            next = folder->Enter(name);
        }
        if (!next) {
            // Read before the cleanup, whose own system calls could overwrite it.
            const uint32_t error = plat::LastError();
            folder.reset();   // an open folder cannot be removed on Windows
            RemoveEmptyCreatedFolders(d);
            d.created.clear();
            const DestinationProblem p =
                error == plat::kErrorNameTooLong ? DestinationProblem::TooLong : DestinationProblem::CannotCreate;
            return Fail(std::move(d), p, path, error);
        }
        folder = std::move(next);
    }
    d.root = std::move(folder);
    return d;
}

void RemoveEmptyCreatedFolders(PreparedDestination& destination) {
    destination.root.reset();
    // Goes deepest first, since a parent can be removed only once its child is gone. The list
    // itself is left unchanged.
    for (size_t i = destination.created.size(); i > 0; --i) {
        std::u16string parent, name;
        Split(destination.created[i - 1], parent, name);
        auto folder = plat::OpenFolder(parent.empty() ? u"." : parent);
        if (!folder || !folder->RemoveFolder(name)) return;   // not empty: what is above stays too
    }
}

}  // namespace recovery

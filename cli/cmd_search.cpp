// solvane-cli search SOURCE [options]: scans SOURCE as `scan` does, then lists the files below
// --in that pass the name, size, date and content tests, printed as `scan` prints records.
#include <cstdio>
#include <optional>
#include <unordered_set>

#include "cli/command.h"
#include "cli/record_output.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/file_list.h"
#include "scan/recycle.h"
#include "search/search.h"

namespace cli {
namespace {

// A FILETIME counts ticks of 100 nanoseconds, so a second is 10,000,000 ticks and a day
// 864,000,000,000.
constexpr uint64_t kFileTimeSecond = 10000000;
constexpr uint64_t kFileTimeDay = 86400 * kFileTimeSecond;

// The options as parsed, before any is turned into a search criterion. The optional fields tell an
// option left out from one given as empty: without --text there is no content test, while an empty
// --text is refused. `after` and `before` are plain strings, so an empty value there counts as not
// given.
struct SearchOptions {
    std::string source;
    int partition = 0;
    bool physical = false;
    std::string in, name = "*";
    std::optional<std::string> minSize, maxSize;
    std::string after, before;
    std::optional<uint32_t> lastDays;
    std::optional<std::string> text, hex;
    std::string encoding = "all";
    bool matchCase = false, json = false, exitStatus = false, utc = false;
    LocationOptions location;
};

// A local date "YYYY-MM-DD[THH:MM[:SS]]" as a FILETIME of that local time. A date alone is the
// start of the day, or with `endOfDay` its last moment.
bool ParseLocalDate(const std::string& s, bool endOfDay, uint64_t& out) {
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    char sep = 0;
    int used = 0;
    // The length alone picks the form: 10 characters for a date, 16 with hours and minutes, 19
    // with seconds.
    const bool dateOnly = s.size() == 10;
    if (dateOnly) {
        // %n stores how many characters were read and does not add to sscanf's result. Comparing
        // it with the length refuses text that matches the numbers but leaves something unread.
        if (std::sscanf(s.c_str(), "%4u-%2u-%2u%n", &y, &mo, &d, &used) != 3 || used != 10) return false;
    } else if (s.size() == 16) {
        if (std::sscanf(s.c_str(), "%4u-%2u-%2u%c%2u:%2u%n", &y, &mo, &d, &sep, &h, &mi, &used) != 6 || used != 16)
            return false;
    } else if (s.size() == 19) {
        if (std::sscanf(s.c_str(), "%4u-%2u-%2u%c%2u:%2u:%2u%n", &y, &mo, &d, &sep, &h, &mi, &sec, &used) != 7 ||
            used != 19)
            return false;
    } else {
        return false;
    }
    // %c takes any character, so the separator is checked here.
    if (!dateOnly && sep != 'T' && sep != ' ') return false;
    // sscanf skips blanks before a number, so " 2024-1-05" also gives three numbers over ten
    // characters. Its fifth character is '4', not '-', and it is refused here.
    for (size_t i : {size_t{4}, size_t{7}})
        if (s[i] != '-') return false;
    // %u accepts a sign: "2024-+1-05" passes the count, the length and the hyphen test, and the
    // '+' is caught here.
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == 'T' || c == ' ')) return false;
    // FILETIME starts in 1601, and 30827 is the last year a SYSTEMTIME can hold. Month and day are
    // left to the conversion and the comparison after it.
    if (y < 1601 || y > 30827 || h > 23 || mi > 59 || sec > 59) return false;
    const auto u16 = [](unsigned v) { return static_cast<uint16_t>(v); };
    const plat::SystemTime st{u16(y), u16(mo), 0, u16(d), u16(h), u16(mi), u16(sec), 0};
    if (!plat::SystemTimeToFileTime(st, out)) return false;
    // The conversion accepts days past the month's end on some systems: the date must come back.
    plat::SystemTime back;
    // If 2023-02-30 came back as March 2, both month and day would differ and the date would be
    // refused.
    if (!plat::FileTimeToSystemTime(out, back) || back.year != y || back.month != mo || back.day != d) return false;
    // One tick less than a day gives 23:59:59.9999999. A value with a time of its own is not
    // extended, whatever `endOfDay` says.
    if (dateOnly && endOfDay) out += kFileTimeDay - 1;
    return true;
}

// An odd number of digits passes; empty text does not, so an empty --hex is reported instead of
// searching without a content test.
bool IsHexDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The path of a record from the root, as `scan` prints it.
std::string PathOf(DriveScan& scan, const FileRecord& record) {
    std::string path = plat::Utf16ToUtf8(record.name);
    // The ids already visited end the walk when damaged parent links form a loop. If a parent is
    // not found, the path starts at the highest folder reached.
    std::unordered_set<RecordId> seen{record.id};
    for (const FileRecord* r = scan.Find(record.parentId); r && r->id != RootRecordId && seen.insert(r->id).second;
         r = scan.Find(r->parentId))
        path = plat::Utf16ToUtf8(r->name) + "/" + path;
    return path;
}

// Runs in a fixed order: criteria from the options, scan, folders to search, search and printing
// per volume, then the count and the exit status.
int RunSearchCommand(const SearchOptions& o) {
    SetUtcListing(o.utc);
    // Everything that can be wrong with the options is found before the scan.
    SearchCriteria c;
    c.namePattern = plat::Utf8ToUtf16(o.name);
    if (c.namePattern.empty()) {
        PrintError(o.source, Say(Text::SearchEmptyName));
        return kExitBadSource;
    }
    // Sizes, and with both bounds a range: more than --min-size and at most --max-size (the
    // search tests one bound, the upper one is applied to what it finds).
    uint64_t minSize = 0, maxSize = UINT64_MAX;
    // The results of ParseSize are not tested because both options carry the SizeValue() check in
    // SetupSearch. A bound not given keeps its default, 0 or UINT64_MAX.
    if (o.minSize) ParseSize(*o.minSize, minSize);
    if (o.maxSize) ParseSize(*o.maxSize, maxSize);
    // The lower bound is exclusive and the upper inclusive, so equal bounds leave no size: 10 to
    // 10 is empty, while 10 to 11 admits 11.
    if (o.minSize && o.maxSize && minSize >= maxSize) {
        PrintError(o.source, Say(Text::SearchEmptySizeRange, {*o.minSize, *o.maxSize}));
        return kExitBadSource;
    }
    if (o.minSize || o.maxSize) {
        c.sizeEnabled = true;
        // With both bounds the search tests the minimum, and the loop over the results drops what
        // exceeds `maxSize`.
        c.sizeAtLeast = o.minSize.has_value();
        c.sizeBytes = o.minSize ? minSize : maxSize;
    }
    if (o.lastDays) {
        uint64_t now = 0;
        // The range is in local time, like the dates of --after and --before. If the conversion
        // fails, UTC is used instead.
        if (!plat::FileTimeToLocalFileTime(plat::CurrentFileTime(), now)) now = plat::CurrentFileTime();
        c.dateEnabled = true;
        c.dateTo = now;
        // The option's check allows at most 6 digits, and 999,999 days are about 8.6e17 ticks,
        // well within 64 bits. The range counts back from this moment, not from midnight: 1 means
        // the last 24 hours.
        const uint64_t span = uint64_t{*o.lastDays} * kFileTimeDay;
        c.dateFrom = now > span ? now - span : 0;
    }
    if (!o.after.empty() || !o.before.empty()) {
        c.dateEnabled = true;
        // Both ends start open, so a single option bounds one side. SetupSearch excludes
        // --last-days together with these options, so no range set above is overwritten.
        c.dateFrom = 0;
        c.dateTo = ~uint64_t{0};
        if (!o.after.empty() && !ParseLocalDate(o.after, false, c.dateFrom)) {
            PrintError(o.source, Say(Text::SearchBadDate, {"--after", o.after}));
            return kExitBadSource;
        }
        if (!o.before.empty() && !ParseLocalDate(o.before, true, c.dateTo)) {
            PrintError(o.source, Say(Text::SearchBadDate, {"--before", o.before}));
            return kExitBadSource;
        }
        // Equal ends are allowed. The same plain date for --after and --before covers that whole
        // day, because the second runs to its last tick.
        if (c.dateFrom > c.dateTo) {
            PrintError(o.source, Say(Text::SearchEmptyDateRange, {o.after, o.before}));
            return kExitBadSource;
        }
    }
    if (o.hex) {
        if (!IsHexDigits(*o.hex)) {
            PrintError(o.source, Say(Text::SearchBadHex, {*o.hex}));
            return kExitBadSource;
        }
        c.contentIsHex = true;
        // The digits are passed on as text; `contentIsHex` marks them as bytes to search for.
        c.contentText = plat::Utf8ToUtf16(*o.hex);
    } else if (o.text) {
        if (o.text->empty()) {
            PrintError(o.source, Say(Text::SearchEmptyText));
            return kExitBadSource;
        }
        c.contentText = plat::Utf8ToUtf16(*o.text);
        c.contentMatchCase = o.matchCase;
        c.contentForms = o.encoding == "ansi" ? kTextAnsi
                         : o.encoding == "utf-8" ? kTextUtf8
                         : o.encoding == "utf-16" ? kTextUtf16
                                                  : kAllTextForms;
        // A text that the ANSI code page cannot write would be searched for as something else:
        // with the other forms it is left out, alone it is refused.
        unsigned unwritten = 0;
        // The patterns are built here just to see whether any form is left; the search itself is
        // given `c`.
        if (ContentPatterns(c, &unwritten).empty() && unwritten) {
            PrintError(o.source, Say(Text::SearchTextNotInCodePage, {*o.text}));
            return kExitBadSource;
        }
    }

    CFileList list;
    std::vector<ScannedVolume> volumes;
    bool cancelled = false;
    ScanRequest request{o.partition, o.physical};
    if (!OffsetBytes(o.location, o.source, request.base)) return kExitBadSource;
    if (int rc = ScanSource(o.source, request, list, volumes, cancelled); rc != kExitOk) return rc;
    // --in: a folder of one of the scans, named as scan prints its path ("partition N/..." on a
    // whole disk).
    std::vector<std::pair<const ScannedVolume*, RecordId>> scopes;
    for (const ScannedVolume& v : volumes) {
        RecordId scope = RootRecordId;
        if (!o.in.empty()) {
            // The added slash lets "partition 1" match the prefix "partition 1/" but not
            // "partition 10/". Nothing is left after the prefix is removed, and the scope stays
            // the root.
            std::string in = SlashPath(o.in) + "/";
            if (in.compare(0, v.prefix.size(), v.prefix) != 0) continue;
            in.erase(0, v.prefix.size());
            // A volume without the folder is passed over; it is an error when no volume has it.
            if (!in.empty() && !FindFolderByPath(plat::Utf8ToUtf16(in), *list.FindDriveScan(v.key), scope)) continue;
        }
        // The scopes point into `volumes`, which must not change from here on.
        scopes.emplace_back(&v, scope);
    }
    if (scopes.empty()) {
        PrintError(o.source, Say(Text::SearchNoFolder, {o.in}));
        return kExitBadSource;
    }

    size_t count = 0;
    for (const auto& [v, scope] : scopes) {
        DriveScan& scan = *list.FindDriveScan(v->key);
        DriveScan* results;
        {
            // This block ends the interrupt handling and the progress display before the results
            // are printed.
            InterruptScope interrupt;
            TerminalProgress progress;
            results = RunSearch(list, NextSearchName({}), scan, scope, c.namePattern, c, &progress);
            cancelled = cancelled || progress.cancelRequested();
        }
        const FileRecord* found = results ? SearchResultRecord(*results) : nullptr;
        const std::vector<RecordId> ids = found ? found->children : std::vector<RecordId>{};
        for (RecordId id : ids) {
            // The results give ids, looked up in the scan itself, where PathOf can follow the
            // parents.
            FileRecord* r = scan.Find(id);
            if (!r || r->size > maxSize) continue;
            ++count;
            const std::string path = v->prefix + PathOf(scan, *r);
            if (o.json) PrintRecordJson(*r, path, *v);
            else std::printf("%s  %s\n", PrintableText(path).c_str(), FileDetails(*r).c_str());
        }
        // `cancelled` may already be set by the scan. The first scope is then still searched and
        // printed, and the others are left out.
        if (cancelled) break;
    }
    // With --json the count goes to stderr, so that stdout carries nothing but records.
    std::fprintf(o.json ? stderr : stdout, "%s%s\n", Say(Text::SearchFound, {std::to_string(count)}).c_str(),
                 cancelled ? Say(Text::SearchCancelled) : "");
    std::fflush(stdout);
    if (cancelled) return kExitCancelled;
    return count == 0 && o.exitStatus ? kExitFailed : kExitOk;
}

}  // namespace

// CLI11 writes into the fields of `o` when it parses. The returned function shares ownership, so
// the options live until the command has run.
std::function<int()> SetupSearch(CLI::App& sub) {
    auto o = std::make_shared<SearchOptions>();
    sub.add_option("SOURCE", o->source, "Image file or device")->required();
    sub.add_option("--partition", o->partition, "Search partition N (from 1) of a whole disk")
        ->check(PartitionNumber());
    sub.add_flag("--physical", o->physical, "Search the files a physical scan finds instead of a basic scan");
    sub.add_option("--in", o->in, "Search below this folder, a path as scan prints it (\"DOCS/Old\"); default the root");
    sub.add_option("--name", o->name,
                   "File name pattern, case-insensitive: * any run, ? one character, [abc] [a-z] [!a-z] sets "
                   "(default *)");
    sub.add_option("--min-size", o->minSize,
                   "Files larger than SIZE (\"at least\": a file of exactly SIZE does not count); bytes, or "
                   "10k, 5M, 2G; with --max-size a range")
        ->check(SizeValue());
    sub.add_option("--max-size", o->maxSize, "Files of at most SIZE (bytes, or 10k, 5M, 2G)")->check(SizeValue());
    auto* after = sub.add_option("--after", o->after,
                                 "Modified at or after this local time, YYYY-MM-DD[THH:MM[:SS]] (a date: from its start)");
    auto* before = sub.add_option("--before", o->before,
                                  "Modified at or before this local time (a date alone: to its end)");
    auto* lastDays = sub.add_option("--last-days", o->lastDays, "Modified in the last N days (from 1)")
                         ->check(CLI::Validator(
                             [](std::string& v) -> std::string {
                                 // The length limit comes before std::stoul, which would throw on
                                 // a number too large. "0" and "000" are refused by value. CLI11
                                 // takes a non-empty string as the error and an empty one as
                                 // success.
                                 if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos ||
                                     std::stoul(v) == 0)
                                     return Say(Text::SearchBadDays, {v});
                                 return {};
                             },
                             "N"));
    lastDays->excludes(after)->excludes(before);
    auto* text = sub.add_option("--text", o->text,
                                "Files whose data holds TEXT in the ANSI code page (the system's on Windows; "
                                "elsewhere GBK under a Chinese locale, else Windows-1252), in UTF-8 or in "
                                "UTF-16LE, as --encoding says; at most 255 bytes in each form (a longer form is "
                                "cut there); ASCII letters in any case unless --match-case");
    auto* hex = sub.add_option("--hex", o->hex, "Files whose data holds these bytes, as hexadecimal digits "
                                                "(at most 510 digits; an odd last digit is a byte of its own)");
    // RunSearchCommand tests --hex first and would ignore --text, so the two cannot be given
    // together.
    text->excludes(hex);
    sub.add_flag("--match-case", o->matchCase, "With --text: letters must match in case")->needs(text);
    sub.add_option("--encoding", o->encoding,
                   "With --text: the forms searched, ansi, utf-8, utf-16 or all (default all; the same bytes "
                   "in two forms are searched once)")
        ->check(CLI::IsMember({"ansi", "utf-8", "utf-16", "all"}))
        ->needs(text);
    sub.add_flag("--json", o->json, "JSON Lines: one object per file found (the keys of scan --json)");
    sub.add_flag("--utc", o->utc, "Text output: times in UTC instead of local time");
    sub.add_flag("--exit-status", o->exitStatus, "Exit with status 1 when no file is found");
    AddLocationOptions(sub, o->location);
    return [o] { return RunSearchCommand(*o); };
}

}  // namespace cli

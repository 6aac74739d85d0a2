/*
 * Registers the physical scan's options with a subcommand, then checks them and turns them into
 * scan settings. AddPhysicalOptions comes first and binds CLI11 to the fields of a
 * PhysicalOptions, which must outlive the parse. ApplyPhysicalOptions belongs between the parse
 * and the scan, since it writes the enabled flags of the shared type catalogue, while
 * ApplyMinChance works on the finished scan.
 */
#include "cli/physical_options.h"

#include <set>

#include "cli/command.h"
#include "cli/texts.h"
#include "detectors/catalogue.h"
#include "platform/text.h"
#include "scan/deep_scan.h"

namespace cli {

namespace {

// Folds ASCII letters only, so the bytes of other UTF-8 characters pass unchanged whatever the
// locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// "jpg,doc,zip": the catalogue's types (with or without the dot, any case).
bool SelectTypes(const std::string& list, const std::string& source) {
    TypeCatalogue& catalogue = TheTypeCatalogue();
    std::set<size_t> chosen;
    size_t from = 0;
    // With `<=` the text after the last comma gets its turn even when it is empty: for "jpg," the
    // second round starts at 4, the list's size, finds nothing and sets `from` to 5, which ends
    // the loop.
    while (from <= list.size()) {
        size_t comma = list.find(',', from);
        if (comma == std::string::npos) comma = list.size();
        std::string want = Lower(list.substr(from, comma - from));
        from = comma + 1;
        while (!want.empty() && want.front() == ' ') want.erase(0, 1);
        while (!want.empty() && want.back() == ' ') want.pop_back();
        if (want.empty()) continue;
        if (want[0] != '.') want.insert(0, 1, '.');
        bool known = false;
        // There is no break on a match, so if several entries share an extension, all of them are
        // chosen.
        for (size_t i = 0; i < catalogue.Count(); ++i)
            if (Lower(plat::Utf16ToUtf8(catalogue.At(i).GetExtension())) == want) {
                chosen.insert(i);
                known = true;
            }
        if (!known) {
            PrintError(source, Say(Text::UnknownType, {want.substr(1)}));
            return false;
        }
    }
    if (chosen.empty()) {
        PrintError(source, Say(Text::NoTypesNamed));
        return false;
    }
    // Reached only when the whole list was understood, so a rejected list leaves the catalogue as
    // it was.
    for (size_t i = 0; i < catalogue.Count(); ++i) catalogue.At(i).enabled = chosen.count(i) != 0;
    return true;
}

}  // namespace

void AddPhysicalOptions(CLI::App& sub, PhysicalOptions& o) {
    sub.add_flag("--physical", o.on,
                 "Physical scan: carve known file types from a volume's free clusters (a whole disk "
                 "without --partition: from every sector)");
    o.typesOption = sub.add_option("--types", o.types, "With --physical: the types to carve, e.g. jpg,doc,zip "
                                                       "(default all; see scan --list-types)");
    sub.add_option("--first", o.first, "With --physical: the first unit (cluster or sector) to examine");
    o.endOption = sub.add_option("--end", o.end, "With --physical: the unit after the last one to examine "
                                                 "(default: the end of the volume or disk)");
    sub.add_option("--min-chance", o.minChance,
                   "With --physical: only the carved files rated at least poor, good or excellent (a size taken "
                   "from the file's header counts as poor)")
        ->check(CLI::IsMember({"poor", "good", "excellent"}));
}

bool ApplyPhysicalOptions(const PhysicalOptions& o, const std::string& source) {
    if (!o.on && (o.typesGiven() || o.first || o.endGiven() || !o.minChance.empty())) {
        PrintError(source, Say(Text::PhysicalOptionsOnly));
        return false;
    }
    // `end` is exclusive, so --first 10 --end 10 would cover nothing; --end 0, when given, fails
    // for any `first`.
    if (o.endGiven() && o.end <= o.first) {
        PrintError(source, Say(Text::EndAfterFirst));
        return false;
    }
    if (o.typesGiven()) return SelectTypes(o.types, source);
    // Without --types every entry is switched on, which undoes an earlier selection in the shared
    // catalogue.
    TypeCatalogue& catalogue = TheTypeCatalogue();
    for (size_t i = 0; i < catalogue.Count(); ++i) catalogue.At(i).enabled = true;
    return true;
}

void ApplyMinChance(const PhysicalOptions& o, DriveScan& scan) {
    if (o.minChance.empty()) return;
    // The parser admits just three words, so the last branch stands for "poor".
    const RecoveryChance min = o.minChance == "excellent" ? RecoveryChance::Excellent
                               : o.minChance == "good"    ? RecoveryChance::Good
                                                          : RecoveryChance::Poor;
    KeepCarvedFrom(scan, min);
}

}  // namespace cli

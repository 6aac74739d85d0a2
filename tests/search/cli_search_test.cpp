// solvane-cli search, run in this process over the search fixtures: what it finds by name,
// size, date and content, its output forms, and the errors and exit statuses of its options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/text.h"
#include "search/criteria.h"
#include "tests/dispatch/cli_test_util.h"

namespace {

// Runs the search command in this process on prepared volume images and checks its exit status,
// its output and its error text. In the table tests, each row goes through Search or RunCli, and
// Paths turns the text output into a set of paths and a summary line for comparison. Expected sets
// are either written out in the table or, for the encodings image, worked out by Holding from the
// manifest. The encodings test also switches LC_ALL, which belongs to the whole process, so it
// notes the earlier value before its first run.
std::string Image(const char* name) { return std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/search/" + name + ".img"; }

// Leaves RunCli's language argument at its default; the tests that call this expect the English
// wording. A test that needs another language calls RunCli itself.
cli_test::CliRun Search(std::vector<std::string> args) { return cli_test::RunCli("search", cli::SetupSearch, std::move(args)); }

// The paths in the text output, and its last line.
std::set<std::string> Paths(const cli_test::CliRun& r, std::string* summary = nullptr) {
    std::set<std::string> out;
    std::istringstream in(r.out);
    std::string line, last;
    while (std::getline(in, line)) {
        last = line;
        // The path ends at the first two spaces in a row, so a fixture path must not contain such
        // a pair. The summary, "4 file(s) found" for example, has single spaces and adds no path.
        const size_t gap = line.find("  ");
        if (gap != std::string::npos) out.insert(line.substr(0, gap));
    }
    if (summary) *summary = last;
    return out;
}

using Set = std::set<std::string>;

TEST(CliSearch, FindsByNameSizeDateAndContent) {
    const std::string fat = Image("search-fat");
    // The --match-case and --hex rows split the files of the first row by letter case: one finds
    // April notes.txt, the other march report.txt and edge case.txt. The two --in rows name the
    // same folder in different case, one with a trailing slash, and both must resolve.
    struct Case {
        std::vector<std::string> args;
        Set found;
    } cases[] = {
        {{fat, "--text", "MARIGOLD ledger"},
         {"Letters 2025/march report.txt", "Letters 2025/April notes.txt", "Letters 2025/edge case.txt",
          "Old letters/2019 ledger.txt", "Gone folder/inner file.txt"}},
        {{fat, "--text", "MARIGOLD LEDGER", "--match-case"}, {"Letters 2025/April notes.txt"}},
        {{fat, "--hex", "6D617269676F6C64206C6564676572", "--in", "letters 2025"},
         {"Letters 2025/march report.txt", "Letters 2025/edge case.txt"}},
        {{fat, "--name", "*REPORT*"}, {"Letters 2025/march report.txt"}},
        {{fat, "--min-size", "1039", "--in", "Letters 2025/"},
         {"Letters 2025/march report.txt", "Letters 2025/plain text.txt", "Letters 2025/slack file.txt",
          "Letters 2025/cut short.txt"}},
        {{fat, "--max-size", "600"},
         {"Old letters/2019 ledger.txt", "Gone folder/inner file.txt", "Letters 2025/empty file.txt"}},
        {{fat, "--after", "2025-03-16", "--before", "2025-03-18"},
         {"Letters 2025/slack file.txt", "Letters 2025/edge case.txt", "Letters 2025/cut short.txt"}},
        {{fat, "--after", "2025-03-14T09:30:01", "--before", "2025-03-16T00:00"},
         {"Letters 2025/plain text.txt", "Letters 2025/slack file.txt"}},
        {{fat, "--name", "*.txt", "--before", "2019-12-31", "--text", "ledger"}, {"Old letters/2019 ledger.txt"}},
        {{Image("search-ntfs"), "--text", "marigold ledger"}, {"res.txt", "big.txt", "holes.txt"}},
    };
    for (const Case& c : cases) {
        const auto r = Search(c.args);
        std::string summary;
        EXPECT_EQ(r.status, 0) << c.args[1] << r.err;
        EXPECT_EQ(Paths(r, &summary), c.found) << c.args[1] << " " << c.args[2] << "\n" << r.out;
        // The set hides a path printed twice; the count in the summary is compared separately and
        // has to equal the number of distinct paths expected.
        EXPECT_EQ(summary, std::to_string(c.found.size()) + " file(s) found");
    }
}

// The files of the encodings fixture that hold `holds` (a column of its manifest) in an encoding
// that a search of `forms` reads when the ANSI code page is `ansi`.
Set Holding(const std::string& holds, unsigned forms, uint32_t ansi) {
    std::ifstream in(std::string(SOLVANE_FIXTURE_DIR) + "/search/search-encodings.manifest", std::ios::binary);
    Set out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        // The columns are read in order because the stream has to pass each one to reach the next;
        // only path, encoding and what are used. A line with too few columns leaves what empty and
        // is skipped.
        std::string path, size, modified, state, encoding, what;
        std::getline(ls, path, '\t');
        std::getline(ls, size, '\t');
        std::getline(ls, modified, '\t');
        std::getline(ls, state, '\t');
        std::getline(ls, encoding, '\t');
        std::getline(ls, what, '\t');
        if (what != holds) continue;
        // An ANSI file counts only if its own code page is the active one. With all forms and 936,
        // a gbk file is included and a cp1252 file is not; with 1252 it is the reverse. An
        // encoding not listed here is never expected to be found.
        const bool read = encoding == "utf-8"      ? (forms & kTextUtf8) != 0
                          : encoding == "utf-16le" ? (forms & kTextUtf16) != 0
                          : encoding == "gbk"      ? (forms & kTextAnsi) && ansi == 936
                          : encoding == "cp1252"   ? (forms & kTextAnsi) && ansi == 1252
                                                   : false;
        // Drops the path's first character, since the command prints paths without a leading
        // slash. An empty path column would make substr throw.
        if (read) out.insert(path.substr(1));
    }
    return out;
}

// A text in each of its forms, under a Chinese locale (ANSI is GBK) and an English one
// (Windows-1252); under Wine the system's code page decides. The sentence across a cluster
// boundary in UTF-16 is found, the one in the slack is not; letters fold in UTF-16 as in ASCII; a
// GBK trail byte that looks like a letter does not fold.
TEST(CliSearch, FindsATextInEveryEncodingUnderChineseAndEnglishLocales) {
    const std::string img = Image("search-encodings");
    // An unreadable manifest would give empty sets, and the cases below would then expect nothing.
    // These counts stop the test first, and they also prove that a slack file exists which the
    // sentence searches must leave out.
    ASSERT_EQ(Holding("sentence", kAllTextForms, 936).size(), 4u);
    ASSERT_EQ(Holding("slack", kAllTextForms, 936).size(), 1u);
#ifdef _WIN32
    // The locale is not switched here, so the name is null and a single round runs with the code
    // page the system reports.
    const std::pair<const char*, uint32_t> locales[] = {{nullptr, plat::AnsiCodePage()}};
#else
    const char* saved = std::getenv("LC_ALL");
    // A copy, because setenv may invalidate the string getenv returned. Afterwards saved is only
    // tested for null.
    const std::string before = saved ? saved : "";
    const std::pair<const char*, uint32_t> locales[] = {{"zh_CN.UTF-8", 936}, {"en_US.UTF-8", 1252}};
#endif
    for (const auto& [locale, cp] : locales) {
#ifndef _WIN32
        setenv("LC_ALL", locale, 1);
        // The expected sets are computed from cp, so they mean nothing unless the platform layer
        // really follows the new locale.
        ASSERT_EQ(plat::AnsiCodePage(), cp);
#endif
        struct Case {
            std::vector<std::string> args;
            Set found;
        };
        // In GBK 丄 is 81 41 and 乤 is 81 61. If trail bytes folded, the search for 丄 would find the
        // file that holds 乤, hence the empty set for the first of that pair. Under 1252 the
        // sentence cannot be written in ANSI, yet the searches of all forms still succeed through
        // UTF-8 and UTF-16.
        std::vector<Case> cases = {
            {{img, "--text", "数据恢复"}, Holding("sentence", kAllTextForms, cp)},
            {{img, "--text", "数据恢复", "--encoding", "all"}, Holding("sentence", kAllTextForms, cp)},
            {{img, "--text", "数据恢复", "--encoding", "utf-8"}, Holding("sentence", kTextUtf8, cp)},
            {{img, "--text", "这是一份关于数据恢复的报告。", "--encoding", "utf-16"}, Holding("sentence", kTextUtf16, cp)},
            {{img, "--text", "DATA RECOVERY"}, Holding("mixed-case", kAllTextForms, cp)},
            {{img, "--text", "DATA RECOVERY", "--match-case"}, {}},
            {{img, "--text", "Data Recovery", "--match-case", "--encoding", "utf-16"},
             Holding("mixed-case", kTextUtf16, cp)},
            {{img, "--text", "报告丄"}, {}},
            {{img, "--text", "报告乤"}, Holding("trail", kAllTextForms, cp)},
            {{img, "--text", "récupération"}, Holding("latin", kAllTextForms, cp)},
        };
        if (cp == 936) cases.push_back({{img, "--text", "数据恢复", "--encoding", "ansi"}, Holding("sentence", kTextAnsi, cp)});
        // Tied to the code page, so the summary is checked in Chinese in the 936 round and in
        // English otherwise.
        const cli::Language language = cp == 936 ? cli::Language::Chinese : cli::Language::English;
        for (const Case& c : cases) {
            const auto r = cli_test::RunCli("search", cli::SetupSearch, c.args, language);
            std::string summary;
            EXPECT_EQ(r.status, 0) << c.args[2] << r.err;
            EXPECT_EQ(Paths(r, &summary), c.found) << (locale ? locale : "") << " " << c.args[2] << "\n" << r.out;
            const std::string n = std::to_string(c.found.size());
            EXPECT_EQ(summary, cp == 936 ? "找到 " + n + " 个文件" : n + " file(s) found");
        }
        if (cp == 1252) {
            // Alone, a form that cannot hold the text is an error, not a search for "??".
            const auto r = Search({img, "--text", "数据恢复", "--encoding", "ansi"});
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find("cannot be written"), std::string::npos) << r.err;
        }
    }
#ifndef _WIN32
    // A variable that was unset is removed again, since setting it to an empty string would not be
    // the same state for later tests in this process.
    if (saved) setenv("LC_ALL", before.c_str(), 1);
    else unsetenv("LC_ALL");
#endif
}

TEST(CliSearch, JsonLinesHaveTheKeysOfScan) {
    // The text alone matches three files of this image; the size limit leaves out res.txt and
    // keeps big.txt with its 10000 bytes.
    const auto r = Search({Image("search-ntfs"), "--json", "--min-size", "9999", "--text", "marigold ledger"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = cli_test::Lines(r.out);
    // Must stop the test on a mismatch, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    const std::set<std::string> keys = {"id", "parent", "path", "name", "folder", "deleted", "size",
                                        "chance", "kind", "first_unit", "modified"};
    std::set<std::string> have;
    for (auto it = lines[0].begin(); it != lines[0].end(); ++it) have.insert(it.key());
    // Compared as whole sets, so an added key fails just as a missing one does; the order of keys
    // is free.
    EXPECT_EQ(have, keys);
    EXPECT_EQ(lines[0]["path"], "big.txt");
    EXPECT_EQ(lines[0]["size"], 10000);
    EXPECT_EQ(lines[0]["kind"], "ntfs");
    EXPECT_EQ(lines[1]["path"], "holes.txt");
    // With --json the summary goes to the error stream, which leaves one JSON object per line on
    // standard output.
    EXPECT_EQ(r.err, "2 file(s) found\n");
}

TEST(CliSearch, BadOptionsAndExitStatuses) {
    const std::string fat = Image("search-fat");
    // A search without matches still exits with 0, and with 1 once --exit-status is given; a bad
    // option or an image that cannot be opened gives 2. The command refuses "4G" itself, although
    // the pattern builder would accept it as the single byte 04.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {{fat, "--name", "*.doc"}, 0, ""},
        {{fat, "--name", "*.doc", "--exit-status"}, 1, ""},
        {{fat, "--hex", "4G"}, 2, "--hex: \"4G\" is not a string of hexadecimal digits"},
        {{fat, "--hex", ""}, 2, "is not a string of hexadecimal digits"},
        {{fat, "--after", "2025-02-30"}, 2, "--after: \"2025-02-30\" is not a date"},
        {{fat, "--before", "2025-03-14T25:00"}, 2, "--before: \"2025-03-14T25:00\" is not a date"},
        {{fat, "--after", "14.03.2025"}, 2, "is not a date"},
        {{fat, "--in", "Letters 2025/nowhere"}, 2, "--in: there is no folder \"Letters 2025/nowhere\""},
        {{fat, "--name", ""}, 2, "--name: an empty pattern"},
        {{fat, "--min-size", "1", "--max-size", "2"}, 2, "excludes"},
        {{fat, "--text", "a", "--hex", "61"}, 2, "excludes"},
        {{fat, "--last-days", "2", "--after", "2025-01-01"}, 2, "excludes"},
        {{fat, "--match-case"}, 2, "requires"},
        {{fat, "--encoding", "utf-8"}, 2, "requires"},
        {{fat, "--text", "a", "--encoding", "utf-32"}, 2, "utf-32"},
        {{testfs::TempPath("no-such.img")}, 2, "cannot open"},
    };
    for (const Case& c : cases) {
        const auto r = Search(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << r.err;
        // Looks for a fragment, so the rest of the message may change without breaking the row.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.status == 0 || c.status == 1) {
            EXPECT_EQ(r.out, "0 file(s) found\n");
        }
    }
    // The last days reach back from now: nothing of 2025 or before is that recent.
    EXPECT_EQ(Search({fat, "--last-days", "3"}).out, "0 file(s) found\n");
}

}  // namespace

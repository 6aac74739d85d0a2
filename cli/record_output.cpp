/*
 * Formats scan records for output: PrintRecordJson writes a JSON line by hand, and FileDetails
 * returns the text that follows a name in the plain listing. Both call RateRecord before they read
 * the chance. The JSON writer builds its line from AppendKey, AppendJsonString and similar
 * helpers, and must itself keep the keys sorted and the escapes equal to those of nlohmann::json.
 * SetUtcListing sets a process-wide switch that FileDetails reads; the JSON output doesn't depend
 * on it.
 */
#include "cli/record_output.h"

#include <cstdio>

#include "cli/record_times.h"
#include "cli/texts.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/record_view.h"
#include "scan/volume_family.h"
#include "scan/recycle.h"
#include "scan/tree.h"

namespace cli {

namespace {

bool& UtcListing() {
    static bool utc = false;
    return utc;
}


// The length of the well-formed UTF-8 sequence at `s` (n bytes left), 0 when it is not one.
size_t Utf8Sequence(const unsigned char* s, size_t n) {
    // Reads s[0] at once, so n must be at least 1. Continuation bytes, C0, C1 and F5 to FF can't
    // start a sequence and give 0.
    const unsigned char c = s[0];
    size_t len = 0;
    uint32_t min = 0;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) len = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, min = 0x10000;
    else return 0;
    if (n < len) return 0;
    // The mask keeps the lead byte's payload bits. For E2 82 AC, len is 3 and the mask 0x0F: cp
    // goes from 0x2 to 0x82 to 0x20AC, which is above the minimum 0x800, so the result is 3.
    uint32_t cp = c & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0), values past U+10FFFF and UTF-16 surrogates;
    // their continuation bytes are well formed, so the loop alone would let them pass.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void AppendUnsigned(std::string& out, uint64_t v) {
    // The largest 64-bit value has 20 digits, so the buffer holds any `v`. Digits are filled in
    // from the back, and the do loop writes one even for 0.
    char digits[20];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    out.append(p, static_cast<size_t>(end - p));
}

void AppendKey(std::string& out, const char* key) {
    // A length of 1 means that only the opening brace is there, so no comma is due; the caller
    // must therefore start from an `out` that holds just "{". Keys go in unescaped.
    out += out.size() > 1 ? ",\"" : "\"";
    out += key;
    out += "\":";
}

}  // namespace

void AppendJsonString(std::string& out, const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // The whole text is checked before a byte is appended, so the fallback can write the complete
    // string, quotes included, without undoing anything.
    for (size_t i = 0; i < n;) {
        const size_t len = Utf8Sequence(s + i, n - i);
        if (len == 0) {
            // Not UTF-8: nlohmann's own replacement, whose rules for what a bad sequence spans
            // this need not copy.
            out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
        i += len;
    }
    out += '"';
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        // The bytes that need no escape go in one piece.
        size_t plain = i;
        while (plain < n && s[plain] >= 0x20 && s[plain] != '"' && s[plain] != '\\') ++plain;
        if (plain > i) {
            out.append(text, i, plain - i);
            i = plain;
            if (i == n) break;
        }
        const unsigned char c = s[i];
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void SetUtcListing(bool utc) { UtcListing() = utc; }

nlohmann::json RefJson(const ScannedVolume& v, uint64_t id) {
    // The condition must match the one in AppendRef, or the two ways to JSON would write the same
    // id differently.
    if (v.partition == 0 && !v.physical) return id;
    return RecordRef(v, id);
}

namespace {

// An id as RefJson writes it: a number when plain, else the text.
void AppendRef(std::string& out, const ScannedVolume& v, uint64_t id) {
    if (v.partition == 0 && !v.physical) AppendUnsigned(out, id);
    else AppendJsonString(out, RecordRef(v, id));
}

}  // namespace

void PrintRecordJson(FileRecord& r, const std::string& path, const ScannedVolume& v) {
    const bool carved = v.physical;
    // Every time the format stores, in UTC with its precision; NTFS: the MFT record and the
    // first cluster of the data.
    StoredTimes times;
    const bool haveTimes = !carved && RecordStoredTimes(r, times);
    // Shared by all calls, so two threads must not print records at the same time.
    static std::string line, text;   // kept: their memory serves every record
    RateRecord(r);   // a deleted NTFS file is rated when it is printed
    plat::SystemTime t;
    const bool haveTime = RecordModifiedTime(r, t);
    line.clear();
    line += '{';
    // The keys in nlohmann::json's order (its objects are sorted maps).
    AppendKey(line, "chance");
    text = r.isDeletedFile() ? RecoveryChanceKey(r.chance) : "";
    AppendJsonString(line, text);
    AppendKey(line, "deleted");
    line += r.isDeleted ? "true" : "false";
    AppendKey(line, "first_unit");
    AppendUnsigned(line, times.mftRecord ? times.firstCluster : r.firstUnit);
    AppendKey(line, "folder");
    line += r.isFolder ? "true" : "false";
    AppendKey(line, "id");
    AppendRef(line, v, r.id);
    AppendKey(line, "kind");
    text = carved ? "physical" : RecordKindKey(r.kind);
    AppendJsonString(line, text);
    if (times.mftRecord) {
        AppendKey(line, "mft_record");
        AppendUnsigned(line, MftNumberOf(r.id));
    }
    AppendKey(line, "modified");
    if (haveTime) {
        line += '"';
        AppendTimeStamp(line, t, 'T');
        line += '"';
    } else {
        line += "null";
    }
    AppendKey(line, "name");
    // AppendUtf8 adds to its target, and `text` still holds the kind.
    text.clear();
    plat::AppendUtf8(text, r.name);
    AppendJsonString(line, text);
    if (r.kind == RecordKind::RecycleBin) {
        AppendKey(line, "owner");
        AppendJsonString(line, plat::Utf16ToUtf8(RecycleOwner(r)));
    }
    AppendKey(line, "parent");
    AppendRef(line, v, r.parentId);
    AppendKey(line, "path");
    AppendJsonString(line, path);
    AppendKey(line, "size");
    AppendUnsigned(line, r.size);
    if (r.kind == RecordKind::RecycleBin) {
        AppendKey(line, "stored");
        AppendJsonString(line, plat::Utf16ToUtf8(r.recyclePath.str()));
    }
    if (haveTimes) {
        AppendKey(line, "times");
        // Sorted, as nlohmann::json writes them.
        const struct {
            const char* key;
            uint64_t value;
            int digits;
        } all[] = {{"accessed", times.accessed, times.digits},
                   {"created", times.created, times.createdDigits},
                   {"mft_changed", times.changed, times.digits},
                   {"modified", times.modified, times.digits}};
        line += '{';
        bool first = true;
        for (const auto& [key, value, digits] : all) {
            // A time of 0 counts as not stored and its key is left out, so `first`, not the
            // position in the table, decides about the comma.
            if (!value) continue;
            line += first ? "\"" : ",\"";
            first = false;
            line += key;
            line += "\":\"";
            AppendUtcText(line, value, digits);
            line += '"';
        }
        line += '}';
    }
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

std::string PrintableText(const std::string& s) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    auto escape = [&](unsigned v) {
        out += "\\x";
        out += kHex[(v >> 4) & 0xF];
        out += kHex[v & 0xF];
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            // C2 9B is U+009B and comes out as \x9b: the lead byte C2 is dropped, and ++i consumes
            // the second byte. Other characters that start with C2 are copied.
            escape(static_cast<unsigned char>(s[++i]));   // U+0080 ... U+009F
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string FileDetails(FileRecord& r) {
    RateRecord(r);   // a deleted NTFS file is rated when it is printed
    plat::SystemTime t;
    std::string line = std::to_string(r.size);
    StoredTimes times;
    if (UtcListing()) {
        // UtcText is empty for a time of 0, so a missing time and a zero one both end up as "-".
        const std::string utc = RecordStoredTimes(r, times) ? UtcText(times.modified, 0, ' ') : std::string();
        line += "  " + (utc.empty() ? std::string("-") : utc);
    } else {
        line += "  " + (RecordModifiedTime(r, t) ? RecordTimeStamp(t, ' ') : std::string("-"));
    }
    line += "  ";
    line += r.isDeleted ? ChanceText(r.chance) : Say(Text::Existing);
    return line;
}


}  // namespace cli

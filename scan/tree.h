// Operations on the record tree of a DriveScan.
#pragma once
#include <string>

#include "scan/drive_scan.h"

// Sets `isEmpty` over the subtree of `record`: false on every deleted file and on every folder
// with a deleted file somewhere below, true elsewhere. Returns true when the subtree holds a
// deleted file. Child id 5 (the root) is skipped; children that nothing inserted are read
// through Get. Walks with its own stack, so any depth is fine, and enters a record only once,
// so a children list that names an ancestor cannot make it loop.
bool MarkEmptyFolders(FileRecord& record, DriveScan& scan);

// Rates a deleted file that its scan left unrated (those the NTFS walk found: their family's
// rate, RateNtfsRecord), and stores the rating in the record; nothing when the record is rated
// already. Reads the disk: the Windows program's views call it for the rows they show or sort by
// rating while ratings are shown (ShowRecoveryChanses), the CLI for every record it prints, each
// before it asks for the status text.
void RateRecord(FileRecord& record);

// The status-column text of a record (the recovery chance), per the ShowRecoveryChanses
// setting and the record texts of the settings: the rating's name, "unknown" for a deleted file
// not rated (RateRecord rates it). A folder or a record that is not deleted leaves `text` as it
// is. Reads nothing.
void RecoveryChanceText(std::u16string& text, const FileRecord& record);

// The text of a rating (1 to 4); empty for NotRated and unknown values.
const std::u16string& RecoveryChanceName(RecoveryChance chance);

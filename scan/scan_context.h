// What a scan needs from the front end that runs it: where its progress goes, who answers its
// messages, and the settings it was started with. The front ends build one per scan; nothing
// of the scan reads the process-wide prompter or settings itself.
#pragma once
#include "core/settings.h"
#include "scan/progress.h"
#include "scan/prompter.h"

struct ScanContext {
    // The progress sink (null: no progress window), the process's prompter and a snapshot of
    // the current settings. Implicit, so that a scan can be started with its progress sink alone.
    ScanContext(ProgressSink* sink = nullptr)
        : progress(sink), prompter(&engine::CurrentPrompter()), settings(AppSettings()) {}
    ScanContext(ProgressSink* sink, engine::Prompter& answers, const CAppSettings& snapshot)
        : progress(sink), prompter(&answers), settings(snapshot) {}

    ProgressSink* progress;
    engine::Prompter* prompter;   // never null
    CAppSettings settings;

    // The exclamation-and-OK box the scans use for their failures.
    int Warn(const std::u16string& text) const { return prompter->Message(text, engine::kMsgOk | engine::kMsgIconWarning); }
};

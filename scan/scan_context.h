// What a scan needs from the front end that runs it: where its progress goes, who answers its
// messages, the settings it was started with and the catalogue of file types its physical scan
// runs. The front ends build one per scan and name every part; nothing of the scan reads the
// process-wide prompter, settings or catalogue itself.
#pragma once
#include "core/prompter.h"
#include "core/settings.h"
#include "detectors/type_filter.h"
#include "scan/progress.h"

class TypeCatalogue;

struct ScanContext {
    ScanContext(ProgressSink* sink, engine::Prompter& answers, const CAppSettings& snapshot, TypeCatalogue& types)
        : progress(sink), prompter(&answers), settings(snapshot), catalogue(&types) {}

    ProgressSink* progress;       // null: no progress window
    engine::Prompter* prompter;   // never null
    CAppSettings settings;        // a snapshot, taken when the scan starts
    TypeCatalogue* catalogue;     // never null; its selection says which types are carved

    // The exclamation-and-OK box the scans use for their failures.
    int Warn(const std::u16string& text) const { return prompter->Message(text, engine::kMsgOk | engine::kMsgIconWarning); }
    // The detectors' thresholds from the settings.
    DetectorLimits Limits() const {
        DetectorLimits limits;
        limits.minTextFileSize = settings.MinTextFileSize;
        limits.minTiffFileSize = settings.MinTiffFileSize;
        return limits;
    }
};

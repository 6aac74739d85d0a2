// The scan context of the engine tests: the given progress sink and catalogue, the prompter in
// use (the test's own when it installed one, else the guard that fails on any message) and the
// current settings.
#pragma once
#include "core/prompter.h"
#include "core/settings.h"
#include "detectors/catalogue.h"
#include "scan/scan_context.h"

inline ScanContext TestScanContext(ProgressSink* progress = nullptr, TypeCatalogue& catalogue = TheTypeCatalogue()) {
    return ScanContext(progress, engine::CurrentPrompter(), AppSettings(), catalogue);
}

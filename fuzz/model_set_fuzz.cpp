// Fuzz target: any bytes as a model set file. parse_model_set must accept or
// refuse them without a crash, an undefined operation or a leak; a refusal
// names the set and why, and an accepted set holds 1 to kMostSetModels
// models, each with a path and a finite scale above 0.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/error.h"
#include "detector/model_set.h"

using namespace zelnor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ModelSetEntry> entries;
    try {
        entries = parse_model_set(text, "fuzz.set");
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::model_refused) std::abort();
        if (std::string(e.what()).rfind("model set \"fuzz.set\" refused: ", 0) != 0) std::abort();
        return 0;
    }
    if (!is_model_set_text(text) || entries.empty() || entries.size() > kMostSetModels) std::abort();
    for (const ModelSetEntry& entry : entries) {
        if (entry.path.empty() || !std::isfinite(entry.score_scale) || !(entry.score_scale > 0.0)) std::abort();
        if (!std::isfinite(static_cast<double>(member_threshold(0.0, entry.score_scale)))) std::abort();
        // The path as the loader would open it stays a path of the text.
        if (model_set_member_path("/sets/fuzz.set", entry.path).empty()) std::abort();
    }
    return 0;
}

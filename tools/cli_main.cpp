/*
 * Turns the command line into an exit status. A help, version or error request returns before a
 * model is looked for. After that each stage needs the one before it: a model path, the loaded
 * models, options checked against those models, an output folder that passes its check, and only
 * then the run over the inputs. A refusal at any stage prints its reason and returns the same
 * status.
 */
#include "tools/cli_main.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "base/error.h"
#include "detector/detect_options.h"
#include "detector/model_set.h"
#include "tools/cli_options.h"
#include "cli/default_model.h"
#include "tools/detect_run.h"
#include "tools/input_source.h"
#include "tools/output_folder.h"
#include "zelnor_version.h"

namespace zelnor {

namespace {

constexpr int kExitUsage = 2;

void report(const std::string& message) {
    std::fprintf(stderr, "zelnor-detect: %s\n", message.c_str());
}

// An empty result means the reason has already been reported, so the caller only has to exit. A
// path given by the user is returned as it stands and is first tried when the model is loaded.
std::string resolve_model_path(const CliOptions& options) {
    if (!options.model_path.empty()) return options.model_path;
    std::string found = find_default_model();
    if (found.empty()) {
        std::string places;
        for (const std::string& candidate : default_model_candidates()) places += "\n  " + candidate;
        report("no model given and no default model found; looked for:" + places +
               "\npass a model file with --model FILE");
    }
    return found;
}

}  // namespace

int zelnor_detect_main(int argc, char** argv) {
    // With argc 0 both ends are argv, which gives an empty list; a fixed argv + 1 would start past
    // the end.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CliParseResult parsed = parse_cli_options(args);
    if (parsed.request == CliRequest::help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (parsed.request == CliRequest::version) {
        std::printf("zelnor-detect %s\n", ZELNOR_VERSION);
        return 0;
    }
    if (parsed.request == CliRequest::error) {
        report(parsed.error);
        std::fputs(usage_text().c_str(), stderr);
        return kExitUsage;
    }
    const CliOptions& options = parsed.options;

    const std::string model_path = resolve_model_path(options);
    if (model_path.empty()) return kExitUsage;
    // With --json standard output carries only JSON lines, so the loader's
    // announcement goes to standard error.
    std::FILE* announcement = options.json ? stderr : stdout;
    ModelSetPtr models;
    try {
        models = ModelSet::load(model_path);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fputs(kModelNotLoadedLine, announcement);
        report("cannot use the model " + model_path + "; nothing was written");
        return kExitUsage;
    }
    std::fputs(kModelLoadedLine, announcement);
    std::fflush(announcement);
    // Collected before --plain narrows the models, so the list names every member of a set even
    // when one model alone runs.
    std::vector<std::string> model_paths{model_path};
    for (const ModelSet::Member& member : models->members()) model_paths.push_back(member.path);
    // The plain detector is the first model alone.
    if (options.plain) models = ModelSet::of(models->first_ptr(), models->members().front().path);

    // Comes after the --plain step, so the options are checked against the models that will run.
    // The returned text has to start with the option's name without its dashes.
    const std::string unusable = check_options(options.detection, *models);
    if (!unusable.empty()) {
        report("--" + unusable + "; nothing was written");
        return kExitUsage;
    }

    std::string problem;
    if (!check_output_folder(options.output_dir, problem)) {
        report("cannot write into the output folder " + options.output_dir + ": " + problem +
               "; nothing was written");
        return kExitUsage;
    }

    quiet_image_library_logs();
    // The detector runs on its own threads. OpenCV's worker threads would
    // only compete with them, and one that cannot start under a memory limit
    // ends the process instead of failing one input.
    if (std::getenv("OPENCV_FOR_THREADS_NUM") == nullptr) cv::setNumThreads(0);
    // Progress needs a terminal on standard error, so a redirected log stays free of it.
    const bool show_progress = !options.quiet && isatty(STDERR_FILENO) == 1;
    return run_detect_inputs(*models, options, model_paths, show_progress);
}

}  // namespace zelnor

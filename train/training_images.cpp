/*
 * Builds the three image lists of a run from ground truth files and folders. Each truth source is
 * read into its own map and set, so a frame only gets boxes from the source that lists it, and
 * then goes whole to crops or annotated. Folder files become still images without boxes. The lists
 * are filled along the way, so after a false return they may hold a partial result.
 */
#include "train/training_images.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "eval/ground_truth_file.h"
#include "eval/source_path.h"

namespace zelnor {

namespace fs = std::filesystem;

namespace {

bool list_folder(const std::string& folder, std::vector<TrainingImage>& images,
                 std::string& error) {
    std::error_code failed;
    if (!fs::is_directory(folder, failed)) {
        error = folder + ": not a folder";
        return false;
    }
    std::vector<std::string> files;
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
        if (it->is_regular_file(failed)) files.push_back(resolve_source(".", it->path().string()));
    }
    if (failed) {
        error = folder + ": cannot list the folder (" + failed.message() + ")";
        return false;
    }
    // Directory iteration has no defined order, so sorting keeps the list repeatable.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) images.push_back(TrainingImage{file, 0, {}, {}});
    return true;
}

}  // namespace

bool gather_training_images(const std::vector<TruthSource>& sources,
                            const std::vector<std::string>& background_folders,
                            double min_height, TrainingImages& images, std::string& error) {
    images = TrainingImages{};
    for (const TruthSource& source : sources) {
        GroundTruthFrames truth;
        std::set<FrameKey> annotated;
        if (!read_annotated_frames(source.truth_path, source.frames_path, truth, annotated, error)) return false;
        for (const FrameKey& key : annotated) {
            // An annotated frame without boxes is kept, with both lists empty.
            TrainingImage image{key.source, key.frame, {}, {}};
            const auto found = truth.find(key);
            if (found != truth.end()) {
                for (const GroundTruthBox& box : found->second) {
                    image.occupied.push_back(box.box);
                    // The limit is inclusive: with min_height 50, a person 50 high is a positive,
                    // while one 49.9 high is only occupied ground.
                    if (!box.ignore && box.box.height >= min_height) image.people.push_back(box.box);
                }
            }
            (source.crops ? images.crops : images.annotated).push_back(image);
        }
    }
    const auto by_source = [](const TrainingImage& a, const TrainingImage& b) {
        return a.source != b.source ? a.source < b.source : a.frame < b.frame;
    };
    // Nothing merges a frame listed by two sources; the stable sort keeps its entries in source
    // order.
    std::stable_sort(images.annotated.begin(), images.annotated.end(), by_source);
    std::stable_sort(images.crops.begin(), images.crops.end(), by_source);
    for (const std::string& folder : background_folders) {
        if (!list_folder(folder, images.background, error)) return false;
    }
    std::sort(images.background.begin(), images.background.end(),
              [](const TrainingImage& a, const TrainingImage& b) { return a.source < b.source; });
    return true;
}

}  // namespace zelnor

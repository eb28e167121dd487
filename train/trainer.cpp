/*
 * Trains a boosted-tree pedestrian model from annotated frames, crops and background images and
 * writes it to one or more model files. train_model fixes one detector layout, feature family and
 * set of channel exponents, then runs train_forest against them once per forest. Each run cuts its
 * starting windows with first_samples, then alternates boosting and mining while merge_negatives
 * holds the negatives to their cap. The forests are joined before the threshold is tuned, and the
 * score traces come last because they need the joined trees, the threshold and the held-out
 * windows. Failures travel back as false with the message in error.
 */
#include "train/trainer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <limits>
#include <opencv2/core.hpp>

#include "detector/pedestrian_detector.h"
#include "train/boosted_trees.h"
#include "train/channel_exponents.h"
#include "train/hard_negatives.h"
#include "train/image_batches.h"
#include "train/model_writer.h"
#include "train/operating_point.h"
#include "train/parallel_workers.h"
#include "train/random_source.h"
#include "train/sample_windows.h"
#include "train/training_images.h"
#include "train/training_progress.h"
#include "train/window_features.h"
#include "train/window_sampling.h"

namespace zelnor {

namespace {

// Images handed over per batch in the sampling and mining passes. It bounds how many frames those
// passes work on together, whatever the length of the list.
constexpr size_t kBatchSize = 32;
constexpr size_t kExponentFrames = 16;

// The steady clock does not jump when the system time is set, so a long run still reports true
// durations.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Formats with exactly digits decimals: fixed(50.0, 0) gives "50". snprintf cuts off a text longer
// than 63 characters instead of running past the buffer.
std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// The images the exponents are measured on: up to kExponentFrames annotated
// frames spread over the list, and every background image.
bool exponent_images(const TrainingImages& images, std::vector<cv::Mat>& pixels, std::string& error) {
    std::vector<TrainingImage> chosen;
    const size_t kept = std::min(images.annotated.size(), kExponentFrames);
    // Multiplying before dividing spreads the picks evenly: 100 frames with 16 kept give indices
    // 0, 6, 12, 18, 25 and so on up to 93. With 16 frames or fewer the index is k itself, so all
    // are taken. With no annotated frame the loop body does not run and the division by zero is
    // not reached.
    for (size_t k = 0; k < kept; ++k) chosen.push_back(images.annotated[k * images.annotated.size() / kept]);
    chosen.insert(chosen.end(), images.background.begin(), images.background.end());
    return for_each_image_batch(chosen, kBatchSize, [&](size_t, const std::vector<cv::Mat>& frames) {
        // Copying a cv::Mat shares its pixel buffer, so this keeps the frames alive after their
        // batch ends. All chosen frames are therefore in memory together until train_model clears
        // the vector.
        pixels.insert(pixels.end(), frames.begin(), frames.end());
    }, error);
}

// Positive windows of the annotated frames and random background windows of
// every image, in one pass over the images.
bool first_samples(const TrainingImages& images, const TrainingOptions& options,
                   const PedestrianDetector& layout, SampleSet& positives, SampleSet& negatives,
                   std::string& error) {
    std::vector<TrainingImage> all = images.annotated;
    all.insert(all.end(), images.background.begin(), images.background.end());
    // Taken before the crops are appended: positions below it are images that may give background
    // windows, positions from it on are crops. The test in the loop relies on this order.
    const size_t with_background = all.size();
    all.insert(all.end(), images.crops.begin(), images.crops.end());
    // More random windows than can be kept would only cost memory.
    const size_t wanted = std::min(options.random_negatives, options.max_negatives);
    // Rounded up so that the images together reach the wanted number: 40000 windows over 300
    // images gives 134 each, up to 40200 in total. train_forest trims the surplus. The zero case
    // covers a run with crops alone, where the division would have no divisor.
    const size_t per_image = with_background == 0 ? 0 : (wanted + with_background - 1) / with_background;
    RandomSource random(options.seed);
    const WindowShape shape = window_shape_of(layout);
    // The windows of a batch are first drawn in image order from the one random source, then cut
    // with thread_count threads. Keeping the draws in this loop makes them independent of the
    // thread count, and reordering the calls that take random changes which windows a seed gives.
    return for_each_image_batch(all, kBatchSize, [&](size_t first, const std::vector<cv::Mat>& frames) {
        std::vector<WindowJob> people;
        std::vector<WindowJob> background;
        for (size_t i = 0; i < frames.size(); ++i) {
            // i counts within the batch and first + i within the whole list. The jobs store i
            // because sample_windows looks the image up in frames.
            const TrainingImage& image = all[first + i];
            for (const WindowPlacement& w : positive_windows(image, shape, options.jitter, random)) {
                people.push_back(WindowJob{i, w});
            }
            if (first + i >= with_background) continue;  // a crop: nothing but its person
            for (const WindowPlacement& w : shifted_background_windows(image, shape, options.shifted_negatives_per_person,
                                                                       options.shifted_overlap_limit,
                                                                       options.shifted_least_scale, random)) {
                background.push_back(WindowJob{i, w});
            }
            for (const WindowPlacement& w : random_background_windows(layout, image, frames[i].cols, frames[i].rows,
                                                                      per_image, options.overlap_limit, random)) {
                background.push_back(WindowJob{i, w});
            }
        }
        // Cutting per batch means that what stays of a frame is its sampled values in positives
        // and negatives, not its pixels.
        sample_windows(frames, people, layout, options.thread_count, positives);
        sample_windows(frames, background, layout, options.thread_count, negatives);
    }, error);
}

// Indices of keep elements out of count, chosen by the random source, in rising order.
std::vector<size_t> random_subset(size_t count, size_t keep, RandomSource& random) {
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    keep = std::min(keep, count);
    for (size_t i = 0; i < keep; ++i) std::swap(order[i], order[i + random.below(count - i)]);
    order.resize(keep);
    std::sort(order.begin(), order.end());
    return order;
}

// Copies the chosen samples in the order of chosen, whose indices must be below samples.size().
// The space is reserved up front, so the value array does not regrow while it fills.
SampleSet subset_of(const SampleSet& samples, const std::vector<size_t>& chosen) {
    SampleSet kept{samples.feature_count, {}};
    kept.values.reserve(chosen.size() * static_cast<size_t>(samples.feature_count));
    for (size_t i : chosen) kept.append(samples.sample(i));
    return kept;
}

// The new negatives all stay (at most max of them); old ones fill the rest.
void merge_negatives(SampleSet& negatives, const SampleSet& mined, size_t max, RandomSource& random) {
    SampleSet fresh = mined.size() > max ? subset_of(mined, random_subset(mined.size(), max, random)) : mined;
    // fresh was cut to at most max above, so this unsigned subtraction cannot wrap. With max 40000
    // and 7500 mined windows, 32500 places remain, and 40000 old negatives are thinned at random
    // to fill them.
    const size_t room = max - fresh.size();
    SampleSet merged = negatives.size() > room ? subset_of(negatives, random_subset(negatives.size(), room, random))
                                               : negatives;
    // Joining the raw value arrays is valid because both sets have the same feature_count, so
    // sample boundaries still fall on its multiples.
    merged.values.insert(merged.values.end(), fresh.values.begin(), fresh.values.end());
    negatives = std::move(merged);
}

// Turns trees into a detector model with a rejection trace and threshold folded in. The trees are
// left untouched, so one forest can be folded several times: with a zero trace for mining, a
// lenient one for tuning and a calibrated one for each output file.
ModelData round_model(const std::vector<DecisionTree>& trees, const FeatureFamily& family,
                      const ChannelExponents& exponents, const PedestrianDetector& layout,
                      const std::vector<float>& trace, float threshold) {
    ModelData model = model_from_trees(trees, family, exponents, layout);
    fold_operating_point(model, trace, threshold);
    return model;
}

// Forest number forest (from 0) of options.forests, with its own samples,
// mining and seed (options.seed): the positives, random and shifted
// background windows, then the rounds with hard-negative mining between
// them. positives and negatives end as the samples the last round was
// boosted on.
bool train_forest(const TrainingOptions& options, int32_t forest, const TrainingImages& images,
                  const std::vector<TrainingImage>& mining_images, const PedestrianDetector& layout,
                  const FeatureFamily& family, const ChannelExponents& exponents, TrainingProgress& progress,
                  SampleSet& positives, SampleSet& negatives, std::vector<DecisionTree>& trees, std::string& error) {
    // Rounds are numbered over all forests in the progress lines.
    const size_t first_round = static_cast<size_t>(forest) * options.rounds.size();
    // Used in the progress text alone: with 3 forests of 4 rounds, the second round of the second
    // forest is reported as round 6/12.
    const size_t all_rounds = static_cast<size_t>(options.forests) * options.rounds.size();
    if (!first_samples(images, options, layout, positives, negatives, error)) return false;
    if (positives.size() == 0) {
        error = "no person at least " + fixed(options.min_height, 0) + " pixels tall to learn from";
        return false;
    }
    if (negatives.size() == 0) {
        error = "no background window could be cut from the training images";
        return false;
    }
    // first_samples seeds its source with options.seed itself. The xor gives a different seed
    // here, so thinning the negatives does not replay the numbers that placed the windows. The
    // same source then serves each merge of this forest, so the order of those calls affects the
    // result.
    RandomSource random(options.seed ^ 0x5DEECE66Dull);
    // The first pass can exceed the cap in two ways: the per-image count is rounded up, and the
    // shifted windows around people come on top of the random ones.
    if (negatives.size() > options.max_negatives) {
        negatives = subset_of(negatives, random_subset(negatives.size(), options.max_negatives, random));
    }
    progress.note(std::to_string(positives.size()) + " positive windows, " +
                  std::to_string(negatives.size()) + " background windows (random, and badly placed around people); " +
                  std::to_string(family.size()) + " features of up to " + std::to_string(family.terms_per_feature) +
                  " cells");

    for (size_t round = 0; round < options.rounds.size(); ++round) {
        BoostingOptions boosting;
        boosting.tree_count = options.rounds[round];
        boosting.thread_count = options.thread_count;
        boosting.leaf_limit = options.leaf_limit;
        boosting.depth = options.depth;
        boosting.feature_fraction = options.feature_fraction;
        // Changes with the round, so successive rounds of a forest do not boost from the same
        // seed.
        boosting.seed = options.seed + round;
        const size_t samples = positives.size() + negatives.size();
        boosting.progress = [&](int32_t done) { progress.boosting(first_round + round, done, samples); };
        const auto boost_start = std::chrono::steady_clock::now();
        // Replaces the forest of the round before instead of extending it. Earlier rounds live on
        // through the negatives they mined, so the final tree count is that of the last round, not
        // the sum.
        trees = train_boosted_trees(positives, negatives, family, boosting);
        progress.boosting_done(first_round + round, samples, seconds_since(boost_start));
        // The last round is not followed by mining: no later round would learn from the new
        // windows, and negatives must stay the set these trees were boosted on, since train_model
        // calibrates with it.
        if (round + 1 == options.rounds.size()) break;

        // Mining runs the raw forest: early rejection at the mining threshold.
        MiningSettings mining;
        mining.model = round_model(trees, family, exponents, layout, std::vector<float>(trees.size(), 0.0f), 0.0f);
        mining.cascade_threshold = options.mining_threshold;
        // Shares the cap out over the images, within hard_negatives_per_image and at least 1. With
        // a cap of 40000 and a limit of 25, 1000 images would allow 40 and get 25, while 4000
        // images get 10. Beyond 40000 images the floor of 1 can bring in more than the cap, which
        // merge_negatives cuts back.
        mining.per_image = std::max<size_t>(1, std::min(options.hard_negatives_per_image,
                                                        options.max_negatives / std::max<size_t>(1, mining_images.size())));
        mining.overlap_limit = options.mining_overlap_limit;
        mining.thread_count = options.thread_count;
        mining.batch_size = kBatchSize;
        mining.padding = options.padding;
        mining.progress = [&](size_t done, size_t found) { progress.mining(first_round + round, done, found); };
        SampleSet mined{positives.feature_count, {}};
        const auto mining_start = std::chrono::steady_clock::now();
        if (!mine_hard_negatives(mining_images, mining, mined, error)) return false;
        progress.mining_done(seconds_since(mining_start));
        // Must follow mining and precede the next boosting, which is how the next forest gets to
        // see the mistakes of this one.
        merge_negatives(negatives, mined, options.max_negatives, random);
        progress.note("round " + std::to_string(first_round + round + 1) + "/" + std::to_string(all_rounds) + ": " +
                      std::to_string(mined.size()) + " hard negatives found, " +
                      std::to_string(negatives.size()) + " negatives kept");
    }

    return true;
}

// The forests' mean: their trees interleaved (the first tree of every
// forest, then every second tree, ...) with the leaves divided by the
// forest count, so that the early rejection sees all forests from the
// start. One forest is returned as it is.
std::vector<DecisionTree> averaged_forest(std::vector<std::vector<DecisionTree>>& members) {
    // Moves the trees out instead of copying them, so members must not be read afterwards.
    if (members.size() == 1) return std::move(members.front());
    const float count = static_cast<float>(members.size());
    std::vector<DecisionTree> trees;
    size_t longest = 0;
    for (const auto& m : members) longest = std::max(longest, m.size());
    for (size_t t = 0; t < longest; ++t) {
        for (const auto& m : members) {
            // Forests of unequal length are allowed: a shorter one drops out once its trees are
            // used up, and the longer ones go on.
            if (t >= m.size()) continue;
            DecisionTree tree = m[t];
            // Dividing each leaf makes the sum over all trees equal the mean of the forests' sums.
            // With two forests, leaves of 0.6 and 0.2 become 0.3 and 0.1 and add up to 0.4. The
            // order of the result is a0, b0, a1, b1.
            for (float& leaf : tree.leaf) leaf /= count;
            trees.push_back(std::move(tree));
        }
    }
    return trees;
}

}  // namespace

bool train_model(const TrainingOptions& options, std::ostream& log, std::string& error) {
    // Checked first because rounds.size() - 1 below is unsigned and would wrap on an empty list,
    // and train_forest would return success without a single tree.
    if (options.rounds.empty()) {
        error = "no training round given";
        return false;
    }
    TrainingImages images;
    if (!gather_training_images(options.sources, options.background_folders, options.min_height, images, error)) {
        return false;
    }
    // Crops are left out, as in the background sampling: they contribute positives alone.
    std::vector<TrainingImage> mining_images = images.annotated;
    mining_images.insert(mining_images.end(), images.background.begin(), images.background.end());
    // Every forest's rounds, one after the other, for the progress lines.
    std::vector<int32_t> all_rounds;
    for (int32_t k = 0; k < options.forests; ++k) {
        all_rounds.insert(all_rounds.end(), options.rounds.begin(), options.rounds.end());
    }
    // The last argument is the number of mining passes, one fewer per forest than its rounds. Four
    // rounds and three forests make 9 passes.
    TrainingProgress progress(log, all_rounds, mining_images.size(),
                              static_cast<size_t>(options.forests) * (options.rounds.size() - 1));
    progress.note(std::to_string(images.annotated.size()) + " annotated frames, " +
                  std::to_string(images.crops.size()) + " crops, " +
                  std::to_string(images.background.size()) + " background images, " +
                  std::to_string(options.thread_count) + " threads");

    // The layout has to be complete before the window shape and the feature family are derived
    // from it. Sampling, mining, tuning and the written model all go through this one layout, so a
    // setting changed later would no longer match the features.
    PedestrianDetector padded_layout;
    padded_layout.level_padding = options.padding;
    padded_layout.window_width = options.window_width;
    padded_layout.window_height = options.window_height;
    // Ratio of the trained window height to the detector's default height. The width is not
    // consulted, so both sides have to be scaled by the same factor.
    padded_layout.box_scale = options.window_height / PedestrianDetector().window_height;
    const PedestrianDetector& layout = padded_layout;
    const WindowShape shape = window_shape_of(layout);
    // Built once for all forests: their trees end up in a single list that is read through a
    // single family.
    const FeatureFamily family = make_feature_family(options.features, options.max_terms, layout.channel_count,
                                                     shape.cell_columns(), shape.cell_rows());
    std::vector<cv::Mat> exponent_pixels;
    if (!exponent_images(images, exponent_pixels, error)) return false;
    const ChannelExponents exponents = estimate_channel_exponents(exponent_pixels, options.thread_count);
    // Releases these frames before the forests are trained, as the exponents are all that is
    // needed from them.
    exponent_pixels.clear();
    progress.note("channel exponents: colour " + fixed(exponents.color, 4) + ", magnitude " +
                  fixed(exponents.magnitude, 4) + ", orientation " + fixed(exponents.orientation, 4));

    // Member 0 is the forest a single-forest run trains; its windows also
    // calibrate the averaged forest.
    SampleSet positives{window_feature_count(layout), {}};
    SampleSet negatives{window_feature_count(layout), {}};
    std::vector<std::vector<DecisionTree>> members;
    for (int32_t k = 0; k < options.forests; ++k) {
        // A full copy in which the seed alone differs. Seed 1 with three forests trains on seeds
        // 1, 2 and 3, and the first equals what a run with one forest would use.
        TrainingOptions member = options;
        member.seed = options.seed + static_cast<uint64_t>(k);
        if (options.forests > 1) {
            progress.note("forest " + std::to_string(k + 1) + "/" + std::to_string(options.forests) + " (seed " +
                          std::to_string(member.seed) + ")");
        }
        SampleSet member_positives{window_feature_count(layout), {}};
        SampleSet member_negatives{window_feature_count(layout), {}};
        std::vector<DecisionTree> forest;
        if (!train_forest(member, k, images, mining_images, layout, family, exponents, progress, member_positives,
                          member_negatives, forest, error)) {
            return false;
        }
        // The windows of later forests are dropped at the end of their pass, so memory does not
        // grow by a full sample set per forest.
        if (k == 0) {
            positives = std::move(member_positives);
            negatives = std::move(member_negatives);
        }
        members.push_back(std::move(forest));
    }
    const std::vector<DecisionTree> trees = averaged_forest(members);

    // The operating point, chosen with an early rejection that follows the
    // training positives but never rises above the rejection level, so the
    // tuning sees held-out windows down to that raw score (the forest fits
    // its training positives far better than unseen people).
    float threshold = options.threshold;
    // A negative score_low is taken as given. Zero or above counts as not set, and low is then
    // filled in from the tuning result or, without tuning, from score_high.
    double low = options.score_low;
    // Receives windows through tuning.windows during tuning. Without a tuning set it stays empty,
    // and the calibration then rests on the training windows.
    SampleSet held_out{positives.feature_count, {}};
    if (!options.tuning.empty()) {
        // One rejection level per tree, computed on member 0's positives but with the joined
        // trees. It serves the tuning alone; the written models get their own trace below.
        const std::vector<float> lenient = rejection_trace(trees, family, positives, options.rejection_margin,
                                                           options.rejection_level, options.thread_count);
        ThresholdTuning tuning;
        tuning.sets = options.tuning;
        tuning.model = round_model(trees, family, exponents, layout, lenient, lenient.back());
        // The same value that is folded into the model as its threshold. The two have to stay
        // equal, so that the tuning's lower bound matches what the model was built with.
        tuning.floor = lenient.back();
        tuning.windows = &held_out;
        tuning.target_fppi = options.tuning_fppi;
        tuning.wide_fppi = options.wide_fppi;
        tuning.thread_count = options.thread_count;
        tuning.padding = options.padding;
        EvaluationResult result;
        TunedThresholds tuned;
        if (!tune_threshold(tuning, tuned, result, error)) return false;
        threshold = tuned.threshold;
        // Scores count from the chosen threshold, so low is the distance down to the wide one,
        // rounded down to a whole number and at most -1. A threshold of 2.5 and a wide one of -3.2
        // differ by -5.7 and give -6; a difference of -0.3 gives -1. The result is negative, so
        // the fallback after this block does not overwrite it.
        if (low >= 0.0) low = std::min(-1.0, std::floor(static_cast<double>(tuned.wide - threshold)));
        progress.note("threshold " + fixed(threshold, 4) + " for " + fixed(options.tuning_fppi, 3) +
                      " false positives per image on the tuning frames (log-average miss rate there " +
                      fixed(100.0 * result.log_average_miss_rate, 2) + "%); " + fixed(options.wide_fppi, 2) +
                      " false positives per image at score " + fixed(tuned.wide - threshold, 2));
    }
    // Reached with low still unset when there was no tuning: the range becomes symmetric, -20 to
    // 20 with the default score_high.
    if (low >= 0.0) low = -options.score_high;
    ScoreRange range;
    range.low = low;
    range.high = options.score_high;
    range.margin = options.score_margin;
    range.drop = options.score_drop;
    // The main model comes first, then the extra ones. All share the trees, the threshold and low;
    // what differs is the rest of the range and the path.
    std::vector<TrainingOptions::ExtraCalibration> outputs = {{range, options.output_path}};
    for (TrainingOptions::ExtraCalibration extra : options.extra_calibrations) {
        extra.range.low = low;
        outputs.push_back(extra);
    }
    for (const TrainingOptions::ExtraCalibration& output : outputs) {
        ScoreTraceStats stats;
        // Computed anew for each output because the trace depends on its range. The three sets are
        // passed by address and must outlive the call.
        const std::vector<float> trace = score_trace(trees, family, {&positives, &negatives, &held_out}, threshold,
                                                     output.range, options.thread_count, &stats);
        progress.note("scores calibrated from " + fixed(output.range.low, 1) + " to " + fixed(output.range.high, 1) +
                      " (margin " + fixed(output.range.margin, 2) + ") on " + std::to_string(held_out.size()) +
                      " held-out windows and the training windows, " + std::to_string(stats.in_range) +
                      " of them in the range, " + std::to_string(stats.dropped) + " allowed to drop early" +
                      "; early rejection from " + fixed(trace.front() - threshold, 2) + " after the first tree to " +
                      fixed(trace.size() > 1 ? trace[trace.size() - 2] - threshold : 0.0, 2) + " before the last");
        // The file says how the model is meant to be run: with the padding
        // it was trained for, over the thresholds its scores were calibrated for.
        ModelRunSettings run;
        run.padding = options.padding;
        run.threshold_range = ThresholdRange{static_cast<float>(output.range.low), static_cast<float>(output.range.high)};
        // A failed write ends the run at once. Outputs written earlier in this loop are not
        // removed here, so false does not mean that no file was produced.
        if (!write_model_file(output.output_path, round_model(trees, family, exponents, layout, trace, threshold),
                              error, run)) {
            return false;
        }
    }
    progress.note("model written to " + options.output_path + ": " + std::to_string(trees.size()) + " trees");
    return true;
}

}  // namespace zelnor

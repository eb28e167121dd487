// The benchmark protocol on hand-made frames whose hits, false positives
// and miss rates are known.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eval/evaluation.h"
#include "eval/frame_matching.h"
#include "eval/height_bands.h"
#include "eval/miss_rate_curve.h"

using namespace zelnor;

namespace {

GroundTruthBox person(double left, double top, double width, double height) {
    return GroundTruthBox{EvalBox{left, top, width, height}, false};
}
GroundTruthBox ignore_region(double left, double top, double width, double height) {
    return GroundTruthBox{EvalBox{left, top, width, height}, true};
}
ScoredBox detection(double left, double top, double width, double height, double score) {
    return ScoredBox{EvalBox{left, top, width, height}, score};
}

// The log-average of nine miss rates given as (count, rate) pairs.
double log_average(const std::vector<std::pair<int, double>>& parts) {
    double sum = 0.0;
    for (const auto& part : parts) sum += part.first * std::log(std::max(part.second, 1e-10));
    return std::exp(sum / 9.0);
}

struct ProtocolCase {
    std::string name;
    std::vector<std::vector<GroundTruthBox>> truth;    // one entry per annotated frame
    std::vector<std::vector<ScoredBox>> detections;    // same frames; may be shorter
    EvaluationSettings settings;
    size_t people, ignore_regions, hits, false_positives, on_ignore, too_short;
    double log_average_miss_rate;
};

const EvaluationSettings kStandard;
EvaluationSettings strict_height() {
    EvaluationSettings settings;
    settings.height_margin = 1.0;
    return settings;
}

EvaluationSettings square_boxes() {
    EvaluationSettings settings;
    settings.aspect_ratio = 1.0;
    return settings;
}

std::vector<ProtocolCase> protocol_cases() {
    return {
        {"PerfectDetectorReachesTheFloor",
         {{person(100, 50, 41, 100), person(300, 40, 60, 120)}, {person(10, 10, 30, 70)}},
         {{detection(100, 50, 41, 100, 2.0), detection(300, 40, 60, 120, 1.0)},
          {detection(10, 10, 30, 70, 3.0)}},
         kStandard, 3, 0, 3, 0, 0, 0, 1e-10},
        {"NoDetectionsMissEverything",
         {{person(100, 50, 41, 100)}, {person(10, 10, 30, 70)}},
         {},
         kStandard, 2, 0, 0, 0, 0, 0, 1.0},
        {"DetectionsBesidePeopleAreFalsePositivesOnly",
         {{person(100, 50, 41, 100)}},
         {{detection(400, 50, 41, 100, 1.0), detection(100, 300, 41, 100, 0.5)}},
         kStandard, 1, 0, 0, 2, 0, 0, 1.0},
        {"DetectionOnIgnoreRegionIsNeitherHitNorFalsePositive",
         {{person(100, 50, 41, 100), ignore_region(400, 0, 300, 200)}},
         {{detection(450, 50, 41, 100, 5.0), detection(100, 50, 41, 100, 1.0)}},
         kStandard, 1, 1, 1, 0, 1, 0, 1e-10},
        {"IgnoreRegionAbsorbsSeveralDetections",
         {{person(100, 50, 41, 100), ignore_region(400, 0, 300, 200)}},
         {{detection(420, 50, 41, 100, 5.0), detection(500, 40, 41, 100, 4.0),
           detection(600, 60, 41, 100, 3.0)}},
         kStandard, 1, 1, 0, 0, 3, 0, 1.0},
        {"HalfOutsideIgnoreRegionStillFallsOnIt",
         // 41x100 detection with exactly half its area inside the region.
         {{person(100, 50, 41, 100), ignore_region(400, 0, 300, 100)}},
         {{detection(450, 50, 41, 100, 5.0)}},
         kStandard, 1, 1, 0, 0, 1, 0, 1.0},
        {"ShortPersonBecomesIgnoreRegion",
         // 45 px tall: not a person to find, and finding it costs nothing.
         {{person(100, 50, 41, 100), person(300, 50, 20, 45)}},
         {{detection(300, 50, 20, 45, 5.0), detection(100, 50, 41, 100, 1.0)}},
         kStandard, 1, 1, 1, 0, 1, 0, 1e-10},
        {"DetectionsBelowTheMarginAreDropped",
         // 39 px is below 50 / 1.25: dropped, so not a false positive.
         {{person(100, 50, 41, 100)}},
         {{detection(400, 50, 16, 39, 5.0), detection(100, 50, 41, 100, 1.0)}},
         kStandard, 1, 0, 1, 0, 0, 1, 1e-10},
        {"DetectionsWithinTheMarginStillCount",
         // 45 px on nothing is a false positive under the standard margin,
         // and it comes first: FPPI 1 before the hit.
         {{person(100, 50, 41, 100)}},
         {{detection(400, 50, 18, 45, 5.0), detection(100, 50, 41, 100, 1.0)}},
         kStandard, 1, 0, 1, 1, 0, 0, log_average({{8, 1.0}, {1, 0.0}})},
        {"StrictHeightDropsEverythingBelowTheMinimum",
         {{person(100, 50, 41, 100)}},
         {{detection(400, 50, 18, 45, 5.0), detection(100, 50, 41, 100, 1.0)}},
         strict_height(), 1, 0, 1, 0, 0, 1, 1e-10},
        {"DuplicateDetectionIsFalsePositive",
         // The higher score takes the person; FPPI 1 comes only after the hit.
         {{person(100, 50, 41, 100)}},
         {{detection(100, 50, 41, 100, 2.0), detection(102, 52, 41, 100, 1.0)}},
         kStandard, 1, 0, 1, 1, 0, 0, 1e-10},
        {"LooseWidthsAreStandardised",
         // Widths 100 and 20 around the same centre: IoU 0.2 as given, 1 after
         // both take width 41.
         {{person(70, 50, 100, 100)}},
         {{detection(110, 50, 20, 100, 1.0)}},
         kStandard, 1, 0, 1, 0, 0, 0, 1e-10},
        {"OverlapBelowHalfMisses",
         // Shifted by 21 of 41: IoU 20/62 < 0.5.
         {{person(100, 50, 41, 100)}},
         {{detection(121, 50, 41, 100, 1.0)}},
         kStandard, 1, 0, 0, 1, 0, 0, 1.0},
        {"OverlapOfExactlyHalfMatches",
         // Square boxes 60 px, shifted by 20: intersection 2400, union 4800.
         {{person(100, 100, 60, 60)}},
         {{detection(100, 120, 60, 60, 1.0)}},
         square_boxes(), 1, 0, 1, 0, 0, 0, 1e-10},
        {"GreedyInFallingScoreNotBestAssignment",
         // The strong detection overlaps both people (IoU 0.71 and 0.86) and
         // takes the right one; the weak one fits only that person (0.75; 0.44
         // with the left) and is left a false positive, the left person missed.
         {{person(100, 50, 41, 100), person(110, 50, 41, 100)}},
         {{detection(107, 50, 41, 100, 2.0), detection(116, 50, 41, 100, 1.0)}},
         kStandard, 2, 0, 1, 1, 0, 0, 0.5},
        {"EmptyAnnotatedFrameCountsInFppi",
         // Hit at FPPI 0, then a false positive in the empty frame: FPPI 0.5.
         {{person(100, 50, 41, 100)}, {}},
         {{detection(100, 50, 41, 100, 2.0)}, {detection(100, 50, 41, 100, 1.0)}},
         kStandard, 1, 0, 1, 1, 0, 0, 1e-10},
        {"KnownCurveGivesKnownAverage",
         // Hits at 0.9 and 0.7 around a false positive at 0.8, over 2 frames:
         // miss 0.5 up to FPPI 0.5, then 0; seven references below 0.5.
         {{person(100, 50, 41, 100), person(300, 50, 41, 100)}, {}},
         {{detection(100, 50, 41, 100, 0.9), detection(300, 50, 41, 100, 0.7),
           detection(500, 50, 41, 100, 0.8)}},
         kStandard, 2, 0, 2, 1, 0, 0, log_average({{7, 0.5}, {2, 0.0}})},
        {"FalsePositiveFirstLeavesReferencesAtFullMiss",
         // One frame: the false positive jumps to FPPI 1 before the hit.
         {{person(100, 50, 41, 100)}},
         {{detection(400, 50, 41, 100, 2.0), detection(100, 50, 41, 100, 1.0)}},
         kStandard, 1, 0, 1, 1, 0, 0, log_average({{8, 1.0}, {1, 0.0}})},
        {"TiedScoresEnterTogether",
         // A hit and a false positive of equal score: no threshold keeps the
         // hit alone (whatever their order), so miss stays 1 until FPPI 1.
         {{person(100, 50, 41, 100)}},
         {{detection(100, 50, 41, 100, 1.0), detection(400, 50, 41, 100, 1.0)}},
         kStandard, 1, 0, 1, 1, 0, 0, log_average({{8, 1.0}, {1, 0.0}})},
    };
}

class ProtocolTest : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(ProtocolTest, CountsAndLogAverageMissRate) {
    const ProtocolCase& c = GetParam();
    GroundTruthFrames truth;
    DetectionFrames detections;
    std::set<FrameKey> frames;
    for (size_t f = 0; f < c.truth.size(); ++f) {
        const FrameKey key{"/data/clip.avi", static_cast<int>(f)};
        frames.insert(key);
        if (!c.truth[f].empty()) truth[key] = c.truth[f];
        if (f < c.detections.size()) detections[key] = c.detections[f];
    }
    const EvaluationResult result = evaluate_detections(truth, frames, detections, c.settings);
    EXPECT_EQ(result.frame_count, c.truth.size());
    EXPECT_EQ(result.person_count, c.people);
    EXPECT_EQ(result.ignore_region_count, c.ignore_regions);
    EXPECT_EQ(result.true_positives, c.hits);
    EXPECT_EQ(result.false_positives, c.false_positives);
    EXPECT_EQ(result.on_ignore_regions, c.on_ignore);
    EXPECT_EQ(result.too_short_detections, c.too_short);
    EXPECT_NEAR(result.log_average_miss_rate, c.log_average_miss_rate,
                1e-12 * c.log_average_miss_rate);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtocolTest, ::testing::ValuesIn(protocol_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(MissRateCurve, PointsFollowFallingThresholds) {
    const std::vector<MatchedDetection> detections = {
        {0.8, DetectionOutcome::kFalsePositive}, {0.9, DetectionOutcome::kTruePositive},
        {0.95, DetectionOutcome::kOnIgnoreRegion}, {0.7, DetectionOutcome::kTruePositive}};
    const std::vector<CurvePoint> curve = miss_rate_curve(detections, 4, 2);
    ASSERT_EQ(curve.size(), 4u);
    EXPECT_TRUE(std::isinf(curve[0].score));
    const double expected[][3] = {{0.0, 1.0}, {0.0, 0.75, 0.9}, {0.5, 0.75, 0.8}, {0.5, 0.5, 0.7}};
    for (size_t i = 0; i < curve.size(); ++i) {
        EXPECT_DOUBLE_EQ(curve[i].fppi, expected[i][0]) << "point " << i;
        EXPECT_DOUBLE_EQ(curve[i].miss_rate, expected[i][1]) << "point " << i;
        if (i > 0) {
            EXPECT_DOUBLE_EQ(curve[i].score, expected[i][2]) << "point " << i;
        }
    }
}

TEST(MissRateCurve, ReferencePointsSpanTwoDecades) {
    const std::vector<double> references = reference_fppi();
    ASSERT_EQ(references.size(), 9u);
    EXPECT_DOUBLE_EQ(references.front(), 0.01);
    EXPECT_DOUBLE_EQ(references[4], 0.1);
    EXPECT_DOUBLE_EQ(references.back(), 1.0);
}

TEST(Evaluation, FramesOutsideTheAnnotatedOnesAreLeftOut) {
    GroundTruthFrames truth;
    truth[{"/a.avi", 0}] = {person(100, 50, 41, 100)};
    truth[{"/a.avi", 7}] = {person(100, 50, 41, 100)};
    DetectionFrames detections;
    detections[{"/a.avi", 0}] = {detection(100, 50, 41, 100, 1.0)};
    detections[{"/a.avi", 3}] = {detection(100, 50, 41, 100, 1.0), detection(1, 1, 41, 100, 1.0)};
    detections[{"/b.avi", 0}] = {detection(100, 50, 41, 100, 1.0)};
    const EvaluationResult result =
        evaluate_detections(truth, {{"/a.avi", 0}}, detections, EvaluationSettings());
    EXPECT_EQ(result.frame_count, 1u);
    EXPECT_EQ(result.person_count, 1u);
    EXPECT_EQ(result.detection_count, 1u);
    EXPECT_EQ(result.detections_outside, 3u);
    EXPECT_EQ(result.truth_boxes_outside, 1u);
    EXPECT_EQ(result.false_positives, 0u);
}

TEST(Evaluation, NoPersonLeavesTheMissRateUndefined) {
    GroundTruthFrames truth;
    truth[{"/a.png", 0}] = {ignore_region(0, 0, 100, 100)};
    const EvaluationResult result =
        evaluate_detections(truth, {{"/a.png", 0}}, {}, EvaluationSettings());
    EXPECT_EQ(result.person_count, 0u);
    EXPECT_TRUE(std::isnan(result.log_average_miss_rate));
    EXPECT_TRUE(result.curve.empty());
}

// Two frames: people of 60, 100 and 150 px in the first, a 240 px false
// positive in the second. Each band finds its own people only; a detection
// of a person outside the band falls on that person's ignore region, and
// the false positive counts in the two bands its height reaches (within the
// 1.25 margin: 96..250 and 160..500 px).
TEST(HeightBands, EachBandJudgesItsOwnPeopleAndDetectionsOfItsHeights) {
    GroundTruthFrames truth;
    truth[{"/a.avi", 0}] = {person(10, 10, 24, 60), person(100, 10, 41, 100), person(300, 10, 61, 150)};
    DetectionFrames detections;
    detections[{"/a.avi", 0}] = {detection(100, 10, 41, 100, 5.0), detection(300, 10, 61, 150, 1.0)};
    detections[{"/a.avi", 1}] = {detection(500, 10, 98, 240, 9.0)};
    const std::vector<BandResult> bands = evaluate_by_height(
        truth, {{"/a.avi", 0}, {"/a.avi", 1}}, detections, EvaluationSettings(), standard_height_bands());
    ASSERT_EQ(bands.size(), 5u);
    struct Expected {
        size_t people;
        double log_average, at_tenth, at_one;
    };
    const double nan = std::nan("");
    // 120-200: the false positive (score 9) comes first at 0.5 FPPI, so the
    // seven reference points below 0.5 miss everyone and the two above none.
    const Expected expected[] = {{1, 1.0, 1.0, 1.0},
                                 {1, 1e-10, 0.0, 0.0},
                                 {1, log_average({{7, 1.0}, {2, 0.0}}), 1.0, 0.0},
                                 {0, nan, nan, nan},
                                 {0, nan, nan, nan}};
    for (size_t b = 0; b < bands.size(); ++b) {
        SCOPED_TRACE("band from " + std::to_string(bands[b].band.low));
        EXPECT_EQ(bands[b].person_count, expected[b].people);
        for (const auto& [got, want] : {std::pair{bands[b].log_average_miss_rate, expected[b].log_average},
                                        std::pair{bands[b].miss_rate_at_tenth, expected[b].at_tenth},
                                        std::pair{bands[b].miss_rate_at_one, expected[b].at_one}}) {
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got));
            } else {
                EXPECT_NEAR(got, want, 1e-12);
            }
        }
    }
}

TEST(HeightBands, BandsIncludeTheirLowEndOnly) {
    GroundTruthFrames truth;
    truth[{"/a.png", 0}] = {person(10, 10, 33, 80), person(100, 10, 164, 400)};
    const std::vector<BandResult> bands =
        evaluate_by_height(truth, {{"/a.png", 0}}, {}, EvaluationSettings(), standard_height_bands());
    ASSERT_EQ(bands.size(), 5u);
    const size_t expected[] = {0, 1, 0, 0, 1};
    for (size_t b = 0; b < bands.size(); ++b) EXPECT_EQ(bands[b].person_count, expected[b]) << b;
}

TEST(FrameMatching, StandardisedBoxKeepsCentreAndHeight) {
    const EvalBox box = standardise_aspect(EvalBox{10, 20, 100, 200}, 0.41);
    EXPECT_DOUBLE_EQ(box.width, 82.0);
    EXPECT_DOUBLE_EQ(box.height, 200.0);
    EXPECT_DOUBLE_EQ(box.left + 0.5 * box.width, 60.0);
    EXPECT_DOUBLE_EQ(box.top, 20.0);
}

TEST(FrameMatching, MarkedIgnoreRegionsKeepTheirShape) {
    const FrameTruth truth =
        prepare_frame_truth({ignore_region(0, 0, 300, 40), person(0, 0, 10, 40)}, EvaluationSettings());
    ASSERT_EQ(truth.ignore_regions.size(), 2u);
    EXPECT_DOUBLE_EQ(truth.ignore_regions[0].width, 300.0);
    EXPECT_DOUBLE_EQ(truth.ignore_regions[1].width, 0.41 * 40);
    EXPECT_TRUE(truth.people.empty());
}

}  // namespace

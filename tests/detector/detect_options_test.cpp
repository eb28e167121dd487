// Model, DetectOptions and detect(): every option value detection cannot run
// with is refused with its reason, the run settings a model file declares
// are read (and ignored by the plain reader), the compilations are shared,
// and detect() gives the façade's boxes bit for bit.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "detector/detect_options.h"
#include "detector/frame_preparation.h"
#include "detector/model.h"
#include "detector/pedestrian_detector.h"
#include "tests/channels/test_frames.h"
#include "tests/detector/box_compare.h"
#include "tests/temp_folder.h"

using namespace zelnor;  // NOLINT(google-build-using-namespace)

namespace {

// One tree whose root sends every window to its leaf of value 1, then a
// stump on the first cell: a 32x64 window with boxes wherever it fits.
constexpr const char* kModelText =
    "32 64 3 6 1 0 0 0.1 0.1 1 2 0 0 1.0 1.0 1 1 3 2 0 0 0 1 0 0 -1e30 0 0 0.02 0 0 2 0 0 2 0 0 0 -1 1 0 -0.5 0.5\n";

// A double, unlike the two floats after it, because it tries the ends of min_score, where both
// infinities are allowed and NaN alone is refused.
constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares false with everything, so a check written as "below the low end or above the high
// end" would let it through. The tables of refused values therefore try NaN as well as numbers out
// of range.
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();

using zelnor_test::same_boxes_bitwise;

// Fixture shared by three suites through the aliases DetectOptionsCheck, RunSettings and
// ModelCompilations, which give each group its own suite name. gtest builds a new fixture object
// for each TEST_F, so no test meets a model file written by another.
class ModelFixture : public ::testing::Test {
protected:
    // Puts the tail straight after the model text, which ends in a newline, so a run settings
    // header in the tail starts on its own line. The tail is a std::string so that it can carry
    // NUL bytes. Every call uses the name m.txt, and the file stays there for tests that open it
    // again by path.
    ModelPtr load(const std::string& tail = "") { return Model::load(folder_.write("m.txt", kModelText + tail)); }

    TempFolder folder_;
};

using DetectOptionsCheck = ModelFixture;

TEST_F(DetectOptionsCheck, RefusesEveryValueDetectionCannotRunWithAndSaysWhy) {
    const ModelPtr model = load();
    // Starts from default options and changes one field, so a refusal can come from that field
    // alone. The parameter is auto because every lambda passed in has a type of its own.
    const auto with = [](auto change) {
        DetectOptions options;
        change(options);
        return options;
    };
    const struct {
        const char* why;
        DetectOptions options;
        // The whole text is compared, not a part of it: as it stands against check(), and with
        // "detect: " in front against the exception. Rewording a message means changing it here
        // too.
        const char* reason;
    } cases[] = {
        {"threshold not a number", with([](DetectOptions& o) { o.threshold = kNanF; }),
         "threshold nan is not a finite number"},
        {"threshold infinite", with([](DetectOptions& o) { o.threshold = -kInfF; }),
         "threshold -inf is not a finite number"},
        {"offset not a number", with([](DetectOptions& o) { o.offset = kNanF; }), "offset nan is not a finite number"},
        {"offset infinite", with([](DetectOptions& o) { o.offset = kInfF; }), "offset inf is not a finite number"},
        {"padding negative", with([](DetectOptions& o) { o.padding = LevelPadding{-1, 2}; }),
         "padding -1,2 has a negative cell count"},
        {"padding beyond the window's columns", with([](DetectOptions& o) { o.padding = LevelPadding{8, 2}; }),
         "padding 8,2 is more than the model's window takes (at most 7,15 cells)"},
        {"padding beyond the window's rows", with([](DetectOptions& o) { o.padding = LevelPadding{0, 16}; }),
         "padding 0,16 is more than the model's window takes (at most 7,15 cells)"},
        {"min height not a number", with([](DetectOptions& o) { o.min_height = std::nan(""); }),
         "min-height nan is neither 0 (none) nor a height in pixels from 10 to 1000"},
        {"min height below a pixel", with([](DetectOptions& o) { o.min_height = 0.5; }),
         "min-height 0.5 is neither 0 (none) nor a height in pixels from 10 to 1000"},
        {"min height negative", with([](DetectOptions& o) { o.min_height = -20.0; }),
         "min-height -20 is neither 0 (none) nor a height in pixels from 10 to 1000"},
        {"min height beyond 1000", with([](DetectOptions& o) { o.min_height = 1000.5; }),
         "min-height 1000.5 is neither 0 (none) nor a height in pixels from 10 to 1000"},
        {"border not a number", with([](DetectOptions& o) { o.border = std::nan(""); }),
         "border nan is not a share from 0 to 1"},
        {"border negative", with([](DetectOptions& o) { o.border = -0.1; }), "border -0.1 is not a share from 0 to 1"},
        {"border beyond the frame", with([](DetectOptions& o) { o.border = 1.5; }),
         "border 1.5 is not a share from 0 to 1"},
        {"threads negative", with([](DetectOptions& o) { o.threads = -1; }),
         "threads -1 is outside 0 (all) to 1024"},
        {"threads beyond the limit", with([](DetectOptions& o) { o.threads = 1025; }),
         "threads 1025 is outside 0 (all) to 1024"},
        {"min score not a number", with([](DetectOptions& o) { o.min_score = std::nan(""); }),
         "min-score is not a number"},
        {"min height enlarging more than 5 times", with([](DetectOptions& o) { o.min_height = 9.5; }),
         "min-height 9.5 is neither 0 (none) nor a height in pixels from 10 to 1000"},
        {"memory budget negative", with([](DetectOptions& o) { o.max_memory = -1; }),
         "max-memory -1 is negative (0 for no limit)"},
    };
    // Large enough for the 32x64 window, so the frame itself gives detect() no cause to refuse and
    // the options must be what it objects to.
    const cv::Mat frame = zelnor_test::random_frame(64, 96, 3);
    for (const auto& c : cases) {
        // check() returns the reason as a string and does not throw; an empty string means the
        // options can be used with this model. It needs the model because the padding limit, 7
        // columns and 15 rows here, depends on the model's window.
        EXPECT_EQ(c.options.check(*model), c.reason) << c.why;
        try {
            detect(*model, frame, c.options);
            // Reached when detect() returns instead of throwing. ADD_FAILURE records the miss and
            // carries on, so one accepted value does not hide the results of the cases after it.
            ADD_FAILURE() << c.why << ": detected";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::invalid_options) << c.why;
            EXPECT_EQ(e.what(), std::string("detect: ") + c.reason) << c.why;
        }
    }
    // The ends of every range are allowed.
    for (const DetectOptions& fine :
         {DetectOptions{}, with([](DetectOptions& o) { o.padding = LevelPadding{7, 15}; }),
          with([](DetectOptions& o) { o.min_height = 10.0; }), with([](DetectOptions& o) { o.min_height = 1000.0; }),
          with([](DetectOptions& o) { o.max_memory = 0; }),
          with([](DetectOptions& o) { o.border = 1.0; }), with([](DetectOptions& o) { o.threads = 1024; }),
          with([](DetectOptions& o) { o.min_score = kInf; }), with([](DetectOptions& o) { o.min_score = -kInf; })}) {
        // Only check() is asked here; no detection runs with these values. The padding of 7,15 is
        // the exact limit that the refusal messages for 8,2 and 0,16 name.
        EXPECT_EQ(fine.check(*model), "");
    }
}

// The memory budget and a stop request hold for detect() as for the
// façade: over the budget the frame is refused naming both sizes, the
// frame's prepared copy counted; a set stop flag ends the detection.
TEST_F(DetectOptionsCheck, TheMemoryBudgetAndAStopRequestEndADetection) {
    const ModelPtr model = load();
    const cv::Mat frame = zelnor_test::random_frame(320, 240, 7);
    DetectOptions options;
    options.max_memory = int64_t{1} << 20;
    // The message expected below has the 320x240 frame enlarged to 640x480, a factor of 2 that
    // follows from this height. The budget is thus held against the enlarged frame, which has four
    // times the pixels.
    options.min_height = 25.0;
    try {
        detect(*model, frame, options);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::over_budget);
        // rfind with position 0 can match at the very start only, so a result of 0 means "begins
        // with". The byte figures after "about" are left open, as they may change with the way
        // memory is estimated.
        EXPECT_EQ(std::string(e.what()).rfind("detection in a 320x240 frame enlarged to 640x480 needs about ", 0), 0u)
            << e.what();
    }
    // 0 lifts the limit. The same frame and height now give boxes, which shows that the budget
    // alone caused the refusal above. It must also come before the stop check, or that call could
    // end with over_budget instead of stopped.
    options.max_memory = 0;
    EXPECT_FALSE(detect(*model, frame, options).empty());
    // Set before the call, so the result does not hang on timing between threads. The options hold
    // just a pointer to the flag, so the flag has to outlive every detect() call that uses them.
    const std::atomic<bool> stop{true};
    options.stop = &stop;
    try {
        detect(*model, frame, options);
        ADD_FAILURE() << "not stopped";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::stopped);
    }
}

// Fields detection cannot run with (a shrink of 0 used to divide by zero)
// give an error naming the field; the façade stays usable.
TEST(FacadeFields, UnusableFieldsAreAnErrorNamingTheFieldNotACrash) {
    TempFolder folder;
    const std::string path = folder.write("m.txt", kModelText);
    const cv::Mat frame = zelnor_test::random_frame(64, 96, 5);
    const struct {
        // The last two cases reach different checks. A channel_count of 11 alone does not match
        // the sum of its parts. With color_channel_count at 4 the sum is 4 + 1 + 6 = 11 and
        // agrees, so the refusal has to come from the check for supported counts.
        const char* reason;
        // A plain function pointer is enough, since the lambdas capture nothing and convert to it.
        void (*spoil)(PedestrianDetector&);
    } cases[] = {
        {"shrink is 0; it must be at least 1", [](PedestrianDetector& d) { d.shrink = 0; }},
        {"shrink is -4; it must be at least 1", [](PedestrianDetector& d) { d.shrink = -4; }},
        {"stride is 0; it must be at least 1", [](PedestrianDetector& d) { d.stride = 0; }},
        {"scales_per_octave is 0; it must be at least 1", [](PedestrianDetector& d) { d.scales_per_octave = 0; }},
        {"window_height is 0; it must be at least 1", [](PedestrianDetector& d) { d.window_height = 0; }},
        {"channel_count 11 is not the sum of the colour, magnitude and orientation channel counts",
         [](PedestrianDetector& d) { d.channel_count = 11; }},
        {"the channel counts 4, 1, 6 are not supported",
         [](PedestrianDetector& d) { d.color_channel_count = 4, d.channel_count = 11; }},
    };
    for (const auto& c : cases) {
        // A new façade for each case, so a field spoiled in one case cannot cause the error
        // expected in the next.
        PedestrianDetector d;
        d.load_report_stream = nullptr;
        ASSERT_TRUE(d.load_model(path.c_str()));
        d.apply_tuning(0.0f, 0.0f);
        // Detecting once with sound fields shows that the model and frame work, so the error after
        // spoil() is due to the changed field. It also means the fields must be checked again at
        // each detect(), not just at loading.
        const std::vector<DetectionBox> before = d.detect(frame);
        ASSERT_FALSE(before.empty());
        c.spoil(d);
        // unusable_field() gives the reason without throwing; detect() throws the same words with
        // its prefix. Both are compared so that they cannot drift apart.
        EXPECT_EQ(d.unusable_field(), c.reason);
        try {
            d.detect(frame);
            ADD_FAILURE() << c.reason << ": detected";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::invalid_options);
            EXPECT_EQ(e.what(), std::string("detect: ") + c.reason);
        }
    }
    PedestrianDetector no_shrink;
    no_shrink.load_report_stream = nullptr;
    // Spoiled before loading this time. load_model() reports failure through its return value,
    // where detect() throws.
    no_shrink.shrink = 0;
    EXPECT_FALSE(no_shrink.load_model(path.c_str())) << "refused with the reason, not a division by zero";
}

using RunSettings = ModelFixture;

TEST_F(RunSettings, AModelFileDeclaresHowItIsRunAndThePlainReaderIgnoresIt) {
    // The "role main" line is not a setting the reader keeps: loading accepts it, and the text
    // written back further down no longer has it.
    const std::string section = "zelnor-run-settings\npadding 3 5\nthreshold-range -21 0\nrole main\n";
    const ModelPtr declared = load(section);
    EXPECT_EQ(declared->run_settings().padding.cells_x, 3);
    EXPECT_EQ(declared->run_settings().padding.cells_y, 5);
    // ASSERT rather than EXPECT, because reading through an empty optional in the next lines would
    // be undefined behaviour.
    ASSERT_TRUE(declared->run_settings().threshold_range.has_value());
    EXPECT_EQ(declared->run_settings().threshold_range->low, -21.0f);
    EXPECT_EQ(declared->run_settings().threshold_range->high, 0.0f);
    // Written back, the section reads the same.
    ModelRunSettings again;
    std::string error;
    // Parsed into a fresh object, so what the second text shows can only have come from the first
    // text and not from values already set.
    ASSERT_TRUE(parse_run_settings(run_settings_text(declared->run_settings()), again, error)) << error;
    EXPECT_EQ(run_settings_text(again), "zelnor-run-settings\npadding 3 5\nthreshold-range -21 0\n");

    // The façade's reader loads the same model from it, and the boxes with
    // the declared padding are detect()'s defaults.
    PedestrianDetector d;
    d.load_report_stream = nullptr;
    ASSERT_TRUE(d.load_model(folder_.write("m.txt", kModelText + section).c_str()));
    d.apply_tuning(0.0f, 0.0f);
    EXPECT_FALSE(d.level_padding.any()) << "the plain reader never reads the section";
    // Set by hand to the declared 3 and 5. detect() below is called without options, so equal
    // boxes mean that it took the padding from the model's own settings.
    d.level_padding = {3, 5};
    const cv::Mat frame = zelnor_test::random_frame(80, 120, 9);
    EXPECT_TRUE(same_boxes_bitwise(d.detect(frame), detect(*declared, frame)));

    // Without the section, or with other text after the model, nothing is
    // declared: no padding.
    for (const std::string& tail : {std::string(), std::string("\ntrained on 2026-12-01\n"),
                                    std::string("\0\0\0zelnor-run-settings\npadding 3 5\n", 32)}) {
        // Unknown text after the model must not be an error: load() has to return a model here,
        // and an exception would fail the test.
        const ModelPtr plain = load(tail);
        EXPECT_FALSE(plain->run_settings().padding.any()) << tail;
        EXPECT_FALSE(plain->run_settings().threshold_range.has_value()) << tail;
    }
}

TEST_F(RunSettings, AMalformedSectionIsRefusedWithItsLine) {
    const struct {
        const char* section;
        const char* reason;
    } cases[] = {
        {"zelnor-run-settings\npadding 2\n", "run settings line 2 (\"padding 2\"): padding needs two cell counts"},
        {"zelnor-run-settings\npadding -1 2\n", "run settings line 2 (\"padding -1 2\"): padding needs two"},
        {"zelnor-run-settings\npadding 2 2 2\n", "run settings line 2 (\"padding 2 2 2\"): padding needs two"},
        {"zelnor-run-settings\n\nthreshold-range 0 -21\n",
         "run settings line 3 (\"threshold-range 0 -21\"): threshold-range needs two finite numbers, the low end first"},
        {"zelnor-run-settings\nthreshold-range nan 0\n", "run settings line 2 (\"threshold-range nan 0\"): threshold"},
        {"zelnor-run-settings\npadding 8 2\n", "its run settings' padding 8,2 is more than its window takes"},
    };
    for (const auto& c : cases) {
        try {
            load(c.section);
            ADD_FAILURE() << c.section << ": loaded";
        } catch (const Error& e) {
            // The same padding of 8,2 given through DetectOptions is invalid_options; declared in
            // the file it makes the model itself unusable, hence another kind.
            EXPECT_EQ(e.kind(), ErrorKind::model_refused);
            // A search for a part of the message, so the text around the reason is free and some
            // of the reasons above can stop midway.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

using ModelCompilations = ModelFixture;

// Runs with one offset share one compilation; a threshold needs none; an
// offset gives the node values apply_tuning() gives, bit for bit.
TEST_F(ModelCompilations, AreMadeOncePerOffsetAndEqualTheFacadesTuning) {
    const ModelPtr model = load();
    // These compare pointers, so equality means one shared object and not two equal ones.
    EXPECT_EQ(model->compiled(0.0f), model->compiled(0.0f));
    // 0.0f == -0.0f is true in floating point, so a lookup comparing offsets by value would hand
    // out one compilation for both. The offset has to be told apart by its bits.
    EXPECT_NE(model->compiled(0.0f), model->compiled(-0.0f)) << "another bit pattern, another node value";
    const std::shared_ptr<const CompiledModel> lenient = model->compiled(0.25f);
    EXPECT_EQ(model->compiled(0.25f), lenient);
    PedestrianDetector d;
    d.load_report_stream = nullptr;
    ASSERT_TRUE(d.load_model(folder_.write("f.txt", kModelText).c_str()));
    // The threshold of 3 has no counterpart in compiled(0.25f), which takes the offset alone.
    // Equal node values therefore also show that the threshold does not enter them.
    d.apply_tuning(3.0f, 0.25f);
    const std::shared_ptr<const CompiledModel> tuned = d.compiled_model();
    // Has to hold before the loop, which indexes both node lists by the size of one.
    ASSERT_EQ(tuned->nodes.size(), lenient->nodes.size());
    for (size_t i = 0; i < tuned->nodes.size(); ++i) {
        // Compares the bits, since == would take 0.0f and -0.0f for equal.
        EXPECT_EQ(std::memcmp(&tuned->nodes[i].value, &lenient->nodes[i].value, sizeof(float)), 0) << i;
    }
    d.apply_tuning(-7.0f, 0.25f);
    EXPECT_EQ(d.compiled_model(), tuned) << "a new threshold alone keeps the façade's compilation";
}

// One model shared by threads that detect with different values at once
// gives every call the boxes it gets alone.
TEST_F(ModelCompilations, OneModelServesThreadsWithDifferentOptionsAtOnce) {
    const ModelPtr model = load();
    std::vector<DetectOptions> options(6);
    // The remainders mix the values: i = 3 gives threshold 0, offset 0.03, padding 0,1 and 1
    // thread; i = 4 gives 0.1, 0, padding 1,1 and 2 threads. Offset 0 comes up for i = 0, 2 and 4,
    // so some runs share a compilation while others need their own.
    for (size_t i = 0; i < options.size(); ++i) {
        options[i].threshold = 0.1f * static_cast<float>(i % 3);
        options[i].offset = i % 2 == 0 ? 0.0f : 0.01f * static_cast<float>(i);
        options[i].padding = LevelPadding{static_cast<int32_t>(i % 3), 1};
        options[i].threads = 1 + static_cast<int32_t>(i % 3);
    }
    const cv::Mat frame = zelnor_test::random_frame(96, 128, 17);
    std::vector<std::vector<DetectionBox>> alone;
    // Each reference run loads its own model from the file load() left behind. The shared model
    // stays unused until the threads start, so its compilations are first asked for while they run
    // at once.
    for (const DetectOptions& o : options) alone.push_back(detect(*Model::load(folder_.path() + "/m.txt"), frame, o));
    // Sized before any thread starts and not resized after, so each thread can write its own
    // element without a lock. With 6 options there are 24 runs, each option taken by 4 of them,
    // such as runs 0, 6, 12 and 18.
    std::vector<std::vector<DetectionBox>> together(options.size() * 4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < together.size(); ++t) {
        // t is captured by value because the loop goes on changing it while threads run; the rest
        // is captured by reference and outlives the join. An exception leaving detect() here would
        // end the whole test program, not just fail this test.
        threads.emplace_back([&, t] { together[t] = detect(*model, frame, options[t % options.size()]); });
    }
    // All threads must be joined before the results are read, and before the vector is destroyed,
    // since destroying a joinable std::thread terminates the program.
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < together.size(); ++t) {
        EXPECT_TRUE(same_boxes_bitwise(together[t], alone[t % options.size()])) << t;
        // Two empty lists would also compare equal, so this makes sure that the comparison had
        // boxes to work on.
        EXPECT_FALSE(together[t].empty()) << t;
    }
}

}  // namespace

// zelnor-detect with the shipped set and each shipped model at the defaults
// on every bundled sample, on one thread and on several: the result file
// must be the stored one byte for byte. When a change to the core or a
// model is meant to change results, regenerate the files with
//   build/tools/zelnor-detect --model models/pedestrian.txt --output tests/models/data samples/<name>
//   mv tests/models/data/QORV_PD.txt tests/models/data/<name>.txt
// (for the fast model --model models/pedestrian-fast.txt, into
// tests/models/data/fast/; for the set no --model, into
// tests/models/data/set/) and say why in the commit.
#include <gtest/gtest.h>

#include "shipped_model.h"
#include "tests/tools/program_runner.h"



namespace {

// The set is what zelnor-detect finds without --model.
TEST(GoldenResults, ShippedModelsGiveTheStoredResultsForEveryThreadCount) {
    const struct {
        std::vector<std::string> model_args;
        std::string data;
    } models[] = {{{"--model", shipped_model_path()}, ZELNOR_TEST_DATA},
                  {{"--model", fast_model_path()}, std::string(ZELNOR_TEST_DATA) + "/fast"},
                  {{}, std::string(ZELNOR_TEST_DATA) + "/set"}};
    for (const auto& [model_args, data] : models) {
        for (const std::string& name : sample_names()) {
            const std::string stored = std::string(data).append("/").append(name).append(".txt");
            const std::string expected = read_text_file(stored);
            ASSERT_FALSE(expected.empty()) << stored;
            for (const char* threads : {"1", "3", "8"}) {
                SCOPED_TRACE(stored + " on " + threads + " threads");
                TempFolder folder;
                std::vector<std::string> args = model_args;
                args.insert(args.end(), {"--threads", threads, "--quiet", sample_path(name)});
                const ProgramRun run = run_program(ZELNOR_DETECT_PROGRAM, args, folder.path());
                ASSERT_EQ(run.exit_code, 0) << run.err;
                EXPECT_EQ(read_text_file(folder / "QORV_PD.txt"), expected);
            }
        }
    }
}

}  // namespace

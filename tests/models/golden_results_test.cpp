// zelnor-detect with the shipped model at the defaults on every bundled
// sample, on one thread and on several: the result file must be the stored
// one byte for byte. When a change to the core or the model is meant to
// change results, regenerate the files with
//   build/tools/zelnor-detect --output tests/models/data samples/<name>
//   mv tests/models/data/QORV_PD.txt tests/models/data/<name>.txt
// and say why in the commit.
#include <gtest/gtest.h>

#include "shipped_model.h"
#include "tests/tools/program_runner.h"



namespace {

TEST(GoldenResults, ShippedModelGivesTheStoredResultsForEveryThreadCount) {
    for (const std::string& name : sample_names()) {
        const std::string expected = read_text_file(std::string(ZELNOR_TEST_DATA) + "/" + name + ".txt");
        ASSERT_FALSE(expected.empty()) << name;
        for (const char* threads : {"1", "3", "8"}) {
            SCOPED_TRACE(name + " on " + threads + " threads");
            TempFolder folder;
            const ProgramRun run = run_program(ZELNOR_DETECT_PROGRAM,
                                               {"--threads", threads, "--quiet", sample_path(name)}, folder.path());
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(read_text_file(folder / "QORV_PD.txt"), expected);
        }
    }
}

}  // namespace

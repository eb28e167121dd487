// Model::from_file_text: a model file's text in memory gives what loading
// the file gives, the same model or the same refusal with the same reason.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/error.h"
#include "detector/model.h"
#include "tests/temp_folder.h"

using namespace zelnor;  // NOLINT(google-build-using-namespace)

namespace {

constexpr const char* kModelText =
    "32 64 3 6 1 0 0 0.1 0.1 1 2 0 0 1.0 1.0 1 1 3 2 0 0 0 1 0 0 -1e30 0 0 0.02 0 0 2 0 0 2 0 0 0 -1 1 0 -0.5 0.5\n";

// The outcome of one way of loading: the refusal's reason, or the model's
// arrays and run settings written out.
std::string outcome(const std::function<ModelPtr()>& load) {
    try {
        const ModelPtr model = load();
        const ModelData& d = model->data();
        std::string text = std::to_string(d.window_width) + "x" + std::to_string(d.window_height) + " trees " +
                           std::to_string(d.tree_count) + " padding " +
                           std::to_string(model->run_settings().padding.cells_x) + "," +
                           std::to_string(model->run_settings().padding.cells_y) + " values";
        for (float value : d.node_value) text += " " + std::to_string(value);
        return text;
    } catch (const Error& refused) {
        return std::string("refused: ") + refused.what();
    }
}

TEST(ModelFileText, GivesWhatLoadingTheFileGives) {
    const struct {
        const char* why;
        std::string text;
        bool loads;
    } cases[] = {
        {"a plain model", kModelText, true},
        {"a model with run settings", std::string(kModelText) + "zelnor-run-settings\npadding 3 5\n", true},
        {"an empty file", "", false},
        {"a file that ends early", "32 64 3 6 1 0 0 0.1", false},
        {"a token that is no number", "32 64 three", false},
        {"a malformed run-settings line", std::string(kModelText) + "zelnor-run-settings\npadding x\n", false},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const std::string path = folder.write("m.txt", c.text);
        const std::string from_file = outcome([&] { return Model::load(path); });
        EXPECT_EQ(outcome([&] { return Model::from_file_text(c.text, path); }), from_file) << c.why;
        EXPECT_EQ(from_file.rfind("refused: model file \"" + path + "\"", 0) == 0, !c.loads) << c.why << ": "
                                                                                           << from_file;
    }
}

}  // namespace

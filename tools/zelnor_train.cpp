// zelnor-train: trains a pedestrian model from ground truth and writes it
// in the detector's model-file format. Progress goes to standard error.
#include <iostream>
#include <string>
#include <vector>

#include "tools/input_source.h"
#include "train/train_command_line.h"
#include "train/trainer.h"

int main(int argc, char** argv) {
    using namespace zelnor;
    const TrainCommandLine command = parse_train_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (command.request == TrainRequest::help) {
        std::cout << train_usage_text();
        return 0;
    }
    if (command.request == TrainRequest::error) {
        std::cerr << "zelnor-train: " << command.error << "\n" << train_usage_text();
        return 2;
    }
    // The trainer reports unreadable files itself, in one line.
    quiet_image_library_logs();
    std::string error;
    if (!train_model(command.options, std::cerr, error)) {
        std::cerr << "zelnor-train: " << error << "\n";
        return 1;
    }
    return 0;
}

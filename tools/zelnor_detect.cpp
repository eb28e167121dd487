// zelnor-detect: pedestrian detection on still images and videos from the
// command line; everything but main() lives in the zelnor_cli library.
#include "tools/cli_main.h"

int main(int argc, char** argv) {
    return zelnor::zelnor_detect_main(argc, argv);
}

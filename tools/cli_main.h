#pragma once

namespace zelnor {
// The whole zelnor-detect program behind its main(): parses the command
// line, loads the model, checks the output folder and runs every input.
//
// Exit status: 0 every input done; 1 an input could not be read or its
// output not written (the others still ran, their files are complete);
// 2 usage error, no usable model or unwritable output folder, in which case
// no file has been created or changed. --help prints the usage and gives 0.
int zelnor_detect_main(int argc, char** argv);

}  // namespace zelnor

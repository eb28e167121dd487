#include "program_runner.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelnor-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// In the child: standard output into out_path, standard error into err_fd
// (or err_path when err_fd < 0), then the program.
[[noreturn]] void exec_child(const std::string& program, std::vector<char*>& argv,
                             const std::string& working_folder, const std::string& out_path,
                             const std::string& err_path, int err_fd) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = err_fd >= 0 ? err_fd : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(working_folder.c_str()) != 0) _exit(127);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
}

int wait_for_exit(pid_t child) {
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return -1;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& working_folder) {
    TempFolder capture;
    std::vector<char*> argv = argument_vector(program, args);
    const pid_t child = fork();
    if (child == 0) exec_child(program, argv, working_folder, capture / "stdout", capture / "stderr", -1);
    ProgramRun run;
    run.exit_code = wait_for_exit(child);
    run.out = read_text_file(capture / "stdout");
    run.err = read_text_file(capture / "stderr");
    return run;
}

ProgramRun run_program_on_terminal(const std::string& program,
                                   const std::vector<std::string>& args,
                                   const std::string& working_folder) {
    TempFolder capture;
    std::vector<char*> argv = argument_vector(program, args);
    int terminal = -1;
    int program_side = -1;
    ProgramRun run;
    if (openpty(&terminal, &program_side, nullptr, nullptr, nullptr) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        close(terminal);
        exec_child(program, argv, working_folder, capture / "stdout", "", program_side);
    }
    close(program_side);
    // Reading ends with an error once the program has exited and closed its side.
    char chunk[4096];
    for (ssize_t n; (n = read(terminal, chunk, sizeof chunk)) > 0;) run.err.append(chunk, static_cast<size_t>(n));
    close(terminal);
    run.exit_code = wait_for_exit(child);
    run.out = read_text_file(capture / "stdout");
    return run;
}

/*
 * Runs a program as a child process in a chosen folder and hands back its exit code, signal and
 * output. Both runners of finished programs and RunningProgram build the argument list, fork, let
 * exec_child redirect and start the program, and collect its status through wait_for_exit. Output
 * goes to files in a temporary folder, which are read back before that folder is removed. Only the
 * terminal variant reads standard error live, through a pseudo-terminal.
 */
#include "program_runner.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelnor-cli-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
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
    // Directory iteration has no fixed order; sorting lets callers compare against a sorted list.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// The pointers borrow from program and args, so both must stay alive and unchanged until execv.
// The closing null marks the end of the list.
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
                             const std::string& err_path, int err_fd, const RunSetup& setup = {}) {
    const long file_size_limit = setup.file_size_limit;
    const long address_space_limit = setup.address_space_limit;
    // A negative value means no limit, while 0 is a real limit. Limits are set after the fork, so
    // they bind the program and not the test process.
    if (file_size_limit >= 0) {
        // As a shell's ulimit -f leaves it: a write past the limit sends
        // SIGXFSZ, which ends a program that does not handle it.
        signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(file_size_limit);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (address_space_limit >= 0) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(address_space_limit);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    // Opened before chdir, so relative output paths start from the caller's folder; a relative
    // stdin_path or program starts from working_folder.
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = err_fd >= 0 ? err_fd : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(working_folder.c_str()) != 0) _exit(127);
    if (!setup.stdin_path.empty()) {
        const int in = open(setup.stdin_path.c_str(), O_RDONLY);
        if (in < 0) _exit(127);
        dup2(in, STDIN_FILENO);
    }
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
}

// Gives -1 for a failed fork or a death by signal: after SIGKILL it returns -1 and sets
// signal_number to 9. The child > 0 check matters because waitpid(-1) would wait for any child.
int wait_for_exit(pid_t child, int* signal_number = nullptr) {
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status) && signal_number != nullptr) *signal_number = WTERMSIG(status);
    }
    return -1;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& working_folder) {
    return run_program(program, args, working_folder, RunSetup{});
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& working_folder, const RunSetup& setup) {
    TempFolder capture;
    std::vector<char*> argv = argument_vector(program, args);
    const std::string out_path = setup.stdout_path.empty() ? capture / "stdout" : setup.stdout_path;
    const pid_t child = fork();
    if (child == 0) {
        exec_child(program, argv, working_folder, out_path, capture / "stderr", -1, setup);
    }
    ProgramRun run;
    run.exit_code = wait_for_exit(child, &run.signal);
    // Output sent to a caller's own path, such as /dev/full, is not read back.
    if (setup.stdout_path.empty()) run.out = read_text_file(capture / "stdout");
    run.err = read_text_file(capture / "stderr");
    return run;
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& working_folder) {
    std::vector<char*> argv = argument_vector(program, args);
    const pid_t child = fork();
    if (child == 0) exec_child(program, argv, working_folder, capture_ / "stdout", capture_ / "stderr", -1);
    pid_ = child;
}

RunningProgram::~RunningProgram() {
    // A positive pid_ means wait() has not run, for instance when a failed assertion left the test
    // early; the child is then killed and reaped.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// May end in the middle of a line, as the program can still be writing.
std::string RunningProgram::output_so_far() const { return read_text_file(capture_ / "stdout"); }

void RunningProgram::send(int signal_number) const {
    if (pid_ > 0) kill(pid_, signal_number);
}

ProgramRun RunningProgram::wait() {
    ProgramRun run;
    run.exit_code = wait_for_exit(pid_, &run.signal);
    // Keeps send() and the destructor from signalling a process id that the system may have
    // reused.
    pid_ = -1;
    run.out = read_text_file(capture_ / "stdout");
    run.err = read_text_file(capture_ / "stderr");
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
    // While the parent held this side open, the read loop below would never end.
    close(program_side);
    // Reading ends with an error once the program has exited and closed its side.
    char chunk[4096];
    // Draining comes before waiting: a program that fills the terminal's buffer would block and
    // never exit.
    for (ssize_t n; (n = read(terminal, chunk, sizeof chunk)) > 0;) run.err.append(chunk, static_cast<size_t>(n));
    close(terminal);
    run.exit_code = wait_for_exit(child);
    run.out = read_text_file(capture / "stdout");
    return run;
}

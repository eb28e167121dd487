#pragma once
// Test helpers: a temporary folder removed with its contents, and running a
// program with arguments in a working folder, capturing its exit status,
// standard output and standard error.
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::string& path() const { return path_; }
    // path()/name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct ProgramRun {
    int exit_code = -1;  // -1 when the program did not exit normally
    int signal = 0;      // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
};

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& working_folder);

// What a run may change about the program's surroundings.
struct RunSetup {
    std::string stdout_path;      // "" to capture standard output
    std::string stdin_path;       // "" to inherit standard input
    long file_size_limit = -1;    // RLIMIT_FSIZE in bytes (SIGXFSZ at its default), -1 for none
    long address_space_limit = -1;  // RLIMIT_AS in bytes, -1 for none
};

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& working_folder, const RunSetup& setup);

// A program started in the background, for tests that signal it.
class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& working_folder);
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram();
    void send(int signal_number) const;
    // What the program has written to standard output so far.
    std::string output_so_far() const;
    // Waits for the end and returns what it printed.
    ProgramRun wait();

private:
    TempFolder capture_;
    int pid_ = -1;
};

// The same with standard error on a pseudo-terminal, as when run by hand.
ProgramRun run_program_on_terminal(const std::string& program,
                                   const std::vector<std::string>& args,
                                   const std::string& working_folder);

std::string read_text_file(const std::string& path);
bool file_exists(const std::string& path);
// Names of the entries of a folder, sorted.
std::vector<std::string> folder_entries(const std::string& folder);

#include "tools/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace zelnor {

namespace {

constexpr size_t kMaxPathLength = 4096;

volatile std::sig_atomic_t g_signal = 0;
std::atomic<bool> g_interrupted{false};  // lock-free, so the handler may set it

// Paths of the temporary files that exist now. The handler reads them, so a
// slot is filled before it is marked used and marked free before it is
// reused.
char g_paths[kMaxPendingFiles][kMaxPathLength];
std::atomic<bool> g_used[kMaxPendingFiles];

void remove_pending_files() {
    for (int i = 0; i < kMaxPendingFiles; ++i) {
        if (g_used[i].load()) ::unlink(g_paths[i]);
    }
}

// The program's own fatal signals: the temporary files go, then the signal
// takes its earlier course (the default, or a sanitizer's report). A fault
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL) recurs when the handler returns.
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_earlier[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void on_fatal_signal(int signal_number) {
    remove_pending_files();
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
        if (kFatalSignals[i] == signal_number) sigaction(signal_number, &g_earlier[i], nullptr);
    }
    if (signal_number == SIGABRT) std::raise(signal_number);
}

void on_signal(int signal_number) {
    if (g_signal != 0) {
        remove_pending_files();
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        ::_exit(128 + signal_number);
    }
    g_signal = signal_number;
    g_interrupted.store(true);
}

}  // namespace

void install_interrupt_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal ends the run as SIGTERM does.
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // A file grown past the size limit (ulimit -f) then fails its write
    // with "File too large" instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);

    struct sigaction fatal {};
    fatal.sa_handler = on_fatal_signal;
    sigemptyset(&fatal.sa_mask);
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
        sigaction(kFatalSignals[i], &fatal, &g_earlier[i]);
    }
    // A library that ends the process with exit() leaves no temporary file either.
    std::atexit(remove_pending_files);
}

bool interrupt_requested() { return g_signal != 0; }

int interrupt_signal() { return g_signal; }

const std::atomic<bool>& interrupt_flag() {
    static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the flag");
    return g_interrupted;
}

void end_by_interrupt() {
    const int signal_number = g_signal != 0 ? static_cast<int>(g_signal) : SIGINT;
    remove_pending_files();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    ::_exit(128 + signal_number);
}

int register_pending_file(const std::string& path) {
    if (path.size() >= kMaxPathLength) return -1;
    for (int i = 0; i < kMaxPendingFiles; ++i) {
        if (g_used[i].load()) continue;
        std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
        g_used[i].store(true);
        return i;
    }
    return -1;
}

void unregister_pending_file(int slot) {
    if (slot >= 0 && slot < kMaxPendingFiles) g_used[slot].store(false);
}

}  // namespace zelnor

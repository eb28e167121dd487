#include "tools/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

constexpr size_t kMaxPathLength = 4096;

volatile std::sig_atomic_t g_signal = 0;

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

void on_signal(int signal_number) {
    if (g_signal != 0) {
        remove_pending_files();
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        ::_exit(128 + signal_number);
    }
    g_signal = signal_number;
}

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool interrupt_requested() { return g_signal != 0; }

int interrupt_signal() { return g_signal; }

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

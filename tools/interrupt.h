#pragma once
// Ctrl-C and termination of zelnor-detect.
//
// install_interrupt_handlers() catches SIGINT, SIGTERM and SIGHUP (a closed
// terminal) and ignores SIGPIPE and SIGXFSZ, so a closed standard output and
// a file past the size limit show up as write errors. The first
// signal only sets a flag that the run loop polls between frames: a file
// input then discards what it wrote, a live input ends its stream normally.
// A second signal does not wait: it removes every registered temporary file
// and ends the process by that signal. The files are removed too when the
// process ends by exit() or by a fatal signal of its own (SIGABRT, SIGSEGV,
// SIGBUS, SIGFPE, SIGILL), which then takes its earlier course.
//
// Temporary files are registered while they exist (at most
// kMaxPendingFiles at a time); the handler removes them with unlink only.
#include <atomic>
#include <string>

namespace zelnor {

inline constexpr int kMaxPendingFiles = 8;

void install_interrupt_handlers();

// True once SIGINT, SIGTERM or SIGHUP arrived.
bool interrupt_requested();
// Set by the same signals, for a detection to poll (its stop request), so
// that a long frame is given up too.
const std::atomic<bool>& interrupt_flag();
// The signal that arrived first, 0 for none.
int interrupt_signal();

// Removes every registered temporary file and ends the process by the
// signal that arrived (as the shell expects of an interrupted program).
[[noreturn]] void end_by_interrupt();

// Registration of a temporary file for removal on a second signal;
// register_pending_file returns a slot (-1 when all are taken).
int register_pending_file(const std::string& path);
void unregister_pending_file(int slot);

}  // namespace zelnor

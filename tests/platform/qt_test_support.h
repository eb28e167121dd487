#pragma once
// Helpers for tests that run real Qt windows without a display: the Qt
// application on the "offscreen" platform, and pumping its events until a
// condition holds (or a generous limit passes, so a broken condition fails
// the test instead of hanging it).
#include <functional>

// Creates the Qt application once, on QT_QPA_PLATFORM=offscreen unless the
// environment chose another platform.
void EnsureOffscreenApplication();

// Dispatches events until `done` returns true; false when `limit_ms` passed first.
bool PumpUntil(const std::function<bool()>& done, int limit_ms = 10000);

// Dispatches events for `ms` milliseconds.
void PumpFor(int ms);

// Runs `action` once the next modal loop (dialog, message box or menu) is
// running; polls every few milliseconds.
void WhenModal(const std::function<void()>& action);

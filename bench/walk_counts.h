#pragma once
// zelnor-bench --counts: windows per frame and trees evaluated per window,
// walking each model of a set over every level of its own pyramid exactly
// as the classifier does, at the cascade threshold it runs with in the set.
#include "real_frames.h"
#include "timed_model.h"

// Prints the counts; returns the process exit status.
int print_walk_counts(const TimedModel& model, const RealFrames& real);

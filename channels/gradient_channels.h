#pragma once
// Gradient stage: magnitude and hard-binned orientation channels of one
// matrix (the lightness channel).
#include <cstdint>

#include "channels/matrix.h"

class PedestrianDetector;

// Fills the detector's arc-cosine table (indices -10010..10009) and sets its flag.
void build_acos_table(PedestrianDetector& detector);

// n + 1 matrices the size of source: magnitude, then orientation bins 0..n-1.
// Builds the arc-cosine table on first use.
MatrixStack* compute_gradient_channels(PedestrianDetector& detector, const Matrix& source,
                                       int32_t orientation_count);

// The same computation into n + 1 existing zero-filled matrices the size of
// source (channels[0] the magnitude, channels[1 + b] bin b), interior rows
// shared out over up to thread_count threads. The magnitude is written only
// when the detector has a magnitude channel. The arc-cosine table must have
// been built.
// One interior row i of the gradient: above, row and below are source rows
// i-1, i and i+1 of cols elements. Writes columns 1..cols-2 of bin_rows[b]
// (the bin each element falls in) and, when magnitude_row is not null, of
// magnitude_row; elements with zero magnitude are left as they are.
void compute_gradient_row(const PedestrianDetector& detector, const double* above, const double* row,
                          const double* below, int32_t cols, int32_t orientation_count,
                          double* magnitude_row, double* const* bin_rows);

void compute_gradient_into(const PedestrianDetector& detector, const Matrix& source,
                           int32_t orientation_count, Matrix* const* channels, int32_t thread_count);

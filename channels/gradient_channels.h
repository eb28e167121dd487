#pragma once
// Gradient stage: magnitude and hard-binned orientation channels of one
// matrix (the lightness channel).
#include "channels/matrix.h"

class PedestrianDetector;

// Fills the detector's arc-cosine table (indices -10010..10009) and sets its flag.
void build_acos_table(PedestrianDetector& detector);

// n + 1 matrices the size of source: magnitude, then orientation bins 0..n-1.
// Builds the arc-cosine table on first use.
MatrixStack* compute_gradient_channels(PedestrianDetector& detector, const Matrix& source,
                                       int32_t orientation_count);

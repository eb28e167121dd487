#pragma once
// Forwards to base/parallel_for.h; include that one.
#include "base/parallel_for.h"  // IWYU pragma: export

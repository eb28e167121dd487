#pragma once
// Forwards to base/error.h; include that one.
#include "base/error.h"  // IWYU pragma: export

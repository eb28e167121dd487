#pragma once
// Forwards to base/thread_pool.h; include that one.
#include "base/thread_pool.h"  // IWYU pragma: export

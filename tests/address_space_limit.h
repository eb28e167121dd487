#pragma once
// For tests that run out of memory on purpose, in a child process: limits
// the address space to what the process already uses plus extra_bytes.
// Returns false when the limit cannot be set. An address-space limit does
// not combine with the address sanitizer, so such tests skip under it.
#include <sys/resource.h>

#include <cstdio>

namespace zelnor_test {

inline bool limit_address_space_to_current_plus(rlim_t extra_bytes) {
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return false;
    const bool read = std::fscanf(statm, "%ld", &pages) == 1;
    std::fclose(statm);
    if (!read) return false;
    rlimit as_limit;
    as_limit.rlim_cur = as_limit.rlim_max = static_cast<rlim_t>(pages) * 4096 + extra_bytes;
    return setrlimit(RLIMIT_AS, &as_limit) == 0;
}

}  // namespace zelnor_test

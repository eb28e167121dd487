#pragma once
// For tests that run out of memory on purpose, in a child process: limits
// the address space to what the process already uses plus extra_bytes.
// Returns false when the limit cannot be set. An address-space limit does
// not combine with the address sanitizer, so such tests skip under it.
#include <sys/resource.h>

#include <cstdio>

namespace zelnor_test {

// The address space the process uses now, in bytes; 0 when unknown.
inline rlim_t current_address_space() {
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    const bool read = std::fscanf(statm, "%ld", &pages) == 1;
    std::fclose(statm);
    return read ? static_cast<rlim_t>(pages) * 4096 : 0;
}

inline bool limit_address_space_to_current_plus(rlim_t extra_bytes) {
    const rlim_t current = current_address_space();
    if (current == 0) return false;
    rlimit as_limit;
    as_limit.rlim_cur = as_limit.rlim_max = current + extra_bytes;
    return setrlimit(RLIMIT_AS, &as_limit) == 0;
}

// The same limit for a while, in the test's own process: only the soft
// limit is lowered, and the destructor puts it back.
class TemporaryAddressSpaceLimit {
public:
    explicit TemporaryAddressSpaceLimit(rlim_t extra_bytes) {
        const rlim_t current = current_address_space();
        if (current == 0 || getrlimit(RLIMIT_AS, &saved_) != 0) return;
        rlimit lowered = saved_;
        lowered.rlim_cur = current + extra_bytes;
        if (saved_.rlim_max != RLIM_INFINITY && lowered.rlim_cur > saved_.rlim_max) return;
        active_ = setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~TemporaryAddressSpaceLimit() {
        if (active_) setrlimit(RLIMIT_AS, &saved_);
    }
    TemporaryAddressSpaceLimit(const TemporaryAddressSpaceLimit&) = delete;
    TemporaryAddressSpaceLimit& operator=(const TemporaryAddressSpaceLimit&) = delete;
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

}  // namespace zelnor_test

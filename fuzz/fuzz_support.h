// What every fuzz target shares: quiet error lines, a cursor that takes
// choices and pieces from the input, and the check that an input freed
// every block it allocated.
#ifndef ZIVRA_FUZZ_FUZZ_SUPPORT_H
#define ZIVRA_FUZZ_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "core/zivra.h"

namespace fuzz {

// Error lines still go to standard error, without the pause meant for a
// person reading them.  An internal error or a fatal exit ends in abort(),
// which the fuzzer reports with the input that caused it (the core dump
// the program forces otherwise would take the fuzzer down unreported).
// The layers above core get their hooks into it, as at start-up.
inline void quiet_errors() {
    install_subsystem_hooks();
    error_pause_enabled = 0;
    restore_terminal_hook = [] { std::abort(); };
}

class input {
  public:
    input(const uint8_t *data, size_t size) : at_(data), end_(data + size) {}
    size_t left() const { return static_cast<size_t>(end_ - at_); }
    // One byte, 0 once the input is used up.
    unsigned byte() { return at_ < end_ ? *at_++ : 0; }
    // A choice of 0..count-1.
    unsigned pick(unsigned count) { return byte() % count; }
    // The bytes up to the next separator (which is dropped), or the rest.
    std::string piece(char separator = '\n') {
        const uint8_t *p = static_cast<const uint8_t *>(std::memchr(at_, separator, left()));
        const uint8_t *stop = p ? p : end_;
        std::string s(reinterpret_cast<const char *>(at_), static_cast<size_t>(stop - at_));
        at_ = p ? p + 1 : end_;
        return s;
    }
    std::string rest() {
        std::string s(reinterpret_cast<const char *>(at_), left());
        at_ = end_;
        return s;
    }
    const uint8_t *data() const { return at_; }

  private:
    const uint8_t *at_, *end_;
};

// Ends the run with a finding when blocks remain that the input allocated.
class leak_check {
  public:
    leak_check() : blocks_(dbg_live_blocks()) {}
    void verify(const char *what) const {
        long now = dbg_live_blocks();
        if (now != blocks_) {
            std::fprintf(stderr, "fuzz: %s left %ld blocks allocated\n", what, now - blocks_);
            leak_core_dump_enabled = 0;
            report_leaked_blocks();
            std::abort();
        }
    }

  private:
    long blocks_;
};

} // namespace fuzz

#endif

// Tells tests whether they run under AddressSanitizer, for the few checks
// that the sanitizer itself makes first.
#ifndef ZIVRA_TESTS_SUPPORT_SANITIZERS_H
#define ZIVRA_TESTS_SUPPORT_SANITIZERS_H

#if defined(__SANITIZE_ADDRESS__)
#define ZIVRA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZIVRA_UNDER_ASAN 1
#endif
#endif
#ifndef ZIVRA_UNDER_ASAN
#define ZIVRA_UNDER_ASAN 0
#endif

#endif

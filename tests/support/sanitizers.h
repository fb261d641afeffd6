// Tells tests whether they run under AddressSanitizer, for the few checks
// that the sanitizer itself makes first.
#ifndef ZIVRA_TESTS_SUPPORT_SANITIZERS_H
#define ZIVRA_TESTS_SUPPORT_SANITIZERS_H

#include "core/zivra.h"

#define ZIVRA_UNDER_ASAN ZIVRA_ASAN

#endif

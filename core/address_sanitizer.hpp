// TESMO_ADDRESS_SANITIZER is defined where the unit is built under AddressSanitizer: clang says so
// through __has_feature, gcc through __SANITIZE_ADDRESS__. Memory we hand out from our own slabs
// is poisoned and unpoisoned there, so the sanitizer sees its stale reads as it sees the heap's.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESMO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TESMO_ADDRESS_SANITIZER)
#define TESMO_ADDRESS_SANITIZER 1
#endif

// Which sanitizer the unit is compiled with, for the few places that must know: clang tells with
// __has_feature, gcc with macros of its own.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESMO_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define TESMO_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TESMO_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define TESMO_THREAD_SANITIZER 1
#endif

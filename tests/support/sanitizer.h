#ifndef KELVO_TESTS_SUPPORT_SANITIZER_H
#define KELVO_TESTS_SUPPORT_SANITIZER_H

// KELVO_UNDER_ASAN is defined in builds with AddressSanitizer, whose
// runtime cannot start under a low address-space limit: tests that set
// one skip there.
#if defined(__SANITIZE_ADDRESS__)
#define KELVO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVO_UNDER_ASAN 1
#endif
#endif

#endif

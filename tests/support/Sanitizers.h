#pragma once
// Whether the test program was built with AddressSanitizer. Its quarantine holds freed
// memory back (about 256 MB) and its shadow memory counts in the resident size, so a test
// that measures a process's memory says so and is skipped there.

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

inline constexpr const char* kMemoryUnderAddressSanitizer =
    "the memory a process takes cannot be measured under AddressSanitizer: its quarantine "
    "keeps freed blocks and its shadow memory counts in the resident size";

}  // namespace testsupport

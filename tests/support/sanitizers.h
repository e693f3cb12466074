#pragma once

namespace galvorn::test {

/// Whether this build runs under the address sanitiser, which slows a test some tenfold: long
/// tables of cases run a sample of their rows there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderSanitizers = true;
#else
inline constexpr bool kUnderSanitizers = false;
#endif
#else
inline constexpr bool kUnderSanitizers = false;
#endif

}  // namespace galvorn::test

#pragma once

// How much more processor time a bound on it allows in the sanitiser build.

namespace galvorn {

/// The sanitisers slow the code down some tenfold; bounds on processor time allow them five times
/// as much as a release build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kSanitiserAllowance = 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr double kSanitiserAllowance = 5;
#else
inline constexpr double kSanitiserAllowance = 1;
#endif
#else
inline constexpr double kSanitiserAllowance = 1;
#endif

}  // namespace galvorn

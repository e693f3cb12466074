#pragma once

#include <array>
#include <cstddef>

namespace galvorn::test {

/// The names of the values of an enumeration whose enumerators count from 0, in their order, for
/// the rows of tests and their tallies. A value past them has the name "".
template <class Enum, std::size_t Count>
class EnumNames {
 public:
  template <class... Texts>
  constexpr explicit EnumNames(Texts... texts) : _Names{texts...} {}

  constexpr const char* operator()(Enum value) const {
    const auto index = static_cast<std::size_t>(value);
    return index < Count ? _Names[index] : "";
  }
  /// Whether there is a name for each enumerator up to `last`, and none beyond.
  static constexpr bool Covers(Enum last) { return static_cast<std::size_t>(last) + 1 == Count; }

 private:
  std::array<const char*, Count> _Names;
};

/// The names of `Enum`'s values, the first for its enumerator 0:
///   constexpr auto Name = NamesOf<Shape>("cylinder", "cone");
///   static_assert(Name.Covers(Shape::kCone));
template <class Enum, class... Texts>
constexpr EnumNames<Enum, sizeof...(Texts)> NamesOf(Texts... texts) {
  return EnumNames<Enum, sizeof...(Texts)>(texts...);
}

}  // namespace galvorn::test

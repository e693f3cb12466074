#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/string.h"

namespace galvorn {

/// A list of values in contiguous storage.
///
/// Positions count from 1, and 0 means "not found". A position out of range raises
/// `QelVyrNullError` in every build. A list of pointers owns nothing and accepts nulls and repeats.
template <class T>
class QelList {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  QelList() = default;
  /// An empty list with room for `capacity` entries.
  explicit QelList(int capacity) { Reserve(capacity); }
  /// A copy of `count` values; empty for a null array.
  QelList(const T* values, int count) {
    if (values && count > 0) _Items.assign(values, values + count);
  }
  QelList(std::initializer_list<T> values) : _Items(values) {}
  explicit QelList(std::vector<T> values) : _Items(std::move(values)) {}
  /// Converts between a list of typed pointers and a list of `void*`.
  template <class U>
  requires(std::is_pointer_v<T> && !std::is_same_v<T, U*> &&
           (std::is_same_v<T, void*> ||
            std::is_void_v<U>)) explicit QelList(const QelList<U*>& other) {
    Reserve(other.Size());
    for (U* pointer : other) {
      _Items.push_back(static_cast<T>(const_cast<std::remove_const_t<U>*>(pointer)));
    }
  }

  int Size() const { return static_cast<int>(_Items.size()); }
  bool IsEmpty() const { return _Items.empty(); }

  T& operator[](int position) { return _Items[IndexOf(position)]; }
  const T& operator[](int position) const { return _Items[IndexOf(position)]; }

  /// The address of the first entry.
  T* Data() { return _Items.data(); }
  const T* Data() const { return _Items.data(); }

  iterator begin() { return _Items.begin(); }
  iterator end() { return _Items.end(); }
  const_iterator begin() const { return _Items.begin(); }
  const_iterator end() const { return _Items.end(); }

  bool operator==(const QelList& other) const { return _Items == other._Items; }

  /// Adds a value at the end. It may be an entry of this list.
  void Append(const T& value) { _Items.push_back(value); }
  void Append(T&& value) { _Items.push_back(std::move(value)); }
  /// Adds all the entries of a list, which may be this one.
  void Append(const QelList& other) {
    const std::size_t count = other._Items.size();
    for (std::size_t i = 0; i < count; ++i) _Items.push_back(other._Items[i]);
  }

  /// Inserts so that the value ends at `position`, from 1 to `Size() + 1`.
  void InsertAt(int position, T value) {
    if (position < 1 || position > Size() + 1) QelVyrRaiseNull();
    _Items.insert(_Items.begin() + (position - 1), std::move(value));
  }

  void RemovePosition(int position) { _Items.erase(_Items.begin() + IndexOf(position)); }
  void RemoveAll() { _Items.clear(); }

  /// Keeps the leading entries; new ones are zero.
  void Resize(int size) {
    if (size < 0) QelVyrRaiseNull();
    _Items.resize(size);
  }
  void Reserve(int capacity) {
    if (capacity > 0) _Items.reserve(capacity);
  }

  void Swap(int first, int second) { std::swap((*this)[first], (*this)[second]); }
  void Reverse() { std::reverse(begin(), end()); }

  /// The first position of the value, or 0.
  int Locate(const T& value) const {
    const auto found = std::find(begin(), end(), value);
    return found == end() ? 0 : static_cast<int>(found - begin()) + 1;
  }

  /// Removes the first match and answers its position, or 0.
  int RemoveValue(const T& value) {
    const int position = Locate(value);
    if (position > 0) RemovePosition(position);
    return position;
  }

  /// Sorts in ascending order. Reals that are not a number come last.
  void QuickSort() { std::sort(begin(), end(), Less); }

  /// Removes every repeat, adjacent or not. First occurrences keep their order.
  void RemoveDuplicates() { *this = FirstOccurrencesAmong(*this, *this); }

  /// The distinct values of `a` that are in `b`, in the order of `a`. `out` may be either.
  static void Intersection(const QelList& a, const QelList& b, QelList& out) {
    out = FirstOccurrencesAmong(a, b);
  }

 private:
  int IndexOf(int position) const {
    if (position < 1 || position > Size()) [[unlikely]]
      QelVyrRaiseNull();
    return position - 1;
  }

  /// The order of sorting. A sort needs a strict weak order, which `<` on reals is not once one is
  /// not a number: those are put after all others and count as equal among themselves.
  static bool Less(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
      return a < b || (std::isnan(b) && !std::isnan(a));
    } else {
      return std::less<T>()(a, b);
    }
  }

  static QelList FirstOccurrencesAmong(const QelList& values, QelList wanted) {
    wanted.QuickSort();
    std::vector<char> taken(wanted._Items.size(), 0);
    QelList result;
    for (const T& value : values) {
      const auto found = std::lower_bound(wanted.begin(), wanted.end(), value, Less);
      if (found == wanted.end() || Less(value, *found)) continue;
      if (!std::exchange(taken[found - wanted.begin()], 1)) result.Append(value);
    }
    return result;
  }

  std::vector<T> _Items;
};

using QelLONG32 = int;
using QelULONG32 = unsigned int;

using QelRawCollint = QelList<int>;
using QelRawColldouble = QelList<double>;
using QelRawCollQelLONG32 = QelList<QelLONG32>;
using QelRawCollPV = QelList<void*>;
using QelListPtrVyrVoid = QelList<void*>;
using QelListValQelString = QelList<QelString>;

}  // namespace galvorn

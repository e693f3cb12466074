/*
 * Stores scale powers and finds attributes by name for numeric code. The scale option copies the
 * power lists it is given, and its getters lend pointers into those copies. GetValueScale joins
 * two attributes of one list, a tolerance and a scale option, into a single factor.
 */
#include "galvorn/platform/numerics/function/attributes.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/numerics/function/options.h"

namespace galvorn {
namespace {

std::vector<int> CopyPowers(int count, const int* powers) {
  QelRequireCountedArray(count, powers, "powers");
  return {powers, powers + count};
}

// The pointer leads into the held vector's own storage, so it is valid only while the option that
// holds the vector lives.
void LendPowers(const std::vector<int>& held, int& count, const int*& powers) {
  count = static_cast<int>(held.size());
  powers = held.data();
}

// Indices past the end repeat the last power: with powers 2 and 5, index 0 gives 2, and indices 1
// and 7 both give 5. An empty list gives 0. The check comes first because a negative index would
// turn into a huge one when converted to an unsigned type.
int PowerAt(const std::vector<int>& powers, int i) {
  QelRequireAtLeast(i, 0, "index", QelInputErrorClass::kMath);
  return powers.empty() ? 0 : powers[std::min<std::size_t>(i, powers.size() - 1)];
}

}  // namespace

QelMathAttribute::~QelMathAttribute() = default;

QelMathAttrList::~QelMathAttrList() = default;

// The list keeps the bare pointer and never deletes it, so the attribute must outlive the list.
// Nulls are dropped, which lets Find call each entry unchecked.
void QelMathAttrList::Append(const QelMathAttribute* attribute) {
  if (attribute) _Attributes.push_back(attribute);
}

const QelMathAttribute* QelMathAttrList::Find(const char* name) const {
  for (const QelMathAttribute* attribute : _Attributes) {
    if (attribute->HasName(name)) return attribute;
  }
  return nullptr;
}

// Pointing at the parameters is enough, since the other constructor copies the powers before it
// returns.
QelMathAttrScaleOption::QelMathAttrScaleOption(int valuePower, int variablePower)
    : QelMathAttrScaleOption(1, &valuePower, 1, &variablePower) {}

QelMathAttrScaleOption::QelMathAttrScaleOption(int valueCount, const int* valuePowers,
                                               int variableCount, const int* variablePowers,
                                               int furtherCount, const int* furtherPowers)
    : QelMathAttribute(AttrScaleOption),
      _ValuePowers(CopyPowers(valueCount, valuePowers)),
      _VariablePowers(CopyPowers(variableCount, variablePowers)),
      _FurtherPowers(CopyPowers(furtherCount, furtherPowers)) {}

void QelMathAttrScaleOption::GetPowerScaleF(int& count, const int*& powers) const {
  LendPowers(_ValuePowers, count, powers);
}

void QelMathAttrScaleOption::GetPowerScaleX(int& count, const int*& powers) const {
  LendPowers(_VariablePowers, count, powers);
}

void QelMathAttrScaleOption::GetFurtherPowers(int& count, const int*& powers) const {
  LendPowers(_FurtherPowers, count, powers);
}

int QelMathAttrScaleOption::GetValuePower(int i) const { return PowerAt(_ValuePowers, i); }

int QelMathAttrScaleOption::GetVariablePower(int i) const { return PowerAt(_VariablePowers, i); }

namespace numerics {

std::optional<double> FindNumber(const QelMathAttrList* attributes, const char* name) {
  if (const auto* real = FindAttribute<QelMathAttrDouble>(attributes, name)) {
    return real->GetValue();
  }
  if (const auto* integer = FindAttribute<QelMathAttrString>(attributes, name)) {
    return integer->GetValue();
  }
  // An empty result keeps a missing number apart from a stored zero.
  return std::nullopt;
}

double GetValueScale(const QelMathAttrList* attributes) {
  const auto* tolerance = FindAttribute<QelMathAttrTolObject>(attributes, AttrTolObject);
  const auto* option = FindAttribute<QelMathAttrScaleOption>(attributes, AttrScaleOption);
  // Without both attributes there is nothing to scale by, and 1 leaves a product unchanged.
  if (!tolerance || !option) return 1.0;
  // A scale of 10 with power 2 gives 100; an option without value powers has power 0 and gives 1.
  return std::pow(tolerance->GetTolerance().GetScale(), option->GetValuePower());
}

}  // namespace numerics
}  // namespace galvorn

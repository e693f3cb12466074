#pragma once

#include <optional>

#include "galvorn/platform/numerics/function/attributes.h"

namespace galvorn::numerics {

/// The attribute of that name and class in a list that may be null.
template <class Attribute>
const Attribute* FindAttribute(const QelMathAttrList* attributes, const char* name) {
  return attributes ? dynamic_cast<const Attribute*>(attributes->Find(name)) : nullptr;
}

/// The value of an integer or real attribute.
std::optional<double> FindNumber(const QelMathAttrList* attributes, const char* name);

/// The size of ordinary values: the model scale to the value power. 1 unless the list holds both.
double GetValueScale(const QelMathAttrList* attributes);

}  // namespace galvorn::numerics

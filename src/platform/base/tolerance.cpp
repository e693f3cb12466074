/*
 * Hands out shared tolerances for scales, numbered by category. A scale is first checked and
 * turned into a category, and the category then finds its tolerance, with the registry locked
 * during each of the two steps. Tolerances are never removed, so the references returned stay
 * valid after the lock is gone.
 */
#include "galvorn/platform/base/tolerance.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "platform/base/number_text.h"
#include "platform/base/registry.h"

namespace galvorn {

/// The tolerances that were asked for. Categories number them in that order.
class QelToleranceRegistry {
 public:
  static constexpr int kUnitCategory = 3;
  static constexpr QelTolerance kUnitTolerance{1.0};

  int CategoryOf(double scale) {
    // The first scale other than 1.0 gets 4, the next new one 5; only equal doubles share a
    // category.
    const int next = kUnitCategory + 1 + static_cast<int>(_Scaled.size());
    const auto [entry, isNew] = _Categories.try_emplace(scale, next);
    if (isNew) _Scaled.emplace_back(new QelTolerance(scale));
    return entry->second;
  }

  const QelTolerance* Find(int category) const {
    if (category == kUnitCategory) return &kUnitTolerance;
    if (category < kUnitCategory) return nullptr;
    // Undoes the numbering of CategoryOf: category 4 is index 0 and category 5 is index 1.
    const std::size_t index = category - kUnitCategory - 1;
    return index < _Scaled.size() ? _Scaled[index].get() : nullptr;
  }

 private:
  std::map<double, int> _Categories{{1.0, kUnitCategory}};
  // Held by pointer so that growth of the vector does not move a tolerance already handed out.
  std::vector<std::unique_ptr<QelTolerance>> _Scaled;
};

const QelTolerance& QelGetDefaultTolerance() { return QelToleranceRegistry::kUnitTolerance; }

int ConvertScaleToScaleCategory(double scale) {
  // This also keeps NaN out of the map, whose ordering it would break.
  if (!std::isfinite(scale) || scale <= 0.0) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, "scale",
                              FormatReal(scale, 17) + " is not finite and above 0");
  }
  return LockedRegistry<QelToleranceRegistry>()->CategoryOf(scale);
}

int QelTolerance::ConvertScaleToScaleCategory(double scale) {
  return galvorn::ConvertScaleToScaleCategory(scale);
}

const QelTolerance* GetIsolatedScaledQelTolerance(int category) {
  const QelTolerance* tolerance = LockedRegistry<QelToleranceRegistry>()->Find(category);
  if (!tolerance)
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, "scale category",
                              std::to_string(category) + " stands for no scale");
  return tolerance;
}

const QelTolerance& QelGetScaledTolerance(double scale) {
  return *GetIsolatedScaledQelTolerance(ConvertScaleToScaleCategory(scale));
}

}  // namespace galvorn

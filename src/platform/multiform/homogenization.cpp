/*
 * Gathers multiforms and the pole rows of bipars, and homogenizes them together in one call. The
 * constructors record the pointers and run Compute at once when the skill is 0; otherwise it has
 * to be called afterwards. Multiforms are handed over directly, while bipars take part through
 * copies of their rows that are written back at the end.
 */
#include "galvorn/platform/multiform/homogenization.h"

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {

QelFrFHomogenization::QelFrFHomogenization(QelFrFNurbsMultiForm* const* multiforms, int count,
                                           QelFrFNurbsBipar* const* bipars, int biparCount,
                                           const int* directions, int skill) {
  QelRequireCountedArray(count, multiforms, "multiforms");
  QelRequireCountedArray(biparCount, bipars, "bipars");
  QelRequireCountedArray(biparCount, directions, "directions of the bipars");
  _MultiForms.assign(multiforms, multiforms + count);
  for (int i = 0; i < biparCount; ++i) _Bipars.push_back({bipars[i], directions[i]});
  if (skill == 0) Compute();
}

QelFrFHomogenization::QelFrFHomogenization(QelMathNurbsBipar* first, QelMathNurbsBipar* second,
                                           int firstDirection, int secondDirection, int skill)
    : _Bipars{{first, firstDirection}, {second, secondDirection}} {
  if (skill == 0) Compute();
}

void QelFrFHomogenization::Compute(int /*unused*/) {
  std::vector<QelMathNurbsMultiForm> rows;
  // Needed for correctness: inputs points into this vector, and a reallocation would leave those
  // pointers dangling.
  rows.reserve(_Bipars.size());
  std::vector<QelMathNurbsMultiForm*> inputs;
  for (const BiparInput& input : _Bipars) {
    QelMathRequire(input.bipar != nullptr, "bipars", "a null bipar, where each is needed");
    inputs.push_back(&rows.emplace_back(input.bipar->CopyRows(input.direction)));
  }
  // Rows of bipars come first, so without a set reference the first bipar serves as one.
  inputs.insert(inputs.end(), _MultiForms.begin(), _MultiForms.end());
  QelMathRequire(!inputs.empty() && inputs.front(), "multiforms",
                 "none, or a null first one, where at least one is needed");

  QelHomogenizeMultiForms(inputs, _Reference ? *_Reference : *inputs.front(), _MergeRatio);
  // Rows and bipars share their index. Writing back last leaves the bipars untouched if the
  // homogenization throws.
  for (std::size_t i = 0; i < rows.size(); ++i)
    _Bipars[i].bipar->SetGlobal(rows[i], _Bipars[i].direction);
}

}  // namespace galvorn

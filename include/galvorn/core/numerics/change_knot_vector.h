#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {

/// Expresses a multiform on another knot vector, keeping its end points.
class QelFrFChangeKnotVector : public QelVyrVirtual {
 public:
  /// With `inPlace` the multiform itself is changed, and must be a `QelFrFNurbsMultiForm`.
  /// Otherwise the result is a copy, which the caller deletes.
  QelFrFChangeKnotVector(QelMathNurbsMultiForm* multiform, const QelKnotVector* knotVector,
                         short inPlace);

  /// The multiform on the new knot vector.
  QelFrFNurbsMultiForm* GetResult() const { return _Result; }

 private:
  QelFrFNurbsMultiForm* _Result;
};

}  // namespace galvorn

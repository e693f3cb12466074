/*
 * Chooses the tolerance that the fill computes under and builds knot vectors with it, turning an
 * error that the constructor only reports into a raised one.
 */
#include "surface/net/fill/fill_knots.h"

#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

// A factory that holds no tolerance gets the default too, so callers can pass null and use the
// result untested.
const QelTolerance& FactoryTolerance(const QelGeoFactory* factory) {
  return factory && factory->GetTolerance() ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

QelKnotVector CheckedKnotVector(const QelTolerance& tolerance, int degree,
                                const std::vector<double>& knots,
                                const std::vector<int>& multiplicities, bool periodic) {
  // The constructor hands its failure back through this pointer, so it must be tested before the
  // vector is returned.
  std::unique_ptr<QelError> error;
  QelKnotVector vector(&tolerance, error, degree, periodic ? 1 : 0, static_cast<int>(knots.size()),
                       knots.data(), multiplicities.data());
  if (error) {
    QelVyrOutput::GetOut() << " Error In QelKnotVector " << '\n';
    error->Throw();
  }
  return vector;
}

}  // namespace galvorn

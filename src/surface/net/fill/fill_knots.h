#pragma once

#include <vector>

namespace galvorn {

class QelGeoFactory;
class QelKnotVector;
class QelTolerance;

/// The factory's tolerance, or the default one without factory.
const QelTolerance& FactoryTolerance(const QelGeoFactory* factory);

/// A knot vector under the tolerance; a failure is traced (" Error In QelKnotVector "), then
/// raised.
QelKnotVector CheckedKnotVector(const QelTolerance& tolerance, int degree,
                                const std::vector<double>& knots,
                                const std::vector<int>& multiplicities, bool periodic = false);

}  // namespace galvorn

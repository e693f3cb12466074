#pragma once

#include <memory>

namespace galvorn {

class QelGeoFactory;
class QelMathDirection;
class QelMathSetOfPointsND;
class QelMathSetOfVectors;
class QelVyrOutput;
class QelVyrStream;

/// The values that both interprox records hold after their surfaces, read at the replay's scale.
// Record levels of both interprox operators. From the second on, the energy of a surface is
// weighed in model units, so that a model scaled by s gives the same surface scaled; a record of
// the first replays the former weights.
constexpr short kInterproxLevelFormerEnergy = 1;
constexpr short kInterproxLevelModelUnitEnergy = 2;

struct InterproxRecordValues {
  double tension = 0, smoothness = 0, tolerance = 0;
  std::unique_ptr<QelMathDirection> direction;
  std::unique_ptr<QelMathSetOfPointsND> points;
  std::unique_ptr<QelMathSetOfVectors> vectors;
};

/// The direction flag, then x, y, z when there is one.
void WriteInterproxDirection(QelVyrStream& stream, const QelMathDirection* direction);
/// A marker and the points, a marker and the vectors.
void WriteInterproxPoints(QelVyrStream& stream, const QelMathSetOfPointsND* points,
                          const QelMathSetOfVectors* vectors);
/// Tension, smoothness, tolerance (times the ratio), the direction (a null one is (1, 0, 0)),
/// the points and vectors (times the ratio). Points that cannot be fitted (no set, or not 2 or 3
/// coordinates) come back null. Shows a copy of the points in the replay tool.
InterproxRecordValues ReadInterproxValues(QelVyrStream& stream, double ratio,
                                          QelGeoFactory* factory);

void DumpInterproxValues(QelVyrOutput& output, double tension, double smoothness, double tolerance,
                         const QelMathDirection* direction);
void DumpInterproxPoints(QelVyrOutput& output, const QelMathSetOfPointsND* points,
                         const QelMathSetOfVectors* vectors);

}  // namespace galvorn

#pragma once

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathPoint;
class QelSoftwareConfiguration;
class QelVyrOperator;
class QelVyrStream;

// Raw NURBS data, as other systems hold it, turned into a multiform on a clamped knot vector.
//
// - `order` is the degree + 1. `knots` is the flat sequence of poleCount + order values; its first
//   and last are never used. Successive knots no further apart than `knotTolerance` are one.
// - `poles` and `weights` run FORM AFTER FORM, unlike those of a multiform, with `dimension`
//   (2 or 3) coordinates for each pole. The weights are read only when `isRational` is set.
// - `isPeriodic` is recorded and has no effect.

/// A new multiform over the domain of the raw data, which the caller deletes. Inconsistent data is
/// reported and gives null; a null weight, or a knot, coordinate, weight or knot tolerance that is
/// not finite, raises `QelFrFOpeInputError` 0x20008. The factory and the
/// configuration may be null. The run can be recorded.
QelFrFNurbsMultiForm* QelMakeNurbsCurveClamped(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration, int order,
                                               int knotCount, const double* knots, int dimension,
                                               int isRational, int isPeriodic, int formCount,
                                               int poleCount, const double* poles,
                                               const double* weights, double knotTolerance);

/// The same without a factory or a configuration.
QelFrFNurbsMultiForm* MakeNurbsCurveClamped(int order, int knotCount, const double* knots,
                                            int dimension, int isRational, int isPeriodic,
                                            int formCount, int poleCount, const double* poles,
                                            const double* weights, double knotTolerance);

/// The conversion alone. Where an end multiplicity is too low, the end leg of the polygon is
/// repeated outwards; where a multiplicity is too high, poles are merged into their mean.
///
/// The outputs are the distinct knots, their multiplicities, and the poles and weights form after
/// form, in `new[]` arrays; `limits` is the domain of the raw data. Answers 1 when poles were
/// added, so that the result is longer than that domain. Bad data is reported, and gives 0 and no
/// output.
int MakeClampedData(int order, int knotCount, const double* knots, int dimension, int isRational,
                    int isPeriodic, int formCount, int poleCount, const double* poles,
                    const double* weights, double knotTolerance, int& clampedKnotCount,
                    double*& clampedKnots, int*& multiplicities, int& clampedPoleCount,
                    QelMathPoint*& clampedPoles, double*& clampedWeights, double limits[2]);

/// Classifies raw knots. For usable ones: 0 when clamped, plus 1 for an inner multiplicity of the
/// order or more, plus 2 for an end multiplicity that is not the order. Otherwise: -1 an order
/// below 2, -2 too few knots, -3 a wrong pole count, -10 a single distinct knot, -11 a domain
/// shorter than the tolerance. Missing knots are reported and give 0.
int CheckKnotVectorData(int order, int knotCount, const double* knots, int poleCount,
                        double knotTolerance);

/// Rebuilds a recorded clamping; null for a record that cannot be right.
extern "C" QelVyrOperator* QelLoadQelClampNurbsCurve(QelVyrStream& stream, short levelOfRuntime,
                                                     short versionOfStream);

}  // namespace galvorn

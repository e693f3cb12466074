#pragma once

namespace galvorn {

class QelFrFNurbsBipar;
class QelGeoFactory;
class QelSoftwareConfiguration;
class QelVyrOperator;
class QelVyrStream;

/// Raw NURBS surface data, as other systems hold it, turned into a bipar on clamped knot vectors:
/// the rows along V clamped first, then the result along U, by the curve clamping.
///
/// `order` is the degree + 1 and the knots are the flat sequences of poles + order values.
/// Pole (i, j), i along U, is at 3 (j nU + i) in `poles`, U fastest, and weights alike; the weights
/// are read only when `isRational` is set. Missing poles, rational data without weights or a pole
/// count of 0 give null and raise nothing; a knot, coordinate, weight or knot tolerance that is not
/// finite raises `QelFrFOpeInputError` 0x20008, as the curve clamping does. A new bipar, the
/// caller's. The run can be recorded.
QelFrFNurbsBipar* QelMakeNurbsSurfaceClamped(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration, int orderU,
                                             int knotSizeU, double* knotsU, int orderV,
                                             int knotSizeV, double* knotsV, int isRational,
                                             int isPeriodic, int nbPolesU, int nbPolesV,
                                             double* poles, double* weights, double tolEqualKnots);

/// The same without a factory or a configuration: the default tolerance.
QelFrFNurbsBipar* MakeNurbsSurfaceClamped(int orderU, int knotSizeU, double* knotsU, int orderV,
                                          int knotSizeV, double* knotsV, int isRational,
                                          int isPeriodic, int nbPolesU, int nbPolesV, double* poles,
                                          double* weights, double tolEqualKnots);

/// Rebuilds a recorded surface clamping; null for a record that cannot be right.
extern "C" QelVyrOperator* QelLoadQelClampNurbsSurface(QelVyrStream& stream, short levelOfRuntime,
                                                       short versionOfStream);

}  // namespace galvorn

/*
 * Reworks what the fill has already computed. One step closes a row of the shared control point
 * grid in place, another replaces a bipar by a scaled copy, and the last rebuilds the U knots
 * where the reference guide's arcs join. Rows are closed after the conditions step has filled the
 * grid, while the other two act on the bipar they are given.
 */
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/editing/adaptation.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "surface/net/fill/fill_data.h"
#include "surface/net/fill/fill_knots.h"

namespace galvorn {

// Treats the row as a curve on the V knots, makes it end where it starts, and writes the control
// points back over the row. `iU` counts from 0.
void CloseRow(NetFillData& data, int iU) {
  const int nV = data.countV;
  QelMathPoint* row = data.controlPoints.data() + static_cast<size_t>(iU) * nV;
  QelMathSetOfPoints points(nV);
  for (int iV = 0; iV < nV; ++iV) points[iV] = row[iV];
  const QelFrFNurbsMultiForm curve(data.configuration, points, 0, *data.knotsV, 3, 1, nullptr,
                                   &FactoryTolerance(data.factory));
  const double parameters[] = {data.knotsV->GetFirstKnot(), data.knotsV->GetLastKnot()};
  const QelMathPoint start = curve.EvalPoint(parameters[0]);

  std::unique_ptr<QelFrFNurbsMultiForm> closed;
  // A single closed profile needs only its last control point moved onto the start; the others
  // stay. Otherwise the adaptation reshapes the curve, given the same point for both ends.
  if (data.nbProfiles == 1 && data.closedProfiles) {
    const QelMathPoint end = curve.EvalPoint(parameters[1]);
    QelVyrOutput::GetOut() << " Closed row: " << curve.GetKnotVector()->GetNumberOfControlPoints()
                           << ' ' << nV << ' ' << start.DistanceTo(end) << '\n';
    closed = std::make_unique<QelFrFNurbsMultiForm>(curve);
    closed->SetOneControlPoint(nV, 1, start);
  } else {
    QelMathSetOfPoints ends(2);
    ends[0] = ends[1] = start;
    QelFrFCurveAdaptation* adaptation = QelFrFCreateCurveAdaptation(
        data.factory, data.configuration, &ends, parameters, &curve, QelSkillAdvanced, 0);
    // The operator is removed even when its run throws; its result passes to `closed` before that.
    const auto release = QelScopeExit([&] { Remove(adaptation); });
    adaptation->Run();
    closed.reset(adaptation->GetResult());
  }
  // The smaller count keeps a longer result from writing into the next row; after a shorter one
  // the row's tail keeps its former points.
  const int count = std::min(nV, closed->GetNumberOfCPsByForm());
  for (int iV = 0; iV < count; ++iV) row[iV] = closed->GetOneControlPoint(iV + 1, 1);
}

// Scales knots and control points alike, keeping degrees and multiplicities: factor 0.001 takes
// knots 0, 500, 1000 to 0, 0.5, 1. The factor must be positive, or the knots would no longer
// increase.
void RescaleBipar(const NetFillData& data, const QelTolerance* tolerance,
                  std::unique_ptr<QelFrFNurbsBipar>& bipar, double factor) {
  // An empty bipar is a normal case: the global correction rescales its surface even when it
  // produced none.
  if (!tolerance || !bipar || !data.factory) return;
  const auto scaled = [&](const QelKnotVector& knots) {
    std::vector<double> values(knots.GetKnots(), knots.GetKnots() + knots.GetNumberOfKnots());
    for (double& value : values) value *= factor;
    const std::vector<int> multiplicities(knots.GetMultiplicities(),
                                          knots.GetMultiplicities() + knots.GetNumberOfKnots());
    return CheckedKnotVector(*tolerance, knots.GetDegree(), values, multiplicities);
  };
  const QelKnotVector knotsU = scaled(*bipar->GetKnotVectorU());
  const QelKnotVector knotsV = scaled(*bipar->GetKnotVectorV());
  const int nU = bipar->GetNumberOfCPsU();
  const int nV = bipar->GetNumberOfCPsV();
  QelMathSetOfPoints points(nU * nV);
  const QelMathPoint* poles = bipar->GetControlPoints();
  for (int k = 0; k < nU * nV; ++k) {
    points[k] =
        QelMathPoint(poles[k].GetX() * factor, poles[k].GetY() * factor, poles[k].GetZ() * factor);
  }
  auto result = std::make_unique<QelFrFNurbsBipar>(data.configuration, points, 0, knotsU, knotsV,
                                                   nU, nV, nullptr, tolerance);
  // A point that differs from the one asked for is only traced; the result is still used.
  const double resolution = FactoryTolerance(data.factory).GetResolution();
  for (int k = 0; k < nU * nV; ++k) {
    if (result->GetControlPoints()[k].DistanceTo(points[k]) > resolution) {
      QelVyrOutput::GetOut() << " After " << result->GetControlPoints()[k] << ' ' << points[k]
                             << '\n';
    }
  }
  // The former bipar dies here with its knot vectors, so tables pointing at them must be set
  // again, as the global correction does after scaling back.
  bipar = std::move(result);
}

void BreakAtGuideArcs(const NetFillData& /*data*/, int count, const QelFrFCompositeCurve& reference,
                      QelFrFNurbsBipar& bipar) {
  const int arcs = reference.GetNumberOfCurves();
  const QelKnotVector* knots = bipar.GetKnotVectorU();
  if (!knots || arcs <= 0) return;
  const int degree = knots->GetDegree();
  std::vector<double> breaks;
  // Inner knots only, counted from 1. Those less than C2 are kept: at degree 5, multiplicity 4
  // leaves C1 and counts, multiplicity 3 leaves C2 and does not.
  for (int k = 2; k < knots->GetNumberOfKnots(); ++k) {
    if (degree - knots->GetKnotMultiplicity(k) < 2) breaks.push_back(knots->GetKnotValue(k));
  }
  // The breaks must match the junctions one for one, 2 for 3 arcs; otherwise the bipar stays as it
  // is.
  if (breaks.empty() || static_cast<int>(breaks.size()) != arcs - 1) return;
  // The values were copied beforehand because removal and insertion change the knots being read.
  for (const double value : breaks) {
    if (count <= 0) continue;
    bipar.KnotRemovalU(value, count);
    bipar.KnotInsertionU(value, degree);
  }
}

}  // namespace galvorn

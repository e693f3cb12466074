/*
 * Prints a quality report on a chain of curves to the trace output. PrintCurveAnalysis reports the
 * single curves through PrintCurve if asked, then counts curve types and reports the whole chain;
 * PrintArcs serves both with the arc figures. An analysis object gets its thresholds first, is
 * then run, and only after that is read. The factor in ReportUnits is applied at printing, so
 * thresholds and results stay in the units of the model until then.
 */
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/curve/composite/quality_analysis.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/stream/configuration.h"

// The quality report that the cleaning steps print under their trace levels.

namespace galvorn::QelCurvesImprovementUtilities {

namespace {

/// Lengths are multiplied and curvatures divided by the factor.
struct ReportUnits {
  double length;
};

// Expects an analysis that has already run with `resolution` as its small arc length; otherwise
// the printed threshold would not be the one behind the count `small`.
void PrintArcs(QelVyrOutput& out, const QelCurveQualityAnalysis& analysis, double resolution,
               ReportUnits units) {
  int arcs = 0, small = 0;
  double least = 0, most = 0, mean = 0, ratio = 0, variance = 0;
  analysis.GetNbArcs(arcs);
  analysis.GetNbSmallArcs(small);
  analysis.GetMinArcLength(least);
  analysis.GetMaxArcLength(most);
  analysis.GetMeanArcLength(mean);
  // The ratio has no unit and is printed as it is, while the variance is a squared length and
  // takes the factor twice: with a factor of 0.1, a variance of 4 prints as 4 * 0.01 = 0.04.
  analysis.GetArcLengthRatio(ratio);
  analysis.GetArcLengthVariance(variance);
  out << "Nombre d'arcs < " << resolution * units.length << " mm : " << small << "\n"
      << "Longueur Min/Max/Moyenne arc : " << least * units.length << " / " << most * units.length
      << " / " << mean * units.length << "\n"
      << "Arc Conditionnement / StdDev : " << ratio << " / "
      << variance * units.length * units.length << "\n";
  (void)arcs;
}

void PrintCurve(QelVyrOutput& out, QelGeoFactory* factory, const QelFrFCompositeCurve& chain, int i,
                QelSoftwareConfiguration* configuration, double small, ReportUnits units) {
  QelCurve* curve = chain.GetCurve(i);
  // A null curve gets a line of its own instead of ending the report.
  if (!curve) {
    out << "==========Analyse Curve : " << i << "NULL POINTER !\n";
    return;
  }
  out << "==========Analyse Curve : " << i << "(" << curve->ClassName()
      << ") Tag : " << curve->GetPersistentTag();
  // The support is added only for a curve on a surface that has one.
  if (const auto* pcurve = dynamic_cast<const QelPCurve*>(curve); pcurve && pcurve->GetSupport()) {
    out << " On " << pcurve->GetSupport()->ClassName() << " ("
        << pcurve->GetSupport()->GetPersistentTag() << ")";
  }
  out << " ===============================\n";
  const QelCrvLimits limits = chain.GetCurveLimits(i);
  out << "Limits de la courbe : " << limits.GetLowValue() << "->" << limits.GetHighValue() << "\n";
  const std::unique_ptr<QelCurveQualityAnalysis> analysis(
      QelCreateCurveQualityAnalysis(configuration, factory, curve, limits));
  const double resolution = factory->GetResolution(0);
  analysis->SetSmallCurveLength(small);
  analysis->SetSmallArcLength(resolution);
  analysis->Run();
  double length = 0, least = 0, most = 0;
  int arcs = 0;
  analysis->GetTotalLength(length);
  analysis->GetNbArcs(arcs);
  analysis->GetParametrizationRatios(least, most);
  out << "Longueur Totale de la Courbe : " << length * units.length << "\n"
      << "Nombre d'arcs dans la Courbe : " << arcs << "\n";
  PrintArcs(out, *analysis, resolution, units);
  out << "Parametric Speed Min/Max : " << least << " / " << most << "\n"
      << "=========================================\n";
}

}  // namespace

void PrintCurveAnalysis(QelGeoFactory* factory, const QelFrFCompositeCurve* chain,
                        QelSoftwareConfiguration* configuration, double smallCurveLength,
                        bool perCurve, bool unscaled) {
  if (!factory || !chain) return;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  // With a tolerance scale of 10, the unscaled report uses a factor of 0.1: a length of 50 prints
  // as 5 and a curvature of 0.2 as 2.
  const ReportUnits units{unscaled ? 1 / factory->GetTolerance()->GetScale() : 1.0};
  // Declared outside the `if` so that a configuration created here lives as long as the raw
  // pointer to it is used.
  QelRef<QelSoftwareConfiguration> own;
  if (!configuration) {
    own = QelRef<QelSoftwareConfiguration>::Adopt(QelCreateSoftwareConfiguration());
    configuration = own.Get();
  }

  const int n = chain->GetNumberOfCurves();
  if (perCurve) {
    for (int i = 0; i < n; ++i) {
      PrintCurve(out, factory, *chain, i, configuration, smallCurveLength, units);
    }
  }
  int nurbs = 0, offsets = 0;
  for (int i = 0; i < n; ++i) {
    const QelCurve* curve = chain->GetCurve(i);
    // Null curves are left out of these two counts, though `n` includes them.
    if (!curve) continue;
    // This test and the one for offset surfaces are independent, so one curve may raise both
    // counts.
    if (curve->IsATypeOf(QelNurbsCurveType) || curve->IsATypeOf(QelPNurbsType)) ++nurbs;
    const auto* pcurve = dynamic_cast<const QelPCurve*>(curve);
    if (pcurve && pcurve->GetSupport() && pcurve->GetSupport()->IsATypeOf(QelOffsetSurfaceType)) {
      ++offsets;
    }
  }
  // An empty chain has no curve 0 or n - 1 to take the ends from.
  if (n > 0) {
    const QelMathPoint start = chain->GetStartPoint(0);
    const QelMathPoint end = chain->GetEndPoint(n - 1);
    out << "CCV Start Point : " << start << "\nCCV End Point : " << end
        << "\nDistance DebutFin :" << start.DistanceTo(end) * units.length << "\n";
  }
  const std::unique_ptr<QelCurveQualityAnalysis> analysis(
      QelCreateCurveQualityAnalysis(configuration, factory, chain));
  // What was printed above stays; only the figures of the whole chain are left out.
  if (!analysis) {
    out << "Error dans Debug\n";
    return;
  }
  const double resolution = factory->GetResolution(0);
  // The threshold goes in without the factor, which is applied only to the value printed beside
  // the count.
  analysis->SetSmallCurveLength(smallCurveLength);
  analysis->SetSmallArcLength(resolution);
  analysis->Run();
  double length = 0, shortest = 0, least = 0, most = 0;
  int curves = 0, small = 0, arcs = 0, inversions = 0;
  analysis->GetTotalLength(length);
  analysis->GetNbCurves(curves);
  analysis->GetNbSmallCurves(small);
  analysis->GetMinCurveLength(shortest);
  analysis->GetNbArcs(arcs);
  analysis->GetCurvatureBounds(least, most);
  analysis->GetNbCurvatureInversions(inversions);
  out << "Longueur Totale de la CCV : " << length * units.length << "\n"
      << "Nombre de courbes dans la CCV : " << curves << "\n"
      << "Nombre de Nurbs   dans la CCV : " << nurbs << "\n";
  if (offsets) out << "Nbr d'OffsetSurface " << offsets << "\n";
  out << "Nombre de courbes < " << smallCurveLength * units.length << " mm : " << small << "\n"
      << "Longueur de la plus petite courbe : " << shortest * units.length << "\n"
      << " Nombre d'arcs dans la CCV : " << arcs << "\n";
  PrintArcs(out, *analysis, resolution, units);
  // Curvature is the inverse of a length, hence the division, while the number of inversions has
  // no unit.
  out << "Courbure Min : " << least / units.length << " Max : " << most / units.length
      << " Variation : " << 0 << " NbInflex : " << inversions << "\n";
}

}  // namespace galvorn::QelCurvesImprovementUtilities

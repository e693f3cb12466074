/*
 * Gives each chain of a list a sign relative to the first one by comparing neighbours. Run
 * converts all chains to spatial chains and multiforms, then projects the knot points of each on
 * the next and multiplies the signs along the list. The spatial chains are temporary and are
 * released however Run ends.
 */
#include "surface/net/tools/sequence_orientation.h"

#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "surface/net/tools/release_helpers.h"

namespace galvorn {

namespace {

/// +1 when the knot points of `a`, projected on `b`, advance along it (projections on the first
/// and last arcs of b are not counted, nor is the first step), -1 otherwise.
int AdvanceSign(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                const QelFrFNurbsMultiForm& a, const QelFrFNurbsMultiForm& b) {
  const QelKnotVector& knotsA = *a.GetKnotVector();
  const QelKnotVector& knotsB = *b.GetKnotVector();
  std::vector<double> kept;
  for (int j = 0; j < knotsA.GetNumberOfKnots(); ++j) {
    const QelMathPoint point = a.EvalPoint(knotsA.GetKnots()[j]);
    const std::unique_ptr<QelDistanceMinPtMultiForm> distance(
        QelCreateDistanceMin(factory, configuration, point, &b, QelSkillAdvanced));
    distance->SetPoint(point);
    distance->Run();
    const double t = distance->GetParam();
    const int arc = knotsB.SearchArcFromParameter(t);
    if (arc != 1 && arc != knotsB.GetNumberOfArcs()) kept.push_back(t);
  }
  // Starting at 2 leaves the step from kept[0] to kept[1] unchecked: 5, 3, 4, 6 gives 1, while 1,
  // 2, 4, 3 gives -1. With fewer than three values kept the answer is 1.
  for (std::size_t j = 2; j < kept.size(); ++j) {
    if (kept[j - 1] > kept[j]) return -1;
  }
  return 1;
}

}  // namespace

QelFrFCCVsSequenceOrientation::QelFrFCCVsSequenceOrientation(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
    QelFrFCompositeCurve** curves, int /*reference*/)
    : _Orientations(n, 1),
      _NbCurves(n),
      _Factory(factory),
      _Configuration(configuration),
      _Curves(curves) {}

void QelFrFCCVsSequenceOrientation::Clear() {
  _Orientations.clear();
  _NbCurves = 0;
  _Factory = nullptr;
  _Configuration = nullptr;
  _Curves = nullptr;
}

int QelFrFCCVsSequenceOrientation::Run() {
  // The entries start as null, so the release after a failed conversion skips the chains not
  // reached yet.
  auto** spatial = new QelFrFCompositeCurve*[_NbCurves > 0 ? _NbCurves : 1]();
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> multiForms(_NbCurves);
  struct Release {
    QelGeoFactory* factory;
    int n;
    QelFrFCompositeCurve**& chains;
    ~Release() { ReleaseNetCCVArray(factory, n, kNetReleaseWithCurves, chains); }
  } release{_Factory, _NbCurves, spatial};

  for (int i = 0; i < _NbCurves; ++i) {
    QelFrFConvert2DCCVTo3DCCV conversion(_Factory, _Configuration, _Curves[i]);
    conversion.Run();
    conversion.GetResultBis(spatial[i]);
    multiForms[i].reset(
        QelFrFConvertCCVToNurbsMultiForm(_Factory, _Configuration, spatial[i]).GetResult());
    if (!multiForms[i]) return 1;
  }
  for (int i = 1; i < _NbCurves; ++i) {
    if (!multiForms[i - 1]->GetKnotVector() || !multiForms[i]->GetKnotVector()) return 1;
    // The sign from AdvanceSign is relative to the previous chain; the product refers it to chain
    // 0. Two reversals in a row, -1 and -1, give 1, -1, 1.
    _Orientations[i] = _Orientations[i - 1] *
                       AdvanceSign(_Factory, _Configuration, *multiForms[i - 1], *multiForms[i]);
  }
  return 0;
}

}  // namespace galvorn

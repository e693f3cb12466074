#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/net_support.h"
#include "surface/net/mesh/closed_curves.h"
#include "surface/net/mesh/net_mesh_cx2.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {

namespace {

constexpr const char* kClosedGuidesTrace = "On rentre dans la cas de guides fermes ============= ";

/// new[k] = old[(first + k) mod n]: the order that brings entry `first` to the front.
std::vector<int> RotationToFront(int n, int first) {
  std::vector<int> destination(n);
  for (int old = 0; old < n; ++old) destination[old] = ((old - first) % n + n) % n;
  return destination;
}

template <class T>
void Permute(std::vector<T>& values, const std::vector<int>& destination) {
  std::vector<T> moved(values.size());
  for (std::size_t old = 0; old < destination.size(); ++old) {
    moved[destination[old]] = std::move(values[old]);
  }
  for (std::size_t k = 0; k < destination.size(); ++k) values[k] = std::move(moved[k]);
}

}  // namespace

/// Gives closed families their common seam and the imposed points their order; false when the
/// closed guides were cut open, which ends the run with the 3D curves as results.
bool QelFrFNetMeshCx2::TreatClosedFamilies() {
  // The imposed points were given to the input guides; they follow them into the trim's order.
  if (_ImposedPointsGiven) {
    for (std::vector<QelMathPoint>& set : _ImposedSets) Permute(set, _GuideRanks);
  }
  if (_ProfilesClosure == kNetReferenceClosed) MoveProfileSeams();
  if (_ImposedPointsGiven) {
    OrientGuidesAlike();
    SortImposedPoints(_Factory, _Configuration, _NG, _Guides3D, _ImposedSets);
  }
  if (_GuidesClosure != kNetReferenceClosed) return true;
  if (!_CutClosedGuides) {
    MoveGuideSeams();
    return true;
  }
  QelVyrOutput::GetOut() << kClosedGuidesTrace << '\n';
  CutClosedGuides();
  _ResultGuides = _Guides3D;
  _ResultProfiles = _Profiles3D;
  _Owns3DCurves = false;
  return false;
}

void QelFrFNetMeshCx2::MoveProfileSeams() {
  QelFrFCompositeCurve* dominant = _Guides3D[_DominantGuide - 1];
  for (int j = 0; j < _NP; ++j) {
    QelFrFCompositeCurve* moved = MoveSeam(_Factory, _Configuration, dominant, _Profiles3D[j],
                                           _Factory->GetTolerance(), _ArcLengthTolerance);
    ReplaceChain(_Profiles3D[j], moved);
  }
  if (_DominantGuide != 1 && _DominantGuide != _NG) RotateGuides();
}

void QelFrFNetMeshCx2::MoveGuideSeams() {
  QelFrFCompositeCurve* dominant = _Profiles3D[_DominantProfile - 1];
  for (int i = 0; i < _NG; ++i) {
    QelFrFCompositeCurve* moved = MoveSeam(_Factory, _Configuration, dominant, _Guides3D[i],
                                           _Factory->GetTolerance(), _ArcLengthTolerance);
    ReplaceChain(_Guides3D[i], moved);
  }
  if (_DominantProfile != 1 && _DominantProfile != _NP) RotateProfiles();
}

/// The dominant guide comes first; what is indexed by guide follows it: the points of each
/// profile's targets, the imposed points, the guide support's entries and the profile support's
/// nodes.
void QelFrFNetMeshCx2::RotateGuides() {
  const std::vector<int> destination = RotationToFront(_NG, _DominantGuide - 1);
  std::vector<QelFrFCompositeCurve*> guides(_Guides3D, _Guides3D + _NG);
  Permute(guides, destination);
  std::copy(guides.begin(), guides.end(), _Guides3D);
  for (QelMathSetOfPoints& targets : _ProfileTargets) {
    std::vector<QelMathPoint> points(_NG);
    for (int i = 0; i < _NG; ++i) points[i] = targets[i];
    Permute(points, destination);
    for (int i = 0; i < _NG; ++i) targets[i] = points[i];
  }
  for (std::vector<QelMathPoint>& set : _ImposedSets) Permute(set, destination);
  if (_GuideSupport) PermuteSupportCurves(*_GuideSupport, destination);
  if (_ProfileSupport) PermuteSupportCrossCurves(*_ProfileSupport, destination);
  _DominantGuide = 1;
}

/// The same for the profiles: the target sets, the profile support's entries and the guide
/// support's nodes follow.
void QelFrFNetMeshCx2::RotateProfiles() {
  const std::vector<int> destination = RotationToFront(_NP, _DominantProfile - 1);
  std::vector<QelFrFCompositeCurve*> profiles(_Profiles3D, _Profiles3D + _NP);
  Permute(profiles, destination);
  std::copy(profiles.begin(), profiles.end(), _Profiles3D);
  Permute(_ProfileTargets, destination);
  if (_ProfileSupport) PermuteSupportCurves(*_ProfileSupport, destination);
  if (_GuideSupport) PermuteSupportCrossCurves(*_GuideSupport, destination);
  _DominantProfile = 1;
}

/// A guide on which the quarter point of the first projects nearer its end than its start is
/// reversed, as a chain of C2 NURBS curves.
void QelFrFNetMeshCx2::OrientGuidesAlike() {
  const std::unique_ptr<QelFrFNurbsMultiForm> first(
      ChainMultiForm(_Factory, _Configuration, _Guides3D[0]));
  const QelKnotVector& knots = *first->GetKnotVector();
  const QelMathPoint reference =
      first->EvalPoint((knots.GetFirstKnot() + knots.GetLastKnot()) * 0.25);
  for (int i = 1; i < _NG; ++i) {
    std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
        ChainMultiForm(_Factory, _Configuration, _Guides3D[i]));
    const double t = ProjectOnChain(_Factory, _Configuration, _Guides3D[i], reference);
    const double a = multiForm->GetKnotVector()->GetFirstKnot();
    const double b = multiForm->GetKnotVector()->GetLastKnot();
    if (!(b - t < t - a)) continue;
    multiForm->Invert();
    QelFrFCompositeCurve* reversed =
        C2PiecesChain(_Factory, _Configuration, *multiForm, nullptr, false);
    ReleaseChain(_Guides3D[i], true);
    _Guides3D[i] = reversed;
  }
}

void QelFrFNetMeshCx2::CutClosedGuides() {
  MoveGuideSeams();
  QelVyrOutput::GetOut() << kClosedGuidesTrace << '\n';
  CutClosedGuidesOpen(_Factory, _Configuration, _NG, _Guides3D, _DominantGuide, _NP, _Profiles3D,
                      _ProfileRanks);
}

}  // namespace galvorn

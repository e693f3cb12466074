#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/homogenization.h"
#include "galvorn/surface/net/net_adaptation.h"
#include "surface/net/homogenization/dominant_c0_computation.h"
#include "surface/net/homogenization/homogenization_tools.h"
#include "surface/net/mesh/closed_curves.h"
#include "surface/net/mesh/net_mesh_cx2.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/knot_insertion_at_min_distance.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {

namespace {

/// Where each chain meets `on`, as positions on `on` (or on each chain with `onChains`).
std::vector<QelFrFCCvParam> ClosestPositions(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration,
                                             double arcLengthTolerance, QelFrFCompositeCurve* on,
                                             int n, QelFrFCompositeCurve** chains, bool onIsFirst) {
  std::vector<QelFrFCCvParam> positions(n);
  for (int k = 0; k < n; ++k) {
    QelFrFDistanceMinCcvCcv distance(factory, onIsFirst ? on : chains[k],
                                     onIsFirst ? chains[k] : on, configuration);
    distance.SetArcLengthTolerance(arcLengthTolerance);
    distance.Run();
    positions[k] = *distance.GetResultingCCVParam(onIsFirst ? 1 : 2);
  }
  return positions;
}

}  // namespace

/// With the switch "DebugSubdivNet" the curves and the imposed points are put in a debug container;
/// there is no viewer to save them for, so nothing leaves it.
void QelFrFNetMeshCx2::DumpForDebug(QelFrFCompositeCurve** guides,
                                    QelFrFCompositeCurve** profiles) const {
  if (!QelGetEnv("DebugSubdivNet")) return;
  QelGeoFactory* container = QelVyrDebug::QelCreateVyrContainer(0.001);
  if (!container) return;
  PutInDebugContainer(container, _Factory, _Configuration, _NG, guides, _ImposedSets);
  if (profiles) PutInDebugContainer(container, _Factory, _Configuration, _NP, profiles, {});
  QelVyrDebug::Save(container, 1, 999);
  QelVyrDebug::QelCloseVyrContainer(container);
}

/// Each family is made compatible against the other: the guides against the 3D profiles, then the
/// profiles against the homogenised guides.
void QelFrFNetMeshCx2::Homogenize() {
  DumpForDebug(_Guides3D, nullptr);
  const int sets = static_cast<int>(_ImposedSets.size());
  QelMathPoint** points =
      sets > 0 ? const_cast<QelMathPoint**>(_ImposedSetPointers.data()) : nullptr;
  _HomogenizedGuides = new QelFrFCompositeCurve* [_NG] {};
  _HomogenizedProfiles = new QelFrFCompositeCurve* [_NP] {};
  if (_GuidesClosure == kNetReferenceClosed) {
    HomogenizeASetOfCCVsOnCrossCurve(_GuideHomogenizationMode, _KnotInsertion, _TrimGuides,
                                     _Factory, _NG, _Guides3D, _DominantGuide, _NP, _Profiles3D, 0,
                                     0, _GuideHomogenization, _HomogenizedGuides, _DominantProfile,
                                     _Configuration, sets, points, &_CallerCurves);
  } else {
    HomogenizeASetOfCCVs(_GuideHomogenizationMode, _KnotInsertion, _TrimGuides, _Factory, _NG,
                         _Guides3D, _DominantGuide, _NP, _Profiles3D, 0, 0, _GuideHomogenization,
                         _HomogenizedGuides, _Configuration, sets, points, &_CallerCurves);
  }
  DumpForDebug(_HomogenizedGuides, _Profiles3D);
  if (_ProfilesClosure == kNetReferenceClosed) {
    HomogenizeASetOfCCVsOnCrossCurve(
        _ProfileHomogenizationMode, _KnotInsertion, _TrimProfiles, _Factory, _NP, _Profiles3D,
        _DominantProfile, _NG, _HomogenizedGuides, 0, 0, _ProfileHomogenization,
        _HomogenizedProfiles, _DominantGuide, _Configuration, 0, nullptr, &_CallerCurves);
  } else {
    HomogenizeASetOfCCVs(_ProfileHomogenizationMode, _KnotInsertion, _TrimProfiles, _Factory, _NP,
                         _Profiles3D, _DominantProfile, _NG, _HomogenizedGuides, 0, 0,
                         _ProfileHomogenization, _HomogenizedProfiles, _Configuration, 0, nullptr,
                         &_CallerCurves);
  }
}

/// The parameters of the profiles along the dominant guide: the rows of the homogenisation, or
/// for untrimmed guides the crossings with the guide's ends around them.
void QelFrFNetMeshCx2::ComputeProfileParameters() {
  if (_TrimGuides) {
    _ProfileParameters = _GuideHomogenization->GetRowParameters();
    return;
  }
  QelFrFCompositeCurve* guide = _HomogenizedGuides[_DominantGuide - 1];
  std::vector<QelFrFCCvParam> positions = ClosestPositions(
      _Factory, _Configuration, _ArcLengthTolerance, guide, _NP, _HomogenizedProfiles, true);
  _GuideC0 = std::make_unique<QelFrFNetC0DominantComputation>(
      _Factory, _Configuration, guide, guide->GetNumberOfCurves(), _ArcLengthTolerance, _NP,
      positions.data(), 0);
  _GuideC0->Run();
  _ProfileParameters = _GuideC0->GetParameters();
}

/// The parameters of the guides along the dominant profile; with closed untrimmed profiles every
/// profile gets its own.
void QelFrFNetMeshCx2::ComputeGuideParameters() {
  if (_TrimProfiles) {
    _GuideParameters = _ProfileHomogenization->GetRowParameters();
    return;
  }
  const bool closed = _ProfilesClosure == kNetReferenceClosed;
  for (int j = 0; j < _NP; ++j) {
    if (!closed && j != _DominantProfile - 1) continue;
    QelFrFCompositeCurve* profile = _HomogenizedProfiles[j];
    std::vector<QelFrFCCvParam> positions = ClosestPositions(
        _Factory, _Configuration, _ArcLengthTolerance, profile, _NG, _HomogenizedGuides, false);
    QelFrFNetC0DominantComputation computation(_Factory, _Configuration, profile,
                                               profile->GetNumberOfCurves(), _ArcLengthTolerance,
                                               _NG, positions.data(), 0);
    computation.Run();
    const double* parameters = computation.GetParameters();
    _PerProfileGuideParameters[j].assign(parameters, parameters + _NG + 2);
  }
  _GuideParameters = _PerProfileGuideParameters[_DominantProfile - 1].data();
}

/// The profiles are pulled onto the homogenised guides, then the guides onto the adapted
/// profiles.
void QelFrFNetMeshCx2::Adapt() {
  ComputeCrossings(_HomogenizedGuides, _HomogenizedProfiles);
  if (!_GuideSupport) {
    for (int j = 0; j < _NP; ++j) {
      for (int i = 0; i < _NG; ++i) {
        _ProfileTargets[j][i] = _HomogenizedGuides[i]->EvalPoint(_CrossingsOnGuides[j][i]);
      }
    }
  }
  std::vector<QelMathSetOfPoints*> profileTargets;
  for (QelMathSetOfPoints& set : _ProfileTargets) profileTargets.push_back(&set);
  std::vector<double*> distances;
  for (std::vector<double>& row : _CrossingDistances) distances.push_back(row.data());
  _ProfileAdaptation.reset(QelFrFCreateNetAdaptation(
      _Factory, _Configuration, _NP, _HomogenizedProfiles, _NG,
      _GuideParameters + (_TrimProfiles ? 0 : 1), profileTargets.data(), QelSkillAdvanced));
  _ProfileAdaptation->SetDistances(distances.data());
  if (_GuideSupport) _ProfileAdaptation->SetNetSupport(_GuideSupport);
  _ProfileAdaptation->SetContinuity(_ProfileContinuity);
  _ProfileAdaptation->Run();
  for (int j = 0; j < _NP; ++j) _AdaptedProfiles[j] = _ProfileAdaptation->GetResult(j);
  QelFrFCompositeCurve** guides = AlignGuidesOnProfiles();

  // Row j per profile, entry i per guide.
  std::vector<std::vector<double>> table(_NP, std::vector<double>(_NG, 0.0));
  for (int i = 0; i < _NG; ++i) {
    for (int j = 0; j < _NP; ++j) {
      const QelFrFKnotInsertionAtMinDistPoint crossing(_Factory, guides[i], _AdaptedProfiles[j],
                                                       _Configuration);
      table[j][i] = crossing.GetMinDist();
      _CrossingsOnGuides[j][i] = *crossing._ParamOnFirst;
      _CrossingsOnProfiles[i][j] = *crossing._ParamOnSecond;
    }
  }
  for (int i = 0; i < _NG; ++i) {
    for (int j = 0; j < _NP; ++j) {
      _GuideTargets[i][j] = _AdaptedProfiles[j]->EvalPoint(_CrossingsOnProfiles[i][j]);
    }
  }
  std::vector<QelMathSetOfPoints*> guideTargets;
  for (QelMathSetOfPoints& set : _GuideTargets) guideTargets.push_back(&set);
  std::vector<double*> rows;
  for (std::vector<double>& row : table) rows.push_back(row.data());
  _GuideAdaptation.reset(QelFrFCreateNetAdaptation(_Factory, _Configuration, _NG, guides, _NP,
                                                   _ProfileParameters + (_TrimGuides ? 0 : 1),
                                                   guideTargets.data(), QelSkillAdvanced));
  _GuideAdaptation->SetDistances(rows.data());
  if (_ProfileSupport) _GuideAdaptation->SetNetSupport(_ProfileSupport);
  _GuideAdaptation->SetContinuity(_GuideContinuity);
  _GuideAdaptation->Run();
  for (int i = 0; i < _NG; ++i) _AdaptedGuides[i] = _GuideAdaptation->GetResult(i);
}

/// The homogenised guides, their knots beside the profile parameters moved onto them. The
/// homogenisation places a row of knots at each crossing as the guides met the given profiles; the
/// profile parameters come from the homogenised curves and can lie a little apart (1.4e-4 after a
/// row, at a resolution of 1e-3). The guide adaptation would then add the profile's knot beside
/// the row's, or leave the row's alone where a guide needs no adaptation: the fill takes such a
/// pair for one knot and loses the profile's, and reads a lone row as no crossing at all. The
/// knots are moved, and those that bound a very short arc beside a parameter dropped, as the
/// results' refit does, before the adaptation, which then makes the guides meet the profiles at
/// their parameters again. The family is moved when no guide moves by more than the resolution,
/// and the move goes to the guides' deviations; otherwise the guides stay as they are.
QelFrFCompositeCurve** QelFrFNetMeshCx2::AlignGuidesOnProfiles() {
  _GuideAlignDeviations.assign(_NG, 0.0);
  if (!_ProfileParameters) return _HomogenizedGuides;
  double parameterTolerance = 0.0;
  double lengthTolerance = 0.0;
  ComputeRefitTolerances(_Factory, _Configuration, _HomogenizedGuides[_DominantGuide - 1],
                         parameterTolerance, lengthTolerance);
  const double r = _Factory->GetResolution(0);
  const int count = _TrimGuides ? _NP : _NP + 2;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> aligned(_NG);
  std::vector<double> moves(_NG, 0.0);
  bool changed = false;
  for (int i = 0; i < _NG; ++i) {
    const std::unique_ptr<QelFrFNurbsMultiForm> form(
        ChainMultiForm(_Factory, _Configuration, _HomogenizedGuides[i]));
    aligned[i] = std::make_unique<QelFrFNurbsMultiForm>(*form);
    QelFrFNurbsMultiForm* moved = aligned[i].get();
    AlignKnotsOnParameters(_Factory, moved, count, _ProfileParameters, lengthTolerance,
                           parameterTolerance, true);
    moves[i] = MeasureRefitMove(*form, *moved, count, _ProfileParameters).anywhere;
    if (moves[i] > r) return _HomogenizedGuides;
    changed = changed || !(*moved->GetKnotVector() == *form->GetKnotVector());
  }
  if (!changed) return _HomogenizedGuides;
  // The list owns its chains and their curves: what an earlier alignment made goes first.
  ReleaseAlignedGuides();
  _AlignedGuides.assign(_NG, nullptr);
  for (int i = 0; i < _NG; ++i) {
    _AlignedGuides[i] = C2PiecesChain(_Factory, _Configuration, *aligned[i], nullptr, false);
  }
  _GuideAlignDeviations = moves;
  return _AlignedGuides.data();
}

/// The curves of the level reached: the guides are copied (level 1) or refitted with knots at the
/// profile parameters; the profiles are handed out as they are.
void QelFrFNetMeshCx2::BuildResults() {
  if (_Level < 1) return;
  QelFrFCompositeCurve** finalGuides = nullptr;
  QelFrFCompositeCurve** finalProfiles = nullptr;
  if (_Level == 1) {
    finalGuides = _TrimmedGuides.data();
    finalProfiles = _TrimmedProfiles.data();
  } else if (_Level == 2) {
    finalGuides = _HomogenizedGuides;
    finalProfiles = _HomogenizedProfiles;
  } else {
    finalGuides = _AdaptedGuides.data();
    finalProfiles = _AdaptedProfiles.data();
  }
  _ResultGuides = new QelFrFCompositeCurve* [_NG] {};
  _ResultProfiles = new QelFrFCompositeCurve* [_NP] {};
  for (int j = 0; j < _NP; ++j) _ResultProfiles[j] = finalProfiles[j];
  if (_Level == 1) {
    for (int i = 0; i < _NG; ++i) {
      _ResultGuides[i] =
          CreateCompositeCurve(static_cast<const QelFrFCompositeCurve*>(finalGuides[i]));
      _ResultGuides[i]->SetSoftwareConfiguration(_Configuration);
    }
    return;
  }
  RefitGuides(finalGuides);
}

/// The guides refitted with knots at the profile parameters. A knot left beside a crossing (see
/// `AlignGuidesOnProfiles`, which moves them before the adaptation where it can) is dropped as the
/// end of a very short arc beside the crossing's own knot, or moved onto the crossing where it is
/// alone. But the refit's tolerances are a fiftieth of the mean arc, a length of the model (a
/// tenth of a unit on a guide of a hundred), and a knot moved that far could move the crossings
/// that the adaptation has just made meet. So the refit is measured: the family keeps it when no
/// guide moves by more than the resolution, nor by more than a quarter of it at a crossing, and
/// the move goes to the guides' deviations; otherwise knots are only dropped beside arcs shorter
/// than the resolution, and moved nowhere.
void QelFrFNetMeshCx2::RefitGuides(QelFrFCompositeCurve** finalGuides) {
  double parameterTolerance = 0.0;
  double lengthTolerance = 0.0;
  ComputeRefitTolerances(_Factory, _Configuration, finalGuides[_DominantGuide - 1],
                         parameterTolerance, lengthTolerance);
  const double r = _Factory->GetResolution(0);
  const int count = _TrimGuides ? _NP : _NP + 2;
  _GuideRefitDeviations.assign(_NG, 0.0);
  if (!_ProfileParameters) {
    for (int i = 0; i < _NG; ++i) {
      RefitCCVOnParameters(_Factory, _Configuration, lengthTolerance, parameterTolerance, count,
                           nullptr, finalGuides[i], _ResultGuides[i]);
    }
    return;
  }
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> forms(_NG);
  for (int i = 0; i < _NG; ++i) {
    forms[i].reset(ChainMultiForm(_Factory, _Configuration, finalGuides[i]));
  }
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> aligned(_NG);
  const auto align = [&](double distanceTolerance, bool moveNearKnots) {
    bool within = true;
    for (int i = 0; i < _NG; ++i) {
      aligned[i] = std::make_unique<QelFrFNurbsMultiForm>(*forms[i]);
      QelFrFNurbsMultiForm* form = aligned[i].get();
      AlignKnotsOnParameters(_Factory, form, count, _ProfileParameters, distanceTolerance,
                             parameterTolerance, moveNearKnots);
      const RefitMove move = MeasureRefitMove(*forms[i], *form, count, _ProfileParameters);
      _GuideRefitDeviations[i] = move.anywhere;
      within = within && move.anywhere <= r && move.atParameters <= 0.25 * r;
    }
    return within;
  };
  if (!align(lengthTolerance, true)) align(std::min(lengthTolerance, r), false);
  for (int i = 0; i < _NG; ++i) {
    _ResultGuides[i] = C2PiecesChain(_Factory, _Configuration, *aligned[i], nullptr, false);
  }
}

}  // namespace galvorn

// The curve-curve front-end: the order in which the sweep's objects are made, and how the
// generating shape and the multi-shape reach the engine.

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/model_extent.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/input/sweep_mesh.h"
#include "galvorn/sweep/input/sweep_ordering.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/section_solver.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "galvorn/sweep/shape/sweep_domain.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/crv_crv_sweep.h"

namespace galvorn {

namespace {

constexpr double kPi = 3.14159265358979323846;

/// The section solver presets, from the coarsest to the finest.
struct SolverPreset {
  int samples;
  double tolerance;  // times the length r
  double angle;      // degrees
};
constexpr SolverPreset kPresets[11] = {{3, 0.1, 0.5},     {3, 0.05, 0.5},    {5, 0.01, 0.5},
                                       {10, 0.01, 0.2},   {10, 0.005, 0.2},  {10, 0.001, 0.2},
                                       {10, 0.001, 0.2},  {10, 0.001, 0.1},  {20, 0.001, 0.1},
                                       {20, 0.001, 0.05}, {20, 0.0005, 0.05}};

double Radians(double degrees) { return degrees * kPi / 180.0; }

bool AllOnSurfaces(const QelFrFCompositeCurve* curve) {
  for (int i = 0; i < curve->GetNumberOfCurves(); ++i)
    if (!curve->GetPCurveWithLimits(i)) return false;
  return true;
}

/// Removes the ordering when an error leaves the build.
struct OrderingGuard {
  QelSweepOrdering* ordering = nullptr;
  ~OrderingGuard() {
    if (ordering) Remove(ordering);
  }
};

}  // namespace

void QelCrvCrvSweepCx2::BuildShape() {
  if (!_Engine) return QelVyrnull();
  RefuseUnreachableTolerance();
  if (IsBuilt()) {
    if (!SectionsAskedAnew()) return Synchronize();
    ClearIfBuilt();
  }
  ClearObjects(true);
  BuildObjects();
  BuildConstraint();
  BuildGeneratingShape();
  PassGuideIndicesToProfile();
  QelFrFCompositeCurve* first =
      _BaseCurves ? _BaseCurves->GetProfile(0)->GetCompositeCurve() : nullptr;
  const int n = first ? first->GetNumberOfCurves() : 1;
  ExtractCombs(n);
  if (QelLoftProfileFittingOrder6() == 1 && _BaseCurves) {
    for (int i = 0; i < n; ++i) _BaseCurves->RaiseFormControlPoints(6, i);
  }
  if (Level() >= QelVyrVersionLevel_Loft_GuideG2SectionDegree) RaiseArcsAtCurvatureGuides(n);
  PassGuideIndicesToProfile();
  Synchronize();
  BuildMultiShape();
  Create_SmoothBreakInfo();
  Create_SmoothBreakInfoG2();
}

/// The section deformation meets a curvature at the end of an arc on a guide while it keeps the
/// arc's other end (point, tangent and curvature): its displacement is of degree 5, which it
/// refuses to add to an arc of lower degree, and the curvature was then left unmet in silence.
/// So the arcs that end on a guide asking for curvature continuity are raised to degree 5, in
/// every profile alike.
void QelCrvCrvSweepCx2::RaiseArcsAtCurvatureGuides(int n) {
  constexpr int kDegree = 5;
  if (!_BaseCurves || _BaseCurves->GetNumberOfProfiles() == 0) return;
  QelFrFProfile* first = _BaseCurves->GetProfile(0);
  QelPGMBreakInfo** records = nullptr;
  int count = 0;
  first->GetAttachedObjects(records, count);
  const bool closed = _BaseCurves->IsClosed() != 0;
  std::vector<int> arcs;  // the arcs that end on such a guide, from 0
  for (int k = 0; records && k < count && k <= n; ++k) {
    const auto* record = dynamic_cast<const QelBreakInfo*>(records[k]);
    if (!record || !record->IsOnGuide() || record->GetReferenceContinuity() < 2) continue;
    if (k > 0) arcs.push_back(k - 1);
    if (k < n) arcs.push_back(k);
    if (closed && k == 0) arcs.push_back(n - 1);
    if (closed && k == n) arcs.push_back(0);
  }
  std::sort(arcs.begin(), arcs.end());
  arcs.erase(std::unique(arcs.begin(), arcs.end()), arcs.end());
  for (const int arc : arcs) {
    const QelFrFNurbsMultiForm* form = first->GetMultiForm(arc);
    if (!form || !form->GetKnotVector()) continue;
    const int degree = form->GetKnotVector()->GetDegree();
    // Raising to more control points raises the degree by as many.
    if (degree < kDegree)
      _BaseCurves->RaiseFormControlPoints(form->GetNumberOfCPs() + kDegree - degree, arc);
  }
}

void QelCrvCrvSweepCx2::BuildConstraint() {
  if (!_TangencyCondition) {
    _Constraint = nullptr;
    _ConstraintOwned = false;
  } else if (!_Constraint) {
    QelFrFCompositeCurve* curve = _TangencyGuide ? _TangencyGuide : _MasterGuide;
    if (!curve) QelVyrRaiseNull();
    if (!AllOnSurfaces(curve))
      throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelCrvCrvSweep",
                                "We Need PCurve Profile for Tangency Condition");
    _Constraint = CreateSweepConstraint(static_cast<QelFrFRefElement*>(nullptr), nullptr, nullptr,
                                        nullptr, FrFG0, 1, 1);
    _Constraint->SetType(QelFrFShapeConstraint_Tangency);
    _ConstraintOwned = true;
  }
  if ((_AreaLaw || _AreaLawSet) && !_Constraint) {
    _Constraint = CreateSweepConstraint(static_cast<QelFrFRefElement*>(nullptr), nullptr, nullptr,
                                        nullptr, FrFG0, 1, 1);
    _Constraint->SetType(QelFrFShapeConstraint_Area);
    _Constraint->SetAreaLaw(_AreaLaw);
    _ConstraintOwned = true;
  }
}

void QelCrvCrvSweepCx2::BuildGeneratingShape() {
  int rank = 0;
  bool functional = false;
  if (_TangencyGuide) GetTangencyGuideRank(rank, functional);
  // The shapes borrow the constraint array: the member is that array of one.
  QelFrFSweepShape* shape = CreateCrvCrvShape(
      _Engine->GetFactory(), _Engine->GetSoftwareConfiguration(), _Guides, _BaseCurves, _Frame,
      _Coupling, _Constraint ? &_Constraint : nullptr, _Constraint ? 1 : 0, nullptr);
  if (!shape) QelVyrRaiseNull();
  shape->SetIntOptionA(_MasterGuideIndex);
  shape->SetIntOptionB(_MasterProfileIndex);
  if (_FunctionCoupling) shape->SetFunctionGuide(_FunctionCoupling);
  if (rank > 0) shape->SetSpineGuide(rank - 1, functional);
  _Engine->SetShape(shape);
}

void QelCrvCrvSweepCx2::BuildObjects() {
  QelGeoFactory* factory = _Engine->GetFactory();
  QelSoftwareConfiguration* configuration = _Engine->GetSoftwareConfiguration();
  const int nG = int(_GuideCurves.size()), nP = int(_ProfileCurves.size());
  RequireChainsWithin(nG, _GuideCurves.data(), GetSweepReach(*factory), "guides");
  RequireChainsWithin(nP, _ProfileCurves.data(), GetSweepReach(*factory), "profiles");
  RequireChainsWithin(1, &_Spine, GetSweepReach(*factory), "spine");
  _AllProfilesClosed = true;
  for (int i = 0; i < nP; ++i) {
    if (_ProfileCurves[i]->GetNumberOfCurves() != _ProfileCurves[0]->GetNumberOfCurves())
      throw QelGeoOpInError("GeoOpIntSweepInvalidError_ERR_3500", "QelGeometricOperators");
    if (!_ProfileCurves[i]->IsClosed()) _AllProfilesClosed = false;
  }
  OrderingGuard guard;
  if (nG > 0 && nP > 0)
    guard.ordering =
        CreateSweepOrdering(factory, nG, _GuideCurves.data(), nP, _ProfileCurves.data(),
                            QelSkillBasic, &_OrderingTolerance, configuration);
  OrderInputs(guard.ordering);

  // The functional guides are chains, not support geometries: they reach the shape through the
  // function-guide coupling only.
  QelFrFObject object(factory, configuration);
  if (nG > 0) {
    _Guides = CreateSetOfGuides(object, 0, nullptr, nG, _OrderedGuides.data(), 0, nullptr);
  } else {
    QelFrFCompositeCurve* spine[1] = {_Spine};
    _Guides = CreateSetOfGuides(object, 0, nullptr, 1, spine, 0, nullptr);
  }
  _GuidesOwned = true;
  BuildFrame();

  _Mesh.reset();
  _FixedStart.reset();
  _FixedEnd.reset();
  BuildSweepMesh(guard.ordering);
  BuildCouplings();
  if (nP > 0) {
    QelMathPoint* start = nullptr;
    QelMathPoint* end = nullptr;
    QelFrFSetOfBaseCurves::ComputeFixedPoints(
        nP, const_cast<const QelFrFCompositeCurve**>(_OrderedProfiles.data()),
        _ProfileOrientations.data(), start, end);
    _FixedStart.reset(start);
    _FixedEnd.reset(end);
  }
  BuildBaseCurves();
  PositionProfiles(guard.ordering, _Mesh.get(), _FixedStart.get(), _FixedEnd.get());
  if (!_GuideTangencies.empty()) {
    _OrderedTangencies.assign(nG, nullptr);
    for (int i = 0; i < nG; ++i) {
      int k = guard.ordering ? guard.ordering->GetRankOfFirst(i) : i;
      if (k >= 0 && k < nG) _OrderedTangencies[k] = _GuideTangencies[i].get();
    }
  }
}

void QelCrvCrvSweepCx2::OrderInputs(QelSweepOrdering* ordering) {
  const int nG = int(_GuideCurves.size()), nP = int(_ProfileCurves.size());
  _ProfileOrientations.assign(nP, 1);
  _OrderedGuides = _GuideCurves;
  _OrderedProfiles = _ProfileCurves;
  _GuideOrder.resize(nG);
  if (!ordering) {
    // The input order, from which the placement sorts the profiles anew in every build.
    if (nG == 1) _GuideOrder[0] = 0;
    _MasterProfileIndex = _MasterGuideIndex = 0;
    _MasterProfileOrientation = 1;
    return;
  }
  for (int i = 0; i < nG; ++i) {
    int k = ordering->GetRankOfFirst(i);
    _OrderedGuides[k] = _GuideCurves[i];
    _GuideOrder[k] = i;
  }
  for (int i = 0; i < nP; ++i) {
    int k = ordering->GetRankOfSecond(i);
    int orientation = ordering->GetOrientationOfSecond(i);
    _OrderedProfiles[k] = _ProfileCurves[i];
    _ProfileOrientations[k] = orientation == 0 ? 1 : orientation;
  }
  _MasterProfileIndex = ordering->GetRankOfSecond(0);
  _MasterGuideIndex = ordering->GetRankOfFirst(0);
  _MasterProfileOrientation = _ProfileOrientations[_MasterProfileIndex];
}

void QelCrvCrvSweepCx2::BuildFrame() {
  QelSoftwareConfiguration* configuration = _Engine->GetSoftwareConfiguration();
  const short level = GetVyrLevel(configuration, "SweepSetSoftwareConfiguration");
  if (!_Frame) {
    QelFrFObject object(_Engine->GetFactory(), nullptr);
    if (level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV1)
      object.SetSoftwareConfiguration(configuration);
    _Frame = CreateOrthoMovingFrame(object, _Spine ? _Spine : _MasterGuide, 1);
    if (!_Frame) QelVyrRaiseNull();
    _FrameOwned = true;
  }
  if (_Engine->GetSmoothOption() != 0) {
    _Frame->SetSmoothingMode(2);
    if (Level() >= QelVyrVersionLevel_Sweep_SmoothNeeded)
      _Frame->SetExtrapolatedVertices(_Engine->GetExtrapolatedConnexions());
    if (_Engine->GetSmoothAngleThreshold() >= 0.0)
      _Frame->SetSmoothingValue(_Engine->GetSmoothAngleThreshold());
  }
}

void QelCrvCrvSweepCx2::BuildCouplings() {
  QelSoftwareConfiguration* configuration = _Engine->GetSoftwareConfiguration();
  QelFrFObject object(_Engine->GetFactory(), nullptr);
  if (GetVyrLevel(configuration, "SweepSetSoftwareConfiguration") >=
      QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV2)
    object.SetSoftwareConfiguration(configuration);
  if (!_GuideCurves.empty() && !_Coupling) {
    QelList<QelFrFCompositeCurve*> guides;
    for (QelFrFCompositeCurve* g : _OrderedGuides) guides.Append(g);
    _Coupling = CreateIntersectCoupling(object, &guides, _Frame, 1);
  }
  if (!_FunctionalGuides.empty() && !_FunctionCoupling) {
    QelList<QelFrFCompositeCurve*> curves;
    for (QelFrFCompositeCurve* g : _FunctionalGuides) curves.Append(g);
    curves.Append(_MasterGuide);
    _FunctionGuideCount = curves.Size();
    _FunctionCoupling = CreateIntersectCoupling(object, &curves, _Frame, 1);
  }
}

/// The marching keeps a sweep to no finer than just under half the resolution, and drops a finer
/// result tolerance without a word: a loft answered success 10 to 70 times such a tolerance off
/// its profiles and guides. From the level that says so it refuses one; the floor itself is what
/// the marching keeps. The section solver's presets, which ask for finer ones on purpose, are
/// left as they were.
void QelCrvCrvSweepCx2::RefuseUnreachableTolerance() const {
  constexpr double kMarchingFloor = 0.49999999;  // of the resolution
  if (Level() < QelVyrVersionLevel_Loft_SectionsWithinTolerance || _Solver) return;
  const QelGeoFactory* factory = _Engine->GetFactory();
  const double tolerance = MarchedResultTolerance();
  if (factory && tolerance > 0.0 && tolerance < kMarchingFloor * factory->GetResolution(0))
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "ResultTolerance",
                         QelDescribeValue("%g is below %g, just under half the resolution, where "
                                          "the marching starts",
                                          tolerance, kMarchingFloor * factory->GetResolution(0)));
}

/// The result tolerance that the marching will keep. The engine takes that of the process-wide
/// "QelVyrSweepResultTolerance" only when it marches, after the build has checked the tolerance
/// and converted the sections: a switch below the marching's floor slipped past the refusal, and
/// one below the resolution left the sections as far off as the resolution. From the level that
/// says so, the build checks and converts against the switch's tolerance too.
double QelCrvCrvSweepCx2::MarchedResultTolerance() const {
  return Level() >= QelVyrVersionLevel_Loft_SwitchedResultTolerance
             ? _Engine->GetMarchedResultTolerance()
             : _Engine->GetResultTolerance();
}

/// Whether the sections that were built are converted within another bound than the result
/// tolerance now asks, from the level that converts them within it. A result tolerance set after
/// a build changes no input that clears it: a second run kept the former sections, 1.5 times a
/// finer tolerance off the profiles, and the marching's floor, 89 times one below it, answered as
/// success.
bool QelCrvCrvSweepCx2::SectionsAskedAnew() const {
  return Level() >= QelVyrVersionLevel_Loft_SectionsWithinTolerance &&
         SectionDeviations().all != _BuiltSectionDeviation;
}

/// The surface leaves an end profile with a condition along the section that stands for it, so
/// its tangent plane and its curvature across follow that section's. Converted within the
/// resolution, a profile drawn on a support gives a section up to 6e-4 off it in waves that tilt
/// the result 0.27 degree out of the support and miss its curvature across by a third. An end
/// section with a condition is converted within the fine length, also in the joint conversion of
/// exact profiles from the level that says so.
///
/// The result holds a profile no closer than the section that stands for it, which the marching
/// then follows: a result tolerance finer than the converter's own deviation, the resolution,
/// left a rational profile (which has to be approximated) as far off as the resolution. From the
/// level that says so, the sections are then converted within half the result tolerance, and from
/// a later one within half the marching's floor where no tolerance is set or one of 0.
QelSectionDeviations QelCrvCrvSweepCx2::SectionDeviations() const {
  QelSectionDeviations deviations;
  const int level = Level();
  if (level < QelVyrVersionLevel_Loft_ProfileEnds) return deviations;
  const QelGeoFactory* factory = _Engine ? _Engine->GetFactory() : nullptr;
  const QelTolerance* tolerance = factory ? factory->GetTolerance() : nullptr;
  const double fine = (tolerance ? *tolerance : QelGetDefaultTolerance()).GetFineLength();
  const bool jointEnds = level >= QelVyrVersionLevel_Loft_SectionsWithinTolerance;
  if (!_ExactProfiles || jointEnds) {
    if (_StartContinuity > 0) deviations.first = fine;
    if (_EndContinuity > 0) deviations.last = fine;
  }
  const double result = _Engine ? MarchedResultTolerance() : 0.0;
  if (level >= QelVyrVersionLevel_Loft_SectionsWithinTolerance && factory && result > 0.0 &&
      result < factory->GetResolution(0))
    deviations.all = 0.5 * result;
  // With no tolerance set, or one of 0, the marching keeps just under half the resolution.
  else if (level >= QelVyrVersionLevel_Sweep_SectionsConvertedWithinMarchedTolerance && _Engine &&
           !(result > 0.0))
    deviations.all = _Engine->GetSectionConversionDeviation();
  return deviations;
}

void QelCrvCrvSweepCx2::BuildBaseCurves() {
  if (_ProfileCurves.empty()) return;
  int cleanOption = 0;
  double clean1 = 0.0, clean2 = 0.0;
  _Engine->GetCleanOption(cleanOption, clean1, clean2);
  bool sideContinuity = false;
  if (Level() >= QelVyrVersionLevel_Loft_ConvertProfile_SideContinuity)
    sideContinuity = cleanOption == 1;
  bool curvatureAsked = _StartContinuity > 1;
  for (const auto& record : _GuideTangencies)
    if (record && record->continuity > 1) curvatureAsked = true;
  if (curvatureAsked) sideContinuity = cleanOption == 1;
  QelFrFObject object(_Engine->GetFactory(), _Engine->GetSoftwareConfiguration());
  const QelSectionDeviations deviations = SectionDeviations();
  _BuiltSectionDeviation = deviations.all;
  _BaseCurves = CreateSetOfBaseCurves(object, int(_OrderedProfiles.size()), _OrderedProfiles.data(),
                                      _ProfileOrientations.data(), 0, 0, nullptr, nullptr, nullptr,
                                      nullptr, _MasterProfileIndex, _AllProfilesClosed ? 1 : 0,
                                      _ExactProfiles ? 1 : 0, _Engine->GetProfileApproxTolerance(),
                                      sideContinuity ? 1 : 0, &deviations);
  _BaseCurvesOwned = true;
}

void QelCrvCrvSweepCx2::BuildSweepMesh(QelSweepOrdering* ordering) {
  _Mesh.reset();
  if (_GuideCurves.empty() || _ProfileCurves.empty()) return;
  auto mesh = std::make_unique<QelFrFSweepMesh>(
      _Engine->GetFactory(), _OrderedProfiles.data(), int(_OrderedProfiles.size()),
      _OrderedGuides.data(), int(_OrderedGuides.size()), _ProfileOrientations.data(),
      _Engine->GetSoftwareConfiguration());
  mesh->SetMasterGuideIndex(_MasterGuideIndex);
  mesh->SetMasterProfileIndex(_MasterProfileIndex);
  mesh->SetSweepOrdering(ordering);
  mesh->SetTolerance(_OrderingTolerance);
  if (_Engine->GetFrFTopologyCallBacks())
    mesh->SetFrFTopologyCallBacks(_Engine->GetFrFTopologyCallBacks());
  int option = 0;
  double c1 = 0.0, c2 = 0.0;
  _Engine->GetCleanOption(option, c1, c2);
  mesh->SetDistanceForWarning(1.5 * (c1 + c2));
  mesh->Run();
  _Mesh = std::move(mesh);
  _GuideNumbers.RemoveAll();
  _Mesh->GetGuideNumbersAlongProfiles(_GuideNumbers);
}

int* QelCrvCrvSweepCx2::GetGuideIndicesAlongProfile(int& count) {
  count = 0;
  if (!_BaseCurves || _ProfileCurves.empty()) return nullptr;
  const int n = _ProfileCurves[0]->GetNumberOfCurves();
  const int nG = int(_GuideCurves.size());
  int* result = new int[n > 0 ? n : 1]();
  count = n;
  if (nG == 0 || (nG == 1 && !_FixedStart && !_FixedEnd) ||
      (nG == 2 && !_FixedStart && _AllProfilesClosed))
    return result;
  if (!_Mesh) {
    delete[] result;
    count = 0;
    QelVyrnull();
    return nullptr;
  }
  const int m = _MasterProfileIndex;
  if (!_AllProfilesClosed) {
    int remembered = _Mesh->GetGuideIndex(m, 0, 0);
    for (int j = 0; j < n; ++j) {
      int r = _Mesh->GetGuideIndex(m, j, 1);
      if (r > 0) {
        result[j] = r - 1;
        remembered = r;
      } else {
        result[j] = remembered;
      }
    }
    return result;
  }
  const int s = (_FixedStart || _FixedEnd) ? 1 : 0;
  const int r0 = _Mesh->GetGuideIndex(m, 0, 0) + s;
  int remembered = r0 == 0 ? nG - 1 : 0;
  for (int j = 0; j < n; ++j) {
    int r = _Mesh->GetGuideIndex(m, j, 1);
    if (r > 0) r += s;
    if (r == 0) {
      result[j] = remembered;
    } else if (r == 1) {
      result[j] = remembered;
      remembered = 0;
    } else {
      result[j] = r - 2;
      remembered = r - 1;
    }
  }
  return result;
}

void QelCrvCrvSweepCx2::PassGuideIndicesToProfile() {
  int count = 0;
  std::unique_ptr<int[]> indices(GetGuideIndicesAlongProfile(count));
  if (!indices || !_BaseCurves) return;
  QelFrFProfile* profile = _BaseCurves->GetProfile(0);
  std::vector<int> tags;
  tags.reserve(profile->GetNumberOfControlPoints());
  for (int j = 0; j < profile->GetNumberOfForms() && j < count; ++j) {
    int elements = profile->GetMultiForm(j) ? profile->GetMultiForm(j)->GetNumberOfCPsByForm() : 0;
    tags.insert(tags.end(), elements, indices[j]);
  }
  tags.resize(profile->GetNumberOfControlPoints(), count > 0 ? indices[count - 1] : 0);
  profile->SetControlPointTags(tags.data());
}

void QelCrvCrvSweepCx2::Synchronize() {
  if (_ViewingDirection && _Frame)
    _Frame->SetViewingDirection(QelMathDirection(_ViewingDirection.get()));
  ApplySectionSolverSettings();
}

void QelCrvCrvSweepCx2::ApplySectionSolverSettings() {
  if (!_Solver) return;
  if (!_Engine) return QelVyrnull();
  const int c = _Solver->GetOverSampling();
  const int m = _Solver->GetEvalMode();
  bool q = false;
  QelSweepSolverEngine* sweepSolver = nullptr;
  _Solver->GetSweepSolverEngine(sweepSolver);
  if (sweepSolver) {
    double* values = nullptr;
    int n = 0;
    q = sweepSolver->GetInfo(1, values, n) && values && n > 0 && values[0] == 500.0;
  }
  const double r = QelToleranceOf(_Engine->GetFactory()).GetScale();
  if (m == 0 || Level() < QelVyrVersionLevel_SweepVaria_DeploySectionSolverData) {
    _Engine->SetMarchingCount(c);
  } else if (m == -1 || (m == 600 && q)) {
    _Engine->SetMarchingCount(20);
    const double d = _Engine->GetResultTolerance();
    int k = 10;
    if (d <= 0.0) {
      k = 5;
    } else {
      for (int j = 1; j <= 10; ++j)
        if (d > kPresets[j].tolerance * r) {
          k = j - 1;
          break;
        }
    }
    _Engine->SetAngularTolerance(Radians(kPresets[k].angle));
  } else if (m != 600) {
    const int k = (std::clamp(c, 1, 21) - 1) / 2;
    _Engine->SetMarchingCount(kPresets[k].samples);
    _Engine->SetResultTolerance(kPresets[k].tolerance * r);
    _Engine->SetAngularTolerance(Radians(kPresets[k].angle));
  }
}

void QelCrvCrvSweepCx2::GetTangencyGuideRank(int& rank, bool& functional) {
  rank = 0;
  functional = false;
  if (!_TangencyGuide) return;
  auto found = std::find(_OrderedGuides.begin(), _OrderedGuides.end(), _TangencyGuide);
  if (found != _OrderedGuides.end()) {
    rank = int(found - _OrderedGuides.begin()) + 1;
    return;
  }
  auto f = std::find(_FunctionalGuides.begin(), _FunctionalGuides.end(), _TangencyGuide);
  if (f != _FunctionalGuides.end()) {
    rank = int(f - _FunctionalGuides.begin()) + 1;
    functional = true;
  }
}

void QelCrvCrvSweepCx2::SetFunctionGuideDomains(QelFrFSweepShape* multi) {
  QelFrFSweepDomainOpe domains(_Frame, _FunctionCoupling, _FunctionGuideCount - 1, 0);
  if (!_Coupling) domains.KeepMovingFrameOrientation();
  domains.SetSoftwareConfiguration(_Engine->GetSoftwareConfiguration());
  domains.Run();
  const QelMathInterval* intervals = nullptr;
  const int* first = nullptr;
  const int* last = nullptr;
  int n = 0;
  domains.GetResult(intervals, n, first, last);
  multi->SetDomains(-n, intervals, first, last);
}

void QelCrvCrvSweepCx2::BuildMultiShape() {
  const int level = Level();
  QelSoftwareConfiguration* configuration =
      level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV2 ||
              level >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples
          ? _Engine->GetSoftwareConfiguration()
          : nullptr;
  QelFrFSweepShape* multi =
      CreateCrvCrvMultiShape(_Engine->GetFactory(), configuration, _Guides, _BaseCurves, _Frame,
                             _Coupling, _MasterGuideIndex, _MasterProfileIndex,
                             _Constraint ? &_Constraint : nullptr, _Constraint ? 1 : 0, nullptr);
  if (!multi) QelVyrRaiseNull();
  try {
    if (_Engine->GetFrFTopologyCallBacks())
      multi->SetFrFTopologyCallBacks(_Engine->GetFrFTopologyCallBacks());
    multi->SetSectionSolverEngine(_Solver);
    if (_FunctionCoupling) multi->SetFunctionGuide(_FunctionCoupling);
    int rank = 0;
    bool functional = false;
    GetTangencyGuideRank(rank, functional);
    if (rank > 0) multi->SetSpineGuide(rank - 1, functional);
    if (_FunctionCoupling &&
        (functional || level >= QelVyrVersionLevel_SweepVaria_MarchingWithFuncGuide))
      SetFunctionGuideDomains(multi);
    if (_Engine->GetSmoothOption() != 0) multi->SetIntOptionC(_Engine->GetSmoothOption());
    int option = 0;
    double c1 = 0.0, c2 = 0.0;
    _Engine->GetCleanOption(option, c1, c2);
    multi->SetRealOptionA(std::max(_Engine->GetResultTolerance(), c2));
    // The interpolation of the abstract profiles: (1, 1) makes it global.
    int interpolation[2] = {1, level >= QelVyrVersionLevel_Loft_GlobalInterpol ? 1 : 0};
    multi->SetEvalData(interpolation);
    if (level >= QelVyrVersionLevel_Loft_ClosedOnSpine) {
      bool allClosed = true;
      for (QelFrFCompositeCurve* g : _GuideCurves)
        if (!g->IsClosed()) allClosed = false;
      // The blend-shape flag of a sweep shape is its closure along the spine.
      auto* closable = dynamic_cast<QelFrFGeneralBlextShape*>(multi);
      if (closable && allClosed && (!_Spine || _Spine->IsClosed())) closable->SetBlextFlag();
    }
    multi->InitiateAbstractProfile();
  } catch (...) {
    Remove(multi);
    throw;
  }
  _Engine->SetMultiShape(multi);
  UpdateExtrudedSweeps();
}

}  // namespace galvorn

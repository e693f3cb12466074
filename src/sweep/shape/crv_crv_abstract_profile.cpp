// The abstract profile of the curve-curve shape: every profile rewritten in the normalised frames
// of its guide segments, then interpolated along the sweep parameter into one multiform.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "crv_crv_abstract_work.h"
#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/profile_interpolation.h"

namespace galvorn {

namespace {

// Lower bound of the parameter step for end derivatives. ComputeBothEndDerivatives raises it when
// the frame is so short that this step would cover less than the factory's resolution.
constexpr double kEndStep = 1e-5;
/// The scale category of the interpolation's own tolerance.
constexpr int kInterpolationScaleCategory = 3;

// Both a bad order of profile parameters and a failed interpolation end here, so a caller sees the
// same error for either.
[[noreturn]] void RaiseInvalidLoft() {
  throw QelGeoOpInError("GeoOpIntLoftInvalidError_ERR_3502", "QelGeometricOperators");
}

const QelTolerance& ToleranceOf(const QelFrFObject& object) {
  return object.GetTolerance() ? *object.GetTolerance() : QelGetDefaultTolerance();
}

/// How long in the world one unit of a segment frame is: the longest column of the map back to
/// the world, whose columns are orthogonal since the frame's rows are; 1 where it has no inverse.
double WorldLengthOfUnit(const QelMathTransformation& toSegment) {
  // A frame that shrinks one axis by 10 and keeps the other two has an inverse with columns of
  // length 10, 1 and 1, so the result is 10: the axis that stretches most on the way back decides.
  QelMathTransformation toWorld;
  if (!toSegment.Inverse(toWorld)) return 1.0;
  const QelMath3x3Matrix& matrix = toWorld.GetMatrix();
  return std::max(
      {matrix.GetColumn(0).Norm(), matrix.GetColumn(1).Norm(), matrix.GetColumn(2).Norm()});
}

}  // namespace

// Reads and checks the input first, where errors are thrown at once. From the allocation on, the
// stages share one work object and park a failure in work.pending; each later stage is skipped
// while it is set, and the last line throws it.
void QelFrFSweepCrvCrvCx2::InitiateAbstractProfile() {
  const int level = GetVyrLevel();
  // The two flags are only ever switched on here; below these levels they keep the value they had.
  if (level >= QelVyrVersionLevel_Loft_TangProfile_ReMapProfileOn_0_1_Segment)
    _RenormalizeSegments = 1;
  if (level >= QelVyrVersionLevel_Loft_VirtualPtConnectionProfGuide_NoG0Deformation)
    _RenormalizeEnds = 1;
  BuildReferenceNormalComb();
  ReleaseAbstractProfile();
  AbstractProfileWork work;
  // Without base curves or profiles the run ends here, after the former abstract profile has been
  // released.
  work.nbProfiles = _BaseCurves ? _BaseCurves->GetNumberOfProfiles() : 0;
  if (work.nbProfiles < 1) return;
  QelGeoFactory* factory = GetFactory(1);
  work.resolution = factory ? factory->GetResolution() : ToleranceOf(*this).GetResolution();
  work.nbPoles = _NbSectionPoints;
  work.closed = _BaseCurves->IsClosed();
  if (_Coupling) _Coupling->SetContinuationMode(1);

  ReadProfileParameters(work);
  ReadEndContinuities(work);
  CheckParameterOrder(work);
  // The guarded build hands its error back instead of throwing, so it has to be thrown before the
  // collapsed segments are looked for.
  std::unique_ptr<QelError> error;
  BuildSectionDeformEngineGuarded(work.nbProfiles, work.params.data(), error);
  if (error) error->Throw();
  if (!DetectCollapsedSegments())
    throw QelGeoOpInError("GeoOpInLoftClosedProfile_ERR_3012", "QelGeometricOperators");

  AllocateAbstractWork(work);
  NormaliseProfiles(work);
  // A true result ends the run: end derivatives, interpolation and the sweep solver's start are
  // all skipped.
  if (_HasCollapsedSegments && !work.pending && RebuildCollapsedSegments(work)) return;
  if (!work.pending) ComputeBothEndDerivatives(work);
  if (!work.pending) InterpolateAbstractProfiles(work);
  if (_SolverCDS && !work.pending) InitSweepSolverEngine();
  if (work.pending) work.pending->Throw();
}

// The normal comb of the reference element along the spine guide, which the section solver's
// axis follows.
void QelFrFSweepCrvCrvCx2::BuildReferenceNormalComb() {
  // The comb serves the section solver only, and its reference element comes from the first
  // constraint, so both must be present.
  if (!_SolverCDS || GetIntOptionC() <= 0 || _NbConstraints < 1 || !_Constraints ||
      !_Constraints[0])
    return;
  // Mode 0 follows the reference guide, as the section axis and the sweep solver do.
  const int index = _SpineGuideMode == 0 ? GetIntOptionA() : _SpineGuideIndex;
  // In mode 2 both the guide and its coupling come from the function guide. Otherwise the index is
  // checked against the second guides, and an index out of range leaves guide null, which ends the
  // method with the existing comb untouched.
  QelFrFCompositeCurve* guide = nullptr;
  QelFrFCoupling* coupling = nullptr;
  if (_SpineGuideMode == 2) {
    coupling = _FunctionGuide;
    guide = FunctionGuideCurve(index);
  } else {
    coupling = _Coupling;
    if (_Guides && index >= 0 && index < _NbGuides) guide = _Guides->GetSecondGuide(index);
  }
  if (!guide || !coupling) return;
  QelFrFRefElement* element = GetRefElement(_Constraints[0]);
  // Owns only an element created below, and frees it when the method ends. An element found
  // through the constraint is used without being owned.
  std::unique_ptr<QelFrFRefElement> temporary;
  if (!element) {
    temporary.reset(CreateCcvRefElement(GetFactory(1), guide, nullptr, 1, GetRealOptionB(),
                                        GetVyrLevel(), 0, 1));
    element = temporary.get();
  }
  // The pointer is cleared before SmoothNormal runs, so that if the call throws, the member does
  // not keep the address of a deleted comb.
  delete _RefNormalComb;
  _RefNormalComb = nullptr;
  _RefNormalComb = SmoothNormal(
      coupling, guide, _Frame, element, index + 1, 1, guide->IsClosed(), GetRealOptionB(),
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_2DCombCleaner ? 1 : 0,
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV12 ? 1 : 0);
}

void QelFrFSweepCrvCrvCx2::ReadProfileParameters(AbstractProfileWork& work) {
  work.params.resize(static_cast<std::size_t>(work.nbProfiles));
  // The value attached to a profile is its position along the sweep, the w of the later steps. The
  // domains are zero placeholders until NormaliseProfiles finds the real ones.
  for (int i = 0; i < work.nbProfiles; ++i)
    work.params[i] = _BaseCurves->GetProfile(i)->GetAttachedValue();
  _ProfileDomain.assign(static_cast<std::size_t>(work.nbProfiles), 0);
}

// 1 with a tangent at every pole, 2 with a curvature as well; and 2 at a first or last guide
// whose break information asks for curvature continuity.
void QelFrFSweepCrvCrvCx2::ReadEndContinuities(AbstractProfileWork& work) {
  // The counts must match the poles exactly. With 7 poles, 7 directions and 7 second directions
  // give 2, 7 and 0 give 1, and 6 directions give 0 whatever the second count is.
  auto continuity = [&](QelFrFProfile* profile) {
    if (profile->GetNumberOfDirections() != work.nbPoles) return 0;
    return profile->GetNumberOfSecondDirections() == work.nbPoles ? 2 : 1;
  };
  _EndContinuities[0] = continuity(_BaseCurves->GetProfile(0));
  // A single profile counts as the first one only, so its conditions are not applied a second time
  // at the other end.
  _EndContinuities[1] =
      work.nbProfiles >= 2 ? continuity(_BaseCurves->GetProfile(work.nbProfiles - 1)) : 0;
  ComputeGuidePoles();
  for (int g = 0; g < _NbGuides; ++g) {
    // Records are numbered from 1 and 0 means none: record 3 reads _BreakInfos[2]. A guide beyond
    // the end of the table counts as having none.
    const int record = g < static_cast<int>(_GuideBreakInfo.size()) ? _GuideBreakInfo[g] : 0;
    if (record <= 0 || record > _NbBreakInfos || !_BreakInfos || !_BreakInfos[record - 1]) continue;
    if (_BreakInfos[record - 1]->GetReferenceContinuity() != 2) continue;
    // With a single guide both tests hold, and it sets both entries.
    if (g == 0) _EndContinuities[2] = 2;
    if (g == _NbGuides - 1) _EndContinuities[3] = 2;
  }
}

// More than two profiles must stand at strictly monotonic parameters: every step goes the way
// of the first one, and an equal step goes neither way. From the level that says so, a step that
// covers no more than the noise length along the frame is equal: two profiles computed that close
// stand at one position, and the families between them would divide by a span of rounding.
void QelFrFSweepCrvCrvCx2::CheckParameterOrder(const AbstractProfileWork& work) const {
  if (work.nbProfiles <= 2) return;
  // Zero rejects only exactly equal parameters. From the level below, the noise length is divided
  // by the frame's parameter length to become a parameter step: a noise of 0.001 over a length of
  // 100 gives 1e-5.
  double equal = 0.0;
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_ShapeDomainsAndCoincidentProfiles) {
    const double length = _Frame ? _Frame->GetParameterLength() : 1.0;
    const double noise = ToleranceOf(*this).GetNoiseLength();
    if (length > 0.0) equal = noise / length;
  }
  // The first step fixes the direction. Parameters 1, 0.5, 0 pass as decreasing, while 0, 0.5, 0.4
  // fail at the last step, which turns back.
  const bool increasing = work.params[1] > work.params[0];
  for (int i = 1; i < work.nbProfiles; ++i) {
    const double step = work.params[i] - work.params[i - 1];
    if (std::abs(step) <= equal || (step > 0.0) != increasing) RaiseInvalidLoft();
  }
}

void QelFrFSweepCrvCrvCx2::AllocateAbstractWork(AbstractProfileWork& work) {
  const std::size_t poles = static_cast<std::size_t>(work.nbPoles);
  work.abstractPoles.assign(
      poles, std::vector<QelMathPoint>(static_cast<std::size_t>(work.nbProfiles), QelMathPoint()));
  work.poles.assign(3 * poles, 0.0);
  // The length 1 stays in place for a pole that is not normalised, since such a pole keeps its
  // world coordinates.
  work.worldLengths.assign(poles * static_cast<std::size_t>(work.nbProfiles), 1.0);
  work.poleSegments.resize(poles);
  for (int k = 0; k < work.nbPoles; ++k) work.poleSegments[k] = SegmentIndex(k);
  // -1 means not set. With a single profile the last parameter stays so, which is harmless because
  // that end then has no continuity and its derivatives are not computed.
  _FirstProfileParam = _LastProfileParam = -1.0;
  const int profiles[2] = {0, work.nbProfiles - 1};
  for (int side = 0; side < 2; ++side) {
    QelFrFSweepCrvCrvEndWork& end = work.ends[side];
    end.continuity = _EndContinuities[side];
    end.profile = profiles[side];
    if (!end.Has()) continue;
    QelFrFProfile* profile = _BaseCurves->GetProfile(end.profile);
    end.poles.assign(3 * poles, 0.0);
    end.tangentEnds.assign(3 * poles, 0.0);
    profile->GetDirectionPoints(end.poles.data(), end.tangentEnds.data(), 0);
    if (end.continuity == 2) {
      // The call delivers the poles together with the curvature ends. They are already in
      // end.poles, so this second set is dropped.
      std::vector<double> again(3 * poles, 0.0);
      end.curvatureEnds.assign(3 * poles, 0.0);
      profile->GetDirectionPoints(again.data(), end.curvatureEnds.data(), 1);
    }
  }
  // NormaliseProfiles changes the current domain for each profile; InterpolateAbstractProfiles
  // puts this one back.
  work.rememberedDomain = GetCurrentDomain();
  // At least one segment, so that each profile has a row of keep flags even without any segments.
  work.nbSegments = std::max(1, _NbSegments);
  work.keep.assign(static_cast<std::size_t>(work.nbProfiles * work.nbSegments), 1);
  if (_HasCollapsedSegments) {
    work.nbGuideSegments = GetNbGuideSegments();
    // Two entries, before and after, per profile and guide segment. With 3 profiles and 4 guide
    // segments there are 24, and profile 1, segment 2, side 1 lies at 2 * (1 * 4 + 2) + 1 = 13.
    const std::size_t sides = 2 * static_cast<std::size_t>(work.nbProfiles * work.nbGuideSegments);
    work.sides.assign(sides, 0);
    work.hasTangent.assign(sides, 0);
    work.tangents.assign(sides, QelMathVector());
  }
}

// The first domain that holds w, else the nearest one (traced when asked); -1 without domains.
int QelFrFSweepCrvCrvCx2::FindProfileDomain(double w, bool trace) const {
  if (_NbDomains < 1 || !_Domains) return -1;
  int nearest = 0;
  double best = -1.0;
  for (int d = 0; d < _NbDomains; ++d) {
    const double a = _Domains[d].GetStart(), b = _Domains[d].GetEnd();
    // Zero inside the domain, ends included. With domains 0 to 1 and 1 to 2, w = 1 gives domain 0,
    // and w = 2.5 lies at distance 0.5 from domain 1, which is returned as the nearest.
    const double distance = w < a ? a - w : (w > b ? w - b : 0.0);
    if (distance == 0.0) return d;
    // A negative best means no candidate yet. The strict comparison keeps the lower index when two
    // domains are equally near.
    if (best < 0.0 || distance < best) best = distance, nearest = d;
  }
  if (trace) {
    QelVyrOutput::GetOut() << " InitiateAbstractProfile recovery: profile parameter outside the "
                              "sweep domains, taken in domain number "
                           << nearest + 1 << " at distance " << best << '\n';
  }
  return nearest;
}

// Each profile's poles in the frames of its segments at its own parameter.
void QelFrFSweepCrvCrvCx2::NormaliseProfiles(AbstractProfileWork& work) {
  std::vector<QelMathTransformation> frames(static_cast<std::size_t>(work.nbSegments));
  for (int i = 0; i < work.nbProfiles && !work.pending; ++i) {
    const double w = work.params[i];
    const int domain = FindProfileDomain(w, true);
    _ProfileDomain[i] = domain;
    // A condition at either end is enough to record both parameters.
    const bool ends = work.ends[0].Has() || work.ends[1].Has();
    if (ends && i == 0) _FirstProfileParam = w, work.ends[0].domain = domain;
    if (ends && i == work.nbProfiles - 1 && i != 0)
      _LastProfileParam = w, work.ends[1].domain = domain;
    // The profile's domain is made current before its guide frames are computed at w.
    SetCurrentDomain(domain);
    _BaseCurves->GetProfile(i)->GetControlPoints(work.poles.data());
    ComputeGuideFramesGuarded(w, frames.data(), work.poles.data(), work.KeepRow(i), work.pending);
    if (work.pending) break;
    if (_HasCollapsedSegments) RecordCollapsedTangents(work, i);
    // Compared while work.poles still holds the profile's own coordinates; the normalised first
    // and last poles may belong to different segment frames.
    if (work.closed && work.nbPoles > 1) TraceWrongClosure(work, i);
    for (int k = 0; k < work.nbPoles; ++k) {
      const int s = SegmentIndex(k);
      const QelMathPoint pole(work.poles.data() + 3 * k);
      // Where the keep flag is 0 the pole is stored unchanged. The flags start at 1 and their row
      // is passed to the frame computation above, so they must be read after it.
      work.abstractPoles[k][i] = work.Keep(i, s) ? frames[s] * pole : pole;
      if (work.Keep(i, s))
        work.worldLengths[k * work.nbProfiles + i] = WorldLengthOfUnit(frames[s]);
    }
  }
}

void QelFrFSweepCrvCrvCx2::TraceWrongClosure(const AbstractProfileWork& work, int i) const {
  const QelMathPoint first(work.poles.data());
  const QelMathPoint last(work.poles.data() + 3 * (work.nbPoles - 1));
  const double distance = first.DistanceTo(last);
  // A gap above the resolution is only reported; the profile is still used.
  if (distance <= work.resolution) return;
  qelvyrerror();
  QelVyrOutput::GetOut() << " InitiateAbstractProfile WRONG closure for profile number" << i + 1
                         << " : " << distance << '\n';
}

void QelFrFSweepCrvCrvCx2::ComputeBothEndDerivatives(AbstractProfileWork& work) {
  double step = kEndStep;
  QelGeoFactory* factory = GetFactory(1);
  if (GetVyrLevel() >= QelVyrVersionLevel_Loft_ComputeLocalTangWithResThreshold && _Frame &&
      factory) {
    const double scale = _Frame->GetParameterLength();
    // A resolution of 0.001 over a length of 10 gives a step of 1e-4. Over a length of 1000 it
    // would give 1e-6, so kEndStep holds instead.
    if (scale > 0.0) step = std::max(kEndStep, factory->GetResolution() / scale);
  }
  if (work.ends[0].Has()) ComputeEndDerivatives(work.ends[0], step, _FirstProfileParam);
  if (work.ends[1].Has()) ComputeEndDerivatives(work.ends[1], step, _LastProfileParam);
}

void QelFrFSweepCrvCrvCx2::InterpolateAbstractProfiles(AbstractProfileWork& work) {
  SetCurrentDomain(work.rememberedDomain);
  // A provisional knot vector for a single profile; the copy taken from the result replaces it
  // below.
  if (work.nbProfiles < 2) _AbstractKnotVector = new QelKnotVector(GetTolerance(), 1);
  // Created on the first run and then kept in the member for later ones.
  if (!_InterpolTolerance)
    _InterpolTolerance = GetIsolatedScaledQelTolerance(kInterpolationScaleCategory);

  std::vector<QelMathPoint*> sections(static_cast<std::size_t>(work.nbPoles));
  // These pointers reach into work.abstractPoles, so its rows must not be resized while the
  // interpolation uses them.
  for (int k = 0; k < work.nbPoles; ++k) sections[k] = work.abstractPoles[k].data();
  QelFrFNurbsMultiForm* result = nullptr;
  try {
    QelFrFSweepCrvCrvInterpolProfileOpe interpolation(
        GetFactory(1), GetSoftwareConfiguration(), _InterpolTolerance, work.nbProfiles,
        work.nbPoles, sections.data(), _Frame ? _Frame->GetParameterLength() : 1.0,
        work.params.data(), work.ends[0].First(), work.ends[1].First(), IsClosedOnSpine() ? 1 : 0);
    // The second derivatives follow the first ones in the same array, from index nbPoles on.
    // First() passes null for an end without conditions.
    if (work.ends[0].continuity == 2)
      interpolation.SetSecondDerivatives(0, work.ends[0].Second(work.nbPoles));
    if (work.ends[1].continuity == 2)
      interpolation.SetSecondDerivatives(1, work.ends[1].Second(work.nbPoles));
    interpolation.SetInterpolationOptions(_EvalData);
    interpolation.SetSectionScales(work.worldLengths.data(), work.poleSegments.data());
    if (_NbDomains > 0 && _Domains) interpolation.SetDomains(_NbDomains, _Domains);
    if (_SingleTransfo) interpolation.DisableScaling(1);
    interpolation.Run();
    interpolation.GetResult(result);
  } catch (const QelError&) {
    // Any library error raised during the interpolation is replaced by the loft error, so its own
    // message is not passed on.
    RaiseInvalidLoft();
  }
  if (!result) RaiseInvalidLoft();
  _AbstractProfile = result;
  delete _AbstractKnotVector;
  _AbstractKnotVector = new QelKnotVector(*_AbstractProfile->GetKnotVector(), 1.0, 0.0);
  FillPoleFunctions();
  if (_Coupling) _Coupling->SetContinuationMode(1);
}

// One coordinate polynomial per form and span, at form x spans + span - 1.
void QelFrFSweepCrvCrvCx2::FillPoleFunctions() {
  const int forms = _AbstractProfile->GetNumberOfForms();
  const int spans = _AbstractProfile->GetKnotVector()->GetNumberOfArcs();
  // With 3 spans, form 2 and span 3 are found at 2 * 3 + 3 - 1 = 8: forms count from 0, spans from
  // 1.
  const std::size_t count = static_cast<std::size_t>(forms * spans);
  std::vector<QelMathPolynomX*> x(count, nullptr), y(count, nullptr), z(count, nullptr);
  _AbstractProfile->GetEquations(x.data(), y.data(), z.data());
  _PoleFunctionsX.assign(x.begin(), x.end());
  _PoleFunctionsY.assign(y.begin(), y.end());
  _PoleFunctionsZ.assign(z.begin(), z.end());
}

}  // namespace galvorn

// The curve-curve shape object: construction, destruction, the guide-to-pole indexes and the
// small queries.

#include "crv_crv_shape.h"

#include <algorithm>
#include <cmath>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/section_deform_engine.h"

namespace galvorn {

// Builds and tears down the loft shape, ties guides to the profile poles beside them, and answers
// queries on point types and break parameters. The constructor takes the factory, the segment
// count and the table sizes from the guides and the first profile, which stands as the model for
// all profiles. ComputeGuideBreakInfos turns the first profile's attached records into one break
// number per guide, and ComputeGuidePoles turns those numbers into pole indexes. Raw pointers to
// owned objects are freed by the destructor, while guides, base curves and solver engines are left
// alone. The debug switches stand apart as one process-wide constant.
const QelFrFAdaptiveSweepSwitches& QelFrFAdaptiveSweepSwitches::Get() {
  // The lambda runs on the first call only, so a variable changed in the environment afterwards
  // has no effect.
  static const QelFrFAdaptiveSweepSwitches switches = [] {
    QelFrFAdaptiveSweepSwitches read;
    if (QelVyrDebugAvailable()) {
      read.ForceLoftProfile = QelMathDebug::_integerGetEnv("Vyr_ADAPTIVESWEEP_ForceLoftProfile");
      read.Old2StepsInterpolation =
          QelMathDebug::_integerGetEnv("Vyr_ADAPTIVESWEEP_Old2StepsInterpolation");
      read.BackupIfRunSolverKO =
          QelMathDebug::_integerGetEnv("Vyr_ADAPTIVESWEEP_BackupIfRunSolverKO");
      read.ConvertCCVIntoBody =
          QelMathDebug::_integerGetEnv("Vyr_ADAPTIVESWEEP_ConvertCCVIntoBody");
    }
    return read;
  }();
  return switches;
}

QelFrFSweepCrvCrvCx2::QelFrFSweepCrvCrvCx2(const QelFrFObject* owner, QelFrFSetOfGuides* guides,
                                           QelFrFSetOfBaseCurves* baseCurves,
                                           QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                           QelFrFShapeConstraint** constraints, int nbConstraints,
                                           QelFrFSweepShapeCx2* previous, int deferInit)
    : QelFrFSweepShapeCx2(owner, guides, baseCurves, frame, coupling, constraints, nbConstraints,
                          previous, 0),
      _BaseCurves(baseCurves) {
  // FirstProfile reads _BaseCurves, which the initialiser list has already set.
  QelFrFProfile* first = FirstProfile();
  QelGeoFactory* factory = first ? first->GetFactory(1) : nullptr;
  if (!factory && guides && guides->GetNbSecondGuides() > 0 && guides->GetSecondGuide(0))
    factory = guides->GetSecondGuide(0)->GetGeoFactory();
  // Giving up here leaves the members at their defaults: no section plane, no recorder and empty
  // tables. The destructor still runs on such an object, which is why it tests _EvalRecorder
  // before using it.
  if (!guides || !factory) {
    QelVyrnull();
    return;
  }
  SetFactory(factory);
  _NbGuides = guides->GetNbSecondGuides();
  int closed = 0;
  if (baseCurves) {
    QelMathPoint* start = nullptr;
    QelMathPoint* end = nullptr;
    baseCurves->GetFixedPoints(start, end);
    // The shape takes ownership of both points. Either may be null, and one alone is enough to set
    // _HasFixedPoints.
    _StartFixedPoint.reset(start);
    _EndFixedPoint.reset(end);
    _HasFixedPoints = start || end ? 1 : 0;
    closed = baseCurves->IsClosed();
  }
  // Must follow the reading of the fixed points and precede the sizing of _SegmentTransfos, which
  // needs both _NbSegments and _SingleTransfo.
  CountSegments(closed);
  _GuideParams.assign(static_cast<std::size_t>(std::max(0, _NbGuides)), QelFrFCCvParam());
  _GuidePoints.assign(static_cast<std::size_t>(std::max(0, _NbGuides)), QelMathPoint());
  _SectionPlane = std::make_unique<QelMathPlane>();
  _SegmentTransfos.assign(_SingleTransfo ? 1 : static_cast<std::size_t>(_NbSegments),
                          QelMathTransformation());
  if (first) {
    _NbSectionPoints = first->GetNumberOfControlPoints();
    _NbArcs = first->GetNumberOfForms();
    // Three doubles a pole: pole i takes entries 3i to 3i + 2.
    _AbstractPoints.assign(3 * static_cast<std::size_t>(_NbSectionPoints), 0.0);
    _CheckPoints.assign(3 * static_cast<std::size_t>(_NbSectionPoints), 0.0);
    _ArcNbPoles.assign(static_cast<std::size_t>(_NbArcs), 0);
    double length = 0.0;
    for (int i = 0; i < _NbArcs; ++i) {
      const QelFrFNurbsMultiForm* arc = first->GetMultiForm(i);
      _ArcNbPoles[i] = arc->GetNumberOfCPs();
      double low = 0, high = 0;
      arc->GetKnotVector()->GetMaxExtremities(low, high);
      // Sums the knot ranges of the arcs: ranges [0, 1] and [0, 2] give a length of 3.
      length += high - low;
    }
    _ParameterLength = length;
    // The end-curvature smoothing divides by it.
    _ProfileSize = length;
  }
  // A virtual call made during construction runs this class's own version. When it is deferred,
  // the abstract profile stays null until someone calls InitiateAbstractProfile.
  if (!deferInit) InitiateAbstractProfile();
  _ZScaling = GetVyrLevel() >= QelVyrVersionLevel_Loft_ZScaling ? 1 : 0;
  if (nbConstraints > 0 && constraints && constraints[0]) {
    QelFrFShapeConstraint* constraint = constraints[0];
    if (constraint->GetType() == 2) SetAreaOption(const_cast<QelLaw*>(constraint->GetAreaLaw()));
  }
  // Points into this very object, so it must not be freed and dies with the shape.
  _SectionMeasuresPtr = _SectionMeasures;
  _EvalRecorder = std::make_unique<QelFrFSweepCrvCrvRecorder>();
  _EvalRecorder->Factory = GetFactory(1);
  _EvalRecorder->Configuration = GetSoftwareConfiguration();
  // The shape's own tolerance wins; the default one serves only when none is set.
  _EvalRecorder->Scale = (GetTolerance() ? *GetTolerance() : QelGetDefaultTolerance()).GetScale();
}

// Chooses how the guides cut the profile. Mode 1 has only the spans between guides, mode 2 goes
// round a closed profile, and mode 3 adds an outer segment at both ends of an open one. Three
// guides on a closed profile without a fixed point give 3 segments in mode 2; two guides on an
// open profile give 1 + 2 = 3 in mode 3.
void QelFrFSweepCrvCrvCx2::CountSegments(int closed) {
  _SegmentMode = 1;
  _NbSegments = _NbGuides - 1;
  if (_BaseCurves) {
    if (closed) {
      const bool withFixedPoint = _HasFixedPoints && _Coupling;
      const int cuts = _NbGuides + (withFixedPoint ? 1 : 0);
      // Going round needs at least three cuts. Two guides and a coupled fixed point reach it and
      // give 3 segments; two guides alone stay in mode 1 with a single segment.
      if (cuts >= 3) {
        // One segment per cut: the fixed point cuts the closed profile as a guide does.
        _NbSegments = withFixedPoint ? _NbGuides + 1 : _NbGuides;
        _SegmentMode = 2;
      }
    } else if (_NbGuides > 1 || (_NbGuides == 1 && _HasFixedPoints && _Coupling)) {
      _NbSegments += 2;
      _SegmentMode = 3;
    }
  }
  if (_NbSegments == 0 && _StartFixedPoint && _EndFixedPoint) _NbSegments = 1;
  if (_NbSegments < 0) _NbSegments = 0;
  // Without segments the whole section moves by one transformation, as for an open profile with
  // one guide and no fixed point: 1 - 1 = 0.
  _SingleTransfo = _NbSegments == 0 ? 1 : 0;
}

QelFrFSweepCrvCrvCx2::~QelFrFSweepCrvCrvCx2() {
  if (_SolverCDS && _EvalRecorder) {
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << " Nombre d'evaluation de QelFrFSweepCrvCrv      :: " << _EvalRecorder->NbEvaluations
        << '\n';
    out << " Nombre d'evaluation de QelFrFSweepCrvCrv Fast :: " << _EvalRecorder->NbFastEvaluations
        << '\n';
    out << " Nombre d'evaluation de QelFrFSweepCrvCrv+Beam :: " << _EvalRecorder->NbSolverSteps
        << '\n';
  }
  ReleaseAbstractProfile();
  delete _DeformEngine;
  for (QelFrFNurbsMultiForm* form : _ArcForms) delete form;
  for (QelKnotVector* knots : _ArcKnotVectors) delete knots;
  // The solver's per-profile arcs are copies of the profiles' forms.
  for (auto& arcs : _SolverArcForms)
    for (QelFrFNurbsMultiForm* form : arcs) delete form;
  delete _RefNormalComb;
  if (_EvalRecorder) {
    // The pending saves must be written before the lists they draw on are emptied.
    FlushCurveSaves();
    _EvalRecorder->Geometries.RemoveAll();
    _EvalRecorder->Parameters.RemoveAll();
  }
}

// The two pointers are tested before they are nulled, and a second call finds them null and
// deletes nothing. The destructor can therefore follow an earlier release.
void QelFrFSweepCrvCrvCx2::ReleaseAbstractProfile() {
  if (_AbstractProfile && _AbstractKnotVector) {
    for (std::vector<QelMathFunctionX*>* functions :
         {&_PoleFunctionsX, &_PoleFunctionsY, &_PoleFunctionsZ}) {
      for (QelMathFunctionX* function : *functions) delete function;
      functions->clear();
    }
  }
  delete _AbstractProfile;
  _AbstractProfile = nullptr;
  delete _AbstractKnotVector;
  _AbstractKnotVector = nullptr;
}

QelFrFProfile* QelFrFSweepCrvCrvCx2::FirstProfile() const {
  if (!_BaseCurves || _BaseCurves->GetNumberOfProfiles() < 1) return nullptr;
  return _BaseCurves->GetProfile(0);
}

const int* QelFrFSweepCrvCrvCx2::PoleSegments() const {
  QelFrFProfile* first = FirstProfile();
  return first ? first->GetControlPointTags() : nullptr;
}

// An option index outside the profiles gives null rather than an error, so callers have to test
// the result.
QelFrFProfile* QelFrFSweepCrvCrvCx2::GetCurrentProfile() {
  if (!_BaseCurves) return nullptr;
  const int index = GetIntOptionB();
  if (index < 0 || index >= _BaseCurves->GetNumberOfProfiles()) return nullptr;
  return _BaseCurves->GetProfile(index);
}

// Null until an engine has been built. The shape keeps ownership and deletes the engine in its
// destructor.
QelVyrVirtual* QelFrFSweepCrvCrvCx2::GetSectionDeformEngine() { return _DeformEngine; }

// ---- Guides and poles ----

void QelFrFSweepCrvCrvCx2::ComputeGuideBreakInfos() {
  QelFrFProfile* first = FirstProfile();
  if (!first) return;
  QelPGMBreakInfo** records = nullptr;
  int count = 0;
  first->GetAttachedObjects(records, count);
  _NbBreakInfos = records ? count : 0;
  _BreakInfoList.assign(static_cast<std::size_t>(_NbBreakInfos), nullptr);
  // The cast is unchecked: it relies on the records attached to a profile being break
  // informations.
  for (int k = 0; k < _NbBreakInfos; ++k)
    _BreakInfoList[k] = static_cast<QelBreakInfo*>(records[k]);
  // Reassigning the list may move its storage, so this pointer has to be taken again after each
  // refill.
  _BreakInfos = _BreakInfoList.empty() ? nullptr : _BreakInfoList.data();
  _GuideBreakInfo.assign(static_cast<std::size_t>(std::max(0, _NbGuides)), 0);
  for (int k = 0; k < _NbBreakInfos; ++k) {
    const QelBreakInfo* info = _BreakInfos[k];
    if (!info || !info->IsOnGuide() || info->GuideRank() == 0) continue;
    const int rank = info->GuideRank();
    if (rank < 1 || rank > _NbGuides) {
      // A rank beyond the guides would be written past the table: the record is ignored.
      QelVyrnull();
      continue;
    }
    // Stores the record's position plus one, leaving 0 for a guide without a record: the record at
    // index 2 with rank 1 puts 3 in entry 0. If two records name the same guide, the later one
    // wins.
    _GuideBreakInfo[rank - 1] = k + 1;
  }
  ComputePoleSamplingFlags();
}

// Record number b is taken to stand just before arc b - 1, counted from 0, so the poles of the
// arcs ahead of it give the index p of the first pole after the guide. With arcs of 4, 3 and 5
// poles, b = 3 gives p = 7: end pole 6 and start pole 7, the two stored copies of the joint.
void QelFrFSweepCrvCrvCx2::ComputeGuidePoles() {
  if (_GuidePolesReady) return;
  if (_BaseCurves) ComputeGuideBreakInfos();
  _GuideStartPole.assign(static_cast<std::size_t>(std::max(0, _NbGuides)), -1);
  _GuideEndPole.assign(static_cast<std::size_t>(std::max(0, _NbGuides)), -1);
  const bool closed = _BaseCurves && _BaseCurves->IsClosed();
  QelFrFProfile* first = FirstProfile();
  for (int g = 0; g < _NbGuides && first; ++g) {
    const int b = g < static_cast<int>(_GuideBreakInfo.size()) ? _GuideBreakInfo[g] : 0;
    // A guide without a break number keeps -1 on both sides, which BuildOuterSegmentTransfo checks
    // before it indexes any pole.
    if (b <= 0) continue;
    int p = 0;
    for (int arc = 0; arc < b - 1 && arc < _NbArcs; ++arc) p += _ArcNbPoles[arc];
    _GuideEndPole[g] = p - 1;
    // A guide on the profile's last vertex has no pole after it: b = 4 in the 4, 3, 5 example
    // gives p = 12, the number of poles, hence -1.
    _GuideStartPole[g] = p < _NbSectionPoints ? p : -1;
    // On a closed profile the first and last poles are neighbours, so a missing side wraps round:
    // start pole 0 after the last arc, or the last pole before the first arc.
    if (closed) {
      if (_GuideStartPole[g] == -1) _GuideStartPole[g] = 0;
      if (_GuideEndPole[g] == -1) _GuideEndPole[g] = _NbSectionPoints - 1;
    }
  }
  // From now on calls return at once, so a later change in the break records goes unseen unless
  // this flag is cleared.
  _GuidePolesReady = 1;
}

// Picks indexes at about one third and two thirds of n, rounded down. The symmetric form averages
// the first index with the mirror of the second, then mirrors the result, so the two add up to n -
// 1. For n = 6 the plain pair is [2, 4]; (2 + 1) / 2 = 1 makes it [1, 4].
void QelFrFSweepCrvCrvCx2::InitCstPts(int n, int symmetric, int& first, int& second) {
  first = static_cast<int>(std::floor(0.34 * n));
  second = static_cast<int>(std::floor(0.67 * n));
  if (symmetric < 1) return;
  const int newFirst = (first + (n - 1 - second)) / 2;
  const int newSecond = n - 1 - newFirst;
  // The trace appears only when symmetry moved an index; n = 10 gives [3, 6] both ways and prints
  // nothing.
  if (newFirst != first || newSecond != second) {
    QelVyrOutput::GetOut() << " QelFrFSweepCrvCrvCx2::InitCstPts control indexes set from (" << n
                           << ") "
                           << "[" << first << ", " << second << "]"
                           << " != "
                           << "[" << n - second - 1 << ", " << n - first - 1 << "]"
                           << " to "
                           << "[" << newFirst << ", " << newSecond << "]"
                           << " checksym: "
                           << "[" << n - newSecond - 1 << ", " << n - newFirst - 1 << "]"
                           << " OKControl (0/1): " << 1 << '\n';
  }
  first = newFirst;
  second = newSecond;
}

// ---- Small queries ----

bool QelFrFSweepCrvCrvCx2::GetPointTypes(int*& types, int& count) {
  count = GetNbOfPoints();
  // The flags come from ComputePoleSamplingFlags, which ComputeGuideBreakInfos calls, so that step
  // has to come first. On this failure count is already set although types is null.
  if (_PoleSamplingFlags.empty()) {
    QelVyrnull();
    types = nullptr;
    return false;
  }
  // The array passes to the caller, who must free it with delete[]. At least one entry is
  // allocated, even for a count of 0.
  types = new int[static_cast<std::size_t>(std::max(1, count))];
  for (int i = 0; i < _NbSectionPoints; ++i) types[i] = _PoleSamplingFlags[i];
  for (int i = _NbSectionPoints; i < count; ++i) types[i] = 1;
  if (!_FastEvaluation && _SolverCDS) {
    QelSweepSolverEngine* sweep = nullptr;
    _SolverCDS->GetSweepSolverEngine(sweep);
    // In full evaluation, a sweep solver with sampling flags of its own reverses the choice: every
    // pole gets 1 and the points after the poles get 0.
    if (sweep && sweep->GetSamplingFlags().Size() > 0) {
      for (int i = 0; i < _NbSectionPoints; ++i) types[i] = 1;
      for (int i = _NbSectionPoints; i < count; ++i) types[i] = 0;
    }
  }
  return true;
}

/// The sweep parameter of each profile, where the interpolation of the profiles passes from one
/// polynomial to the next, is a break of the shape under a section solver, and from the level that
/// says so of every loft: a profile between the end ones otherwise fell inside a marched segment,
/// whose checks missed the change there, and the surface passed up to 1.45 times the tolerance off
/// that profile.
void QelFrFSweepCrvCrvCx2::GetBreakParameters(QelRawColldouble& params) {
  const bool atProfiles =
      _SolverCDS || GetVyrLevel() >= QelVyrVersionLevel_Loft_MarchedThroughProfileStations;
  if (atProfiles && _BaseCurves) {
    params.RemoveAll();
    const QelMathInterval* domain = GetDomain(GetCurrentDomain());
    for (int k = 0; k < _BaseCurves->GetNumberOfProfiles(); ++k) {
      const double w = _BaseCurves->GetProfile(k)->GetAttachedValue();
      // Without a current domain all profile parameters are kept. With domain [0, 6], profiles at
      // 0, 5 and 10 leave 0 and 5.
      if (!domain || domain->Contains(w)) params.Append(w);
    }
  }
  // The base empties the list it fills: it fills a list of its own.
  QelRawColldouble base;
  QelFrFSweepShapeCx2::GetBreakParameters(base);
  params.Append(base);
  std::vector<double> sorted;
  // The platform list counts from 1, unlike the vector. Equal values are not merged, so a profile
  // parameter that is also a base break appears twice in the sorted result.
  for (int i = 1; i <= params.Size(); ++i) sorted.push_back(params[i]);
  std::sort(sorted.begin(), sorted.end());
  params.RemoveAll();
  for (double w : sorted) params.Append(w);
}

}  // namespace galvorn

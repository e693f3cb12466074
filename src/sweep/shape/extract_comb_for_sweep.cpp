// The comb extraction of a curve-curve sweep: its records and settings, the run that makes the
// profile combs, the guide combs and the break informations of the first profile's vertices, and
// the plane in which the profiles leave a point guide.

#include "galvorn/sweep/shape/extract_comb_for_sweep.h"
#include "galvorn/platform/math/checks.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/comb/multi_comb.h"
#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/sweep_mesh.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/break_info.h"

namespace galvorn {

QelGuideTgt::QelGuideTgt(const QelMathPlane* reference) {
  // The record builds a plane of its own, which its destructor deletes, so the caller keeps the
  // reference plane.
  if (reference != nullptr) {
    plane = new QelMathPlane(reference->GetOrigin(), reference->GetFirstDirection(),
                             reference->GetSecondDirection());
  }
}

QelGuideTgt::~QelGuideTgt() {
  delete plane;
  plane = nullptr;
}

void QelGuideTgt::SetContinuity(int value) {
  // Other values are ignored without a report, and the former continuity stays.
  if (value == 1 || value == 2) continuity = value;
}

QelFrFExtractCombForSweep::QelFrFExtractCombForSweep(QelGeoFactory* factory,
                                                     QelSoftwareConfiguration* configuration)
    : QelFrFObject(factory, configuration), _Factory(factory) {
  // Without a factory the base angle is 0.1 degree in radians, about 0.00175; with one it is a
  // fifth of the factory's angular resolution. The other angles start from it, and
  // SetProfileTolerance uses it as their floor.
  if (factory == nullptr) {
    _Resolution = QelGetDefaultTolerance().GetResolution();
    _BaseAngle = 0.1 * QelPI / 180.0;
  } else {
    _Resolution = factory->GetResolution(0);
    _BaseAngle = 0.2 * factory->GetResolution(1);
  }
  _SmoothingAngle = _FitAngle = _BaseAngle;
  _LengthTolerance = _Resolution;
}

QelFrFExtractCombForSweep::~QelFrFExtractCombForSweep() {
  // The break informations may have been given raw pointers to guide combs, so they are deleted
  // while those combs still exist. An array that a getter handed out is skipped, because its
  // ownership flag is then 0.
  if (_OwnsBreakInfos && _BreakInfos != nullptr) {
    for (int v = 0; v < _BreakInfoCount; ++v) delete _BreakInfos[v];
    delete[] _BreakInfos;
  }
  if (_OwnsGuideCombs && _GuideCombs != nullptr) {
    for (int v = 0; v < _NbGuideCombs; ++v) Remove(_GuideCombs[v]);
    delete[] _GuideCombs;
  }
  // The profile NURBS combs that no caller took are the operator's to free; both arrays have
  // one entry per profile curve.
  DeleteNurbsComb(std::max(_FirstCombCount, _LastCombCount));
  _BreakInfos = nullptr;
  _GuideCombs = nullptr;
}

void QelFrFExtractCombForSweep::SetData(int startContinuity, int endContinuity,
                                        QelMathVector* startVectors, QelMathVector* endVectors,
                                        int* /*unused*/, QelGuideTgt** guideTgts,
                                        QelFrFSweepMesh* mesh, QelFrFSetOfBaseCurves* baseCurves,
                                        QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                        QelMathPoint* startPoint, QelMathPoint* endPoint,
                                        int meshProfileIndex) {
  _BaseCurves = baseCurves;
  _NbProfiles = baseCurves ? baseCurves->GetNumberOfProfiles() : 0;
  // Without profiles the remaining settings keep their former values, and Run returns at once.
  // Otherwise the pointers are stored as given and used during Run, so what they point to must
  // live until then.
  if (_NbProfiles == 0) return;
  _Coupling = coupling;
  _NbGuides = coupling ? coupling->GetNbGuides() : 0;
  _Frame = frame;
  _Mesh = mesh;
  _MeshProfileIndex = meshProfileIndex;
  _StartVectors = startVectors;
  _EndVectors = endVectors;
  _StartPoint = startPoint;
  _EndPoint = endPoint;
  _GuideTgts = guideTgts;
  _StartContinuity = startContinuity;
  _EndContinuity = endContinuity;
}

void QelFrFExtractCombForSweep::SetProfileTolerance(double lengthTol, double angleTol) {
  QelRequireFinite(lengthTol, "lengthTol", QelInputErrorClass::kOperator);
  QelRequireFinite(angleTol, "angleTol", QelInputErrorClass::kOperator);
  // The finite checks come first, so a bad number is reported at older levels too, where the
  // tolerances themselves are ignored.
  if (GetVyrLevel() < QelVyrVersionLevel_Loft_SmoothedProfileComb) return;
  if (lengthTol > 0.0) _LengthTolerance = std::max(_Resolution, lengthTol);
  if (angleTol > 0.0) {
    // Splits the angle between fitting and smoothing so that the two add up to x and neither falls
    // below the base angle b. An angleTol of 20b gives 4b for the fit and 16b for the smoothing;
    // 3b gives b and 2b; anything positive up to 2b gives b and b.
    const double x = std::max(angleTol, 2.0 * _BaseAngle);
    _FitAngle = std::max(0.2 * x, _BaseAngle);
    _SmoothingAngle = x - _FitAngle;
  }
  const double epsilon = GetTolerance()->GetZeroRatio();  // the small epsilon of the tolerance
  // Tests the angle as passed in, not the raised x, so a request below the floor does not switch
  // separate smoothing on. The epsilon lets a request of exactly twice the base angle pass despite
  // rounding.
  _SeparateSmoothing = angleTol >= 2.0 * _BaseAngle - epsilon ? 1 : 0;
}

void QelFrFExtractCombForSweep::SetProfileTransfo(int slot, double value, QelMathTransformation** a,
                                                  QelMathTransformation** b) {
  // Slots count from 1 and are stored at index 0 or 1. Another slot is ignored before the value is
  // even checked.
  if (slot != 1 && slot != 2) return;
  QelRequireFinite(value, "value", QelInputErrorClass::kOperator);
  _TransfoValue[slot - 1] = value;
  _TransfoA[slot - 1] = a;
  _TransfoB[slot - 1] = b;
}

// Passes the array and its entries to the caller, who frees them from then on. Call it after Run,
// because ownership is given up whether or not there is an array yet. The member keeps the
// pointer, so a second call returns the same array and not a new one.
unsigned char QelFrFExtractCombForSweep::GetBreakInfo(QelBreakInfo**& infos) {
  infos = _BreakInfos;
  _OwnsBreakInfos = 0;
  return _BreakInfos != nullptr ? 1 : 0;
}

// Passes ownership like GetBreakInfo, but returns 1 even when there are no guide combs, so the
// caller has to test `combs`. Single entries can be null too, for vertices without a guide record.
unsigned char QelFrFExtractCombForSweep::GetGuideCombs(QelFrFNormalMultiComb**& combs, int& count) {
  combs = _GuideCombs;
  count = _NbGuideCombs;
  _OwnsGuideCombs = 0;
  return 1;
}

unsigned char QelFrFExtractCombForSweep::GetProfileComb(int profile, int continuity,
                                                        QelFrFNurbsMultiForm**& combs) {
  combs = nullptr;
  // A continuity other than 1 succeeds with a null array, whereas a profile that is neither the
  // first nor the last fails with 0.
  if (continuity != 1) return 1;
  if (profile != 0 && profile != _NbProfiles - 1) return 0;
  QelFrFNurbsMultiForm*** chosen = profile == 0 ? &_FirstCombs : &_LastCombs;
  // With a single profile, index 0 is both the first and the last, and the choice above takes the
  // first combs. If only an end condition made combs, they are in _LastCombs and would not be
  // found without this case.
  if (GetVyrLevel() >= QelVyrVersionLevel_Loft_FirstOrLastRelimitationOnSingleProfile &&
      _NbProfiles == 1 && profile == 0 && _EndContinuity != 0 && _FirstCombs == nullptr) {
    chosen = &_LastCombs;
  }
  combs = *chosen;
  *chosen = nullptr;  // handed out: the caller frees it
  return 1;
}

namespace {

/// The guide-point data of one end: the plane in which every profile leaves a shared point.
struct GuidePointWork {
  const QelMathPoint* point = nullptr;
  QelBreakInfo* info = nullptr;
  std::vector<QelMathPoint> recorded;  // P + the derivative at the profile's nearer end
  QelMathVector firstNormal;
  QelMathVector lastNormal;
  bool withFirstNormal = false;
  bool withLastNormal = false;
};

}  // namespace

struct CombExtractionWork {
  static void FillGuidePoint(QelFrFExtractCombForSweep& op, const QelMathPoint* point,
                             QelBreakInfo* info);
};

// Looks for one plane through the guide point that holds the tangents of all profiles there, and
// records it in `info` when the end conditions agree with it. Run calls it for the first and the
// last vertex; a null point means that this end has nothing to fill.
void CombExtractionWork::FillGuidePoint(QelFrFExtractCombForSweep& op, const QelMathPoint* point,
                                        QelBreakInfo* info) {
  if (point == nullptr) return;
  if (info == nullptr) {
    QelVyrnull();
    return;
  }
  // Set before the tests below, so that each early return leaves the vertex marked as on a guide
  // but without a tangent plane.
  info->SetIsOnGuide(1);
  info->SetTangentOnGuidePoint(nullptr);
  if (op._NbProfiles < 2 || op._BaseCurves->IsClosed()) return;
  const QelFrFCombTraceBlock trace("QelFrFExtractCombForSweep::ExtractCombOnGuidePt");
  GuidePointWork work;
  work.point = point;
  const int n = op._NbProfiles;
  for (int k = 0; k < n; ++k) {
    QelFrFProfile* profile = op._BaseCurves->GetProfile(k);
    QelFrFCompositeCurve* ccv = profile ? profile->GetCompositeCurve() : nullptr;
    if (ccv == nullptr) return;
    QelFrFCCvParam start;
    QelFrFCCvParam end;
    ccv->GetLimits(start, end);
    const QelMathPoint a = ccv->EvalPoint(start);
    const QelMathPoint b = ccv->EvalPoint(end);
    // Profiles may run in either sense, so the end nearer to the guide point is used; at equal
    // distances it is the curve's end.
    const bool atStart = a.DistanceTo(*point) < b.DistanceTo(*point);
    const QelFrFCCvParam& at = atStart ? start : end;
    // The derivative is attached to the guide point and not to the curve's own end, so a small gap
    // between the two does not tilt the plane.
    work.recorded.push_back(*point + ccv->EvalFirstDerivative(at));
    QelMathVector normal(1.0, 0.0, 0.0);
    // A normal is needed only where a condition is asked for and no vectors are imposed; imposed
    // vectors are tested instead.
    if (k == 0 && op._StartContinuity >= 1 && op._StartVectors == nullptr) {
      ccv->EvalNormal(at, normal);
      work.firstNormal = normal;
      work.withFirstNormal = true;
    }
    if (k == n - 1 && op._EndContinuity >= 1 && op._EndVectors == nullptr) {
      ccv->EvalNormal(at, normal);
      work.lastNormal = normal;
      work.withLastNormal = true;
    }
  }
  QelMathSetOfPoints points;
  for (const QelMathPoint& q : work.recorded) points.AddPoint(q);
  // The guide point belongs to the set: with two profiles, the two recorded points alone could
  // span no more than a line.
  points.AddPoint(*point);
  const QelTolerance& tolerance = op.GetVyrLevel() < QelVyrVersionLevel_Sweep_XScaleStep20
                                      ? QelGetDefaultTolerance()
                                      : *op.GetTolerance();
  QelMathPoint origin;
  QelMathVector first;
  QelMathVector second;
  QelMathVector third;
  int dimension = 0;
  points.GetAffineSpace(tolerance, origin, first, second, third, dimension);
  // Below 2 the tangents share one line and fix no plane. A higher dimension goes on and is left
  // to the angle test.
  if (dimension < 2) return;
  const QelMathVector m = third.Normalized();
  const double limit =
      op._Factory ? op._Factory->GetResolution(1) : QelGetDefaultTolerance().GetAngleResolution();
  // Compares a vector with its projection into the plane. A null vector, or one along m, has a
  // projection of length 0 and is refused before an angle is taken.
  auto inPlane = [&](const QelMathVector& v) {
    const QelMathVector projected = v - m * v.Dot(m);
    return projected.Norm() > 0.0 && projected.GetAngleTo(v) <= limit;
  };
  for (const QelMathPoint& q : work.recorded) {
    if (!inPlane(q - *point)) return;
  }
  // A profile that starts (or ends) with a condition must leave the plane along its normal.
  auto endAgrees = [&](int continuity, const QelMathVector* vectors, bool withNormal,
                       const QelMathVector& normal) {
    if (continuity < 1) return true;
    if (vectors == nullptr) {
      if (!withNormal) return true;
      // The sign of m is arbitrary, so the normal is first turned to the same side; opposite
      // directions then count as parallel.
      const QelMathVector turned = normal.Dot(m) < 0.0 ? -normal : normal;
      return turned.GetAngleTo(m) <= limit;
    }
    // The imposed vector must lie in the plane, as the profiles' own points do.
    return inPlane(vectors[0]);
  };
  if (!endAgrees(op._StartContinuity, op._StartVectors, work.withFirstNormal, work.firstNormal) ||
      !endAgrees(op._EndContinuity, op._EndVectors, work.withLastNormal, work.lastNormal)) {
    return;
  }
  info->SetTangentOnGuidePoint(new QelMathPlane(*point, m));
  info->SetReferenceContinuity(1);
}

/// What a run makes for the vertices of the first profile, its own until the run succeeds.
struct QelFrFExtractCombForSweep::VertexResults {
  VertexResults(int vertices, int level) {
    // The caller passes the number of vertices, one more than the number of curves, so that both
    // ends of the profile have an entry.
    for (int v = 0; v < vertices; ++v) infos.push_back(std::make_unique<QelBreakInfo>(level));
  }
  std::vector<std::unique_ptr<QelBreakInfo>> infos;
  std::vector<std::unique_ptr<QelFrFNormalMultiComb>> guideCombs;  ///< empty without guides
};

void QelFrFExtractCombForSweep::Run() {
  // Works once per operator. The flag is needed beside the pointers, because GetProfileComb sets
  // them back to null when it hands combs out, and a second call would otherwise start again.
  if (_FirstCombs != nullptr || _LastCombs != nullptr || _BreakInfos != nullptr || _Ran) return;
  if (_NbProfiles == 0) return;
  if (_BaseCurves == nullptr || _Factory == nullptr) QelVyrRaiseNull();
  // Set only after the checks, so a call without profiles does not use up the single run.
  _Ran = true;
  // The profile combs and the vertex results are this run's: an error frees each of them once,
  // and only a finished run hands the results to the operator.
  std::unique_ptr<QelFrFMultiComb> firstComb;
  std::unique_ptr<QelFrFMultiComb> lastComb;
  QelFrFMultiComb* made = nullptr;
  if (_StartContinuity >= 1) {
    ExtractCombOnProfile(0, _StartVectors, made);
    firstComb.reset(made);
  }
  if (_EndContinuity >= 1) {
    // Cleared because firstComb already owns the former pointer; if it were left and came back
    // unchanged, two owners would free the same comb.
    made = nullptr;
    ExtractCombOnProfile(_NbProfiles - 1, _EndVectors, made);
    lastComb.reset(made);
  }
  QelFrFProfile* first = _BaseCurves->GetProfile(0);
  QelFrFCompositeCurve* ccv = first ? first->GetCompositeCurve() : nullptr;
  if (ccv == nullptr) QelVyrRaiseNull();
  const int n = ccv->GetNumberOfCurves();
  VertexResults results(n + 1, GetVyrLevel());
  // Comes before the NURBS combs are computed, because the guide step may correct the profile
  // combs they are made from.
  if (_NbGuides > 0) ExtractGuideCombs(n, firstComb.get(), lastComb.get(), results);
  ComputeProfileNurbsComb(firstComb.get(), lastComb.get());
  // A profile of n curves has vertices 0 to n, and the guide points belong to its two extremes.
  // This follows the guide step, so a plane found here has the last word on the reference
  // continuity.
  CombExtractionWork::FillGuidePoint(*this, _StartPoint, results.infos[0].get());
  CombExtractionWork::FillGuidePoint(*this, _EndPoint, results.infos[n].get());

  _BreakInfoCount = n + 1;
  _BreakInfos = new QelBreakInfo*[n + 1];
  // Each release moves one entry from the run to the operator, whose destructor frees it unless a
  // getter has passed it on.
  for (int v = 0; v <= n; ++v) _BreakInfos[v] = results.infos[v].release();
  // The list is empty without guides, and the operator's array is then not created. Otherwise it
  // has one slot per vertex, null where no comb was kept.
  if (!results.guideCombs.empty()) {
    _NbGuideCombs = n + 1;
    _GuideCombs = new QelFrFNormalMultiComb*[n + 1];
    for (int v = 0; v <= n; ++v) _GuideCombs[v] = results.guideCombs[v].release();
  }
}

void QelFrFExtractCombForSweep::ExtractGuideCombs(int n, QelFrFMultiComb* firstComb,
                                                  QelFrFMultiComb* lastComb,
                                                  VertexResults& results) {
  if (_Mesh == nullptr || _Coupling == nullptr) QelVyrRaiseNull();
  // The sense of each guide against the coupling, from two of its positions.
  std::vector<int> orientations(_NbGuides, 1);
  // The first half holds the positions at 0.1 and the second half those at 0.9. With 2 guides,
  // guide 1 is compared through entries 1 and 3.
  std::vector<QelFrFCCvParam> positions(2 * _NbGuides);
  _Coupling->GetCcvParamsOnAllGuides(0.1, positions.data());
  _Coupling->GetCcvParamsOnAllGuides(0.9, positions.data() + _NbGuides);
  for (int g = 0; g < _NbGuides; ++g) {
    QelFrFCompositeCurve* guide = _Coupling->GetGuide(g);
    if (guide == nullptr) QelVyrRaiseNull();
    orientations[g] = guide->CompareParams(positions[g], positions[_NbGuides + g]) < 1 ? 1 : -1;
  }
  results.guideCombs.resize(n + 1);
  for (int v = 0; v <= n; ++v) {
    // The mesh is asked per curve, so vertex v is the start of curve v, and the last vertex, which
    // starts no curve, is the end of curve n - 1.
    const int rank = v < n ? _Mesh->GetGuideIndex(_MeshProfileIndex, v, 0)
                           : _Mesh->GetGuideIndex(_MeshProfileIndex, n - 1, 1);
    QelBreakInfo* info = results.infos[v].get();
    info->SetGuideRank(rank);
    // Ranks count from 1, and 0 means no guide at this vertex; hence the rank - 1 in the indexes
    // below.
    if (rank == 0) continue;
    info->SetIsOnGuide(1);
    QelGuideTgt* record = _GuideTgts ? _GuideTgts[rank - 1] : nullptr;
    std::unique_ptr<QelMathVector> normal;
    if (record != nullptr) {
      info->SetReferenceContinuity(record->continuity);
      if (record->plane != nullptr) {
        normal = std::make_unique<QelMathVector>(record->plane->GetNormal());
        info->SetWithReferencePlane(1);
      }
    } else if (_StartContinuity != 2 && _EndContinuity != 2) {
      continue;
    }
    // With a record the profile combs go with their continuity; without, only for curvature.
    int flags[2] = {0, 0};
    QelFrFMultiComb* handed[2] = {nullptr, nullptr};
    const QelFrFMultiComb* combs[2] = {firstComb, lastComb};
    const int continuities[2] = {_StartContinuity, _EndContinuity};
    for (int side = 0; side < 2; ++side) {
      if (combs[side] == nullptr) continue;
      if (record != nullptr || continuities[side] == 2) {
        // The const is taken off because the call below may correct the profile combs.
        handed[side] = const_cast<QelFrFMultiComb*>(combs[side]);
        flags[side] = continuities[side] == 2 ? 2 : 1;
      }
    }
    QelFrFNormalMultiComb* made = nullptr;
    ExtractCombOnGuide(rank - 1, orientations[rank - 1], handed[0], handed[1], normal.get(),
                       record ? record->continuity : 0, flags, made);
    // Takes ownership at once, so the comb is freed on each path that does not keep it.
    std::unique_ptr<QelFrFNormalMultiComb> comb(made);
    // Without a record the comb was built only for its checks and the corrections of the
    // profile combs, and goes.
    if (record != nullptr) {
      // The information gets the plain pointer while the results keep the comb. Moving the owner
      // on the next line does not change the comb's address, so the pointer stays valid as long as
      // the guide combs live.
      info->SetMultiComb(comb.get());
      results.guideCombs[v] = std::move(comb);
    }
  }
}

}  // namespace galvorn

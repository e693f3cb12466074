/*
 * Builds the spine in one Run: the inputs go to the older spine data, the G-points, tangents and
 * diagnoses that come back are copied into the base members, and the special cases are tried in a
 * fixed order until one builds a result. The cases work in place on those shared arrays, so their
 * order matters. The general quintic comes last; when its curve loops, or when a second pass is
 * due, the curve is removed and the data is computed again from the section count that Run noted
 * at the start.
 */
#include "sweep/spine/implicit_spine_cx2.h"

#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/line.h"
#include "sweep/spine/older_spine_data.h"

namespace galvorn {

namespace {

constexpr const char* kInvalid = "GeoOpIntLoftInvalidError_ERR_3501";

}  // namespace

QelFrFImplicitSpineCx2::QelFrFImplicitSpineCx2(const QelFrFObject& owner, int nbCCVs,
                                               QelFrFCompositeCurve** ccvs)
    : QelFrFImplicitSpineBase(owner) {
  if (!_Factory) QelVyrnull();
  // With neither order given, section b is profile b; ParallelSections relies on the same reading
  // when it looks up a section's profile.
  SetSections(nbCCVs, ccvs, nullptr, 0, nullptr, nullptr);
}

QelFrFImplicitSpineCx2::QelFrFImplicitSpineCx2(const QelFrFObject& owner, int nbCCVs,
                                               QelFrFCompositeCurve** ccvs, const int* orderCCVs,
                                               int nbPlanes, const QelMathPlane* planes,
                                               const int* orderPlanes)
    : QelFrFImplicitSpineBase(owner) {
  if (!_Factory) QelVyrnull();
  SetSections(nbCCVs, ccvs, orderCCVs, nbPlanes, planes, orderPlanes);
}

QelFrFImplicitSpineCx2::~QelFrFImplicitSpineCx2() = default;

// The points are moved whether or not the caller wants the count, so a null anchorCount is
// allowed.
void QelFrFImplicitSpineCx2::CorrectGPoints(int* anchorCount) {
  const int anchors = CorrectGPointsByTransport();
  if (anchorCount) *anchorCount = anchors;
}

void QelFrFImplicitSpineCx2::ComputeSpineData() {
  // data() of an empty vector need not be null, so a missing order is passed as an explicit
  // nullptr.
  QelFrFSpineData data(_Factory, _NbProfiles, _Profiles.data(),
                       _ProfileOrder.empty() ? nullptr : _ProfileOrder.data(), _NbPlanes,
                       _Planes.data(), _PlaneOrder.empty() ? nullptr : _PlaneOrder.data());
  // Slot 0 is the start and slot 1 the end; a lone fixed end point therefore still sits in slot 1,
  // with null before it.
  const QelMathPoint* fixed[2] = {_FixedStart.get(), _FixedEnd.get()};
  data.SetGuides(_NbGuides, _Guides.data(), fixed, _NbFixedPoints, 0);
  if (_InitPoint) data.SetInitPoint(_InitPoint.get(), _InitSection);
  if (_TangentsImposed)
    data.SetImposedTangents(_ExtremityTangentImposed, _ExtremityOnSupport, _TgStart, _TgEnd);
  data.SetRelimitation(_RelimStartOff, _RelimEndOff);
  // The orientations are used up here. The clear gives the moved-from vector a definite empty
  // state, so the call from RecomputeAfterRemoval passes none unless they were set again.
  if (!_GuideOrientations.empty()) data.SetGuideOrn(std::move(_GuideOrientations));
  _GuideOrientations.clear();
  if (GetSoftwareConfiguration()) data.SetSoftwareConfiguration(GetSoftwareConfiguration());
  data.ComputeData();

  _GPointsPrivate = data.GetGPoints();
  _GFstDers = data.GetGFstDers();
  _GDiagnosis = data.GetGDiagnosis();
  _GravityProfil = data.GetGravityProfil();
  _B2B = data.GetB2B();
  _TgAtIntersections = data.GetTgAtIntersections();
  _TgGuideInutilisable = data.GetTgGuideInutilisable();
  _GValideTgt = data.GetGValideTgt();
  _GuideMustBeInverted = data.GetGuideMustBeInverted();
  // The relimitation flags went in above and are read back, so a recomputation starts from what
  // the data left in them.
  data.GetRelimitation(_RelimStartOff, _RelimEndOff);
  RecountGPoints();
  // The first tangent is fresh from the data, so ComputeNaturalTangents owes it its imposed
  // reversal once more.
  _FirstTangentReversalPending = true;
}

void QelFrFImplicitSpineCx2::Run() {
  const QelRunLevel runLevel(GetSoftwareConfiguration());
  ClearResult();
  if (!_Factory) return QelVyrnull();
  CheckInputs(kInvalid);
  // RefineGPoints overwrites _NbSections with the refined number of G-points, say 7 for 3
  // sections, and a recomputation has to start from the 3.
  const int s0 = _NbSections;

  if (_ExtrapolationMode) {
    if (_NbPlanes < 2) {
      QelVyrOutput::GetOut() << "INCOMPATIBILITE des DONNEES en entree de la SPINE IMPLICITE\n";
      QelVyrnull();
    } else if (_InitSection == 0) {
      // An answer of 0 means that the spine is built; any other lets the run go on to the ordinary
      // computation.
      if (ExtrapolationSpine() == 0) return;
    }
  }

  ComputeSpineData();
  if (_NbSections == 1 && _NbGPoints == 1) return OneSectionComputation();
  if (_NbPlanes >= 1 && _NbPlanes == _NbSections) {
    if (_NbPlanes == 2 && TwoSectionsComputation() == 0) return;
    if ((_InitPoint || _Version >= 2) && _InitSection == 0) return OnlyPlanesComputation();
  }
  if (_NbSections == 2 && _NbGPoints == 2 && TwoSectionsComputation() == 0) return;
  if (PencilOfPlanes()) return;
  if (ParallelSections()) return;

  ComputeSpineCurve(0, 0, -1, -1);
  if (_NbGPoints > 2 && _SpineCurve && SpineIsLooping()) {
    RecomputeAfterRemoval(s0, 1);
  }
  const int usedGuides = _GuidesIgnored ? 0 : _NbGuides;
  // On the second pass _PointsExact is 2, which lets ComputeNaturalTangents take a profile's
  // tangent from its guide contacts.
  if (_PointsExact == 0 && usedGuides < 3) {
    _PointsExact = 2;
    RecomputeAfterRemoval(s0, 0);
  }
}

void QelFrFImplicitSpineCx2::RecomputeAfterRemoval(int sections, int validate) {
  // The spine must not name the curve once it is gone, whatever follows.
  if (_SpineCurve) _Factory->Remove(_SpineCurve);
  _SpineCurve = nullptr;
  _NbSections = sections;
  RecountGPoints();
  ComputeSpineData();
  ComputeSpineCurve(validate, 0, -1, -1);
}

// Looks for section planes that all contain the direction of one line, that where two of them
// meet. With normals (1, 0, 0) and (0, 1, 0) the line runs along z: a third normal (0.7, 0.7, 0)
// fits, while (0, 0.6, 0.8) has a dot of 0.8 with it and ends the case.
bool QelFrFImplicitSpineCx2::PencilOfPlanes() {
  const int n = _NbGPoints;
  if (_NbFixedPoints < 1 || _NbSections < 3 || n != _NbSections) return false;
  int k = 0;
  // The normal least parallel to the first gives the best defined line; k stays 0 when none
  // differs from it.
  double best = 1;
  for (int i = 1; i < n; ++i) {
    const double dot = std::fabs(_GFstDers[0].Dot(_GFstDers[i]));
    if (dot < best) {
      best = dot;
      k = i;
    }
  }
  if (k == 0) return false;
  QelMathLine line;
  const QelMathPlane a(_GPointsPrivate[0], _GFstDers[0].Normalized());
  const QelMathPlane b(_GPointsPrivate[k], _GFstDers[k].Normalized());
  if (a.Intersect(b, line, *GetTolerance()) != QelMathPlane::kOneLine) return false;
  const QelMathVector d = line.GetDirection();
  const double eps = GetTolerance()->GetNoiseRatio();
  for (int i = 1; i < n; ++i)
    if (i != k && std::fabs(_GFstDers[i].Dot(d)) > eps) return false;

  ValidateGPoints(0);
  int m = std::max(1, (n - 1) / 2);
  if (m == n - 1) m = n - 2;
  // Copied before KeepEnds, because TangentsFromThreePoints reads the two ends at indexes 0 and 1
  // and takes the middle apart. For n = 5, m is 2.
  const QelMathPoint middle = _GPointsPrivate[m];
  KeepEnds();
  TangentsFromThreePoints(middle);
  return TwoSectionsSpine(0) == 0;
}

bool QelFrFImplicitSpineCx2::ParallelSections() {
  const int n = _NbGPoints;
  if (_NbSections < 3 || n != _NbSections) return false;
  for (int d : _GDiagnosis)
    if (d == 0) return false;
  _SectionSizes.assign(_NbSections, 0.0);
  for (int b = 0; b < _NbSections; ++b) {
    // The model size stands in for a plane, or for a section whose profile is not found. Orders
    // count from 1, hence the b + 1 below.
    _SectionSizes[b] = _Factory->GetModelSize();
    int p = -1;
    if (_ProfileOrder.empty()) {
      if (_PlaneOrder.empty() && b < _NbProfiles) p = b;
    } else {
      for (int q = 0; q < _NbProfiles; ++q)
        if (_ProfileOrder[q] == b + 1) p = q;
    }
    if (p >= 0) _SectionSizes[b] = _Profiles[p]->GetBoxDiagonal();
  }
  int r = 0;
  // An error raised here just means that this case does not apply, whereas an answer of 1, a
  // tangent whose sign cannot be told, ends the run as invalid.
  try {
    r = ComputeNaturalTangents();
  } catch (const QelError&) {
    _SectionSizes.clear();
    return false;
  }
  if (r == 1) throw QelGeoOpIntError(kInvalid, "QelGeometricOperators");
  QelMathVector mean;
  for (const QelMathVector& t : _GFstDers) mean += t;
  mean /= n;
  const double resolution = GetTolerance()->GetResolution();
  bool parallel = _NbGPoints == n;
  for (int i = 0; i < n && parallel; ++i) {
    const double size = _SectionSizes[i] > 0 ? _SectionSizes[i] : _Factory->GetModelSize();
    // The allowed angle shrinks with the section: a resolution of 0.001 over a size of 100 allows
    // 0.00001. The dot refuses a tangent that runs against the first.
    if (_GFstDers[i].GetAngleTo(mean) > resolution / size || _GFstDers[i].Dot(_GFstDers[0]) < 0)
      parallel = false;
  }
  _SectionSizes.clear();
  if (!parallel) return false;
  KeepEnds();
  _GFstDers[0] = _GFstDers[1] = mean;
  _InitSection = 0;
  return TwoSectionsSpine(0) == 0;
}

}  // namespace galvorn

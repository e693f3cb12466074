/*
 * Builds the displacement that cleans a curve near a connection and applies it.
 * ComputeDeformationLaw interpolates a law equal to target minus own data at the connection and to
 * zero, with zero derivatives, at the other stations; ComputeBSplineCurve adds a law to a curve.
 * For the sum, both are brought to the same degree, interval and knots, so that their control
 * points can be added pairwise. A law must live on the parameter interval of its curve or on part
 * of it. Laws are owned through raw pointers that a new interpolation deletes and replaces.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "curve/cleaning/cleaner/newer_cleaner.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

// ---- The law of one curve ----

namespace {

/// The interpolation data of a deformation law at its stations: the value, slope and curvature
/// asked at the connection with their code, nothing at the other stations.
void AddStationData(int count, int connection, const QelMathVector& value,
                    const QelMathVector& slope, const QelMathVector& curvature, int code,
                    QelMathSetOfPointsND& values, QelMathSetOfPointsND& first,
                    QelMathSetOfPointsND& second, std::vector<int>& codes) {
  const double zero[3] = {0, 0, 0};
  double v[3], d1[3], d2[3];
  value.GetCoord(v);
  slope.GetCoord(d1);
  curvature.GetCoord(d2);
  for (int s = 0; s < count; ++s) {
    if (s == connection) {
      values.AddPoint(v);
      first.AddPoint(d1);
      second.AddPoint(d2);
      codes[s] = code;
    } else {
      // The code of these stations stays as the caller set it, to impose both derivatives. Zero
      // value, slope and curvature make the law die out smoothly, so the curve keeps its shape up
      // to second order where the deformation ends.
      values.AddPoint(zero);
      first.AddPoint(zero);
      second.AddPoint(zero);
    }
  }
}

}  // namespace

// With an error slot a failed interpolation is handed to the caller; without one it is thrown. A
// law already held by `law` is replaced, so the pointer must be null or own its law.
void QelCCVCleanerV2Cx6::ComputeDeformationLaw(int k, bool build3D, int threeStations,
                                               int connectionAtHigh, double& low, double& bound,
                                               double& high, const QelCCVCleanerV2Cx6PFS& own,
                                               const QelCCVCleanerV2Cx6TargetPFS& target,
                                               int skipRecording, QelMathNurbsMultiForm*& law,
                                               std::unique_ptr<QelError>* error) {
  if (!_CCVToClean || !_Factory) QelVyrnull();
  // A 3D law asked for during 2D work switches the shared dimension for the length of this call.
  // The destructor puts it back to 2 even when the interpolation throws; later 2D laws would
  // otherwise be built with three coordinates.
  const bool forced3D = _CurrentDim == 2 && build3D;
  if (forced3D) _CurrentDim = 3;
  struct RestoreDimension {
    int& dim;
    bool forced;
    ~RestoreDimension() {
      if (forced) dim = 2;
    }
  } restore{_CurrentDim, forced3D};
  const int dim = _CurrentDim;

  // Stations: the far end, the bound, the connection; the bound only with three stations.
  const bool withBound = _Priority == 0 && threeStations != 0;
  std::vector<double> stations = {low};
  if (withBound) stations.push_back(bound);
  stations.push_back(high);
  // Stations must rise for the interpolation. With low = 10, bound = 7 and high = 4 they become 4,
  // 7, 10, and a connection at the high end, parameter 4, is then found at index 0 with its
  // neighbour at index 1.
  const bool exchanged = high < low;
  if (exchanged) std::reverse(stations.begin(), stations.end());
  const int count = static_cast<int>(stations.size());
  // After an exchange the connection lies at the other end of the rising stations.
  const bool atLast = (connectionAtHigh != 0) != exchanged;
  const int connection = atLast ? count - 1 : 0;
  const int next = atLast ? count - 2 : 1;

  // The law is the difference to the target, so adding it to the curve gives the target at the
  // connection.
  const QelMathVector value = target._Pt - own._Pt;
  const bool tangent = _LevelContToImprove == 1 || _LevelContToImprove == 2;
  const QelMathVector slope = tangent ? target._FirstDer - own._FirstDer : QelMathVector();
  QelMathVector curvature;
  // At a level other than 1 and 2 the slope imposed is zero, so the law moves the end without
  // turning its tangent. With this code the second derivative at the connection is left to the
  // interpolation.
  int code = QelImposeFirstDerivative;
  if (_LevelContToImprove == 2) {
    curvature = target._SndDer - own._SndDer;
    code = QelImposeBothDerivatives;
  } else if (_Priority == 0 && !_InJointOptimisation) {
    // The quartic Hermite arc, whose bump the allowed deformation budgets: its second derivative
    // at the connection is -(12 v + 6 d h) / h^2, h the signed step to the next station.
    const double h = stations[next] - stations[connection];
    // With value 1, slope 0 and h = -2 this gives -12 / 4 = -3. The sign of h matters for the
    // slope term: it is negative when the connection is the last station.
    curvature = (value * 12 + slope * (6 * h)) * (-1 / (h * h));
    code = QelImposeBothDerivatives;
  }

  QelMathSetOfPointsND values(dim, count), first(dim, count), second(dim, count);
  std::vector<int> codes(count, QelImposeBothDerivatives);
  AddStationData(count, connection, value, slope, curvature, code, values, first, second, codes);

  std::unique_ptr<QelError> failure;
  InterpolateDeformationLaw(values, stations.data(), first, second, codes.data(), law, failure);
  if (failure) {
    if (error) {
      *error = std::move(failure);
      return;
    }
    failure->Throw();
  }
  if (!law) return;
  // The law was built on the reversed stations and has to be turned back to the direction from low
  // to high.
  if (exchanged) law->Invert();
  if (!skipRecording) {
    const int arc = connectionAtHigh ? 1 : 0;
    // A failed recording raises just for a 3D law forced during 2D work; in the other cases the
    // law is kept and the code is not passed on.
    if (RecordMaxDeformation(law, k, build3D, arc) != 0 && forced3D) qelvyrerror();
  }
}

void QelCCVCleanerV2Cx6::AdjustLawKnotMultiplicities(QelMathNurbsMultiForm* law) const {
  if (!law || !law->GetKnotVector()) return;
  QelKnotVector knots(*law->GetKnotVector(), 1.0, 0.0, &QelGetDefaultTolerance());
  const int degree = knots.GetDegree();
  bool changed = false;
  // Knots count from 1, so this visits the inner ones and leaves the end knots alone. A spline of
  // degree d is continuous up to derivative d - m at a knot of multiplicity m; capping m at d - 2
  // keeps the second derivative continuous. At degree 5 a multiplicity of 4 becomes 3.
  for (int r = 2; r < knots.GetNumberOfKnots(); ++r) {
    if (knots.GetKnotMultiplicity(r) > degree - 2) {
      knots.SetKnotMultiplicity(r, degree - 2);
      changed = true;
    }
  }
  if (changed) law->ChangeKnotVector(knots, 2, 2);
}

// ---- Interpolation ----

void QelCCVCleanerV2Cx6::InterpolateDeformationLaw(const QelMathSetOfPointsND& values,
                                                   const double* parameters,
                                                   const QelMathSetOfPointsND& first,
                                                   const QelMathSetOfPointsND& second,
                                                   const int* codes, QelMathNurbsMultiForm*& law,
                                                   std::unique_ptr<QelError>& error) {
  error.reset();
  std::unique_ptr<QelQuinticInterpolation> interpolation;
  // The former creator writes the derivatives back into its sets: it gets copies.
  QelMathSetOfPointsND firstCopy(first), secondCopy(second);
  try {
    QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
    if (_LocalOptimization != 0) {
      interpolation.reset(QelPrivCreateCrvQuinticInterpolation(
          _Factory, configuration, &values, parameters, &first, &second, codes, QelSkillBasic));
    } else {
      interpolation.reset(OldDeprecatedCreateCrvQuinticInterpolation(_Factory, &values, parameters,
                                                                     &firstCopy, &secondCopy, codes,
                                                                     QelSkillBasic, configuration));
    }
    if (!interpolation) {
      QelVyrnull();
    } else {
      interpolation->Run();
      // The old law goes only after the run has succeeded, so an interpolation that raises leaves
      // it in place. The new one then belongs to the caller.
      delete law;
      law = interpolation->GetMultiForm();
    }
  } catch (const QelError& e) {
    // Cloned because the caught exception ends with this handler, while the caller inspects or
    // throws the error later.
    error = e.Clone();
  }
  if (!law && !error) QelVyrnull();
}

// ---- Common knots ----

void QelCCVCleanerV2Cx6::HomogenizeDeformationLawBSpline(QelMathNurbsMultiForm& reference,
                                                         QelMathNurbsMultiForm& law) const {
  if (!_Factory || !reference.GetKnotVector() || !law.GetKnotVector()) {
    QelVyrnull();
    return;
  }
  // The lower degree is raised to the higher, whichever side it is on: a curve of degree 3 and a
  // law of degree 5 give -2, so the curve goes up by 2. Both arguments can change.
  const int gap = reference.GetDegree() - law.GetDegree();
  if (gap > 0) law.IncreaseDegree(gap);
  if (gap < 0) reference.IncreaseDegree(-gap);

  const double epsilon = _EqualityEpsilon;
  const double ref0 = reference.GetKnotVector()->GetFirstKnot();
  const double ref1 = reference.GetKnotVector()->GetLastKnot();
  const double law0 = law.GetKnotVector()->GetFirstKnot();
  const double law1 = law.GetKnotVector()->GetLastKnot();
  if (ref0 != law0 || ref1 != law1) {
    // The law may cover less than the reference but must not reach beyond it by more than epsilon.
    // With a reference on [0, 10], a law on [4, 10] cuts the reference to [4, 10], while one on
    // [-1, 10] raises. Ends closer than epsilon count as equal and keep the reference's value,
    // which avoids tiny slivers at the split.
    if (ref0 - law0 > epsilon) {
      QelVyrOutput::GetOut() << "HomogenizeDeformationLawBSpline : Error RefKnots[0] < LawKnots[0]"
                             << ref0 << " ," << law0 << std::endl;
      QelVyrRaiseNull();
    }
    if (law1 - ref1 > epsilon) {
      QelVyrOutput::GetOut() << "HomogenizeDeformationLawBSpline : Error LawKnots[NbLawKnots-1] < "
                                "RefKnots[NbRefKnots-1]"
                             << law1 << " ," << ref1 << std::endl;
      QelVyrRaiseNull();
    }
    const double a = std::abs(ref0 - law0) <= epsilon ? ref0 : law0;
    const double b = std::abs(ref1 - law1) <= epsilon ? ref1 : law1;
    if (a != ref0 || b != ref1) reference.ActiveSplit(a, b, 0);
  }

  // Each takes the inner knots of the other, away from its own ends. Common knots only raise
  // multiplicities, which the insertion caps at the degree.
  const double zeroRatio = _Tolerance->GetZeroRatio();
  const auto collect = [&](const QelKnotVector& from, const QelKnotVector& into,
                           std::vector<double>& knots, std::vector<int>& multiplicities) {
    const double first = into.GetFirstKnot();
    const double last = into.GetLastKnot();
    // The margin grows with the size of the parameter, and epsilon is its floor when the end is at
    // or near 0. A knot this close to an end is taken for the end itself and not inserted again.
    const double m0 = std::max(std::abs(first) * zeroRatio, epsilon);
    const double m1 = std::max(std::abs(last) * zeroRatio, epsilon);
    for (int r = 1; r <= from.GetNumberOfKnots(); ++r) {
      const double knot = from.GetKnotValue(r);
      if (knot >= last - m1) break;
      if (knot < first + m0) continue;
      knots.push_back(knot);
      multiplicities.push_back(from.GetKnotMultiplicity(r));
    }
  };
  std::vector<double> intoLaw, intoReference;
  std::vector<int> lawMultiplicities, referenceMultiplicities;
  // Both lists are gathered before any insertion, since inserting changes the knot vectors being
  // read. With knots 4, 6, 10 in the reference and 4, 7, 10 in the law, the law receives 6 and the
  // reference 7, and both end with 4, 6, 7, 10.
  collect(*reference.GetKnotVector(), *law.GetKnotVector(), intoLaw, lawMultiplicities);
  if (law.GetKnotVector()->GetNumberOfKnots() > 2) {
    collect(*law.GetKnotVector(), *reference.GetKnotVector(), intoReference,
            referenceMultiplicities);
  }
  if (!intoLaw.empty()) {
    law.MultipleKnotInsertion(intoLaw.data(), lawMultiplicities.data(),
                              static_cast<int>(intoLaw.size()), 0);
  }
  if (!intoReference.empty()) {
    reference.MultipleKnotInsertion(intoReference.data(), referenceMultiplicities.data(),
                                    static_cast<int>(intoReference.size()), 0);
  }
}

// ---- The cleaned curve ----

void QelCCVCleanerV2Cx6::ComputeBSplineCurve(const QelCurve* curve, int index,
                                             const QelMathNurbsMultiForm* law, QelCurve*& result) {
  // Stays null on the paths that cannot build a curve, so a null result tells the caller that no
  // cleaned curve was made.
  result = nullptr;
  if (!_Factory || !curve) {
    QelVyrnull();
    return;
  }
  const bool isPCurve = curve->IsATypeOf(QelPNurbsType);
  if (!curve->IsATypeOf(QelNurbsCurveType) && !isPCurve) return;
  const QelSurface* support = nullptr;
  if (isPCurve) {
    const auto* pcurve = static_cast<const QelPCurve*>(curve);
    if (Level() >= QelVyrVersionLevel_CleanCurve_Manage_PSS0) {
      if (!law) return;
      support = pcurve->GetSupport();
      if (!support) return;
      const QelKnotVector* knots = law->GetKnotVector();
      if (!knots) return;
      // The deformed p-curve must stay within the limits of its surface, widened by the
      // resolution. One that leaves them is refused with a warning rather than clipped. The law's
      // own interval is what gets tested.
      if (!IsDeformedPCurveInBox(pcurve, law, support->GetMaxLimits(), knots->GetFirstKnot(),
                                 knots->GetLastKnot(), _Factory->GetResolution(0))) {
        QelVyrOutput::GetOut()
            << "Warning QelCCVCleanerV2Cx6: on connexion " << index << " cannot add deformation law"
            << " because the curve will be out of the maxlimits of surface, please reduce "
               "deformation tolerance"
            << std::endl;
        return;
      }
    }
    support = pcurve->GetSupport();
  }
  if (!law) return;

  QelMathNurbsMultiForm reference(_Configuration.GetSoftwareConfiguration(), curve, nullptr,
                                  _Tolerance);
  // A copy, because the law is const here and the homogenising raises its degree and inserts
  // knots.
  QelMathNurbsMultiForm sum(*law);
  HomogenizeDeformationLawBSpline(reference, sum);
  const int count = sum.GetNumberOfCPs();
  // Poles can be added one to one only when the counts agree. A mismatch means the knots still
  // differ, so they are traced side by side and no curve is made.
  if (reference.GetNumberOfCPs() != count) {
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << " PB a la construction d'une courbe nettoyee " << std::endl;
    const QelKnotVector& lawKnots = *sum.GetKnotVector();
    const QelKnotVector& refKnots = *reference.GetKnotVector();
    const int knots = std::min(lawKnots.GetNumberOfKnots(), refKnots.GetNumberOfKnots());
    for (int k = 0; k < knots; ++k) {
      out << " LawKnots[" << k << "] = " << lawKnots.GetKnotValue(k + 1) << " / "
          << " RefKnots[" << k << "] = " << refKnots.GetKnotValue(k + 1) << std::endl;
    }
    return;
  }
  // Rational curves lose their weights: the displacement is added to the poles.
  const QelMathPoint* poles = reference.GetControlPoints();
  const QelMathPoint* shifts = sum.GetControlPoints();
  if (!isPCurve) {
    std::vector<QelMathPoint> moved(count);
    // On a common degree and knot vector, adding control points adds the curves at each parameter:
    // a pole (1, 2, 0) with a shift of (0.01, 0, 0) becomes (1.01, 2, 0).
    for (int p = 0; p < count; ++p) moved[p] = poles[p] + QelMathVector(shifts[p]);
    result = _Factory->CreateNurbsCurve(*sum.GetKnotVector(), false, moved, nullptr, 0);
    return;
  }
  // Two coordinates are written per pole, so _CurrentDim must be at least 2 here.
  std::vector<double> moved(static_cast<std::size_t>(_CurrentDim) * count);
  for (int p = 0; p < count; ++p) {
    moved[2 * p] = poles[p].GetX() + shifts[p].GetX();
    moved[2 * p + 1] = poles[p].GetY() + shifts[p].GetY();
  }
  result =
      _Factory->QelCreatePNurbs(*sum.GetKnotVector(), false, moved.data(), nullptr, support, 0);
}

// Answers 1 when the sampled points are within the limits and 0 at the first one outside. The
// margin widens the box on all four sides.
int QelCCVCleanerV2Cx6::IsDeformedPCurveInBox(const QelPCurve* pcurve,
                                              const QelMathNurbsMultiForm* law,
                                              const QelSurLimits& limits, double t0, double t1,
                                              double margin) const {
  if (!pcurve || !law || !_Factory || !law->GetKnotVector()) {
    QelVyrnull();
    return 1;
  }
  const double uMin = limits.GetULow() - margin, uMax = limits.GetUHigh() + margin;
  const double vMin = limits.GetVLow() - margin, vMax = limits.GetVHigh() + margin;
  // Takes 26 evenly spaced parameters, both ends included: from 0 to 5 they are 0, 0.2, 0.4 and so
  // on up to 5. The same t goes to the law and to the p-curve, so the two must share their
  // parametrisation.
  for (int i = 0; i <= 25; ++i) {
    const double t = t0 + i * (t1 - t0) / 25;
    const QelMathPoint shift = law->EvalPoint(t);
    const QelSurParam onSupport = pcurve->EvalSurParam(pcurve->CreateParam(t));
    const double u = onSupport.GetU() + shift.GetX();
    const double v = onSupport.GetV() + shift.GetY();
    if (u < uMin || u > uMax || v < vMin || v > vMax) {
      QelVyrOutput::GetOut() << "Point : " << u << " / " << v << " is not in box" << uMin << "<->"
                             << uMax << " / " << vMin << "<->" << vMax << std::endl;
      return 0;
    }
  }
  QelCCVCleanerV2Cx6ReturnCode(1);
  return 1;
}

}  // namespace galvorn

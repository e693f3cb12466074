/*
 * Measures the largest gap and the largest normal angle between two surfaces along the common
 * stretch of their p-curves, and turns them into a G0 or G1 verdict. ComputeGap first builds a
 * temporary edge curve from the p-curves, then hands it with its two end points to a platform
 * connect checker. The value of `evaluation` selects the gap test, the angle test or both.
 * GetGNQual is the same computation with the measures thrown away.
 */
#include <memory>

#include "galvorn/platform/analysis/connect_checker.h"
#include "galvorn/platform/analysis/edge_curve_computation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/surface/fillet/topological_utilities.h"

namespace galvorn {
namespace {

// The verdicts are 1 and 0; below that no grade was reached. kNoVerdict covers a gap over the
// tolerance, a checker that did not run OK and an `evaluation` that selects no test.
enum GapAnswer : int {
  kG1 = 1,
  kG0 = 0,
  kNoVerdict = -1,
  kMissing = -2,
  kNoCommonCurve = -10,
  kPlatformError = -20,
};

/// The edge curve over the common stretch of the two p-curves, or null.
QelEdgeCurve* CommonEdgeCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                              QelPCurve* first, QelPCurve* second) {
  try {
    std::unique_ptr<QelIPGMEdgeCurveComputation> computation(
        QelPGMCreateEdgeCurveComputation(factory, configuration, first, second));
    computation->Run();
    return computation->GetEdgeCurve();
  } catch (const QelError&) {
    return nullptr;
  }
}

}  // namespace

int QelFrFFSTopologicalUtilities::ComputeGap(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const int& discretisation,
    const int& evaluation, QelPCurve* first, QelPCurve* second, const double& gapTolerance,
    const double& angleTolerance, QelMathPoint* gapPoints, double& gap, QelMathPoint& anglePoint,
    QelMathVector& angleVector, double& angle) {
  if (!factory || !configuration || !first || !second) {
    QelVyrnull();
    return kMissing;
  }
  QelTemporary<QelEdgeCurve> edgeCurve(CommonEdgeCurve(factory, configuration, first, second));
  // A null curve, which also stands for a platform error in its computation, ends here before any
  // measure is written.
  if (!edgeCurve) return kNoCommonCurve;

  int result = kNoVerdict;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  try {
    const QelCrvLimits limits = first->GetLimits();
    QelTemporary<QelPointOnEdgeCurve> start(
        factory->CreatePointOnEdgeCurve(first, limits.GetLow(), edgeCurve.Get()));
    QelTemporary<QelPointOnEdgeCurve> end(
        factory->CreatePointOnEdgeCurve(first, limits.GetHigh(), edgeCurve.Get()));
    std::unique_ptr<QelConnectCheckerInterfaceOfSurfaces> checker(QelCreateConnectChecker(
        factory, configuration, edgeCurve.Get(), first->GetSupport(), second->GetSupport(),
        start.Get(), end.Get(), first, second, -1, 1));
    checker->SetTypeOfDiscretization(discretisation);
    checker->SetTypeOfEvaluation(evaluation);
    checker->SetNewSpecs(1);
    if (checker->Run() == 0 && checker->IsRunOK()) {
      // 1 tests the gap alone, 2 the angle alone, and 3 the gap and then the angle if the gap
      // passed. An even value other than 2 runs neither test and leaves the measures as they came.
      if (evaluation > 0 && evaluation % 2 == 1) {
        QelMathInterval gaps;
        QelMathPoint least[2], largest[2];
        checker->GetMinMaxGap(gaps, least, largest);
        // Set before the verdict, so a failed test still returns the size of the gap.
        gap = gaps.GetEnd();
        if (gap > gapTolerance) {
          out << " NON G0 - iEpsGap, gap : " << gapTolerance << ", " << gap;
        } else {
          out << " OK G0 ";
          result = kG0;
        }
        if (gapPoints) gapPoints[0] = largest[0], gapPoints[1] = largest[1];
      }
      if (evaluation == 2 || (result == kG0 && evaluation > 1)) {
        QelMathInterval angles;
        QelMathPoint points[2];
        QelMathVector normals[2];
        checker->GetMinMaxAngle(angles, points, normals);
        // Normals facing away from each other: the smallest angle from the opposite side.
        double largest = angles.GetEnd();
        // Angles from 3.05 to 3.10 rad give pi - 3.05 = 0.092 rad, about 5.2 degrees.
        if (largest > QelPIBY2) largest = QelPI - angles.GetStart();
        // `angleTolerance` is in degrees, while `largest` and the returned `angle` are in radians.
        if (largest > angleTolerance * QelDegreeToRadian) {
          out << " NON G1 - iEpsTan, angle : " << angleTolerance << ", "
              << largest * QelRadianToDegree;
          // After evaluation 2 this answer says only that the angle failed, as no gap was tested.
          result = kG0;
        } else {
          out << " OK G1 ";
          result = kG1;
        }
        angle = largest;
        anglePoint = points[1];
        angleVector = normals[1];
      }
      out << "\n";
    }
  } catch (const QelError&) {
    // An error after the gap test overrides its verdict, though `gap` keeps the value already
    // written.
    result = kPlatformError;
  }
  return result;
}

int QelFrFFSTopologicalUtilities::GetGNQual(QelGeoFactory* factory,
                                            QelSoftwareConfiguration* configuration,
                                            const int& discretisation, const int& evaluation,
                                            QelPCurve* first, QelPCurve* second,
                                            const double& gapTolerance,
                                            const double& angleTolerance) {
  if (!factory || !configuration || !first || !second) {
    QelVyrnull();
    return kMissing;
  }
  QelMathPoint gapPoints[2], anglePoint;
  QelMathVector angleVector;
  double gap = 0, angle = 0;
  return ComputeGap(factory, configuration, discretisation, evaluation, first, second, gapTolerance,
                    angleTolerance, gapPoints, gap, anglePoint, angleVector, angle);
}

}  // namespace galvorn

/*
 * Holds what an objective needs to turn point parameters into a curve and its energy. The
 * constructor builds the least-squares core and sorts the constrained records into ends, which are
 * left out of the measurement, and interior ones, which switch on a separate measurement against
 * stored data. Solve has to come before MeasureCorrected, which reads the core's basis matrices.
 * In between, the caller fills `result` with the corrected poles, since nothing here writes them.
 */
#include "parameter_fit_state.h"

#include <algorithm>
#include <cmath>

namespace galvorn {

// The strongest condition wins: a record with both position and tangent gives 2. The value is also
// the number of poles the condition fixes at that end.
int EndConstraintOrder(const QelFrFConstrainedPointSet& record) {
  if (record.HasCurvatureImposed()) return 3;
  if (record.HasTangentImposed()) return 2;
  return record.HasPositionImposed() ? 1 : 0;
}

ParameterFitState::ParameterFitState(const QelTolerance* tolerance,
                                     QelSoftwareConfiguration* configuration,
                                     const QelFrFConstraintGrid& fitGrid,
                                     const QelFrFDoubleArray& initialParameters,
                                     const QelFrFDoubleArray& knots,
                                     const QelFrFIntArray& multiplicities, int poles,
                                     double startTangentMagnitude, double endTangentMagnitude)
    : parameters(initialParameters),
      count(fitGrid.GetNumberOfRecords()),
      components(fitGrid.GetNumberOfComponents()),
      count3D(fitGrid.GetNumberOf3DComponents()),
      poleCount(poles),
      lastMeasured(fitGrid.GetNumberOfRecords() - 1),
      startMagnitude(startTangentMagnitude),
      endMagnitude(endTangentMagnitude) {
  result.SetSoftwareConfiguration(configuration);
  const int n = std::max(count, 1);
  gradient = QelFrFDoubleArray(n);
  squaredDeviations = QelMathMxNMatrix(n, std::max(components, 1));
  // Copying the matrix gives the three data matrices its size.
  dataX = dataY = dataZ = squaredDeviations;
  core = std::make_unique<QelFrFLeastSquareFitting>(
      tolerance, configuration, fitGrid, knots, multiplicities,
      EndConstraintOrder(fitGrid.GetRecord(0)), EndConstraintOrder(fitGrid.GetRecord(count - 1)),
      poles);
  // With ten records and conditions at both ends, records 1 to 8 are measured. A lone record
  // counts as the start.
  for (int k = 0; k < count; ++k) {
    if (!fitGrid.GetRecord(k).HasAnyConstraint()) continue;
    if (k == 0) {
      firstMeasured = 1;
    } else if (k == count - 1) {
      lastMeasured = count - 2;
    } else {
      interiorConstraints = true;
    }
  }
  // Without interior conditions the core's own deviations serve, so `grid` stays null and the data
  // matrices are not filled.
  if (!interiorConstraints) return;
  grid = std::make_unique<QelFrFConstraintGrid>(fitGrid);
  QelMathSetOfPoints points3D;
  QelMathSetOfPoints points2D;
  for (int k = 0; k < count; ++k) {
    fitGrid.GetPoints(k, points3D, points2D);
    for (int j = 0; j < components; ++j) {
      const QelMathPoint& p = j < count3D ? points3D[j] : points2D[j - count3D];
      dataX.SetCoef(k, j, p.GetX());
      dataY.SetCoef(k, j, p.GetY());
      dataZ.SetCoef(k, j, j < count3D ? p.GetZ() : 0.0);
    }
  }
}

bool ParameterFitState::Solve(const QelFrFDoubleArray& newParameters) {
  // Stored before the solve, so a failed solve leaves the refused parameters here.
  parameters = newParameters;
  core->SolveWithEndConditions(parameters, startMagnitude, endMagnitude);
  return core->IsSolved();
}

// The energy restarts at zero, but the maxima are only raised and the gradient is added to, so the
// caller has to clear those beforehand.
void ParameterFitState::MeasureCorrected(QelFrFDoubleArray* directGradient) {
  const QelMathMxNMatrix& basis = *core->GetBasisMatrix();
  const QelMathMxNMatrix& slopes = *core->GetBasisDerivativeMatrix();
  energy = 0;
  for (int j = 0; j < components; ++j) {
    // Poles lie component after component: with 5 poles each, component 2 starts at index 10.
    const QelMathPoint* p = result.GetControlPoints() + std::size_t(j) * poleCount;
    for (int i = firstMeasured; i <= lastMeasured; ++i) {
      QelMathVector f, df;
      for (int r = 0; r < poleCount; ++r) {
        f += basis.GetCoef(i, r) * (p[r] - QelMathPoint());
        if (directGradient) df += slopes.GetCoef(i, r) * (p[r] - QelMathPoint());
      }
      QelMathVector e =
          f - QelMathVector(dataX.GetCoef(i, j), dataY.GetCoef(i, j), dataZ.GetCoef(i, j));
      if (j >= count3D) e.SetZ(0);
      const double squared = e.SquareNorm();
      squaredDeviations.SetCoef(i, j, squared);
      energy += squared;
      double& largest = j < count3D ? max3D : max2D;
      largest = std::max(largest, std::sqrt(squared));
      // The derivative of |f - d|^2 with the poles held still is 2 e.f'. For e = (0.1, 0, 0) and
      // f' = (2, 0, 0) it adds 0.4. Components add up because they share the parameter.
      if (directGradient) (*directGradient)[i] += 2 * e.Dot(df);
    }
  }
}

double ParameterFitState::GetDeviation(int record, int component) {
  // MeasureCorrected stores squares, hence the root; the core's matrix is returned as it stands.
  if (interiorConstraints) return std::sqrt(squaredDeviations.GetCoef(record, component));
  return core->GetDeviationMatrix()->GetCoef(record, component);
}

}  // namespace galvorn

#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelKnotVector;
class QelMathGridOfPoints;
class QelMathMxNBandMatrix;
class QelSoftwareConfiguration;

/// The capacities of the working arrays of a `QelFitSurToPt_Tg`.
struct QelFitSurCapacities {
  int weightsU = 0;
  int flagsU = 0;
  int weightsV = 0;
  int flagsV = 0;
};

/// Tries two knot vectors on a grid of points with derivatives, one direction at a time. A pass
/// that fails counts its failures on each arc; the caller refines that knot vector and runs again,
/// and only that pass is redone. Once both are accepted they are combined into the poles.
///
/// The data grid is 2 nU x 2 nV: points and V derivatives above, U and cross derivatives below.
/// Everything given is borrowed. The weight and flag arrays are as in `work_arrays.h`: take them
/// back with `GetWorkStorage` after each run. A run that needs larger ones works in its own, and
/// only `GetWorkStorage` puts them in place of the caller's, which it frees; so a run that raises
/// leaves the caller its arrays as they were, and what the trial made goes with it unless handed
/// back.
class QelFitSurToPt_Tg : public QelVyrVirtual {
 public:
  /// What `Run` answers. The first three are also the status of a direction.
  enum Result : int {
    kFailed = 0,           ///< a solve failed; as a status: not accepted
    kWithinTolerance = 1,  ///< the poles are ready
    kBeyondTolerance = 2,  ///< the poles are ready, as passes out of tolerance are accepted
    kNotAccepted = 3,      ///< a direction needs knots; or there was nothing left to do
    kMissingInput = 66,
  };

  /// Fits the directions that are not accepted yet, and answers a `Result`.
  virtual int Run() = 0;

  /// Supplies the model's tolerance.
  virtual void SetFactory(QelGeoFactory* factory) = 0;
  /// Asks for a new pass in that direction. Null counters keep the former ones. `rebuild` must be
  /// set when the knots or the parameters changed.
  virtual void SetKnotVectorU(const QelKnotVector* knots, int* arcCounters, int rebuild) = 0;
  virtual void SetKnotVectorV(const QelKnotVector* knots, int* arcCounters, int rebuild) = 0;
  /// Receives the poles. It carries an accepted pass from one run to the next: leave it alone.
  virtual void SetControlPointGrid(QelMathGridOfPoints* grid) = 0;
  /// Cross derivatives that are not given are estimated into the grid by the next run. Null
  /// parameters keep the former ones, with their count.
  virtual void SetDataGrid(QelMathGridOfPoints* grid, int hasCrossDerivatives, int nU, int nV,
                           const double* paramsU, const double* paramsV) = 0;
  /// The same parameters at another address.
  virtual void SetParametersU(const double* params) = 0;
  virtual void SetParametersV(const double* params) = 0;
  /// The scales are those of `InitBandedCurveMat`.
  virtual void SetTolerances(double tolerance, double reserved, double scaleU, double scaleV) = 0;
  virtual void SetAcceptOutOfTolerance(int accept) = 0;
  /// Null matrices are replaced by the operator's own. Matrices or arrays other than those the
  /// fit of a direction was built on, as after a run that raised, make the next run build it again.
  virtual void SetWorkStorage(QelMathMxNBandMatrix* fitU, QelMathMxNBandMatrix* fitV,
                              QelMathMxNBandMatrix* normalU, QelMathMxNBandMatrix* normalV,
                              const QelFitSurCapacities& capacities, double* weightsU,
                              double* weightsV, int* flagsU, int* flagsV) = 0;
  /// Hands back the arrays in use: larger ones that a run made replace the caller's, which are
  /// freed, and the next runs go on borrowing them.
  virtual void GetWorkStorage(QelFitSurCapacities& capacities, double*& weightsU, double*& weightsV,
                              int*& flagsU, int*& flagsV) = 0;

  /// The status of a direction.
  virtual int GetStatusU() = 0;
  virtual int GetStatusV() = 0;
};

/// Creates an empty fit, which the caller deletes. The configuration may be null.
QelFitSurToPt_Tg* CreateQelFitSurToPt_Tg(QelSoftwareConfiguration* configuration);

}  // namespace galvorn

/*
 * Fits several point sets together over one index range, with either a single Bezier arc or
 * several arcs on knots. The engine works directly on the caller's points, parameters and order
 * arrays: the setters record options there or in members, and Reinitialise derives the constraint
 * grid, working parameters and active flags from them. Run scales the data down, makes the main
 * pass, then scales result and data back up; at low version levels it makes an earlier, unscaled
 * pass instead. The getters read what the run left, so constraints, knots and tolerances have to
 * be given before Run.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "curve/scan/fitting/one_arc_fit.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/timer.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "one_bezier_engine_cx2.h"

namespace galvorn {

// The caller owns the returned engine. With deferred at 0 the fit has already run on return; any
// other value leaves Run to the caller, which gives room to call the setters first.
QelFrFLissByOneBezier* QelFrFCreateLissByOneBezier(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int setCountA, int setCountB,
    QelMathSetOfPointsND** sets, int firstIndex, int lastIndex, int** orders, double* parameters,
    int degree, double tolerance, int slideIterations, int deferred) {
  // The null test on sets comes first because any_of reads through it. Counts of 1 and 2 mean that
  // three entries are read.
  if (!sets || setCountA + setCountB < 1 ||
      std::any_of(sets, sets + setCountA + setCountB, [](auto* set) { return !set; })) {
    QelVyrnull();
    return nullptr;
  }
  // Held until it is handed over, so that a run that raises takes it with it.
  auto engine = std::make_unique<QelFrFLissByOneBezierCx2>(
      factory, configuration, setCountA, setCountB, sets, firstIndex, lastIndex, orders, parameters,
      degree, tolerance, slideIterations);
  if (deferred == 0) engine->Run();
  return engine.release();
}

// Sets, orders and parameters are kept as pointers to the caller's memory, so they must outlive
// the engine, whose destructor may still write to them. The range is inclusive at both ends:
// indices 3 to 7 give 5 points.
QelFrFLissByOneBezierCx2::QelFrFLissByOneBezierCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int setCountA, int setCountB,
    QelMathSetOfPointsND** sets, int firstIndex, int lastIndex, int** orders, double* parameters,
    int degree, double tolerance, int slideIterations)
    : _Factory(factory),
      _Configuration(configuration),
      _FirstIndex(firstIndex),
      _LastIndex(lastIndex),
      _Parameters(parameters),
      _Degree(degree),
      _Tolerance(tolerance),
      _SecondTolerance(tolerance),
      _SlideIterations(slideIterations),
      _SetCountA(setCountA),
      _SetCountB(setCountB),
      _SetCount(setCountA + setCountB),
      _PointCount(lastIndex - firstIndex + 1) {
  if (!sets || _SetCount < 1) QelVyrRaiseNull();
  _Sets.assign(sets, sets + _SetCount);
  for (QelMathSetOfPointsND* set : _Sets) {
    if (!set) QelVyrRaiseNull();
  }
  _Orders.assign(_SetCount, nullptr);
  // Without orders each entry stays null, which the other methods read as order -1, no constraint,
  // at every position.
  if (orders) std::copy(orders, orders + _SetCount, _Orders.begin());
  _Tangents.assign(_SetCount, nullptr);
  _Curvatures.assign(_SetCount, nullptr);
  _ModelTolerance = FactoryTolerance();
  QelToleranceError();
  _Scale = _ModelTolerance->GetScale();
  _OneArcResult.SetSoftwareConfiguration(configuration);
  _MultiArcResult.SetSoftwareConfiguration(configuration);
  _Level = GetVyrLevel(configuration, "QelFrFSmoothing::SetSoftwareConfiguration()");
  // The mode becomes 0, 1 or 3 here, never 2. Zero is the value that sends Run to the earlier
  // pass.
  _MaxArcsMode = _Level >= QelVyrVersionLevel_FrFSmoothing_CuttingWithMaxArcs_1 ? 1 : 0;
  if (_Level >= QelVyrVersionLevel_FrFSmoothing_CuttingWithMaxArcs_3) _MaxArcsMode = 3;
  _ExtremityCheck = _Level >= QelVyrVersionLevel_FrFSmoothing_CheckDeviationAtExtremities;
  _InternalConstraintsMode = _Level >= QelVyrVersionLevel_FrFSmoothing_ImposeInternalConstraints;
  _CompatibilityCheck =
      _Level >= QelVyrVersionLevel_FrFSmoothing_check_compatibility_of_constraints;
  _ForcedLastLevel = QelGetEnv("forcing_the_last_level_while_waiting_for_versioning") ? 1 : 0;
  // Comes last because it reads the sets, orders and parameters, and RebuildGrid depends on
  // _InternalConstraintsMode being set.
  Reinitialise();
}

QelFrFLissByOneBezierCx2::~QelFrFLissByOneBezierCx2() {
  // _Scaled is still 1 only when Run was left by an exception between its two scalings. The
  // caller's points and parameters are then in scaled units and are multiplied back here.
  if (_Scaled) ScaleData(1 / _Scale);
}

const QelTolerance* QelFrFLissByOneBezierCx2::FactoryTolerance() const {
  return _Factory && _Factory->GetTolerance() ? _Factory->GetTolerance()
                                              : &QelGetDefaultTolerance();
}

// The set counts from 0 here, while the public methods count it from 1. With a first index of 5,
// position 1 reads GetPoint(4). Points of two-dimensional sets get z = 0.
QelMathPoint QelFrFLissByOneBezierCx2::SetPoint(int set, int position) const {
  const QelMathSetOfPointsND& points = *_Sets[set];
  const double* xyz = points.GetPoint(_FirstIndex + position - 2);
  return {xyz[0], xyz[1], points.GetDimension() >= 3 ? xyz[2] : 0.0};
}

// Builds a new grid from the points, orders, tangents and curvatures; nothing of the previous grid
// is carried over. Orders are -1 for a free point, 0 for position, 1 for tangent and 2 for
// curvature, each including the lower ones.
void QelFrFLissByOneBezierCx2::RebuildGrid() {
  const int n = _PointCount;
  _Grid = std::make_unique<QelFrFConstraintGrid>(n, _SetCount);
  for (int j = 0; j < _SetCount; ++j) {
    _Grid->SetComponentType(j, _Sets[j]->GetDimension() >= 3 ? 3 : 2);
  }
  for (int position = 1; position <= n; ++position) {
    QelFrFConstrainedPointSet& record = _Grid->GetRecord(position - 1);
    const bool inner = position != 1 && position != n;
    for (int j = 0; j < _SetCount; ++j) {
      record[j] = SetPoint(j, position);
      const int order = _Orders[j] ? _Orders[j][position - 1] : -1;
      // Position is imposed here on inner points only; the first and last points do not get the
      // flag from this loop. The tangent flag below makes no such distinction.
      if (_InternalConstraintsMode && inner && order >= 0) record.SetPositionImposed(j, true);
      if (order >= 1 && _Tangents[j]) {
        QelMathVector tangent = _Tangents[j][position - 1];
        // Works on a copy, so the caller's tangent keeps its z.
        if (_Sets[j]->GetDimension() < 3) tangent.SetZ(0);
        record.SetTangent(j, tangent);
        if (_InternalConstraintsMode) record.SetTangentImposed(j, true);
      }
      if (order == 2 && _Curvatures[j]) record.SetCurvature(j, _Curvatures[j][position - 1]);
    }
  }
}

// Brings all per-point data into line with the current range and arrays. The point count is set
// first because everything after it is sized by it. Deviations are zeroed and every point becomes
// active again, so a caller that needs the old ones has to save them, as ScaleData does.
void QelFrFLissByOneBezierCx2::Reinitialise() {
  _PointCount = _LastIndex - _FirstIndex + 1;
  RebuildGrid();
  // Knots beyond the two ends are given in the caller's parameter units, so the points must stay
  // in those units too. A single arc works on [0, 1].
  if (_KnotCount > 2) {
    UseRawParameters();
  } else {
    NormaliseParameters();
  }
  _ActivePoints.RemoveAll();
  _Deviations.assign(_PointCount, 0.0);
  _ActiveFlags.assign(_PointCount, 1);
  for (int position = 1; position <= _PointCount; ++position) _ActivePoints.Append(position);
}

// Maps the parameters linearly to [0, 1]: 2, 3, 6 become 0, 0.25, 1. The first and last parameters
// must differ, since their distance is the divisor. Entry 0 belongs to the first index of the
// range, not to absolute index 1.
void QelFrFLissByOneBezierCx2::NormaliseParameters() {
  const int n = _PointCount;
  _WorkingParameters = std::make_unique<QelFrFDoubleArray>(n);
  const double first = _Parameters[0];
  const double length = _Parameters[n - 1] - first;
  for (int i = 0; i < n; ++i) (*_WorkingParameters)[i] = (_Parameters[i] - first) / length;
}

void QelFrFLissByOneBezierCx2::UseRawParameters() {
  const int n = _PointCount;
  _WorkingParameters = std::make_unique<QelFrFDoubleArray>(n);
  for (int i = 0; i < n; ++i) (*_WorkingParameters)[i] = _Parameters[i];
}

// SetDegree and SetMaxDegree write the same field; _FixedDegree tells whether it is the degree to
// use or an upper bound.
void QelFrFLissByOneBezierCx2::SetDegree(int degree) {
  _Degree = degree;
  _FixedDegree = 1;
}

void QelFrFLissByOneBezierCx2::SetMaxDegree(int degree) {
  _Degree = degree;
  _FixedDegree = 0;
}

// A value of 1 for test compares the largest deviation with the tolerance, any other value the
// mean. SetSecondTolerance writes the same choice, so the later of the two calls decides.
void QelFrFLissByOneBezierCx2::SetTolerance(double tolerance, int test) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  _Tolerance = tolerance;
  _ConvergenceTest = test;
}

void QelFrFLissByOneBezierCx2::SetSecondTolerance(double tolerance, int test) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  _SecondTolerance = tolerance;
  _ConvergenceTest = test;
}

// Copies one pointer per set, not the vectors; a null argument keeps the present ones. Each array
// needs an entry for every position of the range, because the rebuild reads it by position.
void QelFrFLissByOneBezierCx2::SetTangents(QelMathVector** tangents) {
  if (tangents) std::copy(tangents, tangents + _SetCount, _Tangents.begin());
  RebuildGrid();
}

void QelFrFLissByOneBezierCx2::SetCurvatures(QelMathVector** curvatures) {
  if (curvatures) std::copy(curvatures, curvatures + _SetCount, _Curvatures.begin());
  RebuildGrid();
}

// Turns an absolute index into a position: with a first index of 10, index 12 gives 3. A range or
// set changed earlier is applied here, before the grid is touched, so that the record asked for
// exists. A refused call changes nothing.
bool QelFrFLissByOneBezierCx2::PrepareRecord(int set, int index, int& position) {
  if (index < _FirstIndex || index > _LastIndex || set < 1 || set > _SetCount) return false;
  if (_Reinitialise) {
    _Reinitialise = 0;
    Reinitialise();
  }
  position = index - _FirstIndex + 1;
  return true;
}

void QelFrFLissByOneBezierCx2::StoreRecord(int set, int position,
                                           const QelFrFConstrainedPointSet& record, int order,
                                           bool addCut) {
  _Grid->SetRecord(position - 1, record);
  // The order goes into the caller's own array, which is where RebuildGrid, AddCutConditions and
  // CountConditions look for it.
  if (_Orders[set - 1]) _Orders[set - 1][position - 1] = order;
  // A position is listed as a cut once, however often it is constrained. Cuts are appended in the
  // order of the calls, not sorted.
  if (addCut && !_Cuts.Locate(position)) _Cuts.Append(position);
}

void QelFrFLissByOneBezierCx2::RequireFiniteTangent(int position, const QelMathVector& tangent,
                                                    double factor) const {
  QelRequireFinite(tangent, "tangent", QelInputErrorClass::kOperator);
  // The factor is kept for the first and the last point only.
  if (position == 1 || position == _PointCount) {
    QelRequireFinite(factor, "factor", QelInputErrorClass::kOperator);
  }
}

// Puts the original point back and marks it free with order -1. The cut list is left as it is.
void QelFrFLissByOneBezierCx2::ResetConstraint(int set, int index) {
  int position = 0;
  if (!PrepareRecord(set, index, position)) return;
  QelFrFConstrainedPointSet record = _Grid->GetRecord(position - 1);
  record[set - 1] = SetPoint(set - 1, position);
  record.ClearConstraints();
  StoreRecord(set, position, record, -1, false);
}

void QelFrFLissByOneBezierCx2::SetPointConstraint(int set, int index) {
  int position = 0;
  if (!PrepareRecord(set, index, position)) return;
  // The setters change a copy of the record and write it back through StoreRecord. One record
  // holds the points of all sets at that position, and the imposed flags set below name no set.
  QelFrFConstrainedPointSet record = _Grid->GetRecord(position - 1);
  record[set - 1] = SetPoint(set - 1, position);
  record.SetAllPositionImposed(true);
  StoreRecord(set, position, record, 0, true);
}

void QelFrFLissByOneBezierCx2::SetTangentConstraint(int set, int index,
                                                    const QelMathVector& tangent, double factor) {
  int position = 0;
  if (!PrepareRecord(set, index, position)) return;
  // Checked before the record, the tangent array or the factors are written, so a value that
  // raises leaves them as they were.
  RequireFiniteTangent(position, tangent, factor);
  QelFrFConstrainedPointSet record = _Grid->GetRecord(position - 1);
  record[set - 1] = SetPoint(set - 1, position);
  QelMathVector t = tangent;
  if (_Sets[set - 1]->GetDimension() < 3) t.SetZ(0);
  record.SetTangent(set - 1, t);
  record.SetAllPositionImposed(true);
  record.SetAllTangentImposed(true);
  // The array keeps the tangent as given, while the record of a two-dimensional set holds it with
  // z = 0. RebuildGrid clears z again, so both routes lead to the same record.
  if (_Tangents[set - 1]) _Tangents[set - 1][position - 1] = tangent;
  if (position == 1) _StartTangentFactor = factor;
  if (position == _PointCount) _EndTangentFactor = factor;
  StoreRecord(set, position, record, 1, true);
}

void QelFrFLissByOneBezierCx2::SetCurvatureConstraint(int set, int index,
                                                      const QelMathVector& curvature) {
  int position = 0;
  if (!PrepareRecord(set, index, position)) return;
  QelRequireFinite(curvature, "curvature", QelInputErrorClass::kOperator);
  QelFrFConstrainedPointSet record = _Grid->GetRecord(position - 1);
  record[set - 1] = SetPoint(set - 1, position);
  QelMathVector k = curvature;
  if (_Sets[set - 1]->GetDimension() < 3) k.SetZ(0);
  record.SetCurvature(set - 1, k);
  // The tangent comes from the set's array, so a new tangent has to be given before the curvature
  // if this record is to carry it. Without an array the record keeps the tangent it has.
  if (_Tangents[set - 1]) record.SetTangent(set - 1, _Tangents[set - 1][position - 1]);
  record.SetAllPositionImposed(true);
  record.SetAllTangentImposed(true);
  record.SetAllCurvatureImposed(true);
  if (_Curvatures[set - 1]) _Curvatures[set - 1][position - 1] = curvature;
  StoreRecord(set, position, record, 2, true);
}

// Differs from SetTangentConstraint in not imposing the position; a position flag already on the
// record stays.
void QelFrFLissByOneBezierCx2::SetTangentDirectionConstraint(int set, int index,
                                                             const QelMathVector& tangent,
                                                             double factor) {
  int position = 0;
  if (!PrepareRecord(set, index, position)) return;
  RequireFiniteTangent(position, tangent, factor);
  QelFrFConstrainedPointSet record = _Grid->GetRecord(position - 1);
  record[set - 1] = SetPoint(set - 1, position);
  QelMathVector t = tangent;
  if (_Sets[set - 1]->GetDimension() < 3) t.SetZ(0);
  record.SetTangent(set - 1, t);
  record.SetAllTangentImposed(true);
  if (_Tangents[set - 1]) _Tangents[set - 1][position - 1] = tangent;
  if (position == 1) _StartTangentFactor = factor;
  if (position == _PointCount) _EndTangentFactor = factor;
  StoreRecord(set, position, record, 1, true);
}

void QelFrFLissByOneBezierCx2::SetRange(int firstIndex, int lastIndex) {
  _FirstIndex = firstIndex;
  _LastIndex = lastIndex;
  _PointCount = lastIndex - firstIndex + 1;
  // The rebuild is put off, so the grid and per-point vectors keep their old size until
  // Reinitialise runs, for instance at the next accepted constraint call.
  _Reinitialise = 1;
}

void QelFrFLissByOneBezierCx2::SetMaxNumberOfArcs(int arcs, int continuity) {
  _MaxArcs = arcs;
  _InternalContinuity = continuity;
  _MaxArcsSet = 1;
}

// Fewer than three knots, or a missing array, means one arc between the end parameters. All knots
// are checked before any member changes, so a non-finite one leaves the settings untouched.
void QelFrFLissByOneBezierCx2::SetKnots(int count, const double* knots, const int* multiplicities) {
  const bool given = count > 2 && knots && multiplicities;
  for (int k = 0; given && k < count; ++k) {
    QelRequireFinite(knots[k], "knots", QelInputErrorClass::kOperator);
  }
  _SymmetricCutting = 0;
  if (!given) {
    // A count of 2 takes the branch that sets the end knots and leaves _CuttingOption alone.
    SetNumberOfKnots(_CuttingOption, 2);
    return;
  }
  _KnotCountImposed = 0;
  _KnotCount = count;
  _Knots.assign(knots, knots + count);
  _Multiplicities.assign(multiplicities, multiplicities + count);
  if (_KnotFilter && count >= 3) {
    int kept = 0;
    std::vector<double> filtered;
    std::vector<int> filteredMultiplicities;
    FilterKnots(_PointCount, _Parameters, count, knots, multiplicities, _MinPointsPerArc, kept,
                filtered, filteredMultiplicities);
    // An arc needs two knots, so a filter result with fewer is dropped and the given knots stay.
    // Exactly two kept knots bring the engine back to a single arc.
    if (kept > 1) {
      _KnotCount = kept;
      _Knots = filtered;
      _Multiplicities = filteredMultiplicities;
    }
  }
}

// Above two, only the request is recorded and _Knots is not changed here. Otherwise the knots are
// the end parameters with multiplicity degree + 1: degree 3 gives 4 and 4, the knot vector of one
// cubic arc with four poles.
void QelFrFLissByOneBezierCx2::SetNumberOfKnots(int option, int count) {
  if (count > 2) {
    _CuttingOption = option;
    _KnotCount = count;
    _KnotCountImposed = 1;
    return;
  }
  _KnotCount = 2;
  _Knots = {_Parameters[0], _Parameters[_PointCount - 1]};
  _Multiplicities = {_Degree + 1, _Degree + 1};
}

void QelFrFLissByOneBezierCx2::SetImposedTangentNorms(double /*start*/, double /*end*/) {
  // Run passes this flag on as tangentNorms, which decides whether orders 1 and 2 count for more
  // than their position.
  _TangentNorms = 1;
}

void QelFrFLissByOneBezierCx2::SetEndTangentScaling(unsigned char start, unsigned char end) {
  _StartTangentScaling = start;
  _EndTangentScaling = end;
}

// The set counts from 1. Null orders keep the array the set had before.
void QelFrFLissByOneBezierCx2::SetPointSet(int set, QelMathSetOfPointsND* points, int* orders) {
  if (set < 1 || set > _SetCount || !points) {
    QelVyrnull();
    return;
  }
  _Sets[set - 1] = points;
  if (orders) _Orders[set - 1] = orders;
  _Reinitialise = 1;
}

// Keeps the positions both as a list and as one flag per point. A position outside the range stays
// in the list but sets no flag: with 5 points, positions 2 and 9 flag only the second.
void QelFrFLissByOneBezierCx2::SetActivePoints(const QelRawCollint& positions) {
  _ActivePoints = positions;
  std::fill(_ActiveFlags.begin(), _ActiveFlags.end(), 0);
  for (const int position : positions) {
    if (position >= 1 && position <= _PointCount) _ActiveFlags[position - 1] = 1;
  }
}

// Takes a position within the range, not an absolute index.
double QelFrFLissByOneBezierCx2::GetDeviation(int position) {
  if (position < 1 || position > static_cast<int>(_Deviations.size())) {
    QelVyrnull();
    return 0;
  }
  return _Deviations[position - 1];
}

// The caller provides room for every point of the range. The buffer must come from new[], because
// it is deleted and nulled when there are no working parameters.
void QelFrFLissByOneBezierCx2::GetParameters(double*& parameters) {
  if (!_WorkingParameters) {
    delete[] parameters;
    parameters = nullptr;
    return;
  }
  if (!parameters) return;
  std::copy(_WorkingParameters->begin(), _WorkingParameters->end(), parameters);
}

// Sets the flags of one record from the order in the first set and returns how many conditions
// that makes. Order 2 gives 3 with tangentNorms, for position, tangent and curvature, but 1
// without.
int QelFrFLissByOneBezierCx2::AddCutConditions(int position, bool tangentNorms) {
  const int order = _Orders[0] ? _Orders[0][position - 1] : -1;
  QelFrFConstrainedPointSet record = _Grid->GetRecord(position - 1);
  int count = 0;
  if (order == -1) {
    record.ClearConstraints();
  } else if (order == 0) {
    record.SetAllPositionImposed(true);
    count = 1;
  } else if (order == 1) {
    record.SetAllPositionImposed(true);
    if (tangentNorms) record.SetAllTangentImposed(true);
    count = tangentNorms ? 2 : 1;
  } else if (order == 2) {
    record.SetAllPositionImposed(true);
    if (tangentNorms) {
      record.SetAllTangentImposed(true);
      record.SetAllCurvatureImposed(true);
    }
    count = tangentNorms ? 3 : 1;
  }
  _Grid->SetRecord(position - 1, record);
  return count;
}

// Uses the same counts as AddCutConditions without touching the grid, so the two must change
// together. Orders 1, -1, 0, 2 give 2 + 0 + 1 + 3 = 6 with tangentNorms and 3 without.
int QelFrFLissByOneBezierCx2::CountConditions(bool tangentNorms) const {
  int count = 0;
  for (int position = 1; position <= _PointCount; ++position) {
    const int order = _Orders[0] ? _Orders[0][position - 1] : -1;
    if (order == 0) count += 1;
    if (order == 1) count += tangentNorms ? 2 : 1;
    if (order == 2) count += tangentNorms ? 3 : 1;
  }
  return count;
}

void QelFrFLissByOneBezierCx2::Run() {
  const QelRunLevel runLevel(_Configuration);
  QelStartLibServices();
  const bool tangentNorms = _TangentNorms != 0;
  if (_MaxArcsMode == 0) {
    EarlierMainPass(tangentNorms);
    return;
  }
  ScaleData(_Scale);
  // Set as soon as the data is scaled, so that the destructor can undo it if the pass raises.
  _Scaled = 1;
  _ModelTolerance = GetIsolatedScaledQelTolerance(3);
  MainPass(tangentNorms);
  // The factory's tolerance returns before the result is rebuilt, because the new knot vector is
  // built with it.
  _ModelTolerance = FactoryTolerance();
  RebuildScaledResult(_Scale);
  // Copied before scaling back, since ScaleData ends in Reinitialise, which replaces the working
  // parameters.
  const std::vector<double> fitted = FittedParameters();
  ScaleData(1 / _Scale);
  _Scaled = 0;
  if (_Level >= QelVyrVersionLevel_FrFSmoothing_FitParametersKept) KeepFittedParameters(fitted);
}

std::vector<double> QelFrFLissByOneBezierCx2::FittedParameters() const {
  if (!_WorkingParameters) return {};
  return {_WorkingParameters->begin(), _WorkingParameters->end()};
}

/// The scaling back rebuilds the per-point data from the caller's parameters, which are not those
/// the fit worked and measured at: the answer's own go back in their place. Those of one arc are
/// normalised to [0, 1], which no scale changes; those of arcs on knots are in the parameters of
/// the scaled run.
void QelFrFLissByOneBezierCx2::KeepFittedParameters(const std::vector<double>& fitted) {
  // If the counts differ, the rebuilt parameters stay. With a scale of 10, a parameter of 0.5 on
  // knots becomes 5, while 0.5 on a single arc stays 0.5.
  if (!_WorkingParameters || std::ssize(fitted) != _WorkingParameters->Size()) return;
  const double factor = _OneArc ? 1.0 : _Scale;
  for (int i = 0; i < _WorkingParameters->Size(); ++i)
    (*_WorkingParameters)[i] = fitted[i] * factor;
}

// Divides the lengths by the factor, in the caller's own arrays; calling it with the inverse
// undoes it, up to rounding. With 10, a coordinate of 50 becomes 5, a parameter of 20 becomes 2
// and a tolerance of 0.1 becomes 0.01.
void QelFrFLissByOneBezierCx2::ScaleData(double factor) {
  for (QelMathSetOfPointsND* set : _Sets) {
    for (int index = _FirstIndex; index <= _LastIndex; ++index) {
      double* xyz = set->GetPoint(index - 1);
      for (int c = 0; c < set->GetDimension(); ++c) xyz[c] /= factor;
    }
  }
  // Curvature goes as one over length, so it is multiplied where the points are divided. Tangents
  // need no change: points and parameters shrink alike, which leaves first derivatives as they
  // were.
  if (_Level >= QelVyrVersionLevel_FrFSmoothing_XScale) {
    for (QelMathVector* curvatures : _Curvatures) {
      if (!curvatures) continue;
      for (int i = 0; i < _PointCount; ++i) curvatures[i] *= factor;
    }
  }
  for (int i = 0; i < _PointCount; ++i) _Parameters[i] /= factor;
  for (double& knot : _Knots) knot /= factor;
  // Reinitialise must follow the scaling, as it copies points and parameters, but it also resets
  // active points and deviations. Both are saved here and put back after it.
  const QelRawCollint active = _ActivePoints;
  const std::vector<double> deviations = _Deviations;
  Reinitialise();
  SetActivePoints(active);
  _Deviations = deviations;
  _Tolerance /= factor;
  _SecondTolerance /= factor;
}

// Scales poles and knots of the result that _OneArc selects; the other result is not touched.
void QelFrFLissByOneBezierCx2::RebuildScaledResult(double factor) {
  QelFrFNurbsMultiForm& result = _OneArc ? _OneArcResult : _MultiArcResult;
  if (!result.IsEmpty()) {
    for (int k = 0; k < result.GetNumberOfCPs(); ++k) {
      QelMathPoint& pole = result.GetControlPoints()[k];
      pole = pole * factor;
    }
    const QelKnotVector& source = *result.GetKnotVector();
    const QelKnotVector scaled(source, factor, 0.0, _ModelTolerance);
    result.SetKnotVector(scaled);
  }
  if (_Level >= QelVyrVersionLevel_FrFSmoothing_XScale) {
    // A negative value, such as the initial -99, stands for no measurement and is not scaled.
    if (_MaxError >= 0) _MaxError *= factor;
    if (_MeanDeviation >= 0) _MeanDeviation *= factor;
    for (double& deviation : _Deviations) deviation *= factor;
  }
}

// The arrays are allocated with new[] and pass to the caller. Outputs are cleared first, so an
// empty result or an unknown set gives zero counts and null pointers.
void QelFrFLissByOneBezierCx2::GetSolution(int set, int& dimension, int& degree, int& poleCount,
                                           double*& poles, int& knotCount, double*& knots,
                                           int*& multiplicities) {
  dimension = degree = poleCount = knotCount = 0;
  poles = knots = nullptr;
  multiplicities = nullptr;
  const QelFrFNurbsMultiForm& result = _OneArc ? _OneArcResult : _MultiArcResult;
  if (result.IsEmpty() || set < 1 || set > result.GetNumberOfForms()) return;
  const QelKnotVector& vector = *result.GetKnotVector();
  dimension = _Sets[set - 1]->GetDimension() >= 3 ? 3 : 2;
  degree = vector.GetDegree();
  poleCount = result.GetNumberOfCPsByForm();
  // The single arc is fitted on [0, 1], so its knots are given as the caller's end parameters
  // instead of those in the result.
  if (_OneArc) {
    knotCount = 2;
    knots = new double[2]{_Parameters[0], _Parameters[_PointCount - 1]};
    multiplicities = new int[2]{degree + 1, degree + 1};
  } else {
    knotCount = vector.GetNumberOfKnots();
    knots = new double[knotCount];
    multiplicities = new int[knotCount];
    std::copy_n(vector.GetKnots(), knotCount, knots);
    std::copy_n(vector.GetMultiplicities(), knotCount, multiplicities);
  }
  poles = new double[std::size_t(poleCount) * dimension];
  for (int j = 0; j < poleCount; ++j) {
    const QelMathPoint& pole = result.GetOneControlPoint(j + 1, set);
    // Coordinates lie pole after pole: in three dimensions the pole with j = 2 starts at entry 6.
    for (int c = 0; c < dimension; ++c) poles[j * dimension + c] = pole[c];
  }
}

bool QelFrFLissByOneBezierCx2::WithinTolerance(double maxError, double mean) const {
  // A value equal to the tolerance passes. An unmeasured -99 counts as 99 here.
  return _Tolerance >= std::fabs(TestValue(maxError, mean));
}

// Copies the result on knots together with the figures and parameters that belong to it. The
// one-arc result is not part of the copy, so Restore does not bring it back.
QelFrFLissByOneBezierCx2::Solution QelFrFLissByOneBezierCx2::Save() const {
  std::vector<double> parameters;
  if (_WorkingParameters) parameters.assign(_WorkingParameters->begin(), _WorkingParameters->end());
  return {_MultiArcResult, _MaxError,  _MeanDeviation, _IndexMaxDeviation,
          _Deviations,     parameters, _OneArc};
}

void QelFrFLissByOneBezierCx2::Restore(const Solution& solution) {
  _MultiArcResult = solution.result;
  _MaxError = solution.maxError;
  _MeanDeviation = solution.mean;
  _IndexMaxDeviation = solution.index;
  _Deviations = solution.deviations;
  _OneArc = solution.oneArc;
  // The saved parameters must come from the same range, since they are copied over the working
  // ones without resizing.
  if (_WorkingParameters && !solution.parameters.empty()) {
    std::copy(solution.parameters.begin(), solution.parameters.end(), _WorkingParameters->begin());
  }
}

// Only active points count, and with none both values are 0. Deviations 0.1 and -0.3 with an
// inactive third point give a maximum of 0.3 and a mean of 0.2.
void QelFrFLissByOneBezierCx2::MeasureActive(const QelFrFOneArcFitResult& fit, double& maxError,
                                             double& mean) const {
  maxError = 0;
  double sum = 0;
  int count = 0;
  for (int position = 1; position <= _PointCount; ++position) {
    if (!_ActiveFlags[position - 1]) continue;
    const double deviation = std::fabs(fit.GetDeviation(position - 1));
    maxError = std::max(maxError, deviation);
    sum += deviation;
    ++count;
  }
  mean = count > 0 ? sum / count : 0;
}

void QelFrFLissByOneBezierCx2::KeepParameters() {
  if (_WorkingParameters) {
    _StoredParameters.assign(_WorkingParameters->begin(), _WorkingParameters->end());
  }
}

void QelFrFLissByOneBezierCx2::PutBackParameters() {
  // Parameters kept for a range of another size are not copied. They are dropped in either case,
  // so a second call changes nothing.
  if (_WorkingParameters && static_cast<int>(_StoredParameters.size()) == _PointCount) {
    std::copy(_StoredParameters.begin(), _StoredParameters.end(), _WorkingParameters->begin());
  }
  _StoredParameters.clear();
}

void QelFrFLissByOneBezierCx2::StoreDeviations(const QelFrFOneArcFitResult& fit, bool activeOnly) {
  // The parameters are kept with the deviations measured at them, so that PutBackParameters can
  // return to them after a later trial.
  KeepParameters();
  // Starting below zero lets the first point looked at set the index even when its deviation is 0.
  // Among equal deviations the first one wins.
  double worst = -1;
  for (int position = 1; position <= _PointCount; ++position) {
    // Skipped points keep the deviation stored for them earlier.
    if (activeOnly && !_ActiveFlags[position - 1]) continue;
    const double deviation = std::fabs(fit.GetDeviation(position - 1));
    _Deviations[position - 1] = deviation;
    if (deviation > worst) {
      worst = deviation;
      // Stored as an absolute index: position 3 in a range starting at 10 gives 12.
      _IndexMaxDeviation = _FirstIndex - 1 + position;
    }
  }
}

}  // namespace galvorn

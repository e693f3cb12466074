// The data callers impose on a chain of combs: directions, cross derivatives and G2 vectors, the
// search for the records of a comb, and the check that free 3D combs are held at both ends.

#include <cmath>

#include "direction_records.h"
#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_3d.h"
#include "galvorn/comb/mixed_comb_3d.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

// ---- Records ----

int FindConstraintAtParam(const QelMathSetOfPointsND& records, int count, double value,
                          double tolerance, int start) {
  // The first match in index order wins, not the nearest. With records at 1.0 and 1.04, a value of
  // 1.05 and a tolerance of 0.1, record 0 is returned. A start at or past count gives -1.
  for (int j = start; j < count; ++j) {
    if (std::fabs(RecordParam(records, j) - value) < tolerance) return j;
  }
  return -1;
}

double RecordParam(const QelMathSetOfPointsND& records, int j) { return records.GetPoint(j)[0]; }

QelMathVector RecordDirection(const QelMathSetOfPointsND& records, int j) {
  // Coordinate 0 is the global parameter, so the direction is read from coordinate 1 on.
  return records.GetVector3D(j, 1);
}

double RecordNorm(const QelMathSetOfPointsND& records, int j) { return records.GetPoint(j)[4]; }

void AppendRecord(QelMathSetOfPointsND& records, double global, const QelMathVector& direction,
                  double norm) {
  const double record[5] = {global, direction.GetX(), direction.GetY(), direction.GetZ(), norm};
  records.AddPoint(record);
}

void SetRecord(QelMathSetOfPointsND& records, int j, double global, const QelMathVector& direction,
               double norm) {
  const double record[5] = {global, direction.GetX(), direction.GetY(), direction.GetZ(), norm};
  records.SetPoint(record, j);
}

namespace {

// A comb end: (u, x, y, z) in a set of 2N records, made with zero records and flags on first use.
void StoreEndRecord(std::unique_ptr<QelMathSetOfPointsND>& records, std::vector<int>& flags,
                    int combCount, int end, double u, const QelMathVector& vector) {
  if (!records) {
    records = std::make_unique<QelMathSetOfPointsND>(4, 2 * combCount);
    // The points must exist before SetPoint can address them by index, because the ends may be
    // given in any order.
    records->SetNumberOfPoints(2 * combCount);
    flags.assign(2 * combCount, 0);
  }
  const double record[4] = {u, vector.GetX(), vector.GetY(), vector.GetZ()};
  records->SetPoint(record, end);
  // The flag tells an imposed vector from the initial zero record, which the coordinates alone
  // could not do for a null vector. Giving the same end again overwrites its record.
  flags[end] = 1;
}

}  // namespace

// ---- Setters ----

void QelFrFMultiComb::SetDirection(int comb, const QelCrvParam& param,
                                   const QelMathVector& direction, double norm) {
  // Both values are checked before anything is stored, so input that is not finite leaves the
  // records untouched.
  QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
  QelRequireFinite(norm, "norm", QelInputErrorClass::kOperator);
  QelFrFComb* held = Comb(comb);
  QelMathVector vector = direction;
  if (GetVyrLevel() >= QelVyrVersionLevel_Loft_3DCombWithExtrudeDir && held->IsATypeOf(Qel3DComb)) {
    QelMathVector* unused = nullptr;
    if (static_cast<const QelFrF3DComb*>(held)->GetExtrudeDir(unused)) {
      QelMathVector g1;
      EvalDirectionForG1(comb, param, &g1);
      // For a 3D comb with an extrusion direction, the vector is turned to the side of the comb's
      // G1 vector. Just the result of GetExtrudeDir counts here; the pointer is not read.
      if (vector.Dot(g1) < 0.0) vector = -vector;
    }
  }
  if (!_Constraints) _Constraints = std::make_unique<QelMathSetOfPointsND>(5, 1);
  double global = 0.0;
  FromLocalToGlobalParam(comb, param, global);

  const double length = vector.Norm();
  const bool null = length < NullVectorEpsilon();
  const QelMathVector unit = null ? vector : vector * (1.0 / length);
  // A negative norm means that the vector's own length is used. The direction (0, 3, 4) is stored
  // as (0, 0.6, 0.8) with norm 5 for an argument of -1, and with norm 2 for an argument of 2. A
  // null vector is kept undivided, with norm 0 whatever the argument.
  const double recordNorm = null ? 0.0 : (norm < 0.0 ? length : norm);
  const int count = _Constraints->GetNumberOfPoints();
  const int existing = FindConstraintAtParam(*_Constraints, count, global, ParametricEpsilon(), 0);
  // A second direction at the same global parameter replaces the first, except on a degenerated
  // comb, where it is appended and several records may share one parameter.
  if (existing >= 0 && !IsDegenerated(comb)) {
    SetRecord(*_Constraints, existing, global, unit, recordNorm);
  } else {
    AppendRecord(*_Constraints, global, unit, recordNorm);
  }
  _UpToDate = 0;
  // A mixed comb also receives the direction itself, with its local parameter. It gets the vector
  // before normalisation but after any change of sign, and without the norm argument.
  if (held->IsATypeOf(Qel3DMixComb)) {
    static_cast<QelFrF3DMixComb*>(held)->SetDirection(param, vector);
  }
}

void QelFrFMultiComb::SetCrossDerivative(int comb, const QelCrvParam& param,
                                         const QelMathVector& derivative) {
  QelRequireFinite(derivative, "derivative", QelInputErrorClass::kOperator);
  QelFrFComb* held = Comb(comb);
  // The orientation brings the derivative from the chain's sense into the comb's own: -1 reverses
  // it.
  const QelMathVector vector = _Orientations[comb] * derivative;
  _GlobalLaw = 0;
  // The chain keeps the derivative itself when the comb is on a support, when 3D-comb mode is off,
  // or, from the given level on, when the comb is in normal mode. Otherwise the comb takes it
  // directly.
  const bool stored =
      IsOnSupport(comb) || !_3DCombCreation ||
      (held->GetNormalMode() && GetVyrLevel() >= QelVyrVersionLevel_Loft_3DCombWithExtrudeDir);
  if (!stored) {
    // Without support, in 3D-comb mode, the comb is a 3D comb or a point comb.
    if (!held->IsATypeOf(Qel3DComb) && !held->IsATypeOf(QelPointComb)) QelVyrRaiseNull();
    static_cast<QelFrF3DComb*>(held)->SetCrossDerivative(param, vector);
    return;
  }
  QelCrvLimits limits;
  held->GetLimits(limits);
  const double u = param.GetParam();
  // Each comb owns two slots, the low limit first: comb 2 uses slots 2 and 3. A parameter that is
  // not within epsilon of the high limit goes to the low slot, even from the middle of the comb.
  // The slots follow the comb's limits, not its orientation.
  const int end = 2 * (comb - 1) + (std::fabs(u - limits.GetHighValue()) < ParametricEpsilon());
  StoreEndRecord(_CrossDerivs, _CrossDerivFlags, GetNumberOfComb(), end, u, vector);
  _UpToDate = 0;
}

// The value is accepted for every type and read by no computation, so any number, NaN included,
// passes.
void QelFrFMultiComb::SetG2Law(int comb, const QelCrvParam& param, G2LawType type, double /*value*/,
                               const QelMathVector& vector) {
  QelRequireFinite(vector, "vector", QelInputErrorClass::kOperator);
  const QelFrFComb* held = Comb(comb);
  _GlobalLaw = 0;
  QelCrvLimits limits;
  held->GetLimits(limits);
  const double u = param.GetParam();
  const int end = 2 * (comb - 1) + (std::fabs(u - limits.GetHighValue()) < ParametricEpsilon());
  // Other law types store no vector, but they still drop the global law and invalidate the
  // results.
  if (type == G2LawVector || type == G2LawVectorAndValue) {
    StoreEndRecord(_G2Vectors, _G2VectorFlags, GetNumberOfComb(), end, u, vector);
  }
  _UpToDate = 0;
}

// ---- Cleaning, search and check ----

void QelFrFMultiComb::CleanConstraints() {
  if (!_Constraints || _Constraints->GetNumberOfPoints() < 2) return;
  const QelGeoFactory* factory = GetFactory(1);
  if (!factory) QelVyrRaiseNull();
  // This is much finer than the resolution itself and independent of ParametricEpsilon, which
  // SetDirection uses to find a record to replace.
  const double tolerance = 0.001 * factory->GetResolution(0);
  // The loop below compares neighbours only, so records with equal parameters must first be
  // brought together.
  _Constraints->Sort();
  for (int j = 0; j < _Constraints->GetNumberOfPoints(); ++j) {
    // Each record is compared with the one kept at j, so a row of close records does not collapse
    // into one. With a tolerance of 0.1, parameters 1.00, 1.06 and 1.12 lose 1.06 but keep 1.12.
    while (j + 1 < _Constraints->GetNumberOfPoints() &&
           std::fabs(RecordParam(*_Constraints, j + 1) - RecordParam(*_Constraints, j)) <
               tolerance) {
      _Constraints->RemovePoint(j + 1);
    }
  }
}

void QelFrFMultiComb::GetIndexesOfConstraints(int first, int last, int& atStart, int& atEnd,
                                              int& firstIndex, int& lastIndex) {
  // An index left at -1 means that no such record exists; with no records at all, the four stay
  // so.
  atStart = atEnd = firstIndex = lastIndex = -1;
  if (!_WorkConstraints || _WorkConstraints->GetNumberOfPoints() == 0) return;
  double start = 0.0, end = 0.0;
  GetLimitsForGlobalParam(first, start, end);
  if (last != first) {
    double unused = 0.0;
    GetLimitsForGlobalParam(last, unused, end);
  }
  const double epsilon = ParametricEpsilon();
  for (int j = 0; j < _WorkConstraints->GetNumberOfPoints(); ++j) {
    const double c = RecordParam(*_WorkConstraints, j);
    // Stopping at the first record past the end requires the work records to be in ascending order
    // of global parameter.
    if (c - end >= epsilon) break;
    if (c - start > -epsilon) {
      if (firstIndex < 0) firstIndex = j;
      lastIndex = j;
    }
  }
  // Just the outermost records of the range can sit on its ends. For a range from 2 to 5 and
  // records at 0, 2, 3, 5 and 7, the range is 1 to 3, atStart is 1 and atEnd is 3. With records at
  // 0, 3 and 7, both range indexes are 1 and both end indexes stay -1.
  if (firstIndex >= 0 && std::fabs(RecordParam(*_WorkConstraints, firstIndex) - start) < epsilon) {
    atStart = firstIndex;
  }
  if (lastIndex >= 0 && std::fabs(RecordParam(*_WorkConstraints, lastIndex) - end) < epsilon) {
    atEnd = lastIndex;
  }
}

// Returns 0 when the combs examined are held at both ends, the number of the first one that is
// not, or -1 for an empty chain.
int QelFrFMultiComb::Check() {
  const int count = GetNumberOfComb();
  if (count < 1) return -1;
  const double epsilon = ParametricEpsilon();
  for (int i = 1; i <= count; ++i) {
    if (Comb(i)->IsATypeOf(QelPointComb) || IsOnSupport(i) || !_3DCombCreation) continue;
    double start = 0.0, end = 0.0;
    GetLimitsForGlobalParam(i, start, end);
    int a = -1, b = -1;
    if (_Constraints) {
      const int records = _Constraints->GetNumberOfPoints();
      a = FindConstraintAtParam(*_Constraints, records, start, epsilon, 0);
      // Starting after a keeps one record from holding both ends. When nothing was found at the
      // start, a is -1 and the search begins at 0.
      b = FindConstraintAtParam(*_Constraints, records, end, epsilon, a + 1);
    }
    // A neighbour on a support holds the shared end without any record. The first comb has no
    // neighbour before it and the last none after it, so those ends need a record of their own.
    const bool heldAtStart = (i > 1 && IsOnSupport(i - 1)) || a >= 0;
    const bool heldAtEnd = (i < count && IsOnSupport(i + 1)) || b >= 0;
    if (!heldAtStart || !heldAtEnd) return i;
  }
  return 0;
}

}  // namespace galvorn

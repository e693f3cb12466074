#pragma once

// The direction records of a chain of combs: points (g, dx, dy, dz, n) of a set of dimension 5,
// g a global parameter of the chain, d a direction and n its norm.

namespace galvorn {

class QelMathSetOfPointsND;
class QelMathVector;

/// The first record from `start` on, among the first `count`, whose global parameter lies closer
/// than `tolerance` to `value`; -1 when there is none.
int FindConstraintAtParam(const QelMathSetOfPointsND& records, int count, double value,
                          double tolerance, int start);

/// The global parameter, the direction and the norm of record j.
double RecordParam(const QelMathSetOfPointsND& records, int j);
QelMathVector RecordDirection(const QelMathSetOfPointsND& records, int j);
double RecordNorm(const QelMathSetOfPointsND& records, int j);

/// Appends or replaces record j.
void AppendRecord(QelMathSetOfPointsND& records, double global, const QelMathVector& direction,
                  double norm);
void SetRecord(QelMathSetOfPointsND& records, int j, double global, const QelMathVector& direction,
               double norm);

}  // namespace galvorn

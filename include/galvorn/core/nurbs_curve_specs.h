#pragma once

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/spline/parameterization_option.h"

namespace galvorn {

/// What kind of curve a conversion to NURBS may produce. The conversion decides what the values
/// mean. A setter that changes a value clears the up-to-date flag, which tells the conversion that
/// its last result no longer answers the request.
class QelNurbsCrvSpecs : public QelVyrVirtual {
 public:
  /// Rational and periodic allowed, degree 0 with flag 1, at most 0 arcs, dimension 3, option 1.
  QelNurbsCrvSpecs() = default;

  /// A copy that is not up to date. A null source is reported and gives the defaults.
  explicit QelNurbsCrvSpecs(const QelNurbsCrvSpecs* source) {
    if (source) {
      *this = *source;
      _UpToDate = 0;
    } else {
      QelVyrnull();
    }
  }

  /// Whether the result may be rational; at first it may.
  unsigned char GetRationalAbility() const { return _Rational; }
  void SetRationalAbility(unsigned char allowed) { Change(_Rational, allowed); }

  /// Whether the result may be periodic; at first it may.
  unsigned char GetPeriodicityAbility() const { return _Periodic; }
  void SetPeriodicityAbility(unsigned char allowed) { Change(_Periodic, allowed); }

  /// The degree asked for and its flag; at first 0 and 1.
  void GetDegree(int& degree, unsigned char& flag) const {
    degree = _Degree;
    flag = _DegreeFlag;
  }
  void SetDegree(int degree, unsigned char flag) {
    Change(_Degree, degree);
    Change(_DegreeFlag, flag);
  }

  /// The largest number of arcs; at first 0.
  void GetMaxNbArcs(int& count) const { count = _MaxArcCount; }
  void SetMaxNbArcs(int count) { Change(_MaxArcCount, count); }

  /// The dimension of the result's space; at first 3.
  void GetSupportDimension(int& dimension) const { dimension = _Dimension; }
  void SetSupportDimension(int dimension) { Change(_Dimension, dimension); }

  /// How the result is parameterised; at first option 1.
  void GetParameterizationOption(QelParameterizationOption& option) const { option = _Option; }
  void SetParameterizationOption(QelParameterizationOption option) { Change(_Option, option); }

  /// A conversion sets the flag once it has taken the values into account.
  unsigned char IsUpToDate() const { return _UpToDate; }
  void SetUpToDate(unsigned char upToDate) { _UpToDate = upToDate; }

 private:
  template <class T>
  void Change(T& field, T value) {
    if (field != value) _UpToDate = 0;
    field = value;
  }

  unsigned char _Rational = 1;
  unsigned char _Periodic = 1;
  int _Degree = 0;
  unsigned char _DegreeFlag = 1;
  int _MaxArcCount = 0;
  int _Dimension = 3;
  QelParameterizationOption _Option = static_cast<QelParameterizationOption>(1);
  unsigned char _UpToDate = 0;
};

}  // namespace galvorn

#pragma once

namespace galvorn {

class QelMathPoint;

/// Where a fillet approximation deviates most from its input: the point on the input, the point
/// on the result and their distance. A fresh record is unset.
class QelFrFFSFilletDevInfo {
 public:
  QelFrFFSFilletDevInfo();
  QelFrFFSFilletDevInfo(const QelFrFFSFilletDevInfo& other) = default;
  QelFrFFSFilletDevInfo& operator=(const QelFrFFSFilletDevInfo& other) = default;
  virtual ~QelFrFFSFilletDevInfo();

  /// Stores both points and the deviation; the record is then set.
  void SetPosition(const QelMathPoint& onInput, const QelMathPoint& onResult, double deviation);
  /// Copies out the points and the deviation. Answers 1 while nothing was recorded, else 0.
  unsigned char GetPosition(QelMathPoint& onInput, QelMathPoint& onResult, double& deviation) const;

  /// Identity of the records, not equality of their contents.
  bool operator==(const QelFrFFSFilletDevInfo& other) const { return this == &other; }
  bool operator!=(const QelFrFFSFilletDevInfo& other) const { return this != &other; }

 private:
  double _Position1[3];
  double _Position2[3];
  double _FurtherPoints[6][3];  ///< carried with the record, read by nothing here
  double _Values[4];            ///< the first is the deviation
  unsigned char _Unset;
};

}  // namespace galvorn

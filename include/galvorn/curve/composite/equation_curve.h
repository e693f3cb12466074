#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "galvorn/platform/geometry/foreign_curve.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

/// The definition of the attribute below; set when its identifier is registered, at load.
extern const QelVyrAttributeDef* QelFrFCurveEquationDataDef;

/// The shape of a curve given by equations: a knot vector, and for each arc three functions x, y, z
/// of the parameter counted from the arc's first knot. `CreateForeignCurve` makes the curve.
///
/// Arc ranks start at 1 minus the index offset of the knots. A missing knot vector or function, or
/// a rank out of range, is reported with `QelVyrnull`.
class QelFrFCurveEquationData : public QelForeignCurveData {
  QEL_DECLARE_CLASS(QelFrFCurveEquationData, QelForeignCurveData);

  /// Empty, for `UnStream`.
  QelFrFCurveEquationData();
  /// Copies the knots and takes over the functions, one per arc in each array. The arrays stay the
  /// caller's.
  QelFrFCurveEquationData(const QelKnotVector* knots, const QelMathFunctionX* const* x,
                          const QelMathFunctionX* const* y, const QelMathFunctionX* const* z);
  /// Copies own deep duplicates of the functions, and keep the limits.
  QelFrFCurveEquationData(const QelFrFCurveEquationData& other);
  QelFrFCurveEquationData& operator=(const QelFrFCurveEquationData& other);
  ~QelFrFCurveEquationData() override;

  /// Registers this class's identifier if need be, and answers it.
  static const QelVyrAttrId* QelVyrAttrIdSecureInit();
  static const QelVyrAttrId* GetId() { return QelVyrAttrIdSecureInit(); }
  const QelVyrAttrId* GetVyrAttrId() const override { return GetId(); }
  const QelVyrAttributeDef* GetAttributeDef() const override;

  void Eval(const QelCrvParam& param, const QelCrvEvalCommand& command,
            QelCrvEvalLocal& local) const override;
  void Eval(const QelCrvLimits& limits, int count, const QelCrvEvalCommand& command,
            QelCrvEvalResult& result) const override;
  void CreateLocalEquation(int arc, const QelMathFunctionX*& x, const QelMathFunctionX*& y,
                           const QelMathFunctionX*& z) const override;

  const QelKnotVector* GetKnotVector() const override { return _Knots ? &*_Knots : nullptr; }
  /// Limits that are unset or not finite raise `QelFrFOpeInputError` 0x20008 and change nothing:
  /// the limits are evaluated, dumped and written to streams.
  void SetLimits(const QelCrvLimits& limits) override;
  void GetLimits(QelCrvLimits& limits) const override;
  void GetMaxLimits(QelCrvLimits& limits) const override;
  void GetInternalMaxLimits(int arc, QelCrvLimits& limits) const override;

  /// The clone has the full limits. Null when a function cannot be duplicated.
  QelFrFCurveEquationData* Clone(QelCloneManager& manager) const override;
  /// Not supported: it only reports.
  void Move3D(QelTransfoManager& manager) override;
  void Dump(QelVyrOutput& output) const override;

  /// The functions are written only when all of them can be; else linear placeholders are read
  /// back. Reading gives the full limits, and raises `QelVyrNullError` for counts that disagree.
  bool IsStreamable(int version, unsigned char& answer) const override;
  void Stream(QelMathStream& stream) const override;
  void UnStream(QelMathStream& stream) override;

 private:
  using ArcFunctions = std::array<std::unique_ptr<const QelMathFunctionX>, 3>;

  int IndexOfRank(int rank) const { return rank - 1 + _Knots->GetIndexOffset(); }
  bool CheckIndex(int index) const;
  bool HasAllFunctions() const;
  void EvalArc(int index, double local, QelCrvEvalCommand command, QelCrvEvalLocal& result) const;
  void DumpKnots(QelVyrOutput& output) const;
  void DumpLimits(QelVyrOutput& output) const;

  std::optional<QelKnotVector> _Knots;
  std::vector<ArcFunctions> _Arcs;
  QelCrvLimits _Limits;
};

}  // namespace galvorn

/*
 * Splits a NURBS curve or p-NURBS in two at a point on it and hands back each side as a curve of
 * the same kind. The two creation functions check their input, build the operator and, for the
 * basic skill, run it at once; otherwise the caller must call Run before asking for pieces. Run
 * stores one multiform per side, and a cursor shared by the walk and the output methods picks
 * which one they use. The piece is then either converted to a new curve or written into one the
 * caller supplies.
 */
#include <memory>

#include "galvorn/curve/editing/break.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

namespace {

bool IsNurbsOrPNurbs(const QelCurve* curve) {
  return QelCast<QelNurbsCurve>(curve) || QelCast<QelPNurbs>(curve);
}

/// What every break holds: the factory, the configuration, and a walk over the pieces.
class QelBreakCurveCx2 : public QelBreakCurve {
 public:
  QelBreakCurveCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
      : _Factory(factory), _Configuration(configuration) {}

  int GetNumberOfPieces() const override { return _Count; }
  void Beginning() override { _Current = 0; }
  // Run already leaves the cursor on the first piece, so process the current piece before calling
  // this. With two pieces it answers true once, then false, and the cursor is then past the end,
  // where HasCurrent fails until Beginning is called.
  bool Next() override { return ++_Current < _Count; }

 protected:
  bool HasCurrent() const { return _Current >= 0 && _Current < _Count; }

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  int _Count = 0;
  // Stays -1 until Run succeeds.
  int _Current = -1;
};

/// The two pieces of a NURBS curve or p-NURBS on either side of a point.
class QelBreakNurbsCurveCx2 : public QelBreakCurveCx2 {
 public:
  QelBreakNurbsCurveCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                        QelPointOnCurve* point, bool ownsPoint)
      : QelBreakCurveCx2(factory, configuration), _Point(point), _OwnsPoint(ownsPoint) {}
  // Removal goes through the factory, which must therefore outlive this operator. A point given by
  // the caller is left alone.
  ~QelBreakNurbsCurveCx2() override {
    if (_OwnsPoint && _Point) _Factory->Remove(_Point);
  }

  void Run() override;
  QelCurve* CreateBreakCurve() override;
  void SetGlobalBreakCurve(QelCurve* curve) override;

 private:
  // Null for a NURBS curve, which is how the output methods tell the two kinds apart. It reads the
  // point unchecked, so callers test HasCurrent first: that holds only once Run has verified the
  // point and its curve.
  QelSurface* Support() const {
    const auto* pnurbs = QelCast<QelPNurbs>(_Point->GetCurve());
    return pnurbs ? pnurbs->GetSupport() : nullptr;
  }

  QelPointOnCurve* _Point;
  bool _OwnsPoint;
  std::unique_ptr<QelFrFNurbsMultiForm> _Pieces[2];
};

void QelBreakNurbsCurveCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  // The array has two slots and the loop below appends at the count, so another pass would write
  // past its end.
  if (_Count > 0) return;  // a curve is broken once
  if (!_Point || !_Point->GetCurve()) QelVyrRaiseNull();
  const QelCurve* curve = _Point->GetCurve();
  const QelCrvLimits limits = curve->GetLimits();
  // Both sides share the break parameter, so they meet there: limits 0 to 10 broken at 4 give 0 to
  // 4 and 4 to 10.
  const QelCrvLimits sides[2] = {QelCrvLimits(limits.GetLow(), _Point->GetParam(), 1),
                                 QelCrvLimits(_Point->GetParam(), limits.GetHigh(), 1)};
  for (const QelCrvLimits& side : sides) {
    _Pieces[_Count] = std::make_unique<QelFrFNurbsMultiForm>(
        _Configuration.GetSoftwareConfiguration(), curve, &side, _Factory->GetTolerance());
    // Counted only once the piece is stored, so the count never covers an empty slot.
    ++_Count;
  }
  _Current = 0;
}

QelCurve* QelBreakNurbsCurveCx2::CreateBreakCurve() {
  if (!HasCurrent()) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "BreakCurve", "CreateBreakCurve");
  }
  const QelFrFNurbsMultiForm& piece = *_Pieces[_Current];
  if (QelSurface* support = Support()) return piece.ConvertToPNurbs(_Factory, support);
  return piece.ConvertToNurbsCurve(_Factory);
}

void QelBreakNurbsCurveCx2::SetGlobalBreakCurve(QelCurve* curve) {
  if (!curve) QelVyrRaiseNull();
  if (!IsNurbsOrPNurbs(curve) || !HasCurrent()) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "BreakCurve",
                              "SetGlobalBreakCurve");
  }
  const QelFrFNurbsMultiForm& piece = *_Pieces[_Current];
  // The target must match the broken curve: a p-NURBS needs a support here, a NURBS curve needs
  // none.
  if (auto* pnurbs = QelCast<QelPNurbs>(curve); pnurbs && Support()) {
    piece.SetGlobalPNurbs(pnurbs, 1);
  } else if (auto* nurbs = QelCast<QelNurbsCurve>(curve); nurbs && !Support()) {
    piece.SetGlobalNurbsCurve(nurbs, 1);
  } else {
    // Not of the kind of the broken curve.
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "BreakCurve",
                              "SetGlobalBreakCurve");
  }
}

}  // namespace

QelBreakCurve* QelCreateBreakCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   QelCurve* curve, int knotRank, QelSkillValue skill) {
  if (!factory || !curve) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelBreakCurve",
                              !curve ? "QelNurbsCurve" : "QelGeoFactory");
  }
  if (!IsNurbsOrPNurbs(curve)) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelBreakCurve", "QelNurbsCurve");
  }
  const auto* nurbs = QelCast<QelNurbsCurve>(curve);
  const QelKnotVector& knots =
      nurbs ? *nurbs->GetKnotVector() : *QelCast<QelPNurbs>(curve)->GetKnotVector();
  // Ranks start at 1: with 5 knots, 1 and 5 are accepted while 0 and 6 raise the error.
  if (knotRank < 1 || knotRank > knots.GetNumberOfKnots()) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "knotIndex",
                         QelDescribeValue("%d is not between 1 and %d, the number of knots",
                                          knotRank, knots.GetNumberOfKnots()));
  }
  // This point is made here, so the operator is told to own it and removes it when destroyed.
  QelPointOnCurve* point = factory->CreatePointOnCurve(
      curve, QelCrvParam(knots.GetKnotValue(knotRank), curve->GetParamReference()));
  auto op = std::make_unique<QelBreakNurbsCurveCx2>(factory, configuration, point, true);
  // If the run throws, the unique pointer destroys the operator, which also removes the point
  // created above.
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

QelBreakCurve* QelCreateBreakCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   QelPointOnCurve* point, QelSkillValue skill) {
  if (!factory || !point) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelBreakCurve",
                              !point ? "QelPointOnCurve" : "QelGeoFactory");
  }
  if (!point->GetCurve()) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelBreakCurve",
                              "QelPointOnCurve Curve");
  }
  if (!IsNurbsOrPNurbs(point->GetCurve())) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelBreakCurve", "QelNurbsCurve");
  }
  // The point stays the caller's and must remain valid while the operator is used, since Run and
  // the output methods read its curve again.
  auto op = std::make_unique<QelBreakNurbsCurveCx2>(factory, configuration, point, false);
  if (skill == QelSkillBasic) op->Run();  // an error leaves nothing behind
  return op.release();
}

}  // namespace galvorn

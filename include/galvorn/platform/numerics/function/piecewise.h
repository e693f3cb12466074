#pragma once

#include <vector>

#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn {

/// Functions laid end to end. Piece i is evaluated at x - break i. A break belongs to the piece on
/// its right, and the end pieces extend outside.
class QelMathPiecewiseX : public QelMathFunctionX {
  QEL_DECLARE_CLASS(QelMathPiecewiseX, QelMathFunctionX);

 public:
  /// Copies count + 1 breaks and count pointers. No piece, a null piece or breaks that do not rise
  /// raise `QelMathInputError`; pieces handed over are deleted then.
  QelMathPiecewiseX(int count, const double* breaks, const QelMathFunctionX* const* pieces,
                    QelMathOwnership ownership = QelMathOwnership::Borrow);
  /// The same on operands, owned or not.
  QelMathPiecewiseX(std::vector<double> breaks, std::vector<QelMathOperand> pieces);

  /// The number of pieces; there is one break more.
  int GetNumberOfPieces() const { return static_cast<int>(_Pieces.size()); }
  /// Break i, from 0 to the number of pieces.
  double GetBreak(int i) const;
  /// Piece i, from 0.
  const QelMathFunctionX* GetPiece(int i) const;
  /// The index of the piece that serves at x.
  int LocatePiece(double x) const;

  double Eval(const double& x) const override;
  double EvalFirstDeriv(const double& x) const override;
  double EvalSecondDeriv(const double& x) const override;
  double EvalThirdDeriv(const double& x) const override;
  void Eval(double x, int mask, double* f, double* df = nullptr,
            double* d2f = nullptr) const override;
  void GetBreakParameters(const QelMathInterval& interval,
                          std::vector<double>& breaks) const override;

  bool IsATypeOf(int type) const override;
  bool IsOption(int mask) const override;
  int GetDirectComponents(int room, const QelMathFunctionGeneral** components) const override;
  QelMathPiecewiseX* Duplicate() const override;
  QelMathPiecewiseX* DeepDuplicate() const override;
  QelMathPiecewiseX* DeepDuplicateWithTol(const QelTolerance& tolerance) const override;
  short GetStreamDomainType(char* domain) const override;
  void Stream(QelMathStream& stream, const char* label = "") const override;
  unsigned char _IsStreamable(int version, unsigned char& answer) const override;

 private:
  void CheckPieces() const;
  QelMathPiecewiseX* CopyDeeply(const QelTolerance* tolerance) const;

  std::vector<QelMathOperand> _Pieces;
  std::vector<double> _Breaks;
};

}  // namespace galvorn

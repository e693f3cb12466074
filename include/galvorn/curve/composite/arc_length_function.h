#pragma once

#include <memory>

#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn {

class QelG2IntoC2CommonEngine;
class QelFunctionG2IntoC2;

/// Reads the function that follows its stream head. It and its duplicates own the engine together.
extern "C" QelFunctionG2IntoC2* QelFunctionXUnStream_QelFunctionG2IntoC2(
    QelMathStream& stream, const QelTolerance& tolerance);

/// One coordinate of a chain as a function of its arc length.
class QelFunctionG2IntoC2 : public QelMathBasisFunctionX {
  QEL_DECLARE_CLASS(QelFunctionG2IntoC2, QelMathBasisFunctionX);

  /// Its type number among the streamed functions of the operators.
  static constexpr short kStreamType = 20;

  /// The coordinate counts from 1; any other than 1, 2 or 3 evaluates to `QeldoubleMax`. The engine
  /// is borrowed, by duplicates too, deep or not.
  QelFunctionG2IntoC2(QelG2IntoC2CommonEngine* engine, int coordinate,
                      const QelTolerance& tolerance);

  using QelMathBasisFunctionX::Eval;
  double Eval(const double& s) const override;
  double EvalFirstDeriv(const double& s) const override;
  double EvalSecondDeriv(const double& s) const override;

  QelFunctionG2IntoC2* Duplicate() const override;
  QelFunctionG2IntoC2* DeepDuplicate() const override { return Duplicate(); }
  bool IsATypeOf(int type) const override;
  bool IsOption(int mask) const override;

  short GetStreamDomainType(char* domain) const override;
  unsigned char _IsStreamable(int version, unsigned char& answer) const override;
  void Stream(QelMathStream& stream, const char* label = "") const override;

 private:
  friend QelFunctionG2IntoC2* QelFunctionXUnStream_QelFunctionG2IntoC2(QelMathStream&,
                                                                       const QelTolerance&);

  double EvalOrder(double s, int order) const;

  int _Coordinate;
  QelG2IntoC2CommonEngine* _Engine;
  std::shared_ptr<QelG2IntoC2CommonEngine> _EngineOwner;  ///< set when it comes from a stream
};

}  // namespace galvorn

#pragma once

#include <memory>

#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelMathFunctionX;
class QelMathStream;
class QelTolerance;

/// Bits of an order mask. Any mask is accepted; only what it asks for is written, and null outputs
/// are skipped.
inline constexpr int kEvalValue = 1;
inline constexpr int kEvalFirstDeriv = 2;
inline constexpr int kEvalSecondDeriv = 4;
inline constexpr int kEvalThirdDeriv = 8;

/// The kinds that `QelMathFunctionGeneral::IsATypeOf` tests.
enum QelMathFunctionType : int {
  QelMathFunctionXType = 1,
  QelMathFunctionXYType,
  QelMathFunctionRNType,
  QelMathPolynomXType,
  QelMathLinearXType,
  QelMathQuinticXType,
  QelMathFractionXType,
  QelMathPiecewiseXType,
};

/// Whether a compound function deletes its operands.
enum class QelMathOwnership { Borrow, Own };

/// How a compound function holds an operand: it counts its holders when owned, and is a plain
/// pointer when borrowed.
using QelMathOperand = std::shared_ptr<const QelMathFunctionX>;

/// Stream tag of the platform's own functions.
inline constexpr char QelMathFunctionDomainType_Platform[3] = "QM";
/// Stream tag of the functions that the operators define.
inline constexpr char QelMathFunctionDomainType_GalvornOperators[3] = "GO";

/// Reads what follows the head of a streamed function. The result belongs to the caller.
using QelMathFunctionReader = QelMathFunctionX* (*)(QelMathStream& stream,
                                                    const QelTolerance& tolerance);
/// Gives the reader of a type number of one domain, or null.
using QelMathFunctionReaderHook = QelMathFunctionReader (*)(short type);

/// Root of the real functions of one or several variables.
///
/// Evaluation is const. Every `Create...` and `...Duplicate` result belongs to the caller. A
/// subclass that overrides one form of `Eval` brings the others along with a `using` declaration.
class QelMathFunctionGeneral : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMathFunctionGeneral, QelVyrVirtual);

 public:
  /// The class name. A subclass may answer another name than its own.
  virtual const char* IsA() const;
  /// Whether the name is that of `IsA`, of the class or of one of its ancestors.
  virtual bool IsAKindOf(const char* name) const;
  /// Whether the function is of that `QelMathFunctionType`.
  virtual bool IsATypeOf(int type) const;
  /// Whether the class computes all the orders of the mask itself; by default only the value. It
  /// never forbids a call to a single evaluator.
  virtual bool IsOption(int mask) const;
  /// 1, 2 or n.
  virtual int GetNumberOfVariables() const = 0;
  /// The number of operands. They are written only when there is room for them all.
  virtual int GetDirectComponents(int room, const QelMathFunctionGeneral** components) const;

  /// A copy that shares the operands; null by default.
  virtual QelMathFunctionGeneral* Duplicate() const;
  /// A copy that owns copies of the operands; null by default, or when one cannot be copied.
  virtual QelMathFunctionGeneral* DeepDuplicate() const;
  /// The same on another tolerance; `DeepDuplicate` by default.
  virtual QelMathFunctionGeneral* DeepDuplicateWithTol(const QelTolerance& tolerance) const;

  /// Writes the three-byte tag of the function's domain and answers its type number there, or -1
  /// when it has no stream form.
  virtual short GetStreamDomainType(char* domain) const;
  /// Writes the head, then the data. By default it raises `QelStreamError`.
  virtual void Stream(QelMathStream& stream, const char* label = "") const;
  /// Whether `Stream` works at that stream version, in the result and in `answer`; 0 by default.
  virtual unsigned char _IsStreamable(int version, unsigned char& answer) const;

  /// Whether the function can be written at that stream version; false for null.
  static bool IsStreamable(const QelMathFunctionGeneral* function, int version);
  /// Writes the tag and the type number of the function.
  static void StreamHead(QelMathStream& stream, const QelMathFunctionGeneral* function,
                         const char* className);
  /// Reads a function, which owns its parts. An unknown tag or type and too deep a nesting raise
  /// `QelStreamError`.
  static QelMathFunctionX* UnStream(QelMathStream& stream, const QelTolerance& tolerance);
  /// Tells `UnStream` where the readers of a three-byte tag are. It answers true, so that it can
  /// initialise a static.
  static bool RegisterStreamDomain(const char* tag, QelMathFunctionReaderHook hook);

  /// Marks the function as checked against the model scale; no result depends on the mark.
  void SetOKScaleReviewed() const {}
};

}  // namespace galvorn

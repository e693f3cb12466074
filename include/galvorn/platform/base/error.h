#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/meta_class.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/source_position.h"
#include "galvorn/platform/base/string.h"

namespace galvorn {

/// The message of one error code.
///
/// A text holds only the literal characters. Its segments say how to assemble the message:
/// 0x80 + n takes the next n characters; 0x1k, 0x2k and 0x3k insert parameter k (an integer, a real
/// and a text).
struct QelErrDsc {
  static constexpr int kMaxSegments = 36;

  unsigned code;
  const char* key;
  const char* request;
  int requestSegmentCount;
  unsigned char requestSegments[kMaxSegments];
  const char* diagnostic;
  int diagnosticSegmentCount;
  unsigned char diagnosticSegments[kMaxSegments];
};

/// One parameter of an error: a text, an integer or a real, kept as text. By default, absent.
class QelErrorParameter {
 public:
  QelErrorParameter() = default;
  QelErrorParameter(const char* text);
  QelErrorParameter(const std::string& text);
  QelErrorParameter(const QelString& text);
  QelErrorParameter(double value);
  template <class Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
  QelErrorParameter(Integer value) : _Text(std::to_string(value)) {}

  const std::optional<std::string>& GetText() const { return _Text; }

 private:
  std::optional<std::string> _Text;
};

/// The root of all errors.
///
/// Errors are thrown by value and caught as `const QelError&`; other exceptions pass, and clean-up
/// is left to destructors. To keep one past its handler, hold `Clone()` in a
/// `std::unique_ptr<QelError>`, which is also what an error out-argument takes. To raise it again,
/// use `throw;` inside the handler and `held->Throw()` outside it: `throw *held` would lose its
/// class. To drop it, let the handler end or reset the pointer. The class and the identifier of an
/// error are independent, and parameters are kept as given, blanks included.
class QelError : public std::exception {
 public:
  using Parameter = QelErrorParameter;

  /// An error with a code and up to three parameters.
  explicit QelError(unsigned code = 0, const Parameter& first = {}, const Parameter& second = {},
                    const Parameter& third = {},
                    QelSourcePosition position = QelSourcePosition::Current());
  /// An error that names a message of a catalogue. Its code is 0.
  QelError(const QelString& messageId, const QelString& catalog,
           QelSourcePosition position = QelSourcePosition::Current());
  QelError(const QelError& other);
  QelError& operator=(const QelError& other);
  ~QelError() override;

  /// The code; 0 when the error has none.
  unsigned GetId() const { return _Code; }
  /// The message identifier that was given, else the key of the code in the class's table, else "".
  const char* GetMsgId() const;
  /// The catalogue of the message, or "".
  const char* GetMsgCatalog() const { return _Catalog.c_str(); }

  /// Replaces the parameters. Each keeps its position; the count is that of the last one given.
  void SetParameters(const Parameter& first, const Parameter& second = {},
                     const Parameter& third = {});
  int GetNbParameters() const { return static_cast<int>(_Parameters.size()); }
  /// The text of a parameter, counted from 1; "" when there is no such parameter.
  const char* GetParameter(int position) const;

  /// What could not be done, in words.
  QelString GetNLSRequest() const;
  /// Why it could not be done, in words.
  QelString GetNLSDiagnostic() const;
  /// The class, the identifier, the diagnostic and the source position, by the file's name alone.
  const char* what() const noexcept override;

  const char* GetSourceFile() const { return _Position.file; }
  int GetSourceLine() const { return _Position.line; }

  /// The diagnoses, held by value and kept by copies.
  void SetDiagnosisList(std::vector<QelVyrDiagnosis> diagnoses);
  const std::vector<QelVyrDiagnosis>& GetDiagnosisList() const { return _Diagnoses; }

  /// The messages of the class, in increasing order of code. Empty by default.
  virtual void GetErrorTable(unsigned* count, const QelErrDsc** table) const;

  /// A copy of the same class.
  virtual std::unique_ptr<QelError> Clone() const;
  /// Throws a copy of the same class, from the caller's position.
  [[noreturn]] void Throw(QelSourcePosition position = QelSourcePosition::Current()) const;

  static QelMetaClass* MetaObject();
  virtual QelMetaClass* GetMetaObject() const;
  /// The name of the error's class.
  const char* IsA() const { return GetMetaObject()->GetName(); }
  const char* ClassName() const { return IsA(); }
  /// Whether the error is of that class or of one derived from it.
  bool IsAKindOf(const char* name) const { return GetMetaObject()->IsAKindOf(name); }

 protected:
  void SetMessage(const QelString& messageId, const QelString& catalog);

  /// The virtual half of `Throw`. Compilers do not trust a virtual function never to return.
  virtual void ThrowCopy(QelSourcePosition position) const;

  template <class Error>
  [[noreturn]] static void ThrowFrom(Error copy, QelSourcePosition position) {
    static_cast<QelError&>(copy)._Position = position;
    throw copy;
  }

 private:
  const QelErrDsc* FindRecord() const;
  std::string GetIdentifierText() const;
  std::string DescribeWithoutRecord() const;

  unsigned _Code = 0;
  QelString _MessageId;
  QelString _Catalog;
  std::vector<std::string> _Parameters;
  std::vector<QelVyrDiagnosis> _Diagnoses;
  QelSourcePosition _Position;
  mutable std::string _What;
};

/// Gives an error class its `Clone`, `Throw` and meta-object. What follows it is public.
#define QEL_DECLARE_ERROR(Class, Parent)                                 \
 public:                                                                 \
  std::unique_ptr<::galvorn::QelError> Clone() const override {          \
    return std::unique_ptr<::galvorn::QelError>(new Class(*this));       \
  }                                                                      \
  void ThrowCopy(::galvorn::QelSourcePosition position) const override { \
    ThrowFrom(*this, position);                                          \
  }                                                                      \
  QEL_DECLARE_META_OBJECT(Class, Parent, ::galvorn::QelClassImplementation, "QelNull")

/// Gives an error class the constructor (code, up to three parameters).
#define QEL_ERROR_FROM_CODE(Class, Parent)                                                        \
  explicit Class(unsigned code, const Parameter& first = {}, const Parameter& second = {},        \
                 const Parameter& third = {},                                                     \
                 ::galvorn::QelSourcePosition position = ::galvorn::QelSourcePosition::Current()) \
      : Parent(code, first, second, third, position) {}                                           \
  static_assert(true, "the macro takes a semicolon")

/// Gives an error class the constructors (identifier, catalogue) and (code, identifier, catalogue).
#define QEL_ERROR_FROM_MESSAGE(Class, Parent)                                                      \
  Class(const ::galvorn::QelString& messageId, const ::galvorn::QelString& catalog,                \
        ::galvorn::QelSourcePosition position = ::galvorn::QelSourcePosition::Current())           \
      : Class(0, messageId, catalog, position) {}                                                  \
  Class(unsigned code, const ::galvorn::QelString& messageId, const ::galvorn::QelString& catalog, \
        ::galvorn::QelSourcePosition position = ::galvorn::QelSourcePosition::Current())           \
      : Parent(code, {}, {}, {}, position) {                                                       \
    SetMessage(messageId, catalog);                                                                \
  }                                                                                                \
  static_assert(true, "the macro takes a semicolon")

/// The caller's input cannot be used.
class QelInputError : public QelError {
  QEL_DECLARE_ERROR(QelInputError, QelError);
  QEL_ERROR_FROM_CODE(QelInputError, QelError);
  QelInputError(const QelString& messageId, const QelString& catalog,
                QelSourcePosition position = QelSourcePosition::Current())
      : QelError(messageId, catalog, position) {}
};

/// A computation failed.
class QelInternalError : public QelError {
  QEL_DECLARE_ERROR(QelInternalError, QelError);
  QEL_ERROR_FROM_CODE(QelInternalError, QelError);
  QelInternalError(const QelString& messageId, const QelString& catalog,
                   QelSourcePosition position = QelSourcePosition::Current())
      : QelError(messageId, catalog, position) {}
};

/// Bad input to a free-form operator: `throw QelFrFOpeInputError(NULLPointer, "QelLiss", "curve")`.
class QelFrFOpeInputError : public QelInputError {
  QEL_DECLARE_ERROR(QelFrFOpeInputError, QelInputError);
  QEL_ERROR_FROM_CODE(QelFrFOpeInputError, QelInputError);

  /// The codes that have a message, with the parameters that it takes.
  enum Code : unsigned {
    InvalidGetUse = 0x20001,             ///< method to test first, method called
    FailingCreation = 0x20002,           ///< operator
    NULLPointer = 0x20003,               ///< operator, argument
    InvalidSupport = 0x20004,            ///< argument, kind of support, operator
    InvalidInputDegree = 0x20005,        ///< lowest, highest
    InvalidInputKnotValue = 0x20006,     ///< lowest, highest
    InvalidInputMultiplicity = 0x20007,  ///< lowest, highest
    InvalidInputValue = 0x20008,         ///< name of the value
    NonIsoparametricCurve = 0x20009,     ///< method, curve
    NonConvertibleCurveType = 0x2000a,
    NonPlanarSupportForbidden = 0x2000b,
    InvalidElementTypeInInput = 0x2000c,
    InvalidSetOfPointsInInput = 0x2000d,
    InvalidAngularSection = 0x2000e,          ///< object, degrees
    VectorNotInTangentPlane = 0x2000f,        ///< vector, surface, point
    DegeneratedSurface = 0x20010,             ///< surface, point
    FirstFundamentalFormNULL = 0x20011,       ///< surface, direction
    SetOfImposedPointsCROSSED = 0x20012,      ///< set
    SetOfImposedPointsOUTOFLIMITS = 0x20013,  ///< set
    NewImposedPointCROSSING = 0x20014,        ///< point
    NewImposedPointOUTOFLIMITS = 0x20015,     ///< point
    NonConvertibleSurfaceType = 0x20016,      ///< surface
    InvalidInputContinuity = 0x20017,         ///< object, least continuity
    InvalidProfilePosition = 0x20018,
    NoIntersection = 0x20019,  ///< parameter
  };

  void GetErrorTable(unsigned* count, const QelErrDsc** table) const override;
  /// The same table, for other classes that use these codes.
  static void GetOperatorErrorTable(unsigned* count, const QelErrDsc** table);
};

/// Bad input to a mathematical object or a solver.
class QelMathInputError : public QelInputError {
  QEL_DECLARE_ERROR(QelMathInputError, QelInputError);
  QEL_ERROR_FROM_CODE(QelMathInputError, QelInputError);
};

/// Bad input to a geometric object, by code.
class QelGeometricObjectsInputError : public QelInputError {
  QEL_DECLARE_ERROR(QelGeometricObjectsInputError, QelInputError);
  QEL_ERROR_FROM_CODE(QelGeometricObjectsInputError, QelInputError);
};

/// A failure in a geometric object, by code.
class QelGeometricObjectsInternalError : public QelInternalError {
  QEL_DECLARE_ERROR(QelGeometricObjectsInternalError, QelInternalError);
  QEL_ERROR_FROM_CODE(QelGeometricObjectsInternalError, QelInternalError);
};

/// Bad input to a geometric object, by message.
class QelGeoObInError : public QelInputError {
  QEL_DECLARE_ERROR(QelGeoObInError, QelInputError);
  QEL_ERROR_FROM_MESSAGE(QelGeoObInError, QelInputError);
};

/// Bad input to a geometric operator.
class QelGeoOpInError : public QelInputError {
  QEL_DECLARE_ERROR(QelGeoOpInError, QelInputError);
  QEL_ERROR_FROM_MESSAGE(QelGeoOpInError, QelInputError);
};

/// Bad input to a topological operator.
class QelTopOpInError : public QelInputError {
  QEL_DECLARE_ERROR(QelTopOpInError, QelInputError);
  QEL_ERROR_FROM_MESSAGE(QelTopOpInError, QelInputError);
};

/// A failure in a geometric object, by message.
class QelGeoObIntError : public QelInternalError {
  QEL_DECLARE_ERROR(QelGeoObIntError, QelInternalError);
  QEL_ERROR_FROM_MESSAGE(QelGeoObIntError, QelInternalError);
};

/// A failure in a geometric operator.
class QelGeoOpIntError : public QelInternalError {
  QEL_DECLARE_ERROR(QelGeoOpIntError, QelInternalError);
  QEL_ERROR_FROM_MESSAGE(QelGeoOpIntError, QelInternalError);
};

/// Something that had to exist was missing. `QelVyrRaiseNull` throws it.
class QelVyrNullError : public QelInternalError {
  QEL_DECLARE_ERROR(QelVyrNullError, QelInternalError);
  explicit QelVyrNullError(QelSourcePosition position = QelSourcePosition::Current());
};

/// An array could not be allocated.
class QelVyrNoMoreMemoryError : public QelInternalError {
  QEL_DECLARE_ERROR(QelVyrNoMoreMemoryError, QelInternalError);
  explicit QelVyrNoMoreMemoryError(std::size_t byteCount,
                                   QelSourcePosition position = QelSourcePosition::Current());

  /// The size that was asked for.
  std::size_t GetByteCount() const { return _ByteCount; }

 private:
  std::size_t _ByteCount;
};

/// A stream cannot be read, or an object cannot be written. The text is its one parameter.
class QelStreamError : public QelInternalError {
  QEL_DECLARE_ERROR(QelStreamError, QelInternalError);
  explicit QelStreamError(const QelString& text,
                          QelSourcePosition position = QelSourcePosition::Current());
};

}  // namespace galvorn

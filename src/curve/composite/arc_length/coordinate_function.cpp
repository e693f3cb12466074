/*
 * Presents one coordinate of an arc-length engine as a function of the abscissa, with its first
 * two derivatives, and writes it to and reads it from a stream. All evaluations pass through one
 * selector on coordinate and order. A function built directly borrows its engine, while one read
 * from a stream shares in owning it, as do its duplicates. A reader registered during static
 * initialisation ties the stream type to the function that rebuilds the object.
 */
#include <cstring>

#include "galvorn/curve/composite/arc_length_engine.h"
#include "galvorn/curve/composite/arc_length_function.h"
#include "galvorn/curve/composite/function_readers.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/math_stream.h"

namespace galvorn {

namespace {

/// The stream form of the function and its own version.
constexpr short kStreamVersion = 1;

}  // namespace

QelFunctionG2IntoC2::QelFunctionG2IntoC2(QelG2IntoC2CommonEngine* engine, int coordinate,
                                         const QelTolerance& tolerance)
    : QelMathBasisFunctionX(tolerance, 1), _Coordinate(coordinate), _Engine(engine) {
  // The engine raises outside its abscissa, and differences must not step there.
  if (engine) SetDomain(QelMathInterval(0, engine->GetTotalCCVLength()));
}

// Order 0 is the value, 1 the first derivative and anything else the second. The constructor
// accepts any coordinate, so the range 1 to 3 is checked here; a coordinate outside it, or a
// missing engine, answers QeldoubleMax.
double QelFunctionG2IntoC2::EvalOrder(double s, int order) const {
  if (_Coordinate < 1 || _Coordinate > 3) return QeldoubleMax;
  if (!_Engine) {
    QelVyrnull();
    return QeldoubleMax;
  }
  switch (order) {
    case 0:
      return _Coordinate == 1   ? _Engine->EvalX(s)
             : _Coordinate == 2 ? _Engine->EvalY(s)
                                : _Engine->EvalZ(s);
    case 1:
      return _Coordinate == 1   ? _Engine->EvalFirstDeriv_X(s)
             : _Coordinate == 2 ? _Engine->EvalFirstDeriv_Y(s)
                                : _Engine->EvalFirstDeriv_Z(s);
    default:
      return _Coordinate == 1   ? _Engine->EvalSecondDeriv_X(s)
             : _Coordinate == 2 ? _Engine->EvalSecondDeriv_Y(s)
                                : _Engine->EvalSecondDeriv_Z(s);
  }
}

double QelFunctionG2IntoC2::Eval(const double& s) const { return EvalOrder(s, 0); }
double QelFunctionG2IntoC2::EvalFirstDeriv(const double& s) const { return EvalOrder(s, 1); }
double QelFunctionG2IntoC2::EvalSecondDeriv(const double& s) const { return EvalOrder(s, 2); }

QelFunctionG2IntoC2* QelFunctionG2IntoC2::Duplicate() const {
  auto* copy = new QelFunctionG2IntoC2(_Engine, _Coordinate, GetTolerance());
  // The copy uses the same engine and takes a share in its ownership, so it may outlive the
  // original. Where _EngineOwner is empty, the engine's creator must keep it alive for both.
  copy->_EngineOwner = _EngineOwner;
  return copy;
}

bool QelFunctionG2IntoC2::IsATypeOf(int type) const { return type == 0; }

bool QelFunctionG2IntoC2::IsOption(int mask) const { return mask != 8; }

short QelFunctionG2IntoC2::GetStreamDomainType(char* domain) const {
  // The caller's buffer must have room for these 3 bytes.
  std::memcpy(domain, QelMathFunctionDomainType_GalvornOperators, 3);
  return kStreamType;
}

unsigned char QelFunctionG2IntoC2::_IsStreamable(int /*version*/, unsigned char& answer) const {
  answer = 1;
  return 1;
}

// After the head come version, coordinate, an engine flag and the engine if there is one. The
// reader below expects this order, so the two have to change together.
void QelFunctionG2IntoC2::Stream(QelMathStream& stream, const char* label) const {
  QelMathFunctionGeneral::StreamHead(stream, this, "QelFunctionG2IntoC2");
  stream.WriteShort(kStreamVersion, "");
  stream.WriteShort(static_cast<short>(_Coordinate), "");
  stream.WriteShort(_Engine ? 1 : 0, "");
  if (_Engine) _Engine->Stream(stream, label);
}

QelFunctionG2IntoC2* QelFunctionXUnStream_QelFunctionG2IntoC2(QelMathStream& stream,
                                                              const QelTolerance& tolerance) {
  stream.ReadShort("");  // the version
  const int coordinate = stream.ReadShort("");
  std::shared_ptr<QelG2IntoC2CommonEngine> engine;
  // UnStream can answer null although the flag was 1. The function is still made, and then
  // evaluates to QeldoubleMax.
  if (stream.ReadShort("") == 1) {
    engine.reset(QelG2IntoC2CommonEngine::UnStream(stream, tolerance, ""));
  }
  auto* function = new QelFunctionG2IntoC2(engine.get(), coordinate, tolerance);
  // Moving the owner does not move the engine, so the raw pointer given to the constructor stays
  // valid.
  function->_EngineOwner = std::move(engine);
  return function;
}
QEL_EXPORT_FUNCTION(QelFunctionXUnStream_QelFunctionG2IntoC2);

namespace {

QelMathFunctionX* ReadCoordinateFunction(QelMathStream& stream, const QelTolerance& tolerance) {
  return QelFunctionXUnStream_QelFunctionG2IntoC2(stream, tolerance);
}

// The variable exists for the call in its initialiser, which registers the reader before it is
// needed; nothing reads its value.
[[maybe_unused]] const bool kRegistered =
    QelRegisterFunctionXReader(QelFunctionG2IntoC2::kStreamType, ReadCoordinateFunction);

}  // namespace

}  // namespace galvorn

/*
 * Evaluates the scalar function whose zeros are the spine parameters w where the frame's plane
 * passes through a fixed point, with its first and second derivatives for the root solver. The
 * mapping turns w into a curve and a parameter on it, the composite curve gives the derivatives
 * there, and Eval combines them with the viewing direction. The function can also be written to a
 * stream and rebuilt from it; a rebuilt function keeps its own hold on the mapping, while one made
 * by the constructor only borrows it.
 */
#include "galvorn/sweep/frame/pseudo_ortho_function.h"

#include <cstring>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/function_readers.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

constexpr const char* kClassName = "QelMvFrPseudoOrthoFunctionX";
// These two numbers are written to the stream, and the reader consumes both without acting on
// their values.
constexpr short kBuildVersion = 1;
constexpr short kPreciseMapping = 2;

}  // namespace

// Takes no hold on the mapping, so the caller must keep it alive as long as the function, unless
// `_OwnsMapping` is set afterwards as the stream reader does. A null mapping is accepted here and
// reported by Eval.
QelMvFrPseudoOrthoFunctionX::QelMvFrPseudoOrthoFunctionX(const QelTolerance& tolerance,
                                                         const QelFrFCompositeCurveMapping* mapping,
                                                         const QelMathPoint& point,
                                                         const QelMathDirection& direction,
                                                         int curveIndex)
    : QelMathBasisFunctionX(tolerance, 1),
      _Mapping(mapping),
      _Curve(mapping ? mapping->GetCompositeCurve() : nullptr),
      _Direction(direction),
      _Point(point),
      _CurveIndex(curveIndex),
      _Level(GetVyrLevel(_Curve ? _Curve->GetSoftwareConfiguration() : nullptr)) {}

QelMvFrPseudoOrthoFunctionX::QelMvFrPseudoOrthoFunctionX(const QelMvFrPseudoOrthoFunctionX& other)
    : QelMathBasisFunctionX(other),
      _Mapping(other._Mapping),
      _Curve(other._Curve),
      _Direction(other._Direction),
      _Point(other._Point),
      _CurveIndex(other._CurveIndex),
      _Level(other._Level),
      _OwnsMapping(other._OwnsMapping) {
  // The chain caches its precise mapping: each hold on it is a reference on the chain, so that the
  // copy of a read function outlives the function it came from.
  if (_OwnsMapping) _Mapping = CreatePreciseCompositeCurveMapping(_Curve);
}

QelMvFrPseudoOrthoFunctionX::~QelMvFrPseudoOrthoFunctionX() {
  // Gives back the reference taken by the copy constructor or the stream reader; a borrowed
  // mapping is left alone.
  if (_OwnsMapping && _Mapping) {
    auto* mapping = const_cast<QelFrFCompositeCurveMapping*>(_Mapping);
    PrivRemove(mapping);
  }
}

QelMvFrPseudoOrthoFunctionX* QelMvFrPseudoOrthoFunctionX::Duplicate() const {
  return new QelMvFrPseudoOrthoFunctionX(*this);
}

// The bits of `mask` select the outputs: 1 the value, 2 the first derivative, 4 the second. An
// output is written only if its bit is set and its pointer is not null. Without a mapping or curve
// nothing is written.
void QelMvFrPseudoOrthoFunctionX::Eval(double w, int mask, double* f, double* df,
                                       double* d2f) const {
  if (!_Mapping || !_Curve) {
    QelVyrnull();
    return;
  }
  const QelMathVector& d = _Direction;
  int curve = _CurveIndex;
  QelCrvParam param;
  double t1 = 0.0, t2 = 0.0;
  const bool exact = _Level >= QelVyrVersionLevel_Sweep_PseudoOrthoFunctionXDerivativeV2;
  if (exact) {
    // The chain rule for a derivative needs the lower orders of the parameter too, so a mask of 4
    // becomes 7 and a mask of 2 becomes 3.
    const int orders = mask & 4 ? 7 : mask & 2 ? 3 : 1;
    double t = 0.0;
    // With index -1 the mapping chooses the curve and writes its number into `curve`; otherwise
    // `curve` goes in as the given index and w is read on that curve.
    if (_CurveIndex == -1) {
      _Mapping->EvalCurveParams(&w, 1, orders, &curve, &t, &t1, &t2);
    } else {
      _Mapping->EvalCurveParamsOnCurves(&w, 1, orders, &curve, &t, &t1, &t2);
    }
    // The curve places t on its own arcs.
    param = QelCrvParam(t, _Curve->GetCurve(curve)->GetParamReference());
  } else {
    param = _CurveIndex == -1 ? _Mapping->GetCrvParam(w, curve)
                              : _Mapping->GetCrvParamOnCurve(w, _CurveIndex);
  }
  QelMathPoint c;
  QelMathVector c1, c2, c3;
  _Curve->Eval(QelFrFCCvParam(curve, param), QelCrvEvalCommand::EvalUpToThirdDerivative, &c, &c1,
               &c2, &c3);
  const QelMathVector v = _Point - c;
  const double dc1 = d.Dot(c1), dc2 = d.Dot(c2), dc3 = d.Dot(c3), dv = d.Dot(v);
  // For a unit direction this is N.v, with N the tangent less its part along D. With d = (0, 0,
  // 1), c1 = (1, 0, 2) and v = (3, 0, 5) it gives 13 - 2 * 5 = 3, the product of the parts across
  // D alone.
  const double value = c1.Dot(v) - dc1 * dv;
  if ((mask & 1) && f) *f = value;
  if (!exact) {
    if ((mask & 2) && df) *df = c1.SquareNorm() + v.Dot(c2) - dc2 * dv - dc1 * dc1;
    if ((mask & 4) && d2f) *d2f = 3.0 * c1.Dot(c2) + v.Dot(c3) - dc3 * dv - 3.0 * dc1 * dc2;
    return;
  }
  // On a curve that the chain runs backwards, both parameter derivatives change sign. The sign
  // cancels in s1 * s1 but not in the terms linear in s1 and s2.
  const double o = _Curve->GetOrientation(curve) == -1 ? -1.0 : 1.0;
  const double s1 = o * t1, s2 = o * t2;
  // g1 and g2 are the derivatives by the curve parameter, using v' = -c1; the lines below carry
  // them over to w. With g1 = -4, g2 = 2, s1 = 3 and s2 = 1, the first derivative is -12 and the
  // second 18 - 4 = 14.
  const double g1 = dc1 * dc1 - dc2 * dv - c1.SquareNorm() + v.Dot(c2);
  const double g2 = 3.0 * dc1 * dc2 - dc3 * dv - 3.0 * c1.Dot(c2) + v.Dot(c3);
  if ((mask & 2) && df) *df = g1 * s1;
  if ((mask & 4) && d2f) *d2f = g2 * s1 * s1 + g1 * s2;
}

double QelMvFrPseudoOrthoFunctionX::Eval(const double& w) const {
  // Preset because Eval writes nothing when the mapping or curve is absent; the result is then 0.
  // The two derivative wrappers do the same.
  double f = 0.0;
  Eval(w, 1, &f);
  return f;
}

double QelMvFrPseudoOrthoFunctionX::EvalFirstDeriv(const double& w) const {
  double df = 0.0;
  Eval(w, 2, nullptr, &df);
  return df;
}

double QelMvFrPseudoOrthoFunctionX::EvalSecondDeriv(const double& w) const {
  double d2f = 0.0;
  Eval(w, 4, nullptr, nullptr, &d2f);
  return d2f;
}

short QelMvFrPseudoOrthoFunctionX::GetStreamDomainType(char* domain) const {
  // Copies exactly three bytes, so the caller's buffer must hold at least that many.
  std::memcpy(domain, QelMathFunctionDomainType_GalvornOperators, 3);
  return kStreamType;
}

unsigned char QelMvFrPseudoOrthoFunctionX::_IsStreamable(int /*version*/,
                                                         unsigned char& answer) const {
  answer = 1;
  return 1;
}

void QelMvFrPseudoOrthoFunctionX::Stream(QelMathStream& stream, const char* /*label*/) const {
  QelVyrStream& geometryStream = QelVyrStream::From(stream);
  const bool comment = stream.IsDumpMode();
  if (comment) stream.OpenDumpComment(kClassName);
  QelMathFunctionGeneral::StreamHead(stream, this, kClassName);
  // From here on the order and types of the writes must match the reads in
  // QelFunctionXUnStream_MvFrPseudoOrthoFunctionX, which starts at this number and not at the
  // head.
  stream.WriteShort(kBuildVersion);
  stream.WriteShort(static_cast<short>(_CurveIndex));
  stream.WriteShort(kPreciseMapping);
  stream.WriteShort(_Curve ? 1 : 0);
  if (_Curve) _Curve->Stream(geometryStream);
  stream.WriteDouble(_Point.GetX());
  stream.WriteDouble(_Point.GetY());
  stream.WriteDouble(_Point.GetZ());
  stream.WriteDouble(_Direction.GetX());
  stream.WriteDouble(_Direction.GetY());
  stream.WriteDouble(_Direction.GetZ());
  if (comment) stream.CloseDumpComment(kClassName);
}

QelMvFrPseudoOrthoFunctionX* QelFunctionXUnStream_MvFrPseudoOrthoFunctionX(
    QelMathStream& stream, const QelTolerance& /*tolerance*/) {
  QelVyrStream& geometryStream = QelVyrStream::From(stream);
  const bool comment = stream.IsDumpMode();
  if (comment) stream.OpenDumpComment(kClassName);
  stream.ReadShort("MvFrPseudoOrthoFunctionXStreamBuildVersion");
  const int curveIndex = stream.ReadShort("CrvIndex");
  stream.ReadShort("PreciseMapping");
  const short withChain = stream.ReadShort("WithCCV");
  double ratio = 1.0;
  QelChainRef chain;
  if (withChain != 0)
    chain = QelChainRef::Adopt(QelUnStreamFrFCompositeCurve(geometryStream, 1, ratio));
  QelMathPoint point;
  point.SetX(stream.ReadDouble("XPt"));
  point.SetY(stream.ReadDouble("YPt"));
  point.SetZ(stream.ReadDouble("ZPt"));
  // The ratio set while reading the chain also scales the point, so both stay in the same units.
  // The direction has no length to convert and is left as read.
  point = QelMathPoint(QelMathVector(point) * ratio);
  QelMathVector direction;
  direction.SetX(stream.ReadDouble("XDir"));
  direction.SetY(stream.ReadDouble("YDir"));
  direction.SetZ(stream.ReadDouble("ZDir"));
  if (comment) stream.CloseDumpComment(kClassName);
  // Tested only after the whole record is consumed, so the stream stands past it even when no
  // function is returned.
  if (!chain) return nullptr;
  // A curve index from the stream must name a curve of the chain it came with.
  if (curveIndex < -1 || curveIndex >= chain->GetNumberOfCurves()) return nullptr;
  // Made while `chain` still holds the curve; the mapping's own reference then keeps the curve
  // alive after the local one is gone. Setting `_OwnsMapping` below makes the destructor give that
  // reference back.
  QelFrFCompositeCurveMapping* mapping = CreatePreciseCompositeCurveMapping(chain.Get());
  auto* function = new QelMvFrPseudoOrthoFunctionX(chain->GetTolerance(), mapping, point,
                                                   QelMathDirection(direction), curveIndex);
  function->_OwnsMapping = 1;
  return function;
}
QEL_EXPORT_FUNCTION(QelFunctionXUnStream_MvFrPseudoOrthoFunctionX);

namespace {

// The registry takes a function returning the base type, and C++ does not convert between function
// pointers whose return types differ, hence this wrapper.
QelMathFunctionX* ReadPseudoOrthoFunction(QelMathStream& stream, const QelTolerance& tolerance) {
  return QelFunctionXUnStream_MvFrPseudoOrthoFunctionX(stream, tolerance);
}

// The initialiser registers the reader during static initialisation, under the same key that
// GetStreamDomainType returns. The variable itself is not read.
[[maybe_unused]] const bool kRegistered =
    QelRegisterFunctionXReader(QelMvFrPseudoOrthoFunctionX::kStreamType, ReadPseudoOrthoFunction);

}  // namespace

}  // namespace galvorn

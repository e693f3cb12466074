/*
 * Holds a curve as three coordinate functions per arc, one arc between each two neighbouring
 * knots, and evaluates, copies, traces and streams it. A global parameter is first turned into an
 * arc and a local value measured from that arc's first knot, and EvalArc then calls the functions
 * of that arc. The knot vector, the arc table and the limits belong together: there is one arc
 * fewer than there are knots, and the limits start as the full knot range. An object without knots
 * is empty, and its methods report null until the constructor or UnStream has filled it.
 */
#include "galvorn/curve/composite/equation_curve.h"

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/stream/math_stream.h"

namespace galvorn {

// Starts null and is handed to SecureInit below. The null is a constant initialiser, so it is in
// place before kRegistered runs and cannot overwrite what the registration stores.
const QelVyrAttributeDef* QelFrFCurveEquationDataDef = nullptr;

namespace {

/// The first stream version that carries the functions.
constexpr int kVersionWithFunctions = 1670;
/// The first stream version that can hold the attribute.
constexpr int kFirstStreamableVersion = 1005;

// Handed to SecureInit as the creator. The object has no knots yet, so UnStream has to fill it
// before it can be evaluated.
QelVyrAttribute* CreateEmpty() { return new QelFrFCurveEquationData(); }

/// Deep copies of the functions of every arc.
template <class Arcs>
Arcs Duplicates(const Arcs& arcs, bool& complete) {
  Arcs copies(arcs.size());
  complete = true;
  for (std::size_t j = 0; j < arcs.size(); ++j) {
    for (int c = 0; c < 3; ++c) {
      // An empty slot stays empty and does not count as a failure; only a copy that comes back
      // null clears complete.
      if (!arcs[j][c]) continue;
      copies[j][c].reset(static_cast<const QelMathFunctionX*>(arcs[j][c]->DeepDuplicate()));
      complete = complete && copies[j][c] != nullptr;
    }
  }
  return copies;
}

// Forces the registration while the program's statics are initialised, even if nobody has called a
// method of the class yet.
[[maybe_unused]] const QelVyrAttrId* const kRegistered =
    QelFrFCurveEquationData::QelVyrAttrIdSecureInit();

}  // namespace

// The local static makes the registration run once, whichever caller comes first. The id of the
// base class is an argument, so the base is registered before this class.
const QelVyrAttrId* QelFrFCurveEquationData::QelVyrAttrIdSecureInit() {
  static const QelVyrAttrId* const id = QelVyrAttrId::SecureInit(
      "QelFrFCurveEquationData", "QelFrFCurveEquationDataAttr",
      QelForeignCurveData::QelVyrAttrIdSecureInit(), 1, CreateEmpty, 0, QelFrFCurveEquationDataDef);
  return id;
}

const QelVyrAttributeDef* QelFrFCurveEquationData::GetAttributeDef() const {
  // Registers first, because the definition may still be null when another static initialiser
  // calls this.
  QelVyrAttrIdSecureInit();
  return QelFrFCurveEquationDataDef;
}

// ---- Construction ----

QelFrFCurveEquationData::QelFrFCurveEquationData() = default;

QelFrFCurveEquationData::QelFrFCurveEquationData(const QelKnotVector* knots,
                                                 const QelMathFunctionX* const* x,
                                                 const QelMathFunctionX* const* y,
                                                 const QelMathFunctionX* const* z) {
  // Without knots the constructor returns before it takes any function, so the caller still owns
  // them all.
  if (!knots) {
    QelVyrnull();
    return;
  }
  _Knots.emplace(*knots, 1.0, 0.0, &QelGetDefaultTolerance());
  // Four knots make three arcs. The arrays x, y and z must hold at least that many entries when
  // they are given.
  const int arcs = _Knots->GetNumberOfKnots() - 1;
  _Arcs.resize(arcs);
  for (int j = 0; j < arcs; ++j) {
    // The slot takes ownership of the function, so the caller must not delete it or pass the same
    // pointer twice. A missing array leaves its coordinate null in every arc.
    _Arcs[j][0].reset(x ? x[j] : nullptr);
    _Arcs[j][1].reset(y ? y[j] : nullptr);
    _Arcs[j][2].reset(z ? z[j] : nullptr);
  }
  GetMaxLimits(_Limits);
}

QelFrFCurveEquationData::QelFrFCurveEquationData(const QelFrFCurveEquationData& other)
    : QelForeignCurveData(other), _Knots(other._Knots), _Limits(other._Limits) {
  // The flag is not read here: a function whose copy failed is a null slot, which HasAllFunctions
  // shows. Clone is stricter and gives up.
  bool complete = true;
  _Arcs = Duplicates(other._Arcs, complete);
}

QelFrFCurveEquationData& QelFrFCurveEquationData::operator=(const QelFrFCurveEquationData& other) {
  if (this == &other) return *this;
  bool complete = true;
  // The copies are finished before any member changes, so an exception while copying leaves this
  // object as it was.
  _Arcs = Duplicates(other._Arcs, complete);
  _Knots = other._Knots;
  _Limits = other._Limits;
  return *this;
}

QelFrFCurveEquationData::~QelFrFCurveEquationData() = default;

// ---- Arcs and limits ----

bool QelFrFCurveEquationData::CheckIndex(int index) const {
  // There is one arc fewer than knots, so an index that passes here makes both knots[index] and
  // knots[index + 1] valid.
  if (_Knots && index >= 0 && index < static_cast<int>(_Arcs.size())) return true;
  QelVyrnull();
  return false;
}

// Also true when there are no arcs at all.
bool QelFrFCurveEquationData::HasAllFunctions() const {
  for (const ArcFunctions& arc : _Arcs) {
    for (const auto& function : arc) {
      if (!function) return false;
    }
  }
  return true;
}

// The limits are not compared with the knots, so a caller who needs them inside the curve has to
// compare them with GetMaxLimits.
void QelFrFCurveEquationData::SetLimits(const QelCrvLimits& limits) {
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  _Limits = limits;
}

void QelFrFCurveEquationData::GetLimits(QelCrvLimits& limits) const {
  // Only the two values come from _Limits; the reference is this object's own, whatever limits
  // were given to SetLimits.
  limits = QelCrvLimits(_Limits.GetLowValue(), _Limits.GetHighValue(), GetParamReference());
}

void QelFrFCurveEquationData::GetMaxLimits(QelCrvLimits& limits) const {
  if (!_Knots) {
    QelVyrnull();
    return;
  }
  limits = QelCrvLimits(_Knots->GetFirstKnot(), _Knots->GetLastKnot(), GetParamReference());
}

void QelFrFCurveEquationData::GetInternalMaxLimits(int arc, QelCrvLimits& limits) const {
  // Without knots the index becomes -1, which CheckIndex reports, so limits stays unchanged.
  const int index = _Knots ? IndexOfRank(arc) : -1;
  if (!CheckIndex(index)) return;
  const double* knots = _Knots->GetKnots();
  limits = QelCrvLimits(knots[index], knots[index + 1], GetParamReference());
}

// ---- Evaluation ----

void QelFrFCurveEquationData::EvalArc(int index, double local, QelCrvEvalCommand command,
                                      QelCrvEvalLocal& result) const {
  result.SetCommand(command);
  // Bit 1 asks for the point, 2 for the first, 4 for the second and 8 for the third derivative.
  // Command 10, for example, calls Eval with mask 2 and then EvalThirdDeriv.
  const int mask = static_cast<int>(command);
  const ArcFunctions& arc = _Arcs[index];
  double values[3][3] = {};
  double third[3] = {};
  for (int c = 0; c < 3; ++c) {
    // A missing function is reported and its coordinate stays zero; the other two are still
    // evaluated.
    if (!arc[c]) {
      QelVyrnull();
      continue;
    }
    if (mask & 7) arc[c]->Eval(local, mask & 7, &values[c][0], &values[c][1], &values[c][2]);
    if (mask & 8) third[c] = arc[c]->EvalThirdDeriv(local);
  }
  // The table is filled by coordinate and read by order: values[1][2] is the second derivative of
  // y.
  if (mask & 1) result.SetPoint(QelMathPoint(values[0][0], values[1][0], values[2][0]));
  if (mask & 2) result.SetFirstDeriv(QelMathVector(values[0][1], values[1][1], values[2][1]));
  if (mask & 4) result.SetSecondDeriv(QelMathVector(values[0][2], values[1][2], values[2][2]));
  if (mask & 8) result.SetThirdDeriv(QelMathVector(third));
}

void QelFrFCurveEquationData::Eval(const QelCrvParam& param, const QelCrvEvalCommand& command,
                                   QelCrvEvalLocal& local) const {
  if (!_Knots) return QelVyrnull();
  // Ranks run from 1 - o; function r - 1 + o spans the knots of that index and the next.
  const int index = IndexOfRank(param.GetArc() - _Knots->GetIndexOffset());
  if (!CheckIndex(index)) return;
  // The functions count from the first knot of their arc. With knots 0, 2, 5 and offset 0, arc 2
  // at parameter 3.5 gives index 1 and local value 1.5.
  EvalArc(index, param.GetParam() - _Knots->GetKnots()[index], command, local);
}

void QelFrFCurveEquationData::Eval(const QelCrvLimits& limits, int count,
                                   const QelCrvEvalCommand& command,
                                   QelCrvEvalResult& result) const {
  if (count <= 0) return;
  if (!_Knots) return QelVyrnull();
  const double u0 = limits.GetLowValue(), u1 = limits.GetHighValue();
  // A count of 1 has no interval to divide by. Its step is not used, since that sample is also the
  // last one and takes the high limit.
  const double step = count < 2 ? 1.0 : (u1 - u0) / (count - 1);
  result.SetSize(command, count);
  for (int j = 0; j < count; ++j) {
    // The last sample is the high limit itself, so rounding in j * step cannot carry it past the
    // end. Limits 0 to 3 with count 4 give 0, 1, 2 and 3.
    const double u = j == count - 1 ? u1 : u0 + j * step;
    double local = 0;
    int arc = 1;
    _Knots->ConvertGlobalToLocalParameter(u, local, arc);
    // Arcs count from 1 here and the table from 0. A sample without an arc is reported and
    // skipped, and the rest are still evaluated.
    if (!CheckIndex(arc - 1)) continue;
    EvalArc(arc - 1, local, command, result.GetLocal(j));
  }
}

void QelFrFCurveEquationData::CreateLocalEquation(int arc, const QelMathFunctionX*& x,
                                                  const QelMathFunctionX*& y,
                                                  const QelMathFunctionX*& z) const {
  // The outputs are cleared first, so a caller sees three nulls after each early return below.
  x = y = z = nullptr;
  if (!_Knots) return QelVyrnull();
  const int index = _Knots->GetRealArcIndex(arc - 1) + _Knots->GetIndexOffset();
  if (!CheckIndex(index)) return;
  const ArcFunctions& functions = _Arcs[index];
  if (!functions[0] || !functions[1] || !functions[2]) return QelVyrnull();
  // The duplicates are not kept here; they pass to the caller.
  x = static_cast<const QelMathFunctionX*>(functions[0]->Duplicate());
  y = static_cast<const QelMathFunctionX*>(functions[1]->Duplicate());
  z = static_cast<const QelMathFunctionX*>(functions[2]->Duplicate());
}

// ---- Copies and traces ----

QelFrFCurveEquationData* QelFrFCurveEquationData::Clone(QelCloneManager& /*manager*/) const {
  if (!_Knots) {
    QelVyrnull();
    return nullptr;
  }
  bool complete = true;
  std::vector<ArcFunctions> copies = Duplicates(_Arcs, complete);
  // The clone is allocated only after all copies succeeded, so giving up here frees just the
  // copies already made.
  if (!complete) return nullptr;
  auto* clone = new QelFrFCurveEquationData();
  // The knots must be set before GetMaxLimits reads them.
  clone->_Knots = _Knots;
  clone->_Arcs = std::move(copies);
  clone->GetMaxLimits(clone->_Limits);  // the clone has the full limits
  return clone;
}

// Moving is not supported: the call reports an error and leaves the equations unchanged.
void QelFrFCurveEquationData::Move3D(QelTransfoManager& /*manager*/) { qelvyrerror(); }

// Reads the knots unchecked, as DumpLimits does, so Dump tests them before it calls either. Four
// knots with offset 1 print as 3 arcs ranked from 0 to 2.
void QelFrFCurveEquationData::DumpKnots(QelVyrOutput& output) const {
  const int m = _Knots->GetNumberOfKnots();
  const int offset = _Knots->GetIndexOffset();
  output << " Knot Vector : Knots Number    = " << m << "\n"
         << " Knot Vector : Degree          = " << _Knots->GetDegree() << "\n"
         << " Knot Vector : IsPeriodic      = " << (_Knots->IsPeriodic() ? 1 : 0) << "\n"
         << " Knot Vector : IsUniform       = " << (_Knots->IsUniform() ? 1 : 0) << "\n"
         << " Knot Vector : Vertices Number = " << _Knots->GetNumberOfVertices() << "\n"
         << " Knot Vector defines " << m - 1 << " Arc(s)"
         << "  ranked from " << 1 - offset << "  to  " << m - 1 - offset << "\n";
  for (int j = 0; j < m; ++j) {
    output << "Knot  ( " << j + 1 << " )= " << _Knots->GetKnots()[j]
           << "Multiplicity =  " << _Knots->GetMultiplicities()[j] << "\n";
  }
}

void QelFrFCurveEquationData::DumpLimits(QelVyrOutput& output) const {
  const int offset = _Knots->GetIndexOffset();
  int startArc = 1, endArc = 1;
  double startLocal = 0, endLocal = 0;
  _Knots->ConvertGlobalToLocalParameter(_Limits.GetLowValue(), startLocal, startArc);
  _Knots->ConvertGlobalToLocalParameter(_Limits.GetHighValue(), endLocal, endArc);
  output << " StartRank  = " << startArc - offset << " Start   = " << startLocal << "\n"
         << " EndRank    = " << endArc - offset << " End     = " << endLocal << "\n";
}

void QelFrFCurveEquationData::Dump(QelVyrOutput& output) const {
  output << "  Dump QelFrFCurveEquationData values : \n ____________________________________\n";
  if (!_Knots) return QelVyrnull();
  DumpKnots(output);
  DumpLimits(output);
  output << " ____________________________________\n";
  for (std::size_t j = 0; j < _Arcs.size(); ++j) {
    // Only the class of the x function is traced; y and z may be of other classes.
    output << " EquationType[" << static_cast<int>(j)
           << "]  = " << (_Arcs[j][0] ? _Arcs[j][0]->ClassName() : "null") << "\n";
  }
}

// ---- Streams ----

bool QelFrFCurveEquationData::IsStreamable(int version, unsigned char& answer) const {
  // Version 1005 answers 1 and version 1004 answers 0, both through the argument and as the
  // result.
  answer = version >= kFirstStreamableVersion ? 1 : 0;
  return answer != 0;
}

// UnStream reads the same fields in the same order, so a change here needs the matching change
// there. The limits are not written.
void QelFrFCurveEquationData::Stream(QelMathStream& stream) const {
  if (!_Knots) return QelVyrRaiseNull();
  const int m = _Knots->GetNumberOfKnots();
  stream.WriteLong(_Knots->GetDegree());
  stream.WriteLong(_Knots->IsPeriodic() ? 1 : 0);
  stream.WriteLong(_Knots->IsUniform() ? 1 : 0);
  stream.WriteLong(m);
  stream.WriteLong(_Knots->GetIndexOffset());
  for (int j = 0; j < m; ++j) stream.WriteDouble(_Knots->GetKnots()[j]);
  for (int j = 0; j < m; ++j) stream.WriteLong(_Knots->GetMultiplicities()[j]);

  const int version = stream.GetVersion();
  // Older versions end after the multiplicities, and UnStream does not look for a function count
  // in them.
  if (version < kVersionWithFunctions) {
    static int reported = 0;
    qelvyrerrordebug(reported);
    return;
  }
  // The functions are written all together or not at all, because the count goes before them. One
  // that cannot be streamed turns the count into 0.
  int streamable = 0;
  for (const ArcFunctions& arc : _Arcs) {
    for (const auto& function : arc) {
      if (!function) continue;
      if (!QelMathFunctionGeneral::IsStreamable(function.get(), version)) {
        streamable = -1;
        break;
      }
      ++streamable;
    }
    if (streamable < 0) break;
  }
  stream.WriteLong(streamable < 0 ? 0 : streamable);
  if (streamable <= 0) return;
  for (const ArcFunctions& arc : _Arcs) {
    for (const auto& function : arc) {
      if (function) function->Stream(stream);
    }
  }
}

// Everything is read into locals and moved to the members at the end, so a stream that raises
// halfway leaves the object as it was.
void QelFrFCurveEquationData::UnStream(QelMathStream& stream) {
  const int degree = stream.ReadLong();
  const int periodic = stream.ReadLong();
  stream.ReadLong();  // uniform: the knots tell
  const int m = stream.ReadCount();
  const int offset = stream.ReadLong();
  // One arc needs two knots, and the sizes below rely on m - 1 being at least 1.
  if (m < 2) QelVyrRaiseNull();
  std::vector<double> values(m);
  std::vector<int> multiplicities(m);
  for (double& value : values) value = stream.ReadDouble();
  for (int& multiplicity : multiplicities) multiplicity = stream.ReadLong();

  const auto* geometryStream = dynamic_cast<const QelVyrStream*>(&stream);
  const QelGeoFactory* container =
      geometryStream ? geometryStream->GetAssociatedContainer() : nullptr;
  // A geometry stream with a container brings the tolerance of that container; other streams use
  // the default.
  const QelTolerance& tolerance = container ? *container->GetTolerance() : QelGetDefaultTolerance();
  std::unique_ptr<QelError> error;
  QelKnotVector knots(&tolerance, error, degree, periodic, m, values.data(), multiplicities.data(),
                      offset);
  if (error) error->Throw();

  int count = 0;
  if (stream.GetVersion() >= kVersionWithFunctions) {
    count = stream.ReadLong();
    // Each arc has three functions, so 4 knots allow a count of 0 or 9 and nothing else.
    if (count != 0 && count != 3 * (m - 1)) QelVyrRaiseNull();
  }
  std::vector<ArcFunctions> arcs(m - 1);
  for (int j = 0; j < m - 1; ++j) {
    for (int c = 0; c < 3; ++c) {
      // Zero stands both for a version without functions and for a writer that could not stream
      // them. Each slot then gets a linear function, so none stays null.
      if (count == 0) {
        arcs[j][c] = std::make_unique<QelMathLinearX>(-values[j], 1.0);
        continue;
      }
      const std::unique_ptr<QelMathFunctionX> read(
          QelMathFunctionGeneral::UnStream(stream, tolerance));
      if (!read) {
        QelVyrnull();
        continue;
      }
      // The function read is deleted at the end of this turn, so the slot keeps a deep copy of its
      // own.
      arcs[j][c].reset(static_cast<const QelMathFunctionX*>(read->DeepDuplicate()));
    }
  }
  _Knots.emplace(std::move(knots));
  _Arcs = std::move(arcs);
  // The stream carries no limits, so the curve comes back with its full range.
  GetMaxLimits(_Limits);
}

}  // namespace galvorn

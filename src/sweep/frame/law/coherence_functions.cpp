/*
 * Scalar functions of w that tell how far two space curves, given by three coordinate functions
 * each, move in the same direction. The base class takes the dot product of the two first
 * derivatives, as it is or normalised; the draft class first removes what lies along the line
 * joining the two curves. Evaluations check the six components, gather values and derivatives by
 * order, and return 0 where a vector is too short to divide by. The same components are shared by
 * plain duplicates, copied by deep ones, and written to and read from a stream in a fixed order.
 */
#include "galvorn/sweep/frame/coherence_functions.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "galvorn/curve/composite/function_readers.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/stream/math_stream.h"

namespace galvorn {

namespace {

// The reader expects the level from version 2 on, and the kind and configuration from version 3
// on. A change to what Stream writes needs a new number here and a matching test in the reader.
constexpr short kStreamVersion = 3;
constexpr const char* kStreamName = "QelSweepCoherenceFormDirFunctionX";

/// The unit vector of u and its derivative, from u and u': (u/|u|)' = u'/|u| - ((u'/|u|).û) û.
void UnitWithDerivative(const QelMathVector& u, const QelMathVector& du, QelMathVector& unit,
                        QelMathVector& dUnit) {
  // The callers make sure that u is not too short to divide by. For u = (2, 0, 0) and u' = (4, 6,
  // 0) the scaled derivative is (2, 3, 0), and taking off its part along the unit vector leaves
  // (0, 3, 0).
  const double norm = u.Norm();
  unit = u / norm;
  const QelMathVector scaled = du / norm;
  dUnit = scaled - unit * scaled.Dot(unit);
}

}  // namespace

// f1 to f3 are the coordinates of the first curve and f4 to f6 those of the second. The destructor
// deletes them only if _OwnsFunctions is set; otherwise they must outlive this object. The
// configuration gets a reference of its own.
QelSweepCoherenceFormDirFunctionX::QelSweepCoherenceFormDirFunctionX(
    QelSoftwareConfiguration* configuration, QelMathFunctionX* f1, QelMathFunctionX* f2,
    QelMathFunctionX* f3, QelMathFunctionX* f4, QelMathFunctionX* f5, QelMathFunctionX* f6,
    const QelTolerance& tolerance)
    : QelMathBasisFunctionX(tolerance, 1),
      _Functions{f1, f2, f3, f4, f5, f6},
      _Configuration(configuration) {
  QelSoftwareConfigurationAddRef(_Configuration);
}

// Shares the six component pointers with the source. _OwnsFunctions is deliberately absent from
// the list: two owners would delete the same functions. The copy therefore depends on the
// components staying alive elsewhere.
QelSweepCoherenceFormDirFunctionX::QelSweepCoherenceFormDirFunctionX(
    const QelSweepCoherenceFormDirFunctionX& other)
    : QelMathBasisFunctionX(other.GetTolerance(), 1),
      _Kind(other._Kind),
      _Configuration(other._Configuration),
      _Level(other._Level) {
  std::memcpy(_Functions, other._Functions, sizeof(_Functions));
  QelSoftwareConfigurationAddRef(_Configuration);
}

QelSweepCoherenceFormDirFunctionX::~QelSweepCoherenceFormDirFunctionX() {
  if (_OwnsFunctions) {
    for (QelMathFunctionX* function : _Functions) delete function;
  }
  QelSoftwareConfigurationRelease(_Configuration);
}

const char* QelSweepCoherenceFormDirFunctionX::IsA() const {
  return "QelSweepCoherenceFormDirFunctionX";
}

bool QelSweepCoherenceFormDirFunctionX::IsAKindOf(const char* name) const {
  if (name && std::strcmp(name, "QelSweepCoherenceFormDirFunctionX") == 0) return true;
  return QelMathBasisFunctionX::IsAKindOf(name);
}

// True when the mask has no bit beyond the lowest two: 0 to 3 pass, while 4 and 5 do not.
bool QelSweepCoherenceFormDirFunctionX::IsOption(int mask) const { return (mask & 3) == mask; }

// Answers 6 even when nothing is written, so a caller can ask for the count with a null array. The
// array is filled completely or not at all.
int QelSweepCoherenceFormDirFunctionX::GetDirectComponents(
    int room, const QelMathFunctionGeneral** components) const {
  if (room > 5 && components) {
    for (int i = 0; i < 6; ++i) components[i] = _Functions[i];
  }
  return 6;
}

// Evaluations call this first; with a missing component they report it and return 0.
bool QelSweepCoherenceFormDirFunctionX::HasComponents() const {
  for (const QelMathFunctionX* function : _Functions) {
    if (!function) {
      QelVyrnull();
      return false;
    }
  }
  return true;
}

// Each component yields its value and derivatives for one coordinate; the result is regrouped so
// that a[order] is a whole vector, with order 0 the value, 1 the first and 2 the second
// derivative. The mask must request every order the caller reads.
void QelSweepCoherenceFormDirFunctionX::EvalForms(double w, int mask, QelMathVector a[3],
                                                  QelMathVector b[3]) const {
  for (int c = 0; c < 3; ++c) {
    double orders[2][3] = {{0, 0, 0}, {0, 0, 0}};
    for (int form = 0; form < 2; ++form) {
      double* out = orders[form];
      _Functions[3 * form + c]->Eval(w, mask, out, out + 1, out + 2);
    }
    for (int order = 0; order < 3; ++order) {
      a[order][c] = orders[0][order];
      b[order][c] = orders[1][order];
    }
  }
}

// At level 0 the result is the bare dot product, otherwise the cosine of the angle between the
// derivatives. For (3, 0, 0) and (1, 1, 0) that is 3 or 3 / sqrt(18) = 0.707.
double QelSweepCoherenceFormDirFunctionX::Eval(const double& w) const {
  if (!HasComponents()) return 0.0;
  QelMathVector a[3], b[3];
  EvalForms(w, kEvalFirstDeriv, a, b);
  const double dot = a[1].Dot(b[1]);
  if (_Level == 0) return dot;
  const double r = std::sqrt(a[1].SquareNorm() * b[1].SquareNorm());
  return std::fabs(r) >= GetTolerance().GetZeroRatio() ? dot / r : 0.0;
}

double QelSweepCoherenceFormDirFunctionX::EvalFirstDeriv(const double& w) const {
  if (!HasComponents()) return 0.0;
  QelMathVector a[3], b[3];
  if (_Level == 0) {
    for (int c = 0; c < 3; ++c) {
      a[1][c] = _Functions[c]->EvalFirstDeriv(w);
      a[2][c] = _Functions[c]->EvalSecondDeriv(w);
      b[1][c] = _Functions[3 + c]->EvalFirstDeriv(w);
      b[2][c] = _Functions[3 + c]->EvalSecondDeriv(w);
    }
    // Product rule for a'·b'.
    return a[2].Dot(b[1]) + a[1].Dot(b[2]);
  }
  EvalForms(w, kEvalFirstDeriv | kEvalSecondDeriv, a, b);
  const double epsilon = GetTolerance().GetZeroRatio();
  // Each norm is tested by itself, because UnitWithDerivative divides by each in turn.
  if (a[1].Norm() < epsilon || b[1].Norm() < epsilon) return 0.0;
  QelMathVector unitA, dUnitA, unitB, dUnitB;
  UnitWithDerivative(a[1], a[2], unitA, dUnitA);
  UnitWithDerivative(b[1], b[2], unitB, dUnitB);
  return dUnitA.Dot(unitB) + unitA.Dot(dUnitB);
}

// Shallow: the duplicate uses the same component functions. DeepDuplicate gives independent ones.
QelMathFunctionX* QelSweepCoherenceFormDirFunctionX::Duplicate() const {
  return new QelSweepCoherenceFormDirFunctionX(*this);
}

// Common part of the deep copies; copy makes a new function from one component. The answer is null
// when a component is missing or cannot be copied, and the copies made so far are then freed.
template <class Copy>
QelMathFunctionX* QelSweepCoherenceFormDirFunctionX::CopyWith(Copy copy) const {
  for (const QelMathFunctionX* function : _Functions) {
    if (!function) return nullptr;
  }
  std::unique_ptr<QelMathFunctionX> copies[6];
  for (int i = 0; i < 6; ++i) {
    copies[i].reset(copy(*_Functions[i]));
    if (!copies[i]) return nullptr;
  }
  QelMathFunctionX* f[6];
  for (int i = 0; i < 6; ++i) f[i] = copies[i].get();
  // _Kind selects the class to build, so a derived class has to set it for its deep copies to keep
  // their type.
  QelSweepCoherenceFormDirFunctionX* result =
      _Kind == 2 ? new QelSweepDraftCoherenceFormFunctionX(_Configuration, f[0], f[1], f[2], f[3],
                                                           f[4], f[5], GetTolerance())
                 : new QelSweepCoherenceFormDirFunctionX(_Configuration, f[0], f[1], f[2], f[3],
                                                         f[4], f[5], GetTolerance());
  // Ownership passes only once the result exists: until then the unique_ptrs free the copies if
  // construction throws. SetXDel then makes the result responsible for them.
  for (auto& taken : copies) taken.release();
  result->SetLevel(_Level);
  result->SetXDel();
  return result;
}

QelMathFunctionX* QelSweepCoherenceFormDirFunctionX::DeepDuplicate() const {
  return CopyWith([](const QelMathFunctionX& f) { return f.DeepDuplicate(); });
}

QelMathFunctionX* QelSweepCoherenceFormDirFunctionX::DeepDuplicateWithTol(
    const QelTolerance& tolerance) const {
  return CopyWith([&](const QelMathFunctionX& f) { return f.DeepDuplicateWithTol(tolerance); });
}

// ---- The draft function ----

QelSweepDraftCoherenceFormFunctionX::QelSweepDraftCoherenceFormFunctionX(
    QelSoftwareConfiguration* configuration, QelMathFunctionX* f1, QelMathFunctionX* f2,
    QelMathFunctionX* f3, QelMathFunctionX* f4, QelMathFunctionX* f5, QelMathFunctionX* f6,
    const QelTolerance& tolerance)
    : QelSweepCoherenceFormDirFunctionX(configuration, f1, f2, f3, f4, f5, f6, tolerance),
      _DraftLevel(GetVyrLevel(configuration, "")) {
  // Set in the body because _Kind is a member of the base. CopyWith and Stream use it to recognise
  // this class.
  _Kind = 2;
}

const char* QelSweepDraftCoherenceFormFunctionX::IsA() const {
  return "QelSweepDraftCoherenceFormFunctionX";
}

bool QelSweepDraftCoherenceFormFunctionX::IsAKindOf(const char* name) const {
  if (name && std::strcmp(name, "QelSweepDraftCoherenceFormFunctionX") == 0) return true;
  return QelSweepCoherenceFormDirFunctionX::IsAKindOf(name);
}

// Crossing with the unit joining vector drops the part of each derivative that lies along it. With
// unit (0, 0, 1), a' = (1, 0, 5) and b' = (-1, 0, 2) the cross products are (0, 1, 0) and (0, -1,
// 0), and the result is -1, although a'·b' itself is 9. The result is not normalised, whatever
// _Level is.
double QelSweepDraftCoherenceFormFunctionX::Eval(const double& w) const {
  if (!HasComponents()) return 0.0;
  QelMathVector a[3], b[3];
  EvalForms(w, kEvalValue | kEvalFirstDeriv, a, b);
  const QelMathVector d = b[0] - a[0];
  const QelTolerance& tolerance = GetTolerance();
  const double length = d.Norm();
  // The three lengths are tested as in EvalFirstDeriv, so value and derivative become 0 at the
  // same w.
  if (a[1].Norm() < tolerance.GetZeroRatio() || b[1].Norm() < tolerance.GetZeroRatio() ||
      length < tolerance.GetZeroRatio()) {
    return 0.0;
  }
  const QelMathVector unit = d / length;
  return unit.Cross(a[1]).Dot(unit.Cross(b[1]));
}

double QelSweepDraftCoherenceFormFunctionX::EvalFirstDeriv(const double& w) const {
  if (!HasComponents()) return 0.0;
  QelMathVector a[3], b[3];
  EvalForms(w, kEvalValue | kEvalFirstDeriv | kEvalSecondDeriv, a, b);
  const QelMathVector d = b[0] - a[0];
  const QelMathVector dd = b[1] - a[1];
  const QelTolerance& tolerance = GetTolerance();
  const double length = d.Norm();
  if (a[1].Norm() < tolerance.GetZeroRatio() || b[1].Norm() < tolerance.GetZeroRatio() ||
      length < tolerance.GetZeroRatio()) {
    return 0.0;
  }
  const QelMathVector unit = d / length;
  // Rate at which the joining vector lengthens, relative to its length. Subtracting unit * k below
  // leaves the derivative of the unit vector, which is perpendicular to it.
  const double k = (dd / length).Dot(unit);
  // Configurations below this level keep the earlier formula, so their results stay as they were.
  if (_DraftLevel < QelVyrVersionLevel_Sweep_TwistDetectionForSweepDraftV2) {
    return FirstDerivOld(a, b, unit, length, k);
  }
  const QelMathVector p = unit.Cross(a[1]);
  const QelMathVector q = unit.Cross(b[1]);
  const QelMathVector dUnit = dd / length - unit * k;
  const QelMathVector dp = dUnit.Cross(a[1]) + unit.Cross(a[2]);
  const QelMathVector dq = dUnit.Cross(b[1]) + unit.Cross(b[2]);
  // Product rule on p·q, where dp and dq each carry one term for the turning unit vector and one
  // for the second derivative.
  return dp.Dot(q) + p.Dot(dq);
}

// Divides by length and by the norms of a[1] and b[1], which EvalFirstDeriv has checked before it
// calls this.
double QelSweepDraftCoherenceFormFunctionX::FirstDerivOld(const QelMathVector a[3],
                                                          const QelMathVector b[3],
                                                          const QelMathVector& unit, double length,
                                                          double k) const {
  const QelMathVector dd = b[1] - a[1];
  const QelMathVector p = unit.Cross(a[1]);
  const QelMathVector q = unit.Cross(b[1]);
  const QelMathVector alpha = a[2] / a[1].Norm();
  const double m = alpha.Dot(a[1]);
  const QelMathVector a2 = alpha - alpha * m;
  const QelMathVector b2 = b[2] / b[1].Norm();
  const QelMathVector e((1 - k) * dd[0] / length, (1 - k) * dd[1] / length - k * dd[2] / length,
                        dd[2] / length);
  // Has the index pattern of a cross product with plus signs, so swapping u and v changes nothing:
  // (1, 0, 0) and (0, 1, 0) give (0, 0, 1) in either order.
  const auto sym = [](const QelMathVector& u, const QelMathVector& v) {
    return QelMathVector(u[1] * v[2] + u[2] * v[1], u[2] * v[0] + u[0] * v[2],
                         u[0] * v[1] + u[1] * v[0]);
  };
  const QelMathVector sA = sym(e, a[1]) - unit.Cross(a2);
  const QelMathVector sB = sym(e, b[1]) - unit.Cross(b2);
  return -(sA.Dot(q) + sB.Dot(p));
}

QelMathFunctionX* QelSweepDraftCoherenceFormFunctionX::Duplicate() const {
  return new QelSweepDraftCoherenceFormFunctionX(*this);
}

// ---- The stream form ----

short QelSweepCoherenceFormDirFunctionX::GetStreamDomainType(char* domain) const {
  // Copies exactly three bytes, so the caller's buffer must hold at least three.
  std::memcpy(domain, QelMathFunctionDomainType_GalvornOperators, 3);
  return kStreamType;
}

unsigned char QelSweepCoherenceFormDirFunctionX::_IsStreamable(int /*version*/,
                                                               unsigned char& answer) const {
  answer = 1;
  return 1;
}

// The reader takes the fields in this very order. The kind is written because both classes share
// one stream name and are told apart by it alone.
void QelSweepCoherenceFormDirFunctionX::Stream(QelMathStream& stream, const char* /*label*/) const {
  if (stream.IsDumpMode()) stream.OpenDumpComment(kStreamName);
  QelMathFunctionGeneral::StreamHead(stream, this, kStreamName);
  stream.WriteShort(kStreamVersion, "");
  stream.WriteLong(_Level, "");
  for (const QelMathFunctionX* function : _Functions) {
    if (!function) QelVyrRaiseNull();  // the stream would be unreadable without it
    function->Stream(stream, "");
  }
  stream.WriteLong(_Kind, "");
  // Tells the reader whether a configuration follows.
  stream.WriteLong(_Configuration ? 1 : 0, "");
  if (_Configuration) stream.WriteConfig(_Configuration);
  if (stream.IsDumpMode()) stream.CloseDumpComment();
}

// Starts at the version number, so the head must have been consumed already. The caller owns the
// result, which is null for an unknown kind or when a component could not be read or copied.
QelMathFunctionX* QelFunctionXUnStream_SweepCoherenceFormDirFunctionX(
    QelMathStream& stream, const QelTolerance& tolerance) {
  if (stream.IsDumpMode()) stream.OpenDumpComment(kStreamName);
  const short version = stream.ReadShort("SweepCoherenceFormDirFunctionXStreamBuildVersion");
  // Streams of version 1 have no level and get 0; without a stored kind, the base class is built.
  const int level = version >= 2 ? stream.ReadLong("") : 0;
  std::unique_ptr<QelMathFunctionX> read[6];
  for (auto& function : read) function.reset(QelMathFunctionGeneral::UnStream(stream, tolerance));
  int kind = 1;
  QelFrFConfiguration configuration;
  if (version >= 3) {
    kind = stream.ReadLong("");
    if (stream.ReadLong("") != 0) {
      QelSoftwareConfiguration* created = QelCreateSoftwareConfiguration(4);
      configuration.SetSoftwareConfiguration(created);
      // Gives up the creator's reference; the holder keeps the object alive, so it can still be
      // filled on the next line.
      QelSoftwareConfigurationRelease(created);
      stream.ReadConfig(created);
    }
  }
  QelMathFunctionX* f[6];
  for (int i = 0; i < 6; ++i) f[i] = read[i].get();
  // Only borrows the functions, which stay owned by read and are freed on return. The result is
  // therefore a deep duplicate with components of its own.
  std::unique_ptr<QelSweepCoherenceFormDirFunctionX> built;
  QelSoftwareConfiguration* held = configuration.GetSoftwareConfiguration();
  if (kind == 1) {
    built = std::make_unique<QelSweepCoherenceFormDirFunctionX>(held, f[0], f[1], f[2], f[3], f[4],
                                                                f[5], tolerance);
  } else if (kind == 2) {
    built = std::make_unique<QelSweepDraftCoherenceFormFunctionX>(held, f[0], f[1], f[2], f[3],
                                                                  f[4], f[5], tolerance);
  }
  QelMathFunctionX* result = nullptr;
  if (built) {
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << " created " << built->IsA() << std::endl;
    // Set before duplicating, because CopyWith carries the level over to the result.
    built->SetLevel(level);
    result = built->DeepDuplicate();
    if (result) out << " duplicated " << result->IsA() << std::endl;
  }
  if (stream.IsDumpMode()) stream.CloseDumpComment();
  return result;
}
QEL_EXPORT_FUNCTION(QelFunctionXUnStream_SweepCoherenceFormDirFunctionX);

namespace {

// The initialiser runs during static initialisation and registers the reader under the type number
// that GetStreamDomainType answers. The variable itself is never read.
[[maybe_unused]] const bool kRegistered =
    QelRegisterFunctionXReader(QelSweepCoherenceFormDirFunctionX::kStreamType,
                               QelFunctionXUnStream_SweepCoherenceFormDirFunctionX);

}  // namespace

}  // namespace galvorn

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/editing/bipar_match.h"
#include "galvorn/surface/fill/comb_strip.h"
#include "homogeneous_bands.h"

namespace galvorn {

namespace {

constexpr int kNoBipar = 11;
constexpr int kNoComb = 111;
constexpr int kNoKnots = 1;

}  // namespace

/// What one position along the side reads: comb poles c and weights w, bipar poles p and the
/// weights omega that the formulas use (1 on a polynomial bipar).
struct QelBasicMatchFrFBipar::Row {
  QelMathPoint c[3], p[3];
  double w[3] = {1, 1, 1}, omega[3] = {1, 1, 1};
  double r = 1.0;
};

QelBasicMatchFrFBipar::QelBasicMatchFrFBipar(QelGeoFactory* factory, QelFrFNurbsBipar* bipar,
                                             QelFrFCombMF* comb)
    : _Factory(factory), _Bipar(bipar), _Comb(comb) {
  _Status = InitData();
}

QelBasicMatchFrFBipar::~QelBasicMatchFrFBipar() = default;

int QelBasicMatchFrFBipar::InitData() {
  if (!_Bipar) return kNoBipar;
  if (!_Comb) return kNoComb;
  _Side = _Continuity = _Opposite = _Diffusion = 0;
  _Tension = 1.0;
  _Backup = std::make_unique<QelFrFNurbsBipar>(*_Bipar);
  _CombRows.reset(_Comb->GetMultiForm(1));
  const std::unique_ptr<QelKnotVector> transverse(_Comb->GetTransverseKnotVector());
  if (!_CombRows || !transverse) QelVyrRaiseNull();
  const auto startSpans = [](const QelKnotVector& knots) {
    const int n = knots.GetNumberOfKnots();
    Spans spans;
    spans.first = knots.GetKnotValue(2) - knots.GetKnotValue(1);
    spans.second = n >= 3 && knots.GetKnotMultiplicity(2) == 1
                       ? knots.GetKnotValue(3) - knots.GetKnotValue(1)
                       : spans.first;
    return spans;
  };
  const auto endSpans = [](const QelKnotVector& knots) {
    const int n = knots.GetNumberOfKnots();
    Spans spans;
    spans.first = knots.GetKnotValue(n) - knots.GetKnotValue(n - 1);
    spans.second = n >= 3 && knots.GetKnotMultiplicity(n - 1) == 1
                       ? knots.GetKnotValue(n) - knots.GetKnotValue(n - 2)
                       : spans.first;
    return spans;
  };
  _CombDegree = transverse->GetDegree();
  _CombSpans = startSpans(*transverse);
  const QelKnotVector* knotsV = _Bipar->GetKnotVectorV();
  const QelKnotVector* knotsU = _Bipar->GetKnotVectorU();
  if (!knotsV || !knotsU) return kNoKnots;
  _DegreeV = knotsV->GetDegree();
  _StartV = startSpans(*knotsV);
  _EndV = endSpans(*knotsV);
  _DegreeU = knotsU->GetDegree();
  _StartU = startSpans(*knotsU);
  _EndU = endSpans(*knotsU);
  _NU = _Bipar->GetNumberOfCPsU();
  _NV = _Bipar->GetNumberOfCPsV();
  _CombRational = _CombRows->IsRational();
  // A polynomial bipar takes the weights of a rational comb: without them its border, on the
  // comb's poles, is another curve than the comb's.
  _BiparRational = _Bipar->IsRational() || _CombRational;
  SetMatchedSide(0);
  return 0;
}

void QelBasicMatchFrFBipar::CleanData() {
  _Backup.reset();
  _CombRows.reset();
}

/// The spans across come from the matched side's own end of the knot vector.
void QelBasicMatchFrFBipar::SetMatchedSide(int side) {
  _Side = side;
  const bool acrossU = side == 1 || side == 3;
  _DegreeAcross = acrossU ? _DegreeU : _DegreeV;
  switch (side) {
    case 0:
      _SpansAcross = _StartV;
      break;
    case 1:
      _SpansAcross = _StartU;
      break;
    case 2:
      _SpansAcross = _EndV;
      break;
    default:
      _SpansAcross = _EndU;
      break;
  }
  _Along = acrossU ? _NV : _NU;
  _Across = acrossU ? _NU : _NV;
}

void QelBasicMatchFrFBipar::SetConnectionContinuity(int continuity) {
  _Continuity = continuity;
  if (continuity == 2 && _Comb) _CombRows.reset(_Comb->GetMultiForm(2));
}

void QelBasicMatchFrFBipar::ToBipar(int i, int k, int& iU, int& iV) const {
  SidePoleInBipar(_Side, i, k, _NU, _NV, iU, iV);
}

void QelBasicMatchFrFBipar::GetControlPoint(int i, int k, QelMathPoint*& point) {
  int iU = 0, iV = 0;
  ToBipar(i, k, iU, iV);
  *point = _Bipar->GetOneControlPoint(iU, iV);
}

void QelBasicMatchFrFBipar::SetControlPoint(int i, int k, QelMathPoint* point) {
  int iU = 0, iV = 0;
  ToBipar(i, k, iU, iV);
  _Bipar->SetOneControlPoint(iU, iV, *point);
}

void QelBasicMatchFrFBipar::GetWeight(int i, int k, double& weight) {
  int iU = 0, iV = 0;
  ToBipar(i, k, iU, iV);
  weight = _Bipar->GetOneWeight(iU, iV);
}

void QelBasicMatchFrFBipar::SetWeight(int i, int k, double weight) {
  int iU = 0, iV = 0;
  ToBipar(i, k, iU, iV);
  _Bipar->SetOneWeight(iU, iV, weight);
}

void QelBasicMatchFrFBipar::Restore() {
  for (int iU = 1; iU <= _NU; ++iU) {
    for (int iV = 1; iV <= _NV; ++iV) {
      _Bipar->SetOneControlPoint(iU, iV, _Backup->GetOneControlPoint(iU, iV));
      if (_BiparRational) _Bipar->SetOneWeight(iU, iV, _Backup->GetOneWeight(iU, iV));
    }
  }
}

/// What the formulas cannot take: the name of the value, or null.
void QelBasicMatchFrFBipar::RefuseBadInput() const {
  QelRequireBetween(_Side, 0, 3, "Side", QelInputErrorClass::kOperator);
  QelRequireBetween(_Continuity, 0, 2, "Continuity", QelInputErrorClass::kOperator);
  if (_Across < _Continuity + 1) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Rows",
                         QelDescribeValue("%d rows across, where continuity %d needs %d", _Across,
                                          _Continuity, _Continuity + 1));
  }
  if (_CombRows->GetNumberOfCPsByForm() != _Along ||
      _CombRows->GetNumberOfForms() < _Continuity + 1) {
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "Comb",
        QelDescribeValue("%d forms of %d poles, where the side needs %d poles "
                         "and continuity %d at least %d forms",
                         _CombRows->GetNumberOfForms(), _CombRows->GetNumberOfCPsByForm(), _Along,
                         _Continuity, _Continuity + 1));
  }
  if (_Continuity == 2 && _DegreeAcross < 2) {
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "Degree",
        QelDescribeValue("%d across, where continuity 2 needs at least 2", _DegreeAcross));
  }
}

void QelBasicMatchFrFBipar::Run() {
  if (_Status != 0) {
    CleanData();
    QelVyrRaiseNull();
  }
  if (!_Backup || !_Bipar) QelVyrRaiseNull();
  // The run starts from the bipar as it was at construction and reads the comb's rows: numbers
  // that are not finite there are refused before the caller's bipar is touched.
  QelRequireFiniteBipar(*_Backup, "Bipar", QelInputErrorClass::kOperator);
  QelRequireFiniteBipar(*_Comb, "Comb", QelInputErrorClass::kOperator);
  if (_CombRows) QelRequireFiniteForms(*_CombRows, "Comb", QelInputErrorClass::kOperator);
  const QelTolerance& tolerance =
      _Factory && _Factory->GetTolerance() ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  Restore();
  if (!_CombRows) QelVyrRaiseNull();
  RefuseBadInput();
  // Read every position, then the mean tangent ratio lambda over the side.
  std::vector<Row> rows(_Along);
  double s1 = 0, s2 = 0;
  ReadRows(rows, s1, s2);
  if (_Continuity >= 1 && s2 == 0.0) {
    Restore();
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Comb",
                         QelDescribeValue("its rows have no length across, where continuity %d "
                                          "needs one",
                                          _Continuity));
  }
  const double lambda = s2 == 0.0 ? 1.0 : _Tension * (s1 / _Along) / (s2 / _Along);
  double mu = _Continuity >= 2 ? TangentialShare(rows, lambda, tolerance.GetZeroLength()) : 1.0;
  if (_BiparRational) {
    if (!WeightedShare(rows, lambda, mu)) {
      Restore();
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Comb",
                           QelDescribeValue("its rows give the rational bipar a weight at or "
                                            "below 0 across, on one of its %d rows along at "
                                            "continuity %d, with either tangential share tried",
                                            _Along, _Continuity));
    }
  }
  for (int i = 1; i <= _Along; ++i) MoveRow(i, rows[i - 1], lambda, mu);
}

void QelBasicMatchFrFBipar::ReadRows(std::vector<Row>& rows, double& s1, double& s2) {
  const int rowsRead = std::min(3, _Across);
  const double dc = _CombDegree, db = _DegreeAcross;
  const double h1c = _CombSpans.first;
  const double h1b = _SpansAcross.first;
  for (int i = 1; i <= _Along; ++i) {
    Row& row = rows[i - 1];
    for (int k = 1; k <= std::min(rowsRead, _CombRows->GetNumberOfForms()); ++k) {
      row.c[k - 1] = _CombRows->GetOneControlPoint(i, k);
      row.w[k - 1] = _CombRational ? _CombRows->GetOneWeight(i, k) : 1.0;
    }
    for (int k = 1; k <= rowsRead; ++k) {
      QelMathPoint* p = &row.p[k - 1];
      GetControlPoint(i, k, p);
      row.omega[k - 1] = _BiparRational ? row.w[k - 1] : 1.0;
    }
    if (_BiparRational) {
      SetWeight(i, 1, row.w[0]);
      if (_Across >= 2) SetWeight(i, 2, row.w[1]);
    }
    row.r = (row.w[1] * row.omega[0] * dc * h1b) / (row.omega[1] * row.w[0] * db * h1c);
    s1 += (row.p[1] - row.p[0]).Norm();
    s2 += ((row.c[1] - row.c[0]) * row.r).Norm();
  }
}

QelMathVector QelBasicMatchFrFBipar::G2Term(const Row& row, const QelMathPoint& q2,
                                            double lambda) const {
  const double dc = _CombDegree, db = _DegreeAcross;
  const double h1c = _CombSpans.first, h2c = _CombSpans.second;
  const double h1b = _SpansAcross.first, h2b = _SpansAcross.second;
  const double* w = row.w;
  const double* o = row.omega;
  const double a = -2 * dc * w[1] * (w[1] - w[0]) / h1c;
  const double b = 2 * db * o[1] * (o[1] - o[0]) / h1b;
  const double e = lambda * lambda * dc * h1b * o[0] * o[0] / (db * h1c * w[0] * w[0]);
  const QelMathVector c21 = row.c[1] - row.c[0], c31 = row.c[2] - row.c[0];
  const QelMathVector inner =
      ((c31 * (w[2] / h2c) - c21 * (w[1] * (1 / h1c + 1 / h2c))) * ((dc - 1) * w[0]) + c21 * a) *
          e +
      (q2 - row.c[0]) * b;
  return inner * (h2b / (o[2] * (db - 1) * o[0]));
}

double QelBasicMatchFrFBipar::TangentialShare(const std::vector<Row>& rows, double lambda,
                                              double nullLength) const {
  double sum = 0;
  for (const Row& row : rows) {
    const QelMathPoint q2 = row.c[0] + (row.c[1] - row.c[0]) * (lambda * row.r);
    const double length = (q2 - row.c[0]).Norm();
    if (length <= nullLength) continue;
    const QelMathVector g = G2Term(row, q2, lambda);
    sum += (row.p[2] - (row.c[0] + g)).Dot(q2 - row.c[0]) / (length * length);
  }
  return sum / _Along;
}

/// A pole with its weight in homogeneous coordinates, relative to a point: (w (P - O), w).
struct QelBasicMatchFrFBipar::Weighted {
  QelMathVector v;
  double w = 0;
  Weighted operator+(const Weighted& o) const { return {v + o.v, w + o.w}; }
  Weighted operator-(const Weighted& o) const { return {v - o.v, w - o.w}; }
  Weighted operator*(double f) const { return {v * f, w * f}; }
};

/// On a rational bipar the rows are written in homogeneous coordinates, relative to the border
/// pole c1: the first two homogeneous derivatives across become lambda and lambda^2 times the
/// comb's, plus a multiple of the first that G2 leaves free and mu sets, so that those of the
/// surface follow exactly. The Cartesian formulas hold only where the comb's weights keep one
/// ratio between rows along the side: elsewhere the normal missed the comb's by up to 0.078 rad.
void QelBasicMatchFrFBipar::WeightedRows(const Row& row, double lambda, double mu,
                                         Weighted rows[3]) const {
  const double dc = _CombDegree, db = _DegreeAcross;
  const double h1c = _CombSpans.first, h2c = _CombSpans.second;
  const double h1b = _SpansAcross.first, h2b = _SpansAcross.second;
  Weighted k[3];
  for (int r = 0; r < 3; ++r) k[r] = {(row.c[r] - row.c[0]) * row.w[r], row.w[r]};
  rows[0] = k[0];
  rows[1] = k[0] + (k[1] - k[0]) * (lambda * dc * h1b / (db * h1c));
  rows[2] = Weighted{};
  if (_Continuity < 2 || db < 2) return;
  const Weighted second =
      ((k[2] - k[1]) * (1 / h2c) - (k[1] - k[0]) * (1 / h1c)) * (dc * (dc - 1) / h1c);
  rows[2] = k[0] + (rows[1] - k[0]) * mu + second * (lambda * lambda * h1b * h2b / (db * (db - 1)));
}

/// The share mu of a rational bipar: the Cartesian one where it keeps every written weight
/// positive, else the one that adds nothing to the comb's second derivative, which a comb of the
/// bipar's own knots across gives back its rows with. False when neither holds.
bool QelBasicMatchFrFBipar::WeightedShare(const std::vector<Row>& rows, double lambda,
                                          double& mu) const {
  const auto positive = [&](double share) {
    for (const Row& row : rows) {
      Weighted written[3];
      WeightedRows(row, lambda, share, written);
      for (int r = 0; r <= std::min(_Continuity, 2); ++r) {
        if (!(written[r].w > 0)) return false;
      }
    }
    return true;
  };
  if (positive(mu)) return true;
  mu = 1 + _SpansAcross.second / _SpansAcross.first;
  return positive(mu);
}

/// Writes the rows of a rational bipar; `moved` takes their new poles.
void QelBasicMatchFrFBipar::MoveRowWeighted(int i, const Row& row, double lambda, double mu,
                                            QelMathPoint moved[3]) {
  Weighted rows[3];
  WeightedRows(row, lambda, mu, rows);
  for (int r = 0; r <= std::min(_Continuity, 2); ++r) {
    moved[r] = row.c[0] + rows[r].v * (1 / rows[r].w);
    SetWeight(i, r + 1, rows[r].w);
    SetControlPoint(i, r + 1, &moved[r]);
  }
}

void QelBasicMatchFrFBipar::MoveRow(int i, const Row& row, double lambda, double mu) {
  const int c = _Continuity;
  if (_BiparRational) {
    QelMathPoint rows[3];
    MoveRowWeighted(i, row, lambda, mu, rows);
    Diffuse(i, rows[c] - row.p[c]);
    return;
  }
  QelMathPoint moved = row.c[0];
  SetControlPoint(i, 1, &moved);
  QelMathVector delta = row.c[0] - row.p[0];
  if (c > 0) {
    QelMathPoint q2 = row.c[0] + (row.c[1] - row.c[0]) * (lambda * row.r);
    SetControlPoint(i, 2, &q2);
    delta = q2 - row.p[1];
    if (c > 1) {
      QelMathPoint q3 = row.c[0] + (q2 - row.c[0]) * mu + G2Term(row, q2, lambda);
      SetControlPoint(i, 3, &q3);
      delta = q3 - row.p[2];
    }
  }
  Diffuse(i, delta);
}

/// With diffusion, the rows beyond those written move by a falling share of the last one's move.
void QelBasicMatchFrFBipar::Diffuse(int i, const QelMathVector& delta) {
  if (!_Diffusion) return;
  const int c = _Continuity;
  const int m = _Across - _Opposite - c - 2;
  QelMathPoint moved;
  for (int j = 1; j <= m; ++j) {
    QelMathPoint* p = &moved;
    GetControlPoint(i, c + 1 + j, p);
    moved = moved + delta * (double(m + 1 - j) / (m + 1));
    SetControlPoint(i, c + 1 + j, &moved);
  }
}

}  // namespace galvorn

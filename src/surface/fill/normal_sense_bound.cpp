// The normal's turning between samples bounded on the Bernstein form of Su x Sv. On one Bezier
// span of a polynomial patch of degrees p and q, Su is a polynomial of degrees p - 1 and q, Sv one
// of p and q - 1, and Su x Sv one of 2 p - 1 and 2 q - 1, whose Bernstein coefficients over any
// rectangle hold its values in their convex hull. For a rational patch S = C + A / w, in
// homogeneous poles about the first pole C, Su x Sv = (Au w - A wu) x (Av w - A wv) / w^4, and
// the numerator, of degrees 4 p - 1 and 4 q - 1, has the sense of the normal wherever the weights
// are positive.
//
// A patch in space seldom folds through a null normal: it curls, its normal sweeping round to
// point back and again within a narrow band. Within a right angle of a node's normal n means
// n . N > 0, a linear bound, so that it holds over a piece when it holds for each coefficient of
// the piece; the coefficients converge to the polynomial as the pieces shrink (by the square of
// their width), so that on a cell whose normal keeps within less than a right angle of its
// corners each piece is proven after a few cuts. A curl between samples holds normals a right
// angle or more from the corners' at every depth, and the patch is never proven.
//
// Most spans of a sound patch need neither the product nor samples: the cones of the nets of Su
// and Sv, which cost a pass over each, prove their normal within 45 degrees of one direction.
// The product is formed only when a span of the patch is not proven so, and then for every span,
// since what counts as a vanished coefficient is measured on the longest of the whole patch.

#include "normal_sense_bound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/kernels.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

// A tensor-product polynomial in Bernstein form over a rectangle, of degree m in u and n in v,
// `width` doubles a coefficient: coefficient (i, j), from 0, starts at ((i (n + 1)) + j) width.
struct BernsteinNet {
  int m = 0, n = 0, width = 0;
  std::vector<double> c;

  BernsteinNet() = default;
  BernsteinNet(int degreeU, int degreeV, int doubles)
      : m(degreeU),
        n(degreeV),
        width(doubles),
        c(static_cast<std::size_t>(degreeU + 1) * (degreeV + 1) * doubles, 0.0) {}
  double* At(int i, int j) {
    return c.data() + (static_cast<std::size_t>(i) * (n + 1) + j) * width;
  }
  const double* At(int i, int j) const {
    return c.data() + (static_cast<std::size_t>(i) * (n + 1) + j) * width;
  }
};

// The derivative in u (`alongU`) or in v, over a rectangle `range` wide in that direction.
BernsteinNet Derivative(const BernsteinNet& net, bool alongU, double range) {
  BernsteinNet out(net.m - (alongU ? 1 : 0), net.n - (alongU ? 0 : 1), net.width);
  const double degree = (alongU ? net.m : net.n) / range;
  for (int i = 0; i <= out.m; ++i) {
    for (int j = 0; j <= out.n; ++j) {
      const double* low = net.At(i, j);
      const double* high = alongU ? net.At(i + 1, j) : net.At(i, j + 1);
      double* to = out.At(i, j);
      for (int k = 0; k < net.width; ++k) to[k] = degree * (high[k] - low[k]);
    }
  }
  return out;
}

// The product of two nets, coefficient by coefficient through `combine(to, a, b, factor)`, which
// adds factor times the product of its choice of a and b to the `width` doubles at `to`:
//   c(k, l) = sum over i1 + i2 = k, j1 + j2 = l of
//             C(ma, i1) C(mb, i2) / C(ma + mb, k) . C(na, j1) C(nb, j2) / C(na + nb, l) a b.
// The factors C(a, i1) C(b, i2) / C(a + b, i1 + i2) of a product of degrees a and b in one
// direction, i1 major.
std::vector<double> ProductFactors(int a, int b) {
  std::vector<double> factors(static_cast<std::size_t>(a + 1) * (b + 1));
  for (int i1 = 0; i1 <= a; ++i1) {
    for (int i2 = 0; i2 <= b; ++i2) {
      factors[i1 * (b + 1) + i2] =
          QelBinomial(a, i1) * QelBinomial(b, i2) / QelBinomial(a + b, i1 + i2);
    }
  }
  return factors;
}

template <class Combine>
BernsteinNet Product(const BernsteinNet& a, const BernsteinNet& b, int width, Combine combine) {
  BernsteinNet out(a.m + b.m, a.n + b.n, width);
  const std::vector<double> inU = ProductFactors(a.m, b.m), inV = ProductFactors(a.n, b.n);
  for (int i1 = 0; i1 <= a.m; ++i1) {
    for (int i2 = 0; i2 <= b.m; ++i2) {
      const double u = inU[i1 * (b.m + 1) + i2];
      for (int j1 = 0; j1 <= a.n; ++j1) {
        const double* from = a.At(i1, j1);
        const double* v = &inV[j1 * (b.n + 1)];
        for (int j2 = 0; j2 <= b.n; ++j2) {
          combine(out.At(i1 + i2, j1 + j2), from, b.At(i2, j2), u * v[j2]);
        }
      }
    }
  }
  return out;
}

constexpr auto kAddCross = [](double* to, const double* a, const double* b, double factor) {
  to[0] += factor * (a[1] * b[2] - a[2] * b[1]);
  to[1] += factor * (a[2] * b[0] - a[0] * b[2]);
  to[2] += factor * (a[0] * b[1] - a[1] * b[0]);
};

// The nets of Su and Sv (each times w^2 when rational) over a rectangle of `rangeU` by `rangeV`,
// from the net of homogeneous poles (w (P - C), w) there. Of a polynomial patch they are the
// derivatives of the net, whose first three doubles are P - C (the weights are all 1).
struct TangentNets {
  BernsteinNet su, sv;
};

TangentNets Tangents(const BernsteinNet& homogeneous, bool rational, double rangeU, double rangeV) {
  if (!rational) {
    return {Derivative(homogeneous, true, rangeU), Derivative(homogeneous, false, rangeV)};
  }
  // (Au w - A wu) from a = (Au, wu) and b = (A, w), and the same in v.
  const auto quotient = [](double* to, const double* a, const double* b, double factor) {
    for (int k = 0; k < 3; ++k) to[k] += factor * (a[k] * b[3] - b[k] * a[3]);
  };
  return {Product(Derivative(homogeneous, true, rangeU), homogeneous, 3, quotient),
          Product(Derivative(homogeneous, false, rangeV), homogeneous, 3, quotient)};
}

// Su x Sv (times w^4 when rational): the cross product reads the first three doubles.
BernsteinNet NormalNet(const TangentNets& tangents) {
  return Product(tangents.su, tangents.sv, 3, kAddCross);
}

// The net cut at a ratio of its range in u (`alongU`) or in v (de Casteljau).
void Split(const BernsteinNet& net, bool alongU, double ratio, BernsteinNet& low,
           BernsteinNet& high) {
  low = BernsteinNet(net.m, net.n, net.width);
  high = BernsteinNet(net.m, net.n, net.width);
  if (alongU) {
    // Along u the coefficients of a u rank are a whole row of (n + 1) width doubles.
    QelSplitBezier(net.m, net.c.data(), (net.n + 1) * net.width, ratio, low.c.data(),
                   high.c.data());
    return;
  }
  for (int i = 0; i <= net.m; ++i) {
    QelSplitBezier(net.n, net.At(i, 0), net.width, ratio, low.At(i, 0), high.At(i, 0));
  }
}

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Norm(const double* a) { return std::sqrt(Dot(a, a)); }

// The cone about the mean of the unit coefficients of a net of vectors (its first three doubles)
// that holds them all: its axis, unit, and the tangent of its half-angle, the largest of
// |c x axis| / (c . axis). False when a coefficient is not finite or lies a right angle or more
// from the axis, or when every one is null; a null one lies in any cone.
struct Cone {
  double axis[3] = {0.0, 0.0, 0.0};
  double tangent = 0.0;
};

bool ConeOfCoefficients(const BernsteinNet& net, Cone& cone) {
  double sum[3] = {0.0, 0.0, 0.0};
  for (std::size_t k = 0; k < net.c.size(); k += net.width) {
    const double* c = &net.c[k];
    const double norm = Norm(c);
    if (!(norm <= std::numeric_limits<double>::max())) return false;
    if (norm == 0.0) continue;
    for (int d = 0; d < 3; ++d) sum[d] += c[d] / norm;
  }
  const double length = Norm(sum);
  if (!(length > 0.0)) return false;
  for (int d = 0; d < 3; ++d) cone.axis[d] = sum[d] / length;
  cone.tangent = 0.0;
  for (std::size_t k = 0; k < net.c.size(); k += net.width) {
    const double* c = &net.c[k];
    const double along = Dot(c, cone.axis);
    const double across[3] = {c[1] * cone.axis[2] - c[2] * cone.axis[1],
                              c[2] * cone.axis[0] - c[0] * cone.axis[2],
                              c[0] * cone.axis[1] - c[1] * cone.axis[0]};
    const double aside = Norm(across);
    if (aside == 0.0 && along >= 0.0) continue;  // null, or on the axis
    if (!(along > 0.0)) return false;
    cone.tangent = std::max(cone.tangent, aside / along);
  }
  return true;
}

// Whether the tangents of a span prove its normal within the angle of sine `sine` of one
// direction: E below sine |a x b|, with E and a x b as `ProvenByTangentCones` reads them below.
bool WithinAngleByTangentCones(const TangentNets& tangents, double sine) {
  Cone alongU, alongV;
  if (!ConeOfCoefficients(tangents.su, alongU) || !ConeOfCoefficients(tangents.sv, alongV)) {
    return false;
  }
  const double* a = alongU.axis;
  const double* b = alongV.axis;
  const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                           a[0] * b[1] - a[1] * b[0]};
  const double bound = alongU.tangent + alongV.tangent + alongU.tangent * alongV.tangent;
  return bound < sine * Norm(cross);
}

// Whether the tangents of a span alone prove its normal to stay within less than 45 degrees of
// one direction, so that any two normals over the span, the samples among them, lie strictly
// within a right angle of each other, with no product of Su and Sv formed. Every value of Su
// over the span is a positive combination of the coefficients of its net, s (a + x) with a the
// cone's axis, s > 0 and x across it no longer than tan(alpha); the same for Sv about b with
// tan(beta). Then Su x Sv = s t (a x b + e), with e = a x y + x x b + x x y no longer than
//   E = tan(alpha) + tan(beta) + tan(alpha) tan(beta),
// so that the normal lies within asin(E / |a x b|) of a x b wherever it does not vanish. E below
// 0.7 |a x b| keeps that under 44.5 degrees. Sound spans, whose tangents turn a few degrees and
// cross near a right angle, are taken so at the cost of their two nets.
bool ProvenByTangentCones(const TangentNets& tangents) {
  return WithinAngleByTangentCones(tangents, 0.7);
}

// One Bezier span of a patch cut by the lines of the sample grid that cross it: the parameters
// of its lines in each direction, its ends among them, and the unit normal at each node, u major
// (null where the normal vanishes). Node (i, j) is at lines u[i], v[j].
struct SpanGrid {
  std::vector<double> u, v;
  std::vector<std::array<double, 3>> normals;
  const double* At(int i, int j) const { return normals[i * v.size() + j].data(); }
};

// Whether every coefficient of the net that does not vanish (no longer than `vanished`) lies
// strictly within a right angle of every normal that does not vanish at the nodes (i0 to i1,
// j0 to j1) of the grid, so that every normal over the piece does too: their convex combinations
// make the same angles. A null normal, at a border collapsed to a point, is no reference, and a
// null coefficient turns nothing over.
bool WithinRightAngleOfNodes(const BernsteinNet& net, const SpanGrid& grid, int i0, int i1, int j0,
                             int j1, double vanished) {
  for (int i = i0; i <= i1; ++i) {
    for (int j = j0; j <= j1; ++j) {
      const double* reference = grid.At(i, j);
      if (Dot(reference, reference) == 0.0) continue;
      for (std::size_t k = 0; k < net.c.size(); k += 3) {
        const double* c = &net.c[k];
        if (!(Dot(reference, c) > 0.0) && Norm(c) > vanished) return false;
      }
    }
  }
  return true;
}

// Whether every coefficient of the net that does not vanish lies within 45 degrees of d, the sum
// of the unit normals at its four corners: then so does every normal over the net, and any two of
// them lie strictly within a right angle of each other, whatever the samples among them. Most
// spans of a sound patch turn far less, and need no samples.
bool WithinNarrowCone(const BernsteinNet& net, double vanished) {
  const double* corners[4] = {net.At(0, 0), net.At(net.m, 0), net.At(0, net.n),
                              net.At(net.m, net.n)};
  double d[3] = {0.0, 0.0, 0.0};
  for (const double* corner : corners) {
    const double length = Norm(corner);
    if (!(length > vanished)) return false;  // a collapsed corner: let the samples decide
    for (int c = 0; c < 3; ++c) d[c] += corner[c] / length;
  }
  const double length = Norm(d);
  if (!(length > 0.0)) return false;
  // cos 45 degrees, rounded up.
  constexpr double kCosine = 0.70710678118654757;
  for (std::size_t k = 0; k < net.c.size(); k += 3) {
    const double* c = &net.c[k];
    const double norm = Norm(c);
    if (norm > vanished && !(Dot(d, c) > kCosine * length * norm)) return false;
  }
  return true;
}

// A piece of a span cut along the lines of its sample grid: its rectangle [ua, ub] x [va, vb]
// and the nodes of the cells it lies in (indices i0 to i1 by j0 to j1).
struct CellRange {
  double ua = 0.0, ub = 0.0, va = 0.0, vb = 0.0;
  int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
};

// A piece with its net.
struct NetPiece {
  BernsteinNet net;
  CellRange range;
};

// A piece of several cells cut in two along the grid line through its middle node, across u where
// it holds more cells that way (or as many, above one), else across v; false when it lies within
// one cell. The halves keep the nodes of the cells they lie in.
bool CutAtMiddleNode(const BernsteinNet& net, const CellRange& range, const SpanGrid& grid,
                     std::array<NetPiece, 2>& halves) {
  const int cellsU = range.i1 - range.i0, cellsV = range.j1 - range.j0;
  const bool alongU = cellsU > 1 && cellsU >= cellsV;
  if (!alongU && cellsV <= 1) return false;
  halves[0].range = halves[1].range = range;
  if (alongU) {
    const int middle = (range.i0 + range.i1) / 2;
    const double at = grid.u[middle];
    Split(net, true, (at - range.ua) / (range.ub - range.ua), halves[0].net, halves[1].net);
    halves[0].range.ub = halves[1].range.ua = at;
    halves[0].range.i1 = halves[1].range.i0 = middle;
  } else {
    const int middle = (range.j0 + range.j1) / 2;
    const double at = grid.v[middle];
    Split(net, false, (at - range.va) / (range.vb - range.va), halves[0].net, halves[1].net);
    halves[0].range.vb = halves[1].range.va = at;
    halves[0].range.j1 = halves[1].range.j0 = middle;
  }
  return true;
}

// The four quarters of a piece within one cell, halved in u and in v, each still measured against
// the cell's nodes: (low u, low v), (low u, high v), (high u, low v), (high u, high v).
std::array<NetPiece, 4> Quarters(const BernsteinNet& net, const CellRange& range) {
  const double um = 0.5 * (range.ua + range.ub), vm = 0.5 * (range.va + range.vb);
  std::array<NetPiece, 4> quarters;
  BernsteinNet low, high;
  Split(net, true, 0.5, low, high);
  Split(low, false, 0.5, quarters[0].net, quarters[1].net);
  Split(high, false, 0.5, quarters[2].net, quarters[3].net);
  const double ranges[4][4] = {{range.ua, um, range.va, vm},
                               {range.ua, um, vm, range.vb},
                               {um, range.ub, range.va, vm},
                               {um, range.ub, vm, range.vb}};
  for (int k = 0; k < 4; ++k) {
    quarters[k].range = range;
    quarters[k].range.ua = ranges[k][0];
    quarters[k].range.ub = ranges[k][1];
    quarters[k].range.va = ranges[k][2];
    quarters[k].range.vb = ranges[k][3];
  }
  return quarters;
}

// Whether a piece of a span, whose net is given, is proven to hold no normal a right angle or more
// from those of the sample nodes of the cells it covers. A piece of several cells that is not
// proven is cut along a grid line (`CutAtMiddleNode`); a piece within one cell is cut in four,
// `depth` more times at most.
bool ProvenNearNodes(const BernsteinNet& net, const SpanGrid& grid, const CellRange& range,
                     int depth, double vanished) {
  if (WithinRightAngleOfNodes(net, grid, range.i0, range.i1, range.j0, range.j1, vanished)) {
    return true;
  }
  std::array<NetPiece, 2> halves;
  if (CutAtMiddleNode(net, range, grid, halves)) {
    return ProvenNearNodes(halves[0].net, grid, halves[0].range, depth, vanished) &&
           ProvenNearNodes(halves[1].net, grid, halves[1].range, depth, vanished);
  }
  if (depth == 0) return false;
  for (const NetPiece& quarter : Quarters(net, range)) {
    if (!ProvenNearNodes(quarter.net, grid, quarter.range, depth - 1, vanished)) return false;
  }
  return true;
}

// The arcs (from 1) of a knot vector that meet [low, high], with their parts within it.
struct ArcPart {
  int arc = 0;
  double start = 0.0, end = 0.0;
};

std::vector<ArcPart> ArcsWithin(const QelKnotVector& knots, double low, double high) {
  std::vector<ArcPart> parts;
  for (int arc = 1; arc <= knots.GetNumberOfArcs(); ++arc) {
    const double* around = knots.GetKnotsAroundArc(arc);
    const double start = std::max(low, around[0]), end = std::min(high, around[1]);
    if (end > start) parts.push_back({arc, start, end});
  }
  return parts;
}

// The factors that make the Bezier form of one part of an arc from its degree + 1 poles, those of
// Bezier pole j from j * (degree + 1): the extraction is linear in the poles, and the factors of
// an arc serve every row of poles over it. Bezier pole j is the blossom at degree - j times the
// part's start and j times its end.
std::vector<double> BezierFactors(const QelKnotVector& knots, const ArcPart& part) {
  const int degree = knots.GetDegree();
  std::vector<double> factors(static_cast<std::size_t>(degree + 1) * (degree + 1));
  std::vector<double> arguments(std::max(degree, 1), part.start);
  for (int j = 0; j <= degree; ++j) {
    if (j > 0) arguments[degree - j] = part.end;
    QelBlossomFactors(degree, knots.GetKnotsAroundArc(part.arc), arguments.data(),
                      &factors[static_cast<std::size_t>(j) * (degree + 1)]);
  }
  return factors;
}

// The Bezier net of homogeneous poles (w (P - C), w) of the patch over one part of a u arc and
// one of a v arc, from the factors of both parts: first along v for each of the p + 1 u ranks of
// the arc, then along u on the rows so made.
BernsteinNet SpanNet(const QelFrFNurbsBipar& patch, const std::vector<double>& homogeneous,
                     const ArcPart& inU, const std::vector<double>& factorsU, const ArcPart& inV,
                     const std::vector<double>& factorsV) {
  const QelKnotVector& knotsU = *patch.GetKnotVectorU();
  const QelKnotVector& knotsV = *patch.GetKnotVectorV();
  const int p = knotsU.GetDegree(), q = knotsV.GetDegree();
  const int countV = patch.GetNumberOfCPsV();
  const int firstU = knotsU.GetFirstControlPointOfArc(inU.arc) - 1;
  const int firstV = knotsV.GetFirstControlPointOfArc(inV.arc) - 1;
  std::vector<double> poles(static_cast<std::size_t>(q + 1) * 4);
  std::vector<double> rows(static_cast<std::size_t>(p + 1) * (q + 1) * 4);
  for (int i = 0; i <= p; ++i) {
    const int rank = knotsU.WrapControlPointIndex(firstU + i);
    for (int j = 0; j <= q; ++j) {
      const int index = rank * countV + knotsV.WrapControlPointIndex(firstV + j);
      std::copy_n(&homogeneous[4 * static_cast<std::size_t>(index)], 4, &poles[4 * j]);
    }
    double* row = &rows[static_cast<std::size_t>(i) * (q + 1) * 4];
    for (int j = 0; j <= q; ++j) {
      QelCombineRows(q + 1, &factorsV[static_cast<std::size_t>(j) * (q + 1)], poles.data(), 4,
                     row + 4 * j);
    }
  }
  BernsteinNet net(p, q, 4);
  const int width = (q + 1) * 4;
  for (int i = 0; i <= p; ++i) {
    QelCombineRows(p + 1, &factorsU[static_cast<std::size_t>(i) * (p + 1)], rows.data(), width,
                   net.c.data() + static_cast<std::size_t>(i) * width);
  }
  return net;
}

// The poles of the patch as homogeneous ones (w (P - C), w) about its first pole C, so that a
// patch far from the origin keeps the digits of its derivatives; 4 doubles a pole.
std::vector<double> HomogeneousPoles(const QelFrFNurbsBipar& patch) {
  const int count = patch.GetNumberOfCPsU() * patch.GetNumberOfCPsV();
  const QelMathPoint* poles = patch.GetControlPoints();
  const double* weights = patch.IsRational() ? patch.GetWeights() : nullptr;
  std::vector<double> homogeneous(4 * static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) {
    const double w = weights != nullptr ? weights[index] : 1.0;
    const QelMathVector relative = poles[index] - poles[0];
    double* out = &homogeneous[4 * static_cast<std::size_t>(index)];
    out[0] = relative.GetX() * w;
    out[1] = relative.GetY() * w;
    out[2] = relative.GetZ() * w;
    out[3] = w;
  }
  return homogeneous;
}

// The Bezier spans of a patch within its limits, u major: the parts of the arcs of each
// direction, the tangent nets of each span, and whether their cones alone prove it.
struct PatchSpans {
  std::vector<ArcPart> u, v;
  std::vector<TangentNets> tangents;
  std::vector<char> proven;
  bool AllProven() const {
    return std::all_of(proven.begin(), proven.end(), [](char p) { return p != 0; });
  }
};

PatchSpans SpansOf(const QelFrFNurbsBipar& patch) {
  const QelKnotVector& knotsU = *patch.GetKnotVectorU();
  const QelKnotVector& knotsV = *patch.GetKnotVectorV();
  double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
  patch.GetLimitsU(u0, u1);
  patch.GetLimitsV(v0, v1);
  PatchSpans spans;
  spans.u = ArcsWithin(knotsU, u0, u1);
  spans.v = ArcsWithin(knotsV, v0, v1);
  std::vector<std::vector<double>> factorsU, factorsV;
  for (const ArcPart& part : spans.u) factorsU.push_back(BezierFactors(knotsU, part));
  for (const ArcPart& part : spans.v) factorsV.push_back(BezierFactors(knotsV, part));
  const std::vector<double> homogeneous = HomogeneousPoles(patch);
  for (std::size_t a = 0; a < spans.u.size(); ++a) {
    for (std::size_t b = 0; b < spans.v.size(); ++b) {
      const ArcPart& inU = spans.u[a];
      const ArcPart& inV = spans.v[b];
      const BernsteinNet net = SpanNet(patch, homogeneous, inU, factorsU[a], inV, factorsV[b]);
      spans.tangents.push_back(
          Tangents(net, patch.IsRational(), inU.end - inU.start, inV.end - inV.start));
      spans.proven.push_back(ProvenByTangentCones(spans.tangents.back()) ? 1 : 0);
    }
  }
  return spans;
}

// The span [inU] x [inV] cut by the lines of the even grid of `steps` over the patch's limits
// that cross it, and the unit normals at its nodes (null where no longer than `vanished`).
SpanGrid GridOfSpan(const QelFrFNurbsBipar& patch, const ArcPart& inU, const ArcPart& inV,
                    int steps, double vanished) {
  double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
  patch.GetLimitsU(u0, u1);
  patch.GetLimitsV(v0, v1);
  // The lines of the even grid strictly within [start, end], between its ends.
  const auto lines = [steps](double low, double high, double start, double end) {
    std::vector<double> at = {start};
    for (int s = 1; s < steps; ++s) {
      const double t = low + (high - low) * s / steps;
      if (t > start && t < end) at.push_back(t);
    }
    at.push_back(end);
    return at;
  };
  SpanGrid grid;
  grid.u = lines(u0, u1, inU.start, inU.end);
  grid.v = lines(v0, v1, inV.start, inV.end);
  for (const double u : grid.u) {
    for (const double v : grid.v) {
      QelBiparDerivatives d;
      patch.Eval(u, v, 1, d);
      const QelMathVector normal = d.du.Cross(d.dv);
      const double length = normal.Norm();
      std::array<double, 3> unit = {0.0, 0.0, 0.0};
      if (length > vanished) {
        unit = {normal.GetX() / length, normal.GetY() / length, normal.GetZ() / length};
      }
      grid.normals.push_back(unit);
    }
  }
  return grid;
}

// The whole span [inU] x [inV] as a piece over every cell of its grid.
CellRange WholeSpan(const SpanGrid& grid, const ArcPart& inU, const ArcPart& inV) {
  return {inU.start, inU.end,
          inV.start, inV.end,
          0,         static_cast<int>(grid.u.size()) - 1,
          0,         static_cast<int>(grid.v.size()) - 1};
}

// Whether the spans that their tangents do not prove are proven on their normal nets against the
// samples of the grid. Every span's net is formed: what counts as vanished is the noise of the
// longest coefficient of them all.
bool ProvenAgainstTheSamples(const QelFrFNurbsBipar& patch, const PatchSpans& spans, int steps,
                             int depth, std::vector<BernsteinNet>& normals) {
  double longest = 0.0;
  for (const TangentNets& span : spans.tangents) {
    normals.push_back(NormalNet(span));
    for (std::size_t k = 0; k < normals.back().c.size(); k += 3) {
      longest = std::max(longest, Norm(&normals.back().c[k]));
    }
  }
  // A patch null throughout is not proven; a NaN coefficient fails every test of its piece.
  if (!(longest > 0.0) || !std::isfinite(longest)) return false;
  const double vanished = longest * QelGetDefaultTolerance().GetNoiseRatio();
  std::size_t span = 0;
  for (const ArcPart& inU : spans.u) {
    for (const ArcPart& inV : spans.v) {
      const BernsteinNet& net = normals[span];
      if (spans.proven[span++] != 0 || WithinNarrowCone(net, vanished)) continue;
      const SpanGrid grid = GridOfSpan(patch, inU, inV, steps, vanished);
      if (!ProvenNearNodes(net, grid, WholeSpan(grid, inU, inV), depth, vanished)) return false;
    }
  }
  return true;
}

// Whether every coefficient of the net that does not vanish lies within the angle of cosine
// `cosine` of every normal that does not vanish at the nodes (i0 to i1, j0 to j1) of the grid: the
// cone of that angle about a node's unit normal is convex, so every normal over the piece then
// lies within it too.
bool WithinAngleOfNodes(const BernsteinNet& net, const SpanGrid& grid, int i0, int i1, int j0,
                        int j1, double vanished, double cosine) {
  for (int i = i0; i <= i1; ++i) {
    for (int j = j0; j <= j1; ++j) {
      const double* reference = grid.At(i, j);
      if (Dot(reference, reference) == 0.0) continue;
      for (std::size_t k = 0; k < net.c.size(); k += 3) {
        const double* c = &net.c[k];
        const double norm = Norm(c);
        if (norm > vanished && !(Dot(reference, c) > cosine * norm)) return false;
      }
    }
  }
  return true;
}

// Whether every coefficient of the net that does not vanish lies within the angle of cosine
// `cosine` of the mean of the unit normals at its four corners, so that any two normals over it
// lie within twice that angle of each other.
bool WithinConeOfCorners(const BernsteinNet& net, double vanished, double cosine) {
  const double* corners[4] = {net.At(0, 0), net.At(net.m, 0), net.At(0, net.n),
                              net.At(net.m, net.n)};
  double d[3] = {0.0, 0.0, 0.0};
  for (const double* corner : corners) {
    const double length = Norm(corner);
    if (!(length > vanished)) return false;
    for (int c = 0; c < 3; ++c) d[c] += corner[c] / length;
  }
  const double length = Norm(d);
  if (!(length > 0.0)) return false;
  for (std::size_t k = 0; k < net.c.size(); k += 3) {
    const double* c = &net.c[k];
    const double norm = Norm(c);
    if (norm > vanished && !(Dot(d, c) > cosine * length * norm)) return false;
  }
  return true;
}

// The pieces of a span, whose net is given, not proven to hold their normals within the angle of
// cosine `cosine` of those of the sample nodes of the cells they lie in, cut as `ProvenNearNodes`
// cuts, added to `pieces` up to `most` of them.
void PiecesAwayFromNodes(const BernsteinNet& net, const SpanGrid& grid, const CellRange& range,
                         int depth, double vanished, double cosine, std::size_t most,
                         std::vector<NormalPiece>& pieces) {
  if (pieces.size() >= most) return;
  if (WithinAngleOfNodes(net, grid, range.i0, range.i1, range.j0, range.j1, vanished, cosine)) {
    return;
  }
  std::array<NetPiece, 2> halves;
  if (CutAtMiddleNode(net, range, grid, halves)) {
    for (const NetPiece& half : halves) {
      PiecesAwayFromNodes(half.net, grid, half.range, depth, vanished, cosine, most, pieces);
    }
    return;
  }
  if (depth == 0) {
    pieces.push_back({range.ua, range.ub, range.va, range.vb});
    return;
  }
  for (const NetPiece& quarter : Quarters(net, range)) {
    PiecesAwayFromNodes(quarter.net, grid, quarter.range, depth - 1, vanished, cosine, most,
                        pieces);
  }
}

// The pieces of `PiecesWhereTheNormalMayLeaveItsSamples` on the spans of a patch, with the normal
// nets of the spans where the bound of the samples formed them (else none).
std::vector<NormalPiece> PiecesAwayFromSamples(const QelFrFNurbsBipar& patch,
                                               const PatchSpans& spans,
                                               const std::vector<BernsteinNet>& formed, int steps,
                                               double angle, int depth, std::size_t most) {
  std::vector<NormalPiece> pieces;
  // A coefficient of Su x Sv is no longer than the longest of Su times the longest of Sv, which
  // bounds what counts as vanished without forming the product of every span.
  double longestU = 0.0, longestV = 0.0;
  for (const TangentNets& span : spans.tangents) {
    for (std::size_t k = 0; k < span.su.c.size(); k += span.su.width) {
      longestU = std::max(longestU, Norm(&span.su.c[k]));
    }
    for (std::size_t k = 0; k < span.sv.c.size(); k += span.sv.width) {
      longestV = std::max(longestV, Norm(&span.sv.c[k]));
    }
  }
  const double longest = longestU * longestV;
  if (!(longest > 0.0) || !std::isfinite(longest)) return pieces;
  const double vanished = longest * QelGetDefaultTolerance().GetNoiseRatio();
  const double cosine = std::cos(angle), halfCosine = std::cos(0.5 * angle);
  const double halfSine = std::sin(0.5 * angle);
  std::size_t span = 0;
  for (const ArcPart& inU : spans.u) {
    for (const ArcPart& inV : spans.v) {
      const TangentNets& tangents = spans.tangents[span++];
      // Most spans of a sound patch: their tangents' cones hold the normal within half the angle
      // of one direction, so that any two of its normals, the nodes' among them, lie within it.
      if (WithinAngleByTangentCones(tangents, halfSine)) continue;
      const BernsteinNet net = formed.empty() ? NormalNet(tangents) : formed[span - 1];
      if (WithinConeOfCorners(net, vanished, halfCosine)) continue;
      const SpanGrid grid = GridOfSpan(patch, inU, inV, steps, vanished);
      PiecesAwayFromNodes(net, grid, WholeSpan(grid, inU, inV), depth, vanished, cosine, most,
                          pieces);
      if (pieces.size() >= most) return pieces;
    }
  }
  return pieces;
}

}  // namespace

bool NormalStaysNearItsSamples(const QelFrFNurbsBipar& patch, int steps, int depth) {
  return ReadNormalBound(patch, steps, depth, 0.0, 0).staysNear;
}

NormalBoundReading ReadNormalBound(const QelFrFNurbsBipar& patch, int steps, int depth,
                                   double angle, std::size_t most) {
  NormalBoundReading reading;
  if (patch.GetNumberOfCPsU() * patch.GetNumberOfCPsV() == 0) return reading;
  const PatchSpans spans = SpansOf(patch);
  std::vector<BernsteinNet> normals;
  reading.staysNear =
      spans.AllProven() || ProvenAgainstTheSamples(patch, spans, steps, depth, normals);
  if (most > 0) {
    reading.pieces = PiecesAwayFromSamples(patch, spans, normals, steps, angle, 4, most);
  }
  return reading;
}

std::vector<NormalPiece> PiecesWhereTheNormalMayLeaveItsSamples(const QelFrFNurbsBipar& patch,
                                                                int steps, double angle, int depth,
                                                                std::size_t most) {
  if (patch.GetNumberOfCPsU() * patch.GetNumberOfCPsV() == 0) return {};
  const PatchSpans spans = SpansOf(patch);
  return PiecesAwayFromSamples(patch, spans, {}, steps, angle, depth, most);
}

}  // namespace galvorn

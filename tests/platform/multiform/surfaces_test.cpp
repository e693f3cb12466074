/*
 * Builds surfaces through rows of curves, by quintic interpolation with given derivatives and by
 * cubic interpolation with optional end tangents, and checks that they pass through their data.
 * For the quintic, `SectionsOf` samples a known patch into sections with derivatives, so the
 * result can be compared with the patch itself. For the cubic there is no such patch, and
 * `LargestFormGap` measures the distance to each form at its parameter. Refusals are tested with
 * the object count, so a failed call must leave nothing in the factory. The last test builds forms
 * from curves and draws their control net.
 */
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/bipar_operators.h"
#include "galvorn/platform/spline/interpolation.h"
#include "galvorn/platform/spline/kernels.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

/// A patch on [2, 7] x [2, 7], quintic in U and cubic with uneven knots in V.
QelMathNurbsBipar QuinticInU(bool rational) {
  // The six forms run along V and serve as the six poles of a single quintic arc in U.
  return {nullptr, WavyForms(UnevenCubicKnots(), 6, rational), QelKnotVector::CreateOneArc(5, 2, 7),
          kAlongV};
}

/// The iso-curves u = parameters[k] of a patch, as the forms of a multiform, with the derivatives
/// of their poles in u: Cartesian (mode 3) or homogeneous (mode 4, whose poles are then weighted).
struct Sections {
  // Form k + 1 belongs to entry k of each set. An entry of `first` or `second` is one long row
  // with `mode` numbers per pole. The width 1 given to these two is a placeholder that
  // `SectionsOf` replaces.
  QelFrFNurbsMultiForm forms;
  QelMathSetOfPointsND parameters{1}, first{1}, second{1};
};

/// `offset(u)` adds the same vector, of derivatives offset(u, 1) and offset(u, 2), to every pole.
Sections SectionsOf(const QelMathNurbsBipar& patch, const std::vector<double>& parameters, int mode,
                    const std::function<QelMathVector(double, int)>& offset = {}) {
  // Seen along U, the patch is one spline whose value is a whole row of V poles, so a single
  // evaluation gives a complete section and its derivatives.
  const QelSpline spline = patch.CopyRows(kAlongU).GetHomogeneousSpline();
  const int poles = patch.GetNumberOfCPsV();
  // 4 for a rational patch, whose poles carry a weight, and otherwise 3: with 8 poles the width is
  // 32 or 24.
  const int stride = spline.width / poles;
  Sections sections;
  sections.first = QelMathSetOfPointsND(mode * poles);
  sections.second = QelMathSetOfPointsND(mode * poles);
  std::vector<QelMathPoint> points(parameters.size() * poles);
  std::vector<double> weights(points.size(), 1.0);
  for (std::size_t k = 0; k < parameters.size(); ++k) {
    double local;
    int arc;
    spline.knots.ConvertGlobalToLocalParameter(parameters[k], local, arc);
    // Three blocks of one row each: value, first and second derivative.
    std::vector<double> rows(3 * spline.width);
    QelEvalSpline(spline, arc, local, 2, rows.data());
    std::vector<double> derivative[3];
    for (int order = 0; order < 3; ++order) {
      for (int j = 0; j < poles; ++j) {
        const double* h = &rows[order * spline.width + j * stride];
        QelMathVector value(h);
        if (offset) value += offset(parameters[k], order) * (stride == 4 ? h[3] : 1.0);
        // The weight is read from the value block whatever the order, as only order 0 uses it to
        // store poles.
        const double w = stride == 4 ? rows[j * stride + 3] : 1.0;
        if (order == 0) {
          // Poles are stored pole by pole with the forms running fastest. Mode 4 keeps them
          // multiplied by their weight, while mode 3 divides it out.
          points[j * parameters.size() + k] = QelMathPoint(value) / (mode == 4 ? 1.0 : w);
          weights[j * parameters.size() + k] = w;
        }
        derivative[order].insert(derivative[order].end(), value.Data(), value.Data() + 3);
        // In mode 4 the weight's own derivative follows as a fourth number, and it is 0 if the
        // patch has no weights.
        if (mode == 4) derivative[order].push_back(stride == 4 ? h[3] : 0.0);
      }
    }
    sections.parameters.AddPoint(parameters[k]);
    sections.first.AddPoint(derivative[1].data());
    sections.second.AddPoint(derivative[2].data());
  }
  sections.forms =
      QelFrFNurbsMultiForm(nullptr, points.data(), stride == 4, *patch.GetKnotVectorV(), 3,
                           static_cast<int>(parameters.size()), weights.data());
  return sections;
}

double LargestSurfaceGap(const QelSurface& surface, const QelMathNurbsBipar& truth, double uStart,
                         double uEnd) {
  double gap = 0.0;
  for (int i = 0; i <= 20; ++i) {
    for (int j = 0; j <= 20; ++j) {
      // U is given by the caller, so that one side of a crease can be measured alone. V is the
      // whole range of the patches used here.
      const double u = std::lerp(uStart, uEnd, i / 20.0);
      const double v = std::lerp(2.0, 7.0, j / 20.0);
      gap = std::max(
          gap, surface.EvalPoint(surface.CreateParam(u, v)).DistanceTo(truth.EvalPoint(u, v)));
    }
  }
  return gap;
}

using MultiFormSurfaces = GeometryTest;

TEST_F(MultiFormSurfaces, QuinticInterpolationReproducesAQuinticFromUnevenSamples) {
  // The samples are uneven so that a method which ignores the spacing would fail. Between two
  // neighbours, value and two derivatives at both ends are six conditions, just what a quintic has
  // coefficients, so the patch must come back.
  const std::vector<double> parameters = {2, 2.7, 3.1, 4.6, 5.0, 7};
  for (const int mode : {3, 4}) {
    SCOPED_TRACE(mode);
    const QelMathNurbsBipar truth = QuinticInU(mode == 4);
    const Sections sections = SectionsOf(truth, parameters, mode);
    QelNurbsSurface* surface = sections.forms.QuinticInterpolToNurbsSurface(
        factory, &sections.parameters, &sections.first, &sections.second, nullptr, mode);
    ASSERT_NE(surface, nullptr);
    // A triple knot in degree 5 gives C2, which matches the two derivatives that neighbouring arcs
    // share.
    EXPECT_TRUE(*surface->GetKnotVectorU() ==
                Knots(5, {2, 2.7, 3.1, 4.6, 5.0, 7}, {6, 3, 3, 3, 3, 6}));
    EXPECT_EQ(surface->IsRational(), mode == 4);
    EXPECT_LT(LargestSurfaceGap(*surface, truth, 2, 7), 1e-11);

    // Here the sections are laid across V, so u and v change places: (2.3, 4.1) is the patch's
    // (4.1, 2.3).
    const std::unique_ptr<QelFrFNurbsBipar> acrossV(NurbsUtil_QuinticInterpolToBipar(
        &sections.forms, &sections.parameters, &sections.first, &sections.second, mode, kAlongV));
    ASSERT_NE(acrossV, nullptr);
    EXPECT_THAT(acrossV->EvalPoint(2.3, 4.1), IsNear(truth.EvalPoint(4.1, 2.3), 1e-11));
  }
}

TEST_F(MultiFormSurfaces, QuinticInterpolationKeepsBothSidesOfARepeatedParameter) {
  const QelMathNurbsBipar truth = QuinticInU(false);
  // Right of 4.6 every pole moves by (u - 4.6) c + (u - 4.6)^2 d.
  const QelMathVector c(0.4, -1.2, 0.3), d(-0.2, 0.5, 0.8);
  const auto bend = [&](double u, int order) {
    const double s = u - 4.6;
    // The added curve and its first and second derivatives, picked by `order`. At u = 4.6 it is
    // zero, but its derivatives are c and 2d, so both sides meet there with different derivatives.
    const QelMathVector terms[] = {c * s + d * (s * s), c + d * (2 * s), d * 2.0};
    return terms[order];
  };
  const Sections left = SectionsOf(truth, {2, 3.1, 4.6}, 3);
  const Sections right = SectionsOf(truth, {4.6, 5.8, 7}, 3, bend);
  Sections both = left;
  // The parameters become 2, 3.1, 4.6, 4.6, 5.8, 7, with the section at 4.6 present twice, once
  // for each side.
  both.forms.AddForms(right.forms);
  for (int k = 0; k < 3; ++k) {
    both.parameters.AddPoint(right.parameters.GetPoint(k));
    both.first.AddPoint(right.first.GetPoint(k));
    both.second.AddPoint(right.second.GetPoint(k));
  }
  QelNurbsSurface* surface = both.forms.QuinticInterpolToNurbsSurface(
      factory, &both.parameters, &both.first, &both.second, nullptr, 3);
  ASSERT_NE(surface, nullptr);
  // The repeated parameter gets multiplicity 5, which in degree 5 allows a corner. The others keep
  // 3.
  EXPECT_TRUE(*surface->GetKnotVectorU() == Knots(5, {2, 3.1, 4.6, 5.8, 7}, {6, 3, 5, 3, 6}));
  EXPECT_LT(LargestSurfaceGap(*surface, truth, 2, 4.6), 1e-11);
  for (const double u : {4.6, 5.1, 6.3}) {
    for (const double v : {2.0, 3.4, 6.2}) {
      const QelMathPoint bent = truth.EvalPoint(u, v) + bend(u, 0);
      EXPECT_THAT(surface->EvalPoint(surface->CreateParam(u, v)), IsNear(bent, 1e-11));
    }
  }
}

TEST_F(MultiFormSurfaces, QuinticInterpolationRefillsASurfaceInPlace) {
  const std::vector<double> parameters = {2, 3.3, 7};
  const Sections first = SectionsOf(QuinticInU(false), parameters, 3);
  QelNurbsSurface* surface = first.forms.QuinticInterpolToNurbsSurface(
      factory, &first.parameters, &first.first, &first.second, nullptr, 3);
  ASSERT_NE(surface, nullptr);
  // This line depends on the surface and must survive the refill.
  const QelPLine* line =
      factory->CreatePLine(surface->CreateParam(2.5, 2.5), surface->CreateParam(6, 6.5), surface);

  const QelMathNurbsBipar truth = QuinticInU(true);
  // The new data has five sections instead of three, and weights, so poles and knots both change
  // in number.
  const Sections second = SectionsOf(truth, {2, 2.4, 3.3, 5.5, 7}, 4);
  ObjectCountCheck count(factory);
  EXPECT_EQ(second.forms.QuinticInterpolToNurbsSurface(factory, &second.parameters, &second.first,
                                                       &second.second, surface, 4),
            surface);
  EXPECT_LT(LargestSurfaceGap(*surface, truth, 2, 7), 1e-11);
  // The middle of the line from (2.5, 2.5) to (6, 6.5) is (4.25, 4.5), now read on the new shape.
  EXPECT_THAT(line->EvalPoint(QelCrvParam(0.5, line->GetLimits())),
              IsNear(truth.EvalPoint(4.25, 4.5), 1e-11));
}

TEST_F(MultiFormSurfaces, QuinticInterpolationRefusesBadData) {
  const Sections good = SectionsOf(QuinticInU(true), {2, 3.3, 5, 7}, 4);
  const auto refused = [&](const Sections& s, int mode) {
    // A fresh count for each request, since a refusal must not leave an object behind.
    ObjectCountCheck count(factory);
    return !s.forms.QuinticInterpolToNurbsSurface(factory, &s.parameters, &s.first, &s.second,
                                                  nullptr, mode);
  };
  Sections decreasing = good;
  // The parameters are now 2, 3.3, 3, 7, so they fall once.
  decreasing.parameters.GetPoint(2)[0] = 3.0;
  EXPECT_TRUE(refused(decreasing, 4));
  Sections oneParameter = good;
  // With one value for the whole set there is no range to span, although a value given twice is
  // allowed.
  for (int k = 0; k < 4; ++k) oneParameter.parameters.GetPoint(k)[0] = 2.0;
  EXPECT_TRUE(refused(oneParameter, 4));
  EXPECT_TRUE(refused(good, 3));  // 4 values a pole read as 3
  EXPECT_TRUE(refused(good, 5));
  Sections negative = good;
  negative.forms.SetOneWeight(2, 3, -0.5);
  EXPECT_TRUE(refused(negative, 4));
  Sections shortSet = good;
  // Leaves three rows of first derivatives for four sections.
  shortSet.first.RemovePoint(3);
  EXPECT_TRUE(refused(shortSet, 4));
  EXPECT_EQ(good.forms.QuinticInterpolToNurbsSurface(nullptr, &good.parameters, &good.first,
                                                     &good.second, nullptr, 4),
            nullptr);
}

/// The largest distance from the iso-curve u = parameters[k] of the surface to form k + 1.
double LargestFormGap(const QelSurface& surface, const QelMathNurbsMultiForm& forms,
                      const std::vector<double>& parameters) {
  double gap = 0.0;
  for (int form = 1; form <= forms.GetNumberOfForms(); ++form) {
    for (int j = 0; j <= 20; ++j) {
      const double v = std::lerp(2.0, 7.0, j / 20.0);
      // Forms count from 1 and parameters from 0.
      gap = std::max(gap, surface.EvalPoint(surface.CreateParam(parameters[form - 1], v))
                              .DistanceTo(forms.EvalPoint(v, form)));
    }
  }
  return gap;
}

TEST_F(MultiFormSurfaces, CubicInterpolationPassesThroughEveryForm) {
  const QelFrFNurbsMultiForm forms = WavyForms(UnevenCubicKnots(), 5, true);
  // Eight knots of degree 2 give five poles, one per form. Each form then lies at the parameter
  // that goes with its pole.
  const QelKnotVector greville = Knots(2, {0, 0.7, 2.5, 3}, {3, 1, 1, 3});
  // The other way to fit: five distinct knots, with each form at its knot. That gives 11 - 4 = 7
  // poles for five forms, and the two left over are for the ends.
  const QelKnotVector oneKnotPerForm = Knots(3, {0, 1, 1.6, 3.1, 4}, {4, 1, 1, 1, 4});
  // Without knots the parameters are running sums of the distance between neighbouring forms,
  // added up over the poles and not averaged.
  std::vector<double> chords = {0.0};
  for (int form = 2; form <= 5; ++form) {
    double chord = 0.0;
    for (int pole = 1; pole <= forms.GetNumberOfCPsByForm(); ++pole) {
      chord +=
          forms.GetOneControlPoint(pole, form).DistanceTo(forms.GetOneControlPoint(pole, form - 1));
    }
    chords.push_back(chords.back() + chord);
  }
  std::vector<double> abscissae;
  for (int rank = 1; rank <= 5; ++rank)
    abscissae.push_back(greville.ParameterAssociatedToVertexRank(rank));
  const struct {
    const QelKnotVector* knots;
    std::vector<double> parameters;
  } cases[] = {{&greville, abscissae}, {&oneKnotPerForm, {0, 1, 1.6, 3.1, 4}}, {nullptr, chords}};
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    QelNurbsSurface* surface = forms.InterpolToNurbsSurface(factory, c.knots);
    ASSERT_NE(surface, nullptr);
    EXPECT_LT(LargestFormGap(*surface, forms, c.parameters), 1e-11);
  }
}

// What the cubic interpolation cannot do raises 0x20008 with its cause, makes nothing and leaves
// an existing surface as it was.
TEST_F(MultiFormSurfaces, CubicInterpolationRefusalNamesItsCause) {
  const QelFrFNurbsMultiForm forms = WavyForms(UnevenCubicKnots(), 5, true);
  const QelKnotVector oneKnotPerForm = Knots(3, {0, 1, 1.6, 3.1, 4}, {4, 1, 1, 1, 4});
  // Four poles and two distinct knots: neither number equals the five forms.
  const QelKnotVector unfit = Knots(3, {0, 4}, {4, 4});
  // Forms 1, 2 and 2 again, so the chord between the last two is zero.
  QelFrFNurbsMultiForm repeated = forms.CopyForms(0, 2);
  repeated.AddForms(forms.CopyForms(1, 1));
  QelFrFNurbsMultiForm zeroWeight = forms;
  zeroWeight.SetOneWeight(3, 2, 0.0);
  const QelFrFNurbsMultiForm single = forms.CopyForms(0, 1);
  QelMathSetOfPointsND shortTangents(3 * forms.GetNumberOfCPsByForm());
  // One row only, where both ends need one.
  shortTangents.AddPoint(std::vector<double>(3 * forms.GetNumberOfCPsByForm(), 1.0).data());
  QelFrFNurbsMultiForm notFinite = forms;
  notFinite.SetOneControlPoint(2, 4, QelMathPoint(1, std::numeric_limits<double>::infinity(), 0));
  QelMathSetOfPointsND nanTangents(3 * forms.GetNumberOfCPsByForm());
  std::vector<double> tangent(3 * forms.GetNumberOfCPsByForm(), 1.0);
  nanTangents.AddPoint(tangent.data());
  // Only the second row, for the last form, is spoilt, so checking the start alone would miss it.
  tangent[4] = std::nan("");
  nanTangents.AddPoint(tangent.data());
  // Finite poles whose interpolation across overflows: near the largest double, of both signs.
  QelFrFNurbsMultiForm overflowing = forms;
  // Each pole is finite by itself, but the step from one to the next is 2e308, above the largest
  // double of about 1.8e308. Only the result can show this.
  overflowing.SetOneControlPoint(1, 2, QelMathPoint(1e308, 0, 0));
  overflowing.SetOneControlPoint(1, 3, QelMathPoint(-1e308, 0, 0));
  overflowing.SetOneControlPoint(1, 4, QelMathPoint(1e308, 0, 0));

  QelNurbsSurface* existing = forms.InterpolToNurbsSurface(factory, &oneKnotPerForm);
  ASSERT_NE(existing, nullptr);
  const QelMathPoint corner = existing->EvalPoint(existing->CreateParam(0.3, 0.4));
  const struct {
    const char* name;
    const QelFrFNurbsMultiForm& forms;
    const QelKnotVector* knots;
    const QelMathSetOfPointsND* tangents;
    const char* cause;
  } rows[] = {
      {"knots that fit neither", forms, &unfit, nullptr, "knots across"},
      {"coincident forms", repeated, nullptr, nullptr,
       "forms 2 and 3 coincide: their chord 0 over the poles is not above the zero length"},
      {"zero weight", zeroWeight, &oneKnotPerForm, nullptr, "weight 0 of pole 3 of form 2"},
      {"one form", single, nullptr, nullptr, "fewer than two forms"},
      {"one tangent", forms, nullptr, &shortTangents, "tangents"},
      {"infinite pole", notFinite, &oneKnotPerForm, nullptr, "pole 2 of form 4 is not finite"},
      {"NaN tangent", forms, nullptr, &nanTangents, "end tangent is not finite"},
      {"overflowing solve", overflowing, &oneKnotPerForm, nullptr, "no finite solution"},
  };
  // Made once before the loop, so the count covers the rows together.
  ObjectCountCheck count(factory);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      // The existing surface is passed as the target, to show that a refusal happens before it is
      // changed.
      row.forms.InterpolToNurbsSurface(factory, row.knots, row.tangents, existing);
      ADD_FAILURE() << "no refusal";
    } catch (const QelMathInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u);
      ASSERT_EQ(error.GetNbParameters(), 2);
      // The second parameter of the error holds the cause, and the expected text may be any part
      // of it.
      EXPECT_NE(std::string(error.GetParameter(2)).find(row.cause), std::string::npos)
          << error.GetParameter(2);
    }
    EXPECT_EQ(existing->EvalPoint(existing->CreateParam(0.3, 0.4)).DistanceTo(corner), 0.0);
  }
  // Without a factory the cubic throws, whereas the quintic returns null.
  EXPECT_TRUE(
      RaisesCode<QelMathInputError>(0x20008, [&] { forms.InterpolToNurbsSurface(nullptr); }));
}

TEST_F(MultiFormSurfaces, CubicInterpolationsThatShareABorderPoleShareTheirBorder) {
  // Two sets of forms with the same first pole, one on each side of it, and tangents that agree
  // there only.
  const QelFrFNurbsMultiForm one = WavyForms(UnevenCubicKnots(), 4, false);
  QelFrFNurbsMultiForm other = one;
  for (int form = 1; form <= 4; ++form) {
    // Starts at pole 2: pole 1 stays common to both sets, and so does the border it draws.
    for (int pole = 2; pole <= other.GetNumberOfCPsByForm(); ++pole) {
      const QelMathPoint p = one.GetOneControlPoint(pole, form);
      other.SetOneControlPoint(pole, form,
                               QelMathPoint(2 * p.GetX() - 1, -p.GetY(), p.GetZ() + form));
    }
  }
  const int poles = one.GetNumberOfCPsByForm();
  QelMathSetOfPointsND tangentsOne(3 * poles), tangentsOther(3 * poles);
  for (const int end : {0, 1}) {
    std::vector<double> a, b;
    for (int pole = 0; pole < poles; ++pole) {
      const QelMathVector shared(1.0 - 2 * end, 0.5, 0.2 + end);
      const QelMathVector t = pole == 0 ? shared : QelMathVector(0.3 * pole, 1, -end);
      // At the shared pole the second tangent is four times as long. The borders must still agree,
      // so the length given must not matter.
      const QelMathVector u = pole == 0 ? shared * 4.0 : QelMathVector(-1, 0.2 * pole, end);
      a.insert(a.end(), t.Data(), t.Data() + 3);
      b.insert(b.end(), u.Data(), u.Data() + 3);
    }
    tangentsOne.AddPoint(a.data());
    tangentsOther.AddPoint(b.data());
  }
  const QelKnotVector knots = Knots(3, {0, 1.3, 2, 4.5}, {4, 1, 1, 4});
  QelNurbsSurface* first = one.InterpolToNurbsSurface(factory, &knots, &tangentsOne);
  QelNurbsSurface* second = other.InterpolToNurbsSurface(factory, &knots, &tangentsOther);
  // Built without tangents, as a reference that shows the tangents change the border.
  QelNurbsSurface* free = one.InterpolToNurbsSurface(factory, &knots);
  ASSERT_TRUE(first && second && free);
  double shift = 0.0;
  // Each pole's path across depends only on that pole in the forms and on its own tangents, so the
  // border v = 2 is the same curve on both surfaces, also between the forms.
  for (const double u : {0.0, 0.4, 1.3, 3.0, 4.5}) {
    EXPECT_THAT(first->EvalPoint(first->CreateParam(u, 2)),
                IsNear(second->EvalPoint(second->CreateParam(u, 2)), 1e-12));
    shift = std::max(shift, first->EvalPoint(first->CreateParam(u, 2))
                                .DistanceTo(free->EvalPoint(free->CreateParam(u, 2))));
  }
  EXPECT_GT(shift, 1e-3);  // the tangents did act
  QelMathVector du, dv;
  first->EvalFirstDeriv(first->CreateParam(0, 2), du, dv);
  // At the start of the border the surface must leave along the shared direction (1, 0.5, 0.2).
  EXPECT_LT(du.Cross(QelMathVector(1, 0.5, 0.2)).Norm(), 1e-12 * du.Norm());
  EXPECT_LT(LargestFormGap(*first, one, {0, 1.3, 2, 4.5}), 1e-11);
}

// Forms whose weights are scaled apart, every other one by 1/8: interpolated across as they are,
// the weights fall below zero between them, and the interpolation refuses. Scaled by a factor a
// form, which leaves each form where it is, the surface passes through every form, and its end
// tangents along the forms still follow the directions given, of which only the direction counts.
TEST_F(MultiFormSurfaces, CubicInterpolationWithWeightFactorsKeepsFormsAndEndTangents) {
  QelFrFNurbsMultiForm forms = WavyForms(UnevenCubicKnots(), 5, true);
  // Forms 2 and 4 are scaled. One factor over a whole form cancels in its points, so the curves
  // don't move.
  for (int form = 2; form <= 5; form += 2) {
    for (int pole = 1; pole <= forms.GetNumberOfCPsByForm(); ++pole)
      forms.SetOneWeight(pole, form, forms.GetOneWeight(pole, form) / 8);
  }
  const int poles = forms.GetNumberOfCPsByForm();
  QelMathSetOfPointsND tangents(3 * poles);
  for (const int end : {0, 1}) {
    std::vector<double> directions;
    for (int pole = 0; pole < poles; ++pole) {
      const QelMathVector d(1.0 - 2 * end, 0.3 * pole - 0.5, 0.2 + end);
      directions.insert(directions.end(), d.Data(), d.Data() + 3);
    }
    tangents.AddPoint(directions.data());
  }
  const QelKnotVector knots = Knots(3, {0, 1, 1.6, 3.1, 4}, {4, 1, 1, 1, 4});
  // The plain call refuses these weights, which shows that the next call succeeds because of its
  // factors.
  EXPECT_THROW(forms.InterpolToNurbsSurface(factory, &knots, &tangents), QelMathInputError);
  QelNurbsSurface* surface =
      QelInterpolToNurbsSurfaceWithWeightFactors(forms, factory, &knots, &tangents);
  ASSERT_NE(surface, nullptr);
  EXPECT_LT(LargestFormGap(*surface, forms, {0, 1, 1.6, 3.1, 4}), 1e-11);
  // Along the first and last pole's border, where the surface is that pole's path.
  for (const int end : {0, 1}) {
    // v = 2 and v = 7 are the paths of the first and last pole, where one given tangent alone sets
    // the direction.
    for (const double v : {2.0, 7.0}) {
      QelMathVector du, dv;
      surface->EvalFirstDeriv(surface->CreateParam(end == 0 ? 0.0 : 4.0, v), du, dv);
      // A row holds three numbers per pole, so the last pole's direction starts at 3 * (poles -
      // 1).
      const double* d = tangents.GetPoint(end) + (v == 2.0 ? 0 : 3 * (poles - 1));
      const QelMathVector direction(d);
      EXPECT_LT(du.Cross(direction).Norm(), 1e-9 * du.Norm() * direction.Norm())
          << "end " << end << ", v " << v;
      // The cross product is also zero for opposite vectors, so the sign needs its own check.
      EXPECT_GT(du.Dot(direction), 0.0);
    }
  }
}

TEST_F(MultiFormSurfaces, FormsFromCurvesAndTheirControlNet) {
  const QelMathNurbsMultiForm a = WavyForms(UnevenCubicKnots(), 1, true);
  const QelMathNurbsMultiForm b = WavyForms(Knots(2, {0, 1.5, 4}, {3, 1, 3}), 1, false);
  const QelNurbsCurve* curves[] = {a.ConvertToNurbsCurve(factory), b.ConvertToNurbsCurve(factory)};
  // The forms share the first curve's range [2, 7]. The second curve's [0, 4] is stretched onto
  // it, so t = 3.3 reads that curve at 1.04.
  const QelFrFNurbsMultiForm both(curves, 2);
  ASSERT_EQ(both.GetNumberOfForms(), 2);
  for (const double t : {2.0, 3.3, 6.1}) {
    EXPECT_THAT(both.EvalPoint(t, 1), IsNear(a.EvalPoint(t), 1e-12));
    EXPECT_THAT(both.EvalPoint(t, 2), IsNear(b.EvalPoint((t - 2) / 5 * 4), 1e-12));
  }

  // 3 forms of 4 poles: 12 points, 9 legs along and 8 across, one of them null.
  QelFrFNurbsMultiForm net = WavyForms(Knots(3, {0, 1}, {4, 4}), 3, false);
  // Pole 2 of form 3 is put onto pole 2 of form 2, so the leg between them has no length and no
  // line is made: 9 + 8 - 1 = 16.
  net.SetOneControlPoint(2, 3, net.GetOneControlPoint(2, 2));
  ObjectCountCheck count(factory, 12 + 16);
  QelCartesianPoint** points;
  QelLine** lines;
  int pointCount, lineCount;
  net.VisuPoles(factory, points, pointCount, lines, lineCount);
  EXPECT_EQ(pointCount, 12);
  EXPECT_EQ(lineCount, 16);
  // Points come pole by pole with the forms running fastest: pole 2 of form 3 has index 1 * 3 + 2
  // = 5.
  EXPECT_THAT(points[5]->GetMathPoint(), IsNear(net.GetOneControlPoint(2, 3), 0.0));
  // The caller frees the two arrays, but not the points and lines they list.
  delete[] points;
  delete[] lines;
}

}  // namespace
}  // namespace galvorn::test

// The combs of the first and the last profile of a curve-curve sweep: a multi-comb along the
// profile whose vertex directions come from the profile-direction operator and whose length is a
// law of norms, or, along a curved spine without guides, the speed laws of the spine's curvature.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_improvement.h"
#include "galvorn/comb/general_comb.h"
#include "galvorn/comb/mixed_comb_3d.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/extract_comb_for_sweep.h"
#include "galvorn/sweep/shape/extract_profile_direction.h"
#include "galvorn/sweep/shape/spine_curvature_equation.h"

namespace galvorn {

/// The working data of one profile comb: the exploded profile and the vertex data of the
/// profile-direction operator, all freed on exit.
struct QelFrFExtractCombForSweep::ProfileCombWork {
  // A profile of n curves has n + 1 vertices, which is why params is one entry longer than the
  // other arrays. The curves start null and the signs at 1 until ExplodeCcv fills them.
  explicit ProfileCombWork(int n)
      : curves(n, nullptr), limits(n), signs(n, 1), params(n + 1, 0.0) {}
  // Each vector is deleted before the array that holds it, and vertexCount bounds that loop. It
  // has to match the length of directions: too small leaks vectors, too large deletes past the
  // end.
  ~ProfileCombWork() {
    if (directions) {
      for (int v = 0; v < vertexCount; ++v) delete directions[v];
      delete[] directions;
    }
    delete[] norms;
    delete[] flags;
  }
  // The destructor deletes raw arrays, so a copy would free them twice.
  ProfileCombWork(const ProfileCombWork&) = delete;
  ProfileCombWork& operator=(const ProfileCombWork&) = delete;

  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  // 1 or -1 for each curve: whether its low limit lies at the vertex where the walk along the
  // profile enters the curve, or at the one where it leaves.
  std::vector<int> signs;
  std::vector<double> params;  ///< the arc length at each vertex, stretched at angular breaks
  int vertexCount = 0;
  QelMathVector** directions = nullptr;  ///< per vertex, may be null
  // Per vertex like directions: the comb's length there, which becomes the ordinates of the law of
  // norms and the length given with each direction.
  double* norms = nullptr;
  // Per vertex; PinPointGuides reads and sets it, and a value of 1 keeps the direction there as it
  // is.
  int* flags = nullptr;
  QelMathLine spineLine;
  QelMathVector spineVector;
  double spineValues[2] = {0.0, 0.0};
  // Zero keeps ComputeSpeedLaws from replacing the law of norms.
  int hasSpine = 0;
};

namespace {

/// The configuration handed to the objects the extraction creates.
QelSoftwareConfiguration* DeployedConfiguration(const QelFrFObject& object) {
  // Below this level the multi-comb is created with a null configuration.
  return object.GetVyrLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4
             ? object.GetSoftwareConfiguration()
             : nullptr;
}

}  // namespace

// The directions of the profile operator at the vertices, and the spine's data.
void QelFrFExtractCombForSweep::ReadProfileDirections(int profileIndex, QelMathVector* vectors,
                                                      int n, ProfileCombWork& work) {
  // The operator is local to this method while the arrays it hands over live on in the work data,
  // whose destructor frees them.
  QelFrFExtractProfileDirection directions(_Factory);
  directions.SetVyrLevel(GetVyrLevel());
  directions.SetData(profileIndex, vectors, _BaseCurves, _Mesh, _Frame, _Coupling, _StartPoint,
                     _EndPoint);
  directions.Run();
  directions.GetData(work.directions, work.norms, work.flags);
  // Set at once after GetData so that the destructor knows the length: 3 curves give 4 vectors,
  // and no array gives 0.
  work.vertexCount = work.directions ? n + 1 : 0;
  work.hasSpine = directions.GetSpineData(work.spineLine, work.spineVector, work.spineValues[0],
                                          work.spineValues[1]);
}

// A point guide pins the comb's length to 0 at its vertex, 0 or n. Whether a vertex without a
// direction was given a null one.
bool QelFrFExtractCombForSweep::PinPointGuides(int n, ProfileCombWork& work) const {
  // Runs after ReadProfileDirections, whose arrays it edits, and before the law of norms is built,
  // so that the zero lengths enter that law.
  bool forced = false;
  if (work.flags == nullptr || work.directions == nullptr) return forced;
  const auto pin = [&](int v) {
    work.norms[v] = 0.0;
    // The length is already 0 at this point; a vertex whose flag is 1 keeps its direction, even a
    // null pointer, and does not count as forced.
    if (work.flags[v] == 1) return;
    work.flags[v] = 1;
    if (work.directions[v] == nullptr) {
      // SetVertexDirections skips null pointers, so without this vector the pinned length would
      // never reach the comb at this vertex. The work data owns it like the others.
      work.directions[v] = new QelMathVector(0.0, 0.0, 0.0);
      forced = true;
    }
  };
  if (_StartPoint != nullptr) pin(0);
  if (_EndPoint != nullptr) pin(n);
  return forced;
}

// The directions at the vertices of the profile, on the comb's curves at their ends in the
// profile's sense.
void QelFrFExtractCombForSweep::SetVertexDirections(int n, const ProfileCombWork& work,
                                                    QelFrFMultiComb& comb) const {
  // Without directions from the operator the comb is left as it was created.
  if (work.directions == nullptr) return;
  for (int i = 0; i < n; ++i) {
    QelCrvParam low = work.limits[i].GetLow();
    QelCrvParam high = work.limits[i].GetHigh();
    const QelCurve* own = nullptr;
    QelCrvLimits ownLimits;
    comb.GetCurveAndSurface(i + 1, own, &ownLimits);
    // When the exploded curve or the comb's own curve is missing, the exploded limits may not
    // belong to the curve the comb works on, so the comb's own limits are used.
    if (work.curves[i] == nullptr || own == nullptr) ownLimits.GetExtremities(low, high);
    // Vertices follow the walk along the profile, limits follow the curve. For curve 2 with sign
    // -1, the low limit is vertex 3 and the high limit vertex 2.
    const int atLow = work.signs[i] > 0 ? i : i + 1;
    const int atHigh = work.signs[i] > 0 ? i + 1 : i;
    // An inner vertex is set twice, once on each curve that meets there, with the same direction
    // and norm.
    if (work.directions[atLow] != nullptr)
      comb.SetDirection(i + 1, low, *work.directions[atLow], work.norms[atLow]);
    if (work.directions[atHigh] != nullptr)
      comb.SetDirection(i + 1, high, *work.directions[atHigh], work.norms[atHigh]);
  }
}

// Builds the comb of one profile in a fixed order: exploded curves, vertex directions, pinned
// lengths, parameters, law of norms, speed laws, then the multi-comb and its smoothing. Each step
// reads what the earlier ones left in the work data. With vectors the comb stands on the 3D
// curves, without them on the curves of the support.
void QelFrFExtractCombForSweep::ExtractCombOnProfile(int profileIndex, QelMathVector* vectors,
                                                     QelFrFMultiComb*& comb) {
  if (_BaseCurves == nullptr || _Factory == nullptr) QelVyrRaiseNull();
  // Cleared before anything can fail: the caller gets a null comb on an error and when the profile
  // has no composite curve.
  comb = nullptr;
  QelFrFProfile* profile = _BaseCurves->GetProfile(profileIndex);
  if (profile == nullptr) QelVyrRaiseNull();
  QelFrFCompositeCurve* ccv = profile->GetCompositeCurve();
  if (ccv == nullptr) return;

  const QelFrFCombTraceBlock trace("QelFrFExtractCombForSweep::ExtractCombOnProfile");
  // Reduced to 1 or -1, with 0 counting as 1, because ExplodeCcv multiplies it into the signs and
  // both walks choose their direction by it.
  const int orientation = _BaseCurves->GetOrientation(profileIndex) < 0 ? -1 : 1;
  const int n = ccv->GetNumberOfCurves();
  ProfileCombWork work(n);
  ExplodeCcv(ccv, orientation, vectors, work.curves.data(), work.limits.data(), work.signs.data());
  ReadProfileDirections(profileIndex, vectors, n, work);
  const bool forced = PinPointGuides(n, work);

  QelRawCollint orientations;
  for (int i = 0; i < n; ++i) orientations.Append(work.signs[i]);
  std::vector<int> onSupport(n, vectors == nullptr ? 1 : 0);
  // A forced null direction turns this mode off, and with it the speed laws, so the pinned law of
  // norms stays in use.
  const unsigned char normalMode = vectors == nullptr && !forced ? 1 : 0;

  // The parameters come first because the law of norms is built on them. ComputeNormsForExtraction
  // may then stretch them in place, and the speed laws and the multi-comb use the stretched
  // values.
  ComputeProfileParameters(vectors, ccv, orientation, n, work.limits.data(), work.params.data());
  QelLaw* rawLaw = nullptr;
  ComputeNormsForExtraction(n + 1, work.directions, work.norms, rawLaw, work.params.data());
  QelTemporary<QelLaw> law(rawLaw);
  QelLaw* rawSecond = nullptr;
  // On an error the law of norms is still the one held; a replaced one is already removed.
  ComputeSpeedLaws(profileIndex, work.hasSpine, work.spineLine, work.spineVector,
                   work.spineValues[0], work.spineValues[1], normalMode, work.curves.data(),
                   work.limits.data(), orientations, work.params.data(), rawLaw, rawSecond);
  // ComputeSpeedLaws has already removed the replaced law from the factory. Resetting without the
  // release would remove it a second time.
  if (rawLaw != law.Get()) {
    law.Release();
    law.Reset(rawLaw);
  }
  QelTemporary<QelLaw> secondLaw(rawSecond);

  auto created = std::make_unique<QelFrFMultiComb>(
      _Factory, DeployedConfiguration(*this), work.curves.data(), work.limits.data(),
      onSupport.data(), &orientations, normalMode, law.Get(), work.params.data(), secondLaw.Get());
  law.Release();  // the chain holds the laws now and removes them with itself
  secondLaw.Release();
  // Has to precede UpdateComb, as do the vertex directions, so that the update takes them into
  // account.
  if (vectors != nullptr) created->Set3DCombCreationOption(1, nullptr);
  SetVertexDirections(n, work, *created);
  created->UpdateComb();

  // SmoothProfileComb takes a plain pointer and reports a caught error through its argument.
  // Ownership is taken back before that error is thrown, so the comb is freed on that path too.
  QelFrFMultiComb* smoothed = created.release();
  std::unique_ptr<QelError> error;
  SmoothProfileComb(vectors, smoothed, error);
  std::unique_ptr<QelFrFMultiComb> result(smoothed);
  if (error) error->Throw();

  // Checked on the smoothed comb. On a throw the comb is deleted by its holder and the caller's
  // pointer is still null.
  if (result->GetAngularDeviation() > _Factory->GetResolution(1))
    throw QelGeoOpInError("GeoOpInLoftInvalidTangency_ERR_3003", "QelGeometricOperators");
  comb = result.release();
}

// Lists the curves in the order of the walk. With orientation -1 and 3 curves, i = 0 reads curve
// 2. The sign is a product: a curve of orientation -1, support sign 1, in a profile read
// backwards, gives 1.
void QelFrFExtractCombForSweep::ExplodeCcv(const QelFrFCompositeCurve* curve, int orientation,
                                           QelMathVector* vectors, const QelCurve** curves,
                                           QelCrvLimits* limits, int* orientations) {
  const int n = curve->GetNumberOfCurves();
  for (int i = 0; i < n; ++i) {
    const int c = orientation == -1 ? n - 1 - i : i;
    int supportSign = 1;
    if (vectors != nullptr) {
      curves[i] = curve->GetCurve(c);
      limits[i] = curve->GetCurveLimits(c);
    } else {
      curves[i] = curve->GetPCurveWithLimits(c, &supportSign, &limits[i]);
      // A curve without a support curve stays null in the list but still gets limits.
      // SetVertexDirections copes with the null entry; ComputeAllSpineCurvatureEquation raises an
      // error on it.
      if (curves[i] == nullptr) limits[i] = curve->GetCurveLimits(c);
    }
    orientations[i] = curve->GetOrientation(c) * supportSign * orientation;
  }
}

// Accumulates curve lengths: lengths 2, 3 and 5 give the parameters 0, 2, 5 and 10. The walk has
// to match that of ExplodeCcv, since params[i] and params[i + 1] are taken as the ends of exploded
// curve i.
void QelFrFExtractCombForSweep::ComputeProfileParameters(QelMathVector* vectors,
                                                         QelFrFCompositeCurve* curve,
                                                         int orientation, int count,
                                                         QelCrvLimits* /*limits*/, double* params) {
  params[0] = 0.0;
  for (int i = 0; i < count; ++i) {
    const int c = orientation < 1 ? count - 1 - i : i;
    QelCrvLimits limits = curve->GetCurveLimits(c);
    const QelCurve* measured = curve->GetCurve(c);
    if (vectors == nullptr) {
      if (const QelPCurve* onSupport = curve->GetPCurveWithLimits(c, nullptr, &limits))
        measured = onSupport;
    }
    const QelMassProperties1D mass(GetSoftwareConfiguration(), measured);
    // Ratios 0 and 1 on the limits span the whole used part of the curve. The absolute value keeps
    // the parameters from decreasing.
    const double length =
        mass.GetLengthFromParams(QelCrvParam(0.0, limits), QelCrvParam(1.0, limits));
    params[i + 1] = params[i] + std::fabs(length);
  }
}

// Builds a spline law through the points (parameter, norm), one per vertex, after separating or
// merging vertices that share a parameter. It rewrites params to match, so the law and the later
// users of params agree on where a vertex lies.
void QelFrFExtractCombForSweep::ComputeNormsForExtraction(int count, QelMathVector** directions,
                                                          double* norms, QelLaw*& law,
                                                          double* params) {
  law = nullptr;
  if (count < 1) return;
  const double epsilon = GetTolerance()->GetNoiseRatio();
  const double alpha = _Factory->GetResolution(1);
  // The loop overwrites params while it still compares the unstretched neighbours, so it reads
  // from a copy.
  const std::vector<double> p(params, params + count);
  std::vector<double> xs{p[0]};
  std::vector<double> ys{norms[0]};
  double offset = 0.0;
  for (int i = 1; i < count; ++i) {
    if (std::fabs(p[i] - p[i - 1]) < epsilon) {
      // Two directions at one parameter, as at a curve of zero length: the turn between them
      // takes the length of an arc of the mean norm, or the second is dropped.
      if (directions == nullptr || directions[i] == nullptr || directions[i - 1] == nullptr)
        QelVyrRaiseNull();
      // With norms 2 and 4 and a turn of 0.5 radian, the offset grows by (4 + 2) * 0.5 * 0.5 =
      // 1.5. Two vertices at 10 then lie at 10 and 11.5, and later ones move by 1.5 as well.
      const double theta = directions[i]->GetAngleTo(*directions[i - 1]);
      if (theta < alpha) {
        // The dropped vertex takes its neighbour's parameter and adds no point, as the spline
        // needs distinct abscissas.
        params[i] = params[i - 1];
        continue;
      }
      offset += std::fabs((norms[i] + ys.back()) * 0.5 * theta);
    }
    xs.push_back(p[i] + offset);
    ys.push_back(norms[i]);
    params[i] = p[i] + offset;
  }
  // The last vertex is kept, or was dropped within epsilon of the last point kept: that point
  // becomes the last vertex.
  const int last = count - 1;
  params[last] = p[last] + offset;
  xs.back() = params[last];
  ys.back() = norms[last];
  // One point makes no spline. The law stays null, and ComputeSpeedLaws then returns without
  // making any.
  if (xs.size() < 2) return;
  QelSplineLaw* spline =
      _Factory->CreateSplineLaw(static_cast<int>(xs.size()), xs.data(), ys.data());
  QelLawUtilities(_Factory).SetScaleOption(spline, 1, 1, 1);
  law = spline;
}

// Replaces the law of norms by a composite law of one spine curvature equation per curve, and adds
// a second law where the continuity asks for it. The caller's law pointer changes only on success,
// which is how the caller detects the replacement.
void QelFrFExtractCombForSweep::ComputeSpeedLaws(
    int profile, int hasSpine, const QelMathLine& spineLine, const QelMathVector& spineVector,
    double spineValue1, double spineValue2, unsigned char normalMode, const QelCurve** curves,
    QelCrvLimits* limits, const QelRawCollint& orientations, double* params, QelLaw*& law,
    QelLaw*& secondLaw) {
  secondLaw = nullptr;
  const int level = GetVyrLevel();
  // From the first level the extended laws apply only without guides; from the second they apply
  // with guides too.
  const bool extended =
      (level >= QelVyrVersionLevel_Loft_ProfileComb_ExtendedSpeedLaw && _NbGuides == 0) ||
      level >= QelVyrVersionLevel_Loft_ProfileComb_ExtendedSpeedLawV2;
  const bool doublePoint =
      level >= QelVyrVersionLevel_Loft_ProfileComb_NormeLaw_ForDoubleGuidePoint &&
      _StartPoint != nullptr && _EndPoint != nullptr && _NbGuides == 0 && spineValue2 != 0.0;
  bool active = extended || doublePoint;
  if ((extended && hasSpine == 0) || spineValue2 == 0.0) active = false;
  // Nothing to replace, or no usable spine data: the law of norms stays and the second law is
  // null.
  if (law == nullptr || !normalMode || !active || hasSpine == 0) return;

  const int last = _NbProfiles - 1;
  // Only a profile at an end of the sweep whose continuity exceeds 1 needs the second law.
  const int passes =
      (profile == 0 && _StartContinuity > 1) || (profile == last && _EndContinuity > 1) ? 2 : 1;
  const int n = static_cast<int>(orientations.Size());
  QelLaw* const old = law;
  QelTemporary<QelLaw> first;
  QelTemporary<QelLaw> second;
  std::unique_ptr<QelError> error;
  // A null result means that the creation failed with its error stored; an error raised while the
  // equations are built goes to the catch below.
  const auto composite = [&](int secondOrder) -> QelLaw* {
    auto equations = ComputeAllSpineCurvatureEquation(profile, spineLine, spineVector, spineValue1,
                                                      spineValue2, curves, limits, orientations,
                                                      params, extended ? 1 : 0, secondOrder);
    std::vector<const QelMathFunctionX*> functions;
    for (const auto& equation : equations) functions.push_back(equation.get());
    QelLaw* made = CreateCompositeLaw(n, params, functions.data(), error);
    if (made) QelLawUtilities(_Factory).SetScaleOption(made, 1, 1, 1);
    return made;
  };
  try {
    first.Reset(composite(0));
    if (passes == 2 && !error) second.Reset(composite(1));
  } catch (const QelError& caught) {
    if (!error) error = caught.Clone();
  }
  // The old law is removed only once its replacement exists. An error in the second pass also
  // rejects the first law, which its temporary then disposes of.
  if (!error && first.Get() != nullptr) {
    _Factory->Remove(old);
    law = first.Release();
    secondLaw = second.Release();
    return;
  }
  // Without the extended laws there is no fallback: the stored error is thrown, or a null error
  // raised if none was stored.
  if (!extended) {
    if (error) error->Throw();
    QelVyrRaiseNull();
  }
  // The extended path keeps the law of norms.
  law = old;
}

// Makes one equation per curve over the stretch of params between its two vertices.
// CreateCompositeLaw later joins them in the same order.
std::vector<std::unique_ptr<QelSpineCurvatureEquation>>
QelFrFExtractCombForSweep::ComputeAllSpineCurvatureEquation(
    int profile, const QelMathLine& spineLine, const QelMathVector& spineVector, double spineValue1,
    double spineValue2, const QelCurve** curves, QelCrvLimits* limits,
    const QelRawCollint& orientations, double* params, int extended, int secondOrder) {
  const int n = static_cast<int>(orientations.Size());
  std::vector<std::unique_ptr<QelSpineCurvatureEquation>> equations;
  for (int i = 0; i < n; ++i) {
    if (curves[i] == nullptr) QelVyrRaiseNull();
    // The orientation collection counts from 1, the other arrays from 0.
    equations.push_back(std::make_unique<QelSpineCurvatureEquation>(
        GetSoftwareConfiguration(), spineLine, spineVector, spineValue1, spineValue2, curves[i],
        limits[i], orientations[i + 1], params[i], params[i + 1], *GetTolerance()));
  }
  const bool pointGuide = _StartPoint != nullptr || _EndPoint != nullptr;
  const int slot = profile == 0 ? 0 : 1;
  // From this level on, a point guide at either end of the sweep leaves the equations without
  // transformations.
  if (!(pointGuide && GetVyrLevel() >= QelVyrVersionLevel_Loft_ProfileComb_ExtendedSpeedLawV3) &&
      _TransfoA[slot] != nullptr) {
    for (int i = 0; i < n; ++i) {
      const QelMathTransformation* pair[2] = {
          _TransfoA[slot][i], secondOrder && _TransfoB[slot] ? _TransfoB[slot][i] : nullptr};
      equations[i]->SetTransformations(_TransfoValue[slot], pair, secondOrder);
    }
  }
  if (extended) {
    // A speed law must not change sign: a negative minimum over 20 samples a curve shifts all.
    double minimum = 0.0;
    double maximum = 0.0;
    bool any = false;
    for (int i = 0; i < n; ++i) {
      const double length = params[i + 1] - params[i];
      for (int k = 0; k < 20; ++k) {
        // Each equation is evaluated from 0 at its own start, not from params[i]. The last sample
        // uses the length itself so that rounding cannot miss the end.
        const double x = k == 19 ? length : length * k / 19.0;
        const double value = equations[i]->Eval(x);
        // The first sample sets both bounds; otherwise the initial zeros would pass for sampled
        // values.
        minimum = any ? std::min(minimum, value) : value;
        maximum = any ? std::max(maximum, value) : value;
        any = true;
      }
    }
    if (any && minimum < 0.0) {
      const double m = minimum;
      // The shift lies between 1.2 and 2 times the size of the minimum. A minimum of -1 and a
      // maximum of 49 give max(1.2, min(1.5, 2)) = 1.5; a maximum of 9 gives 1.2. One shift serves
      // all curves, so it adds no jump between them.
      const double shift =
          std::max(-1.2 * m, std::min(-m + 0.01 * std::fabs(maximum - m), -2.0 * m));
      for (auto& equation : equations) equation->SetOffset(shift);
    }
  }
  return equations;
}

// Turns a thrown error into a stored one and a null law, so ComputeSpeedLaws can choose between
// throwing and keeping the law of norms.
QelLaw* QelFrFExtractCombForSweep::CreateCompositeLaw(int count, double* params,
                                                      const QelMathFunctionX** functions,
                                                      std::unique_ptr<QelError>& error) {
  try {
    return _Factory->CreateCompositeLaw(count, params, functions);
  } catch (const QelError& caught) {
    error = caught.Clone();
    return nullptr;
  }
}

// Gathers the tangent functions of all the combs, has them improved as one chain and switches the
// combs to the result. The comb is changed in place; errors are stored, not thrown, so the caller
// can recover ownership first.
void QelFrFExtractCombForSweep::SmoothProfileComb(QelMathVector* vectors, QelFrFMultiComb*& comb,
                                                  std::unique_ptr<QelError>& error) {
  error.reset();
  if (GetVyrLevel() < QelVyrVersionLevel_Loft_SmoothedProfileComb || vectors != nullptr) return;
  if (comb == nullptr) return;
  try {
    const int m = comb->GetNumberOfComb();
    QelListPtrQelFrFGeneralComb generals;
    std::vector<QelFrFComb*> combs;
    for (int i = 1; i <= m; ++i) {
      QelFrFComb* one = const_cast<QelFrFComb*>(comb->GetOneComb(i));
      // Smoothing is all or nothing: one missing comb or one of another type leaves the whole
      // chain as it is.
      if (one == nullptr || !one->IsATypeOf(Qel3DMixComb)) return;  // nothing is smoothed
      QelFrFGeneralComb* general = static_cast<QelFrF3DMixComb*>(one)->GetGeneralComb();
      if (general == nullptr || std::strcmp(general->IsA(), "Qel3DTangentFunction") != 0)
        QelVyrRaiseNull();
      generals.Append(general);
      combs.push_back(one);
    }
    if (m < 1) return;
    std::unique_ptr<QelCombImprovement> improvement(
        CreateQelCombImprovement(_Factory, generals, GetVyrLevel(), QelSkillAdvanced));
    if (!improvement) QelVyrRaiseNull();
    improvement->SetAngularTolerance(0.5);
    improvement->SetDerivativeRatio(GetTolerance()->GetNoiseRatio());
    // The smoothing angle is held in radians and passed in degrees.
    improvement->SetMaxDeviation(_SmoothingAngle * QelRadianToDegree, 0);
    // The true corners of the profile stay corners.
    QelRawCollint corners;
    // Each joint compares the tangent at the end of one curve with that at the start of the next.
    // Three curves give joints 1 and 2, and a turn above half a degree puts the joint's number in
    // the list; a single curve has none.
    for (int i = 2; i <= m; ++i) {
      QelMathInterval previous{0.0, 1.0};
      QelMathInterval current{0.0, 1.0};
      generals[i - 1]->GetDefinitionInterval(previous);
      generals[i]->GetDefinitionInterval(current);
      QelMathVector before;
      QelMathVector after;
      generals[i - 1]->EvalTgtOnSupport(previous.GetEnd(), before);
      generals[i]->EvalTgtOnSupport(current.GetStart(), after);
      if (before.GetAngleTo(after) > 0.5 * QelDegreeToRadian) corners.Append(i - 1);
    }
    improvement->SetConnectionsToKeep(corners);
    const bool inPlace =
        GetVyrLevel() < QelVyrVersionLevel_Loft_SmoothedProfileComb2 || _SeparateSmoothing == 0;
    // In this mode only a cleaning is asked for, and the block below attaches no smoothed combs.
    if (inPlace) improvement->SetCleaningOnly(1);
    improvement->Run();

    QelFrFCompositeCurve* curve = nullptr;
    QelRawCollint groups;
    QelRawColldouble shifts;
    improvement->GetResult(curve, groups, shifts);
    if (curve != nullptr && !inPlace) {
      const QelMathAttrScaleOption option = generals[1]->GetScaleOption();
      // Every tangent function gets its own smoothed comb on the one resulting curve. The
      // functions count from 1, the index handed over from 0.
      for (int k = 1; k <= m; ++k) {
        generals[k]->SetFinalRepresentation(
            new QelFrFSmoothedComb(curve, nullptr, groups, shifts, option), k - 1);
        generals[k]->SetEvalOnFinalRepresentation(1);
      }
    }
    // Released only after the loop, because each smoothed comb is constructed from this curve. It
    // is released in the cleaning mode as well.
    if (curve != nullptr) ReleaseCompositeCurve(curve);
    improvement.reset();
    // Reached only when the improvement raised no error, so a failed run does not switch the
    // combs.
    for (QelFrFComb* one : combs) one->SetEvalOnGeneralComb(1);
  } catch (const QelError& caught) {
    error = caught.Clone();
  }
}

}  // namespace galvorn

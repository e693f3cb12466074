/*
 * Builds a two-sided blend surface from groups of consecutive domains, with one shape per group.
 * ComputeSmoothedShapes discards earlier results, reads the domains from the base shape, prepares
 * smoothed curves, normal combs and a mean tangent where continuity and version level call for
 * them, then builds and links the group shapes. Those shapes work on arrays, laws and combs held
 * in this object's members, so the members must stay in place until ReleaseSmoothing removes the
 * shapes. Run prepares the junctions when groups exist and then hands over to the base class,
 * while CreateMarchingOperator passes the group shapes on in place of the base class's own choice.
 */
#include "surface/blend/geometric_blend_cx6.h"

#include <memory>

#include "galvorn/comb/comb_improvement.h"
#include "galvorn/comb/extract_comb_on_ccv.h"
#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/mean_tangent_function.h"
#include "galvorn/sweep/input/new_normal_function.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "galvorn/sweep/shape/shape_factories.h"

namespace galvorn {

namespace {

constexpr const char* kSmoothDataFailed = "GeoOpInSweepSmoothData_ERR_3024";

/// The comb tests at the inner vertices, in degrees.
constexpr double kBrokenAngle = 0.5;
// Tried on a vertex that has already passed kBrokenAngle, so the three angles form a narrowing
// sequence: 0.5, then 0.2, then 0.0001.
constexpr double kSmoothAngle = 0.2;
constexpr double kFlatAngle = 0.0001;

}  // namespace

/// The working data of `ComputeSmoothedShapes`.
struct QelGeometricBlendSurfaceCx6::GroupSetUp {
  // Number of domains over all groups. It is also the stride of the index arrays below: the entry
  // of domain i is at i for curve 1 and at nbDomains + i for curve 2.
  int nbDomains = 0;
  /// Curve-major: curve 1's n entries, then curve 2's.
  std::vector<int> startIndices;
  std::vector<int> endIndices;
  // One interval per domain, shared by both curves, so this array has half as many entries as the
  // index arrays.
  std::vector<QelMathInterval> intervals;
  /// The first domain and the number of domains of each group.
  std::vector<int> firstDomain;
  std::vector<int> domainCount;
};

QelGeometricBlendSurfaceCx6::QelGeometricBlendSurfaceCx6(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int nbCurves,
    QelFrFCompositeCurve** curves, QelFrFCoupling* coupling, int outputMode, int kind)
    : QelGeometricBlendSurfaceCx2(factory, configuration, nbCurves, curves, coupling, outputMode,
                                  kind) {
  // The base constructor has already run, so this replaces whatever level it left.
  _GenerationLevel = 6;
}

QelGeometricBlendSurfaceCx6::~QelGeometricBlendSurfaceCx6() { ReleaseSmoothing(); }

// Returns the object to its unsmoothed, ungrouped state, so it serves both the destructor and a
// repeated ComputeSmoothedShapes. Users go before what they use: shapes first, then the
// constraints they were built on, then the laws inside those constraints, and last the domain
// arrays and smoothed data.
void QelGeometricBlendSurfaceCx6::ReleaseSmoothing() {
  // These are copies of the pointers in _GroupShapes, so they are dropped without being removed;
  // the next loop removes the shapes themselves.
  _MarchedGroupShapes.clear();
  for (QelFrFGeneralBlextShape*& shape : _GroupShapes) Remove(shape);
  _GroupShapes.clear();
  for (QelFrFShapeConstraint*& constraint : _GroupConstraints) Remove(constraint);
  _GroupConstraints.clear();
  for (QelLaw* law : _GroupLaws) {
    if (law && _CurveFactory) _CurveFactory->Remove(law);
  }
  _GroupLaws.clear();
  _GroupIntervals.clear();
  _GroupStartIndices.clear();
  _GroupEndIndices.clear();
  for (int side = 0; side < 2; ++side) {
    delete _RefElements[side];
    _RefElements[side] = nullptr;
    delete _MultiCombs[side];
    _MultiCombs[side] = nullptr;
    // The smoothed comb was built on _CombCurves[side], so it is deleted before that curve is
    // removed.
    delete _SmoothedCombs[side];
    _SmoothedCombs[side] = nullptr;
    if (_CombCurves[side]) Remove(_CombCurves[side]);
  }
  for (int i = 0; i < 4; ++i) {
    // A curve whose owned flag is 0 is merely forgotten. The flag then goes back to 1, the state
    // that SmoothSideCurve also sets for the curves it creates.
    if (_SmoothedCurves[i] && _SmoothedCurveOwned[i]) Remove(_SmoothedCurves[i]);
    _SmoothedCurves[i] = nullptr;
    _SmoothedCurveOwned[i] = 1;
  }
  delete _MeanTangentComb;
  _MeanTangentComb = nullptr;
  if (_MeanTangentCurve) Remove(_MeanTangentCurve);
  _BothClosed = false;
  _Smoothed = false;
}

// A side without a constraint, or beyond the end of the array, counts as FrFG0 and therefore never
// asks for smoothing by itself.
int QelGeometricBlendSurfaceCx6::SideContinuityMode(int side) const {
  return side < static_cast<int>(_Constraints.size()) && _Constraints[side]
             ? _Constraints[side]->GetContinuity()
             : FrFG0;
}

// Appends to the directions already stored for the side, so repeated calls accumulate. Each
// parameter needs one flag and three vector components. A side other than 0 or 1 is ignored.
void QelGeometricBlendSurfaceCx6::SetSideDirections(int side, const QelList<double>& parameters,
                                                    const QelList<int>& flags,
                                                    const QelList<double>& vectors) {
  if (side < 0 || side > 1) return;
  // Both value checks come before the first push_back, so a rejected value leaves the stored
  // directions unchanged.
  for (const double value : parameters)
    QelRequireFinite(value, "parameters", QelInputErrorClass::kOperator);
  for (const double value : vectors)
    QelRequireFinite(value, "vectors", QelInputErrorClass::kOperator);
  for (int i = 1; i <= parameters.Size(); ++i) {
    _DirectionParameters[side].push_back(parameters[i]);
    _DirectionFlags[side].push_back(flags[i]);
    // QelList counts from 1, so the components of entry i are at 3i-2, 3i-1 and 3i: entry 1 reads
    // 1, 2, 3 and entry 2 reads 4, 5, 6.
    for (int c = 2; c >= 0; --c) _DirectionVectors[side].push_back(vectors[3 * i - c]);
  }
}

QelMarchingOperator* QelGeometricBlendSurfaceCx6::CreateMarchingOperator() {
  if (!IsSmoothingEnabled() || !HasGroups()) {
    return QelGeometricBlendSurfaceCx2::CreateMarchingOperator();
  }
  // The operator receives a plain array of shape pointers. Keeping that array in a member lets it
  // outlive this call.
  _MarchedGroupShapes.assign(_GroupShapes.begin(), _GroupShapes.end());
  // The full qualification is needed because the member function of the same name would otherwise
  // hide the free function.
  return ::galvorn::CreateMarchingOperator(_Factory, static_cast<int>(_MarchedGroupShapes.size()),
                                           _MarchedGroupShapes.data());
}

// ---- Smoothed shapes ----

void QelGeometricBlendSurfaceCx6::ComputeSmoothedShapes(int nbGroups, const int* domainsPerGroup,
                                                        const int* const* endMarks) {
  // The base shape, factories and coupling must already exist, and there must be exactly two
  // curves, because the arrays below are laid out for two sides.
  if (!_Shape || !_Factory || !_CurveFactory || !_Coupling || _NbCurves != 2) QelVyrRaiseNull();
  if (nbGroups < 1 || !domainsPerGroup) QelVyrRaiseNull();
  ReleaseSmoothing();
  const QelTolerance& tolerance = QelToleranceOf(_CurveFactory);
  const double smallLength = tolerance.GetResolution();
  const double lengthTolerance = tolerance.GetNoiseRatio();

  GroupSetUp setUp;
  setUp.nbDomains = _Shape->GetNbDomains();
  setUp.startIndices.assign(2 * setUp.nbDomains, 0);
  setUp.endIndices.assign(2 * setUp.nbDomains, 0);
  _Shape->GetDomainCurveIndices(setUp.startIndices.data(), setUp.endIndices.data());
  for (int i = 0; i < setUp.nbDomains; ++i) {
    const QelMathInterval* domain = _Shape->GetDomain(i);
    if (!domain) QelVyrRaiseNull();
    setUp.intervals.push_back(*domain);
  }
  // Groups take consecutive domains, so a running sum gives each start: counts of 2 and 3 give
  // first domains 0 and 2. An empty group, or a sum above the number of domains, raises an error;
  // a smaller sum is accepted and leaves the last domains without a group.
  for (int g = 0, first = 0; g < nbGroups; ++g) {
    setUp.firstDomain.push_back(first);
    setUp.domainCount.push_back(domainsPerGroup[g]);
    first += domainsPerGroup[g];
    if (domainsPerGroup[g] < 1 || first > setUp.nbDomains) QelVyrRaiseNull();
  }

  // One side at G1 or above is enough to turn smoothing on for the whole blend.
  _Smoothed = GetVyrLevel() >= QelVyrVersionLevel_Blend_Smooth &&
              (SideContinuityMode(0) >= FrFG1 || SideContinuityMode(1) >= FrFG1);
  if (_Smoothed) {
    // Both side curves are smoothed, even that of a G0 side, but a comb is made just for the sides
    // that reach G1.
    for (int side = 0; side < 2; ++side) {
      SmoothSideCurve(side, smallLength);
      if (SideContinuityMode(side) < FrFG1) continue;
      // The counters start at 1 because a curve with p pieces has p-1 inner vertices; a counter
      // that rises at each of them ends at p.
      int counters[3] = {1, 1, 1};
      ExtractSideComb(side, counters);
      SmoothSideComb(side, lengthTolerance, counters);
    }
    SmoothMeanTangent(setUp, lengthTolerance);
  }
  // Two constraints per group: 3 groups reserve 6 slots, and adding entries within that capacity
  // never moves the array.
  _GroupConstraints.reserve(2 * nbGroups);
  for (int g = 0; g < nbGroups; ++g) BuildGroupShape(setUp, g, endMarks);
  // Linking waits until all the shapes exist, because each link needs the address of both
  // neighbours.
  ChainGroupShapes();
  RepairPointedEnds();
  HarmoniseJunctionsFirstPass();
}

// Runs the pieces of one side curve through the curve improver and joins the result into a new
// composite curve in _SmoothedCurves[side]. The original curve in _Curves is left as the reference
// for the comb steps.
void QelGeometricBlendSurfaceCx6::SmoothSideCurve(int side, double smallLength) {
  const QelFrFCompositeCurve* curve = _Curves[side];
  QelListPtrQelCurve pieces;
  QelListPtrQelCrvLimits limits;
  QelRawCollint orientations;
  std::vector<QelCrvLimits> limitStore(curve->GetNumberOfCurves());
  for (int i = 0; i < curve->GetNumberOfCurves(); ++i) {
    pieces.Append(curve->GetCurve(i));
    limitStore[i] = curve->GetCurveLimits(i);
    orientations.Append(curve->GetOrientation(i));
  }
  // The addresses are taken from a vector sized in advance, so they stay valid while the improver
  // uses the list.
  for (QelCrvLimits& piece : limitStore) limits.Append(&piece);
  std::unique_ptr<QelCurvesImprovement> improvement(QelPrivCreateCurvesImprovement(
      GetSoftwareConfiguration(), _Factory, &pieces, &limits, &orientations));
  if (!improvement) QelVyrRaiseNull();
  if (curve->IsClosed()) improvement->SetClosed(1);
  improvement->SetSmallLength(smallLength, true);
  improvement->SetG0Threshold(QelHardTol(1.0));
  improvement->SetG1Threshold(QelHardTol(0.5));
  improvement->SetG2Threshold(QelHardTol(0.01));
  improvement->SetMaxDegree(5);
  improvement->SetLevelContinuityToImprove(2);
  improvement->SetMaxDeformation(QelHardTol(0.0005));
  improvement->SetPriority(0);
  improvement->SetLocalOptimization(1);
  improvement->SetGlobalOptimization(1);
  // A failed improvement is tolerated: the side simply keeps a null smoothed curve, unlike a
  // failed comb, which raises an error in SmoothSideComb.
  if (improvement->Run() != 0) return;
  QelListPtrQelCurve curves;
  QelListPtrQelCrvLimits resultLimits;
  QelRawCollint resultOrientations, curveIndexes, sharedIndexes;
  improvement->GetResult(curves, resultLimits, resultOrientations, curveIndexes, sharedIndexes);
  const int count = curves.Size();
  std::vector<QelCurve*> made(count);
  std::vector<QelCrvLimits> madeLimits(count);
  std::vector<int> madeOrientations(count);
  for (int i = 0; i < count; ++i) {
    made[i] = curves[i + 1];
    // The limits are copied by value, then the returned object is deleted, since this method owns
    // it. The result lists count from 1, hence i + 1.
    madeLimits[i] = *resultLimits[i + 1];
    madeOrientations[i] = resultOrientations[i + 1];
    delete resultLimits[i + 1];
  }
  QelFrFCompositeCurve* smoothed =
      CreateCompositeCurve(count, made.data(), madeLimits.data(), madeOrientations.data(), nullptr);
  smoothed->SetSoftwareConfiguration(GetSoftwareConfiguration());
  // The new pieces are kept nowhere else, so the composite is asked to remove them when it is
  // released.
  smoothed->SetRemoveCurvesOnRelease(1);
  _SmoothedCurves[side] = smoothed;
  _SmoothedCurveOwned[side] = 1;
}

// Extracts the normal comb of one side and counts how its pieces meet at the inner vertices:
// counters[0] for broken ones, counters[1] for those within 0.2 degrees, counters[2] for those
// within 0.0001. From a certain version level, a single-piece curve returns early with no comb and
// the counters still at 1.
void QelGeometricBlendSurfaceCx6::ExtractSideComb(int side, int counters[3]) {
  QelFrFCompositeCurve* curve = _Curves[side];
  const int pieces = curve->GetNumberOfCurves();
  if (GetVyrLevel() >= QelVyrVersionLevel_Blend_NoSmoothOnSingleEdgeWire && pieces <= 1) return;
  QelFrFExtractCombOnCcv extraction(_Factory, curve);
  extraction.SetVyrLevel(GetVyrLevel());
  extraction.SetC0AngleThreshold(0.0);
  extraction.Run();
  // The comb outlives the local extraction object; ReleaseSmoothing deletes it.
  _MultiCombs[side] = extraction.GetNormalMultiComb();
  if (!_MultiCombs[side]) QelVyrRaiseNull();
  if (curve->IsClosed()) _MultiCombs[side]->SetIsClosed();
  const double distance = QelHardTol(1000000.0);
  // Vertex k lies between pieces k and k+1, so 4 pieces give tests at 1, 2 and 3. The closing
  // vertex of a closed curve is not tested.
  for (int k = 1; k < pieces; ++k) {
    QelFrFNormalMultiComb& comb = *_MultiCombs[side];
    // The angles are held in degrees and the test takes radians: 0.5 degrees is about 0.0087.
    const int broken = comb.GetContinuityBetweenComb(k, distance, kBrokenAngle / QelRadianToDegree);
    if (broken == 0) ++counters[0];
    if (broken != 1) continue;
    if (comb.GetContinuityBetweenComb(k, distance, kSmoothAngle / QelRadianToDegree) != 1) {
      continue;
    }
    ++counters[1];
    if (comb.GetContinuityBetweenComb(k, distance, kFlatAngle / QelRadianToDegree) == 1) {
      ++counters[2];
    }
  }
}

// Smooths the normals along one side. Each piece supplies a normal function over the side's
// reference element, the improver fits a curve to them all, and that curve is wrapped as the
// smoothed comb. Relies on the counters from ExtractSideComb to choose the settings.
void QelGeometricBlendSurfaceCx6::SmoothSideComb(int side, double lengthTolerance,
                                                 const int counters[3]) {
  QelFrFCompositeCurve* curve = _Curves[side];
  const int pieces = curve->GetNumberOfCurves();
  _RefElements[side] = CreateCcvRefElement(_Factory, curve, _MultiCombs[side], 0, 0.0, 0, 0, 1);
  QelFrFCompositeCurveMapping** mappings = _Coupling->GetCompositeCurveMappings();
  QelFrFCompositeCurveMapping* mapping = mappings ? mappings[side] : nullptr;
  QelFrFObject owner(_Factory, nullptr);
  std::vector<std::unique_ptr<QelNewNormalFunction>> functions;
  QelListPtrQelFrFGeneralComb list;
  for (int piece = 1; piece <= pieces; ++piece) {
    functions.push_back(std::make_unique<QelNewNormalFunction>(&owner, 0, _RefElements[side],
                                                               mapping, piece, nullptr));
    list.Append(functions.back().get());
  }
  std::unique_ptr<QelCombImprovement> improvement(
      CreateQelCombImprovement(_Factory, list, GetVyrLevel(), QelSkillAdvanced));
  if (!improvement) QelVyrRaiseNull();
  // Every vertex is counted from 1: a counter at `pieces` means all of them.
  const bool allSmooth = counters[1] == pieces;
  // With 3 pieces whose two inner vertices pass 0.2 degrees but not 0.0001, the counters are 1, 3,
  // 1: the smaller deviation 0.2 applies and the vectors are not kept. A single piece always meets
  // both conditions.
  const bool keepEnds = counters[0] == pieces || pieces == 1 || counters[2] == pieces;
  improvement->SetAngularTolerance(0.5);
  improvement->SetDerivativeRatio(lengthTolerance);
  improvement->SetMaxDeviation(allSmooth ? 0.2 : 0.4, 0);
  if (keepEnds) improvement->SetKeepVectors(1);
  if (curve->IsClosed()) improvement->SetClosed(1);
  // Read now because the functions are destroyed before the method ends.
  const QelMathAttrScaleOption option = functions.front()->GetScaleOption();

  QelRawCollint groups;
  QelRawColldouble shifts;
  int status = 0;
  try {
    improvement->Run();
    improvement->GetResult(_CombCurves[side], groups, shifts);
    status = improvement->GetDiagnostic();
  } catch (const QelError&) {
    if (_CombCurves[side]) Remove(_CombCurves[side]);
    throw;
  }
  if (_CombCurves[side]) {
    _SmoothedCombs[side] =
        new QelFrFSmoothedComb(_CombCurves[side], mapping, groups, shifts, option);
  }
  // The improver was given pointers to the functions, so it is destroyed before them.
  improvement.reset();
  functions.clear();
  // A nonzero diagnostic is an error even when a curve came back. That curve and its comb are
  // already in members, so the next ReleaseSmoothing disposes of them.
  if (status != 0 || !_CombCurves[side]) {
    throw QelGeoOpInError(kSmoothDataFailed, "QelGeometricOperators");
  }
}

// Smooths the mean tangent between the two sides, with one function per domain rather than per
// piece. The result applies to the whole coupling and is handed to each group shape.
void QelGeometricBlendSurfaceCx6::SmoothMeanTangent(const GroupSetUp& setUp,
                                                    double lengthTolerance) {
  QelFrFObject owner(_Factory, nullptr);
  std::vector<std::unique_ptr<QelMeanTangentFunction>> functions;
  QelListPtrQelFrFGeneralComb list;
  const int n = setUp.nbDomains;
  for (int i = 0; i < n; ++i) {
    // The two start indices of domain i are one stride apart: with 3 domains, domain 1 reads
    // entries 1 and 4.
    const int curves[2] = {setUp.startIndices[i], setUp.startIndices[n + i]};
    const double interval[2] = {setUp.intervals[i].GetStart(), setUp.intervals[i].GetEnd()};
    functions.push_back(
        std::make_unique<QelMeanTangentFunction>(&owner, 0, _Coupling, curves, interval, 0));
    if (GetVyrLevel() >= QelVyrVersionLevel_Blend_MeanTangentFunc_FalseFirstDeriv) {
      functions.back()->SetSoftwareConfiguration(GetSoftwareConfiguration());
    }
    list.Append(functions.back().get());
  }
  // Declared after the functions and the list, so it is destroyed before them on each way out,
  // including the early return.
  std::unique_ptr<QelCombImprovement> improvement(
      CreateQelCombImprovement(_Factory, list, GetVyrLevel(), QelSkillAdvanced));
  if (!improvement) QelVyrRaiseNull();
  improvement->SetAngularTolerance(0.5);
  improvement->SetDerivativeRatio(lengthTolerance);
  improvement->SetMaxDeviation(5.0, 0);
  if (_Curves[0]->IsClosed() && _Curves[1]->IsClosed()) improvement->SetClosed(1);
  const QelMathAttrScaleOption option = functions.front()->GetScaleOption();
  QelRawCollint groups;
  QelRawColldouble shifts;
  try {
    improvement->Run();
    improvement->GetResult(_MeanTangentCurve, groups, shifts);
  } catch (const QelError&) {
    // The mean tangent is an aid: the blend goes on without it.
    if (_MeanTangentCurve) Remove(_MeanTangentCurve);
    return;
  }
  if (_MeanTangentCurve) {
    _MeanTangentComb = new QelFrFSmoothedComb(_MeanTangentCurve, nullptr, groups, shifts, option);
  }
}

// Creates the constraints, shape and domain arrays of one group, and must be called in group order
// because the constraint pair is located at 2 * group. Both sides need a constraint in
// _Constraints, which supplies the tension laws, continuity and orientations.
void QelGeometricBlendSurfaceCx6::BuildGroupShape(GroupSetUp& setUp, int group,
                                                  const int* const* endMarks) {
  const int f = setUp.firstDomain[group], d = setUp.domainCount[group], n = setUp.nbDomains;
  for (int side = 0; side < 2; ++side) {
    // A linear law that is 0 at both ends. Each constraint gets its own, recorded in _GroupLaws so
    // that ReleaseSmoothing can remove it.
    QelLaw* zero = _CurveFactory->CreateLinearLaw(-1000.0, 0.0, 1000.0, 0.0);
    _GroupLaws.push_back(zero);
    const QelFrFShapeConstraint* model = _Constraints[side];
    // No geometry and no phi law: the shape reads the sides from the coupling's curves.
    _GroupConstraints.push_back(new QelFrFGeneralBlextConstraint(
        nullptr, nullptr, zero, nullptr, const_cast<QelLaw*>(model->GetTensionLawDsDu()),
        const_cast<QelLaw*>(model->GetTensionLawD2sDu2()), model->GetContinuity(),
        model->GetCurveOrientation(), model->GetSupportOrientation()));
  }
  // The shape and its profile keep the address of the pair: the array is reserved for all groups.
  QelFrFShapeConstraint** constraints = _GroupConstraints.data() + 2 * group;
  QelSoftwareConfiguration* ownerConfiguration =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV16
          ? GetSoftwareConfiguration()
          : nullptr;
  const QelFrFObject owner(_Factory, ownerConfiguration);
  QelFrFGeneralBlextShape* shape = CreateBlendShape(&owner, _Coupling, constraints, 2);
  if (!shape) QelVyrRaiseNull();
  _GroupShapes.push_back(shape);
  shape->SetSoftwareConfiguration(GetSoftwareConfiguration());

  // The shape receives pointers into these inner vectors. When a later group makes the outer
  // vector grow, the inner vectors are moved and their buffers stay where they are, so the
  // pointers remain valid.
  _GroupIntervals.emplace_back(setUp.intervals.begin() + f, setUp.intervals.begin() + f + d);
  std::vector<int>& starts = _GroupStartIndices.emplace_back(2 * d);
  std::vector<int>& ends = _GroupEndIndices.emplace_back(2 * d);
  for (int curve = 0; curve < 2; ++curve) {
    for (int i = 0; i < d; ++i) {
      // Repacks the indices from a stride of n to a stride of d. With n = 5, f = 2 and d = 3, the
      // first entry of curve 2 moves from 7 to 3.
      starts[curve * d + i] = setUp.startIndices[curve * n + f + i];
      ends[curve * d + i] = setUp.endIndices[curve * n + f + i];
    }
  }
  shape->SetDomains(d, _GroupIntervals.back().data(), starts.data(), ends.data());
  // Domains inside the shape count from 0 again; the offset ties them back to their place among
  // all domains.
  shape->SetDomainOffset(f);

  for (int side = 0; side < 2; ++side) {
    bool reversed = false;
    if (endMarks) {
      reversed = endMarks[side] && endMarks[side][group] == -2;
    } else {
      // Without end marks, the direction comes from the indices: a group that starts at 4 and ends
      // at 1 has span -3, which is reversed for orientation 1 and not for -1. A span of 0 is never
      // reversed.
      const int span = setUp.endIndices[side * n + f + d - 1] - setUp.startIndices[side * n + f];
      reversed = constraints[side]->GetCurveOrientation() * span < 0;
    }
    if (reversed) shape->SetReferenceSide(side + 1);
  }
  if (_Smoothed) HandSmoothedData(shape, true);
}

// Passes the smoothed data by pointer. Entries can be null: a side below G1 has no comb, and a
// side whose curve improvement failed has no smoothed curve.
void QelGeometricBlendSurfaceCx6::HandSmoothedData(QelFrFGeneralBlextShape* shape,
                                                   bool withMeanTangent) const {
  shape->SetRangeInfo(_SmoothedCurves, _SmoothedCombs,
                      withMeanTangent ? _MeanTangentComb : nullptr);
}

// Links the shapes in both directions. When both curves are closed the chain becomes a ring, so a
// single group ends up as its own next and previous shape.
void QelGeometricBlendSurfaceCx6::ChainGroupShapes() {
  const int count = static_cast<int>(_GroupShapes.size());
  for (int g = 0; g + 1 < count; ++g) {
    _GroupShapes[g]->SetNextShape(_GroupShapes[g + 1]);
    _GroupShapes[g + 1]->SetPreviousShape(_GroupShapes[g]);
  }
  if (_Curves[0]->IsClosed() && _Curves[1]->IsClosed()) {
    _BothClosed = true;
    _GroupShapes[count - 1]->SetNextShape(_GroupShapes[0]);
    _GroupShapes[0]->SetPreviousShape(_GroupShapes[count - 1]);
  }
}

// ---- Run ----

void QelGeometricBlendSurfaceCx6::Run() {
  const QelRunLevel runLevel(GetSoftwareConfiguration());
  qelfrfblenddebug("QelGeometricBlendSurfaceCx6::Run", QelFrFDebugEnter);
  std::unique_ptr<QelError> held;
  try {
    if (IsSmoothingEnabled() && HasGroups()) {
      if (_Curves[0]->IsClosed() && _Curves[1]->IsClosed()) {
        _BothClosed = true;
        // A single group on closed curves meets itself at the junction, so its shape is flagged
        // for that case.
        if (_GroupShapes.size() == 1) _GroupShapes.front()->SetBlextFlag();
      }
      DistributeSideDirections();
      HarmoniseJunctionLengths();
    }
    QelGeometricBlendSurfaceCx2::Run();
  } catch (const QelError& error) {
    // The error is cloned and thrown again after the exit trace, so enter and exit messages stay
    // paired. Exceptions of other types are not caught here and skip that trace.
    held = error.Clone();
  }
  qelfrfblenddebug("QelGeometricBlendSurfaceCx6::Run", QelFrFDebugExit);
  if (held) {
    qelfrfblenddebug("QelGeometricBlendSurfaceCx6::Run THROW", QelFrFDebugLine);
    held->Throw();
  }
}

}  // namespace galvorn

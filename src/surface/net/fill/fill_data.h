#pragma once

#include <memory>
#include <span>
#include <vector>

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFMovingFrame;
class QelFrFNetSupport;
class QelGeoFactory;
class QelKnotVector;
class QelLaw;
class QelMassProperties1D;
class QelFrFNurbsBipar;
class QelNurbsCurve;
class QelTolerance;
class QelSoftwareConfiguration;
enum QelFrFLoftWeightFunctionDef : int;

/// What the net fill works on: the caller's net, the settings read by its steps, and what the
/// steps compute. Curves and arrays of the inputs are borrowed; everything computed is owned.
///
/// Parameter arrays: `profileParameters` holds one entry per profile when the fill mode is 0 and
/// the U extremity flag is on, otherwise two more (the ends of the reference guide first and
/// last), so that profile j (from 1) is entry j. The guide parameters follow the same rule with
/// the V flag. The steps change both arrays in place.
struct NetFillData {
  NetFillData();
  NetFillData(const NetFillData&) = delete;
  NetFillData& operator=(const NetFillData&) = delete;
  ~NetFillData();

  // The net.
  QelGeoFactory* factory = nullptr;
  QelSoftwareConfiguration* configuration = nullptr;
  int nbGuides = 0;
  QelFrFCompositeCurve** guides = nullptr;
  int referenceGuide = 1;  // from 1
  int nbProfiles = 0;
  QelFrFCompositeCurve** profiles = nullptr;
  int referenceProfile = 1;  // from 1
  double* profileParameters = nullptr;
  double* guideParameters = nullptr;
  /// One support curve a guide and their data, or null.
  QelFrFCompositeCurve** guideSupports = nullptr;
  QelFrFNetSupport* guideSupportData = nullptr;

  // Settings.
  int fillMode = 0;
  bool uExtremity = true;
  bool vExtremity = true;
  int mappingLaw = 0;
  int firstGuideArcs = 0;
  /// One entry a profile interval (1 linear, 2 S-type, else none), or null; borrowed.
  const QelFrFLoftWeightFunctionDef* weights = nullptr;
  /// The factory's laws w and 3w² − 2w³ on [0, 1], created for the weights that ask for them.
  const QelLaw* linearLaw = nullptr;
  const QelLaw* sTypeLaw = nullptr;
  /// The rows of one profile in a closed net move only their last pole.
  bool closedProfiles = false;
  /// Two parameters of the net closer than this are one: √ZeroRatio · √s.
  double parameterThreshold = 0.0;
  /// 0.01 r².
  double squaredResolution = 0.0;
  /// The sections and rows are moved onto the guides, where no end condition is asked, by a
  /// displacement that stays between the guides' own (`AdaptBetweenTargets` of the section
  /// adaptation), not by the curve adaptation's spline.
  bool displacementBetweenGuides = false;

  // The homogenised curves: one multiform a guide and a profile.
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> guideForms;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> profileForms;
  int degreeU = 0;
  int degreeV = 0;
  /// For each inner junction k (from 0) of the reference guide, the pole index at the end of arc
  /// k; empty for a guide of one arc.
  std::vector<int> junctionPoles;
  int countU = 0;
  int countV = 0;
  /// Those of the first guide's and the first profile's multiform.
  const QelKnotVector* knotsU = nullptr;
  const QelKnotVector* knotsV = nullptr;
  /// Pole k + 1 of each guide, k along U: entry k * nbGuides + i.
  std::vector<QelMathPoint> guidePoles;
  /// The guides evaluated at the Greville parameters, in the same layout.
  std::vector<QelMathPoint> guideEvaluations;
  bool startCoincidence = false;
  bool endCoincidence = false;
  /// The reference guide as a NURBS curve in the factory, removed with the data.
  QelNurbsCurve* referenceCurve = nullptr;
  /// The arc length of `referenceCurve`, for the arc-length mapping.
  std::unique_ptr<QelMassProperties1D> arcLength;

  /// The control points of the fill: countU rows of countV points, entry iU * countV + iV.
  std::vector<QelMathPoint> controlPoints;

  // Rank and knot tables. Entries count from 0; each table holds n + 2 entries and is filled
  // from its start, one entry for each parameter matched.
  /// The parameter of each U pole rank.
  std::vector<double> greville;
  /// The U pole rank of each profile, and the V pole rank of each guide.
  std::vector<int> uRanks;
  std::vector<int> vRanks;
  /// The knot index, from 0, at each profile along U and at each guide along V.
  std::vector<int> uKnotIndices;
  std::vector<int> vKnotIndices;
  /// The profiles matched to a U rank, those inside, and the entries written in `uRanks`.
  int matchCount = 0;
  int innerProfileRanks = 0;
  int uRankEntries = 0;
  /// The inner guides, and the entries written in `vRanks`.
  int innerGuideCount = 0;
  int vRankEntries = 0;
  /// The U and V knot values that the knot tables read.
  const QelKnotVector* tableKnotsU = nullptr;
  const QelKnotVector* tableKnotsV = nullptr;
  /// Where the first and the last curve of the net meet, whether they do, and the pole index
  /// (from 0) at which they meet.
  QelMathPoint commonPoint;
  bool curvesMeet = false;
  int meetingIndex = 0;
  /// The moving frame of the reference guide; the operator owns it.
  QelFrFMovingFrame* frame = nullptr;
  /// The U closure value (0 open, 1 closed, other statuses as the mesh reports them).
  int uClosure = 0;

  /// What the supports of the first and last guides ask of the rows. Allocated by the rank tables
  /// only when both the guide support data and the support curves are set.
  struct SupportGrids {
    /// Entry k * nbGuides + i, k the U rank: guide i's first derivative at g(k), the support's
    /// normal there, and that normal in the frame of the row being computed.
    std::vector<QelMathVector> guideDerivatives;
    std::vector<QelMathVector> normals;
    std::vector<QelMathVector> transformedNormals;
    /// Entry (i * countU + k) * 5 + d: the support surface's Su, Sv, Suu, Suv, Svv under guide i
    /// at rank k, as computed at its projection (world coordinates, never changed).
    std::vector<QelMathVector> surfaceDerivatives;
    /// The five derivatives of each guide in the frame of the row being computed: entry i * 5 + d.
    /// The conditions step writes a transformed copy here for every row it computes.
    std::vector<QelMathVector> frameSurfaceDerivatives;
    /// The end derivative conditions D1(e, k, side) and D2(e, k, side), e 0 for the first guide
    /// and 1 for the last, side 0 from the previous section and 1 from the next: entry
    /// (e * countU + k) * 2 + side.
    std::vector<QelMathVector> firstDerivatives;
    std::vector<QelMathVector> secondDerivatives;
    /// The second derivative of the profile loaded last at the first (0) and last (1) guide, in the
    /// frame of its parameter.
    QelMathVector nextProfileSecondDerivatives[2];
    /// The inverse of the U basis at the Greville parameters, countU × countU row major.
    std::vector<double> interpolationInverse;

    /// `poles` is the U pole count of the data, `countU`.
    QelMathVector& D1(int e, int k, int side, int poles) {
      return firstDerivatives[(e * poles + k) * 2 + side];
    }
    QelMathVector& D2(int e, int k, int side, int poles) {
      return secondDerivatives[(e * poles + k) * 2 + side];
    }
  };
  /// Null without supports.
  std::unique_ptr<SupportGrids> supports;
  /// Both the guide support data and the support curves are set.
  bool HasSupports() const { return guideSupports && guideSupportData; }

  /// How much each profile takes part in the local correction, on each side.
  std::vector<double> localWeightsA;
  std::vector<double> localWeightsB;

  /// The entries held by the parameter arrays.
  int ProfileParameterCount() const {
    return fillMode == 0 && uExtremity ? nbProfiles : nbProfiles + 2;
  }
  int GuideParameterCount() const { return fillMode == 0 && vExtremity ? nbGuides : nbGuides + 2; }

  /// The profile interval that the rows being computed lie in: the parameters tp and tn of the
  /// previous and the next section on the reference guide, the arc length between them and the
  /// chords d1, d2 between the first and the last guide at the two sections.
  struct MixingInterval {
    double previousParameter = 0.0;
    double nextParameter = 1.0;
    double length = 0.0;
    double previousChord = 0.0;
    double nextChord = 0.0;
  } interval;

  const QelFrFNurbsMultiForm& GuideForm(int i) const { return *guideForms[i]; }
  const QelFrFNurbsMultiForm& ProfileForm(int j) const { return *profileForms[j]; }
};

/// The Greville table, the U rank of each profile, and the guides evaluated at every U rank.
/// A profile that matches no rank raises `QelFrFInputError` 0x20002 "QelFrFNetFill-Internal
/// Error".
void ComputeRankTables(NetFillData& data);

/// The V ranks and the knot indices of the profiles and guides on these knot vectors; the U ranks
/// are computed again. With `keepUKnots` the U knot indices are left as they are.
void ComputeKnotTables(NetFillData& data, const QelKnotVector& knotsU, const QelKnotVector& knotsV,
                       bool keepUKnots = false);

/// Whether the first and last profiles (else guides) meet, and where.
void ComputeCommonPoint(NetFillData& data);

/// The weights of each profile in the local correction.
void ComputeLocalWeights(NetFillData& data);

/// w of the row of that U rank at Greville parameter t, between the sections of `interval`, by
/// the mapping law: parametric (0), arc length (1) or chord between the end guides (2); 0 for
/// another law.
double ComputeMixingAbscissa(const NetFillData& data, double t, int rank);

/// How much of the next section the row takes in interval k (between profiles k − 1 and k, k from
/// 1): w for a linear weight, the cube of the S-type law at w for an S-type one, else 0.
double ComputeMixingValue(const NetFillData& data, int k, double t, int rank);

/// result = previous + m (next − previous), for the V count of points.
void BlendSections(const NetFillData& data, const QelMathPoint* previous, const QelMathPoint* next,
                   double m, QelMathPoint* result);

/// Makes row iU of the control points end where it starts, as a curve on the V knot vector.
void CloseRow(NetFillData& data, int iU);

/// Multiplies the knots and poles of the bipar by the factor: a new bipar on the tolerance. Does
/// nothing without tolerance, bipar or factory.
void RescaleBipar(const NetFillData& data, const QelTolerance* tolerance,
                  std::unique_ptr<QelFrFNurbsBipar>& bipar, double factor);

/// Where the bipar's low-continuity inner U knots are exactly one per junction of the reference
/// guide, lowers each by `count` and raises it back to a C0 knot.
void BreakAtGuideArcs(const NetFillData& data, int count, const QelFrFCompositeCurve& reference,
                      QelFrFNurbsBipar& bipar);

/// Converts the guides to multiforms on one U knot vector that holds the profiles' parameters on
/// the reference guide, and fills the U side of the data.
void HomogeniseGuides(NetFillData& data);

/// The same for the profiles, along V, with the guides' parameters on the reference profile.
void HomogeniseProfiles(NetFillData& data);

/// The knots of a profile multiform whose points lie farther than `distance` apart, merged
/// otherwise; null for a multiform without knot vector or of one arc.
std::unique_ptr<QelKnotVector> ReducedProfileKnotVector(const QelGeoFactory* factory,
                                                        const QelMathNurbsMultiForm& profile,
                                                        double distance);

}  // namespace galvorn

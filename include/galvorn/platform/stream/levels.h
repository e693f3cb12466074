#pragma once

// The thresholds of behaviour, from the oldest to the newest.
//
// A configuration "reaches" a threshold when its level is at least that value. Level 0 is below
// them all. Streams store levels, so a value never changes: a new threshold takes a free number in
// between.

namespace galvorn {

inline constexpr short QelVyrVersionLevel_AllVyr_DeploySoftwareConfigurationV1 = 10;
inline constexpr short QelVyrVersionLevel_AllVyr_DeploySoftwareConfigurationV2 = 20;
inline constexpr short QelVyrVersionLevel_AllVyr_DeploySoftwareConfigurationV3 = 30;
inline constexpr short QelVyrVersionLevel_AllVyr_DeploySoftwareConfigurationV4 = 40;
inline constexpr short QelVyrVersionLevel_Extrapol_DeploySoftwareConfiguration = 50;
inline constexpr short QelVyrVersionLevel_CCVCleaner_ApproximateBeforeDeformation = 60;
inline constexpr short QelVyrVersionLevel_Fillet_ApproximationConfiguration = 70;
inline constexpr short QelVyrVersionLevel_GeometryOperator_GetSoftwareConfig = 80;
inline constexpr short QelVyrVersionLevel_Match_DeployConfigurationToMarching = 90;
inline constexpr short QelVyrVersionLevel_Loft_SpineVersion1Pointe = 100;
inline constexpr short QelVyrVersionLevel_Loft_SpineVersion2_ForcePlaneCase = 110;
inline constexpr short QelVyrVersionLevel_Spine_Implicit_PlaneCase = 120;
inline constexpr short QelVyrVersionLevel_ImplicitSpineOperator_WithGuides = 130;
inline constexpr short QelVyrVersionLevel_ImplicitSpineOperator_AdaptativePlaneDetection = 140;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_NaturalTgtEstimation = 150;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_VersionCx10 = 160;
inline constexpr short QelVyrVersionLevel_Spine_DeploySoftwareConfiguration = 170;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV1 = 180;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV2 = 190;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV3 = 200;
inline constexpr short QelVyrVersionLevel_Fill_NewApprox = 210;
inline constexpr short QelVyrVersionLevel_Fill_NewCombComputation = 220;
inline constexpr short QelVyrVersionLevel_Fill_NSidesCombs = 230;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4 = 240;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV5 = 250;
inline constexpr short QelVyrVersionLevel_Sweep_Interpol_AdaptSecondDerivative = 260;
inline constexpr short QelVyrVersionLevel_Sweep_AdvancedTwistDetection = 270;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetectionOnProfiles = 280;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV6 = 290;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV7 = 300;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV8 = 310;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV9 = 320;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV12 = 330;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13 = 340;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV14 = 350;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15 = 360;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV16 = 370;
inline constexpr short QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV17 = 380;
inline constexpr short QelVyrVersionLevel_SweepVaria_MarchingWithFuncGuide = 390;
inline constexpr short QelVyrVersionLevel_SweepVaria_DeploySectionSolverData = 400;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep1 = 410;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep3 = 420;
inline constexpr short QelVyrVersionLevel_LawEqDistCrv_CheckLineLimits = 430;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep4 = 440;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep5 = 450;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep11 = 460;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep12 = 470;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep13 = 480;
inline constexpr short QelVyrVersionLevel_CleanCurve_OptimLocGlob = 490;
inline constexpr short QelVyrVersionLevel_TopCleanCurve_SnapNodeCanonics = 500;
inline constexpr short QelVyrVersionLevel_CleanCurve_SmallArcs = 510;
inline constexpr short QelVyrVersionLevel_CleanCurve_XScaleStability01 = 520;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep15 = 530;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep16 = 540;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep17 = 550;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep19 = 560;
inline constexpr short QelVyrVersionLevel_CleanCurve_CleanOneCurve = 570;
inline constexpr short QelVyrVersionLevel_CleanCurve_NewComputeDeformation = 580;
inline constexpr short QelVyrVersionLevel_CleanCurve_DataReductionStability1 = 590;
inline constexpr short QelVyrVersionLevel_CleanCurve_SmallCurves2 = 600;
inline constexpr short QelVyrVersionLevel_GContinuity_NewNullCurvature = 610;
inline constexpr short QelVyrVersionLevel_CleanCurve_StabilityImprovement2 = 620;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep20 = 630;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep22 = 640;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep23 = 650;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep26 = 660;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleStep27 = 670;
inline constexpr short QelVyrVersionLevel_Fillet_FrFFSNewParamSection = 680;
inline constexpr short QelVyrVersionLevel_Fillet_XScaleRepositioningExtremities = 690;
inline constexpr short QelVyrVersionLevel_FrFSmoothing_XScale = 700;
inline constexpr short QelVyrVersionLevel_Geometry_XScale = 710;
inline constexpr short QelVyrVersionLevel_GlobDef_XScale1 = 720;
inline constexpr short QelVyrVersionLevel_Spine_WhenOnlyPlanes = 730;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_OrnTgWireLayOn = 740;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_NoFormOptimizIfOnlyPlanes = 750;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_OneProfile = 760;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_OnlyPlanesConfig2 = 770;
inline constexpr short QelVyrVersionLevel_OrnTgWireLayOn2 = 780;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_StabilizeLineProfile = 790;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_GeomRuleOnCircle = 800;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_OrnTgWireLayOn3 = 810;
inline constexpr short QelVyrVersionLevel_Sweep_ImplicitSpine_XScaleIsoV1 = 820;
inline constexpr short QelVyrVersionLevel_Sweep_ImplicitSpine_XScaleNonIsoV1 = 830;
inline constexpr short QelVyrVersionLevel_Sweep_ImplicitSpine_XScaleNonIsoV2 = 840;
inline constexpr short QelVyrVersionLevel_Sweep_ImplicitSpine_XScaleNonIsoV3 = 850;
inline constexpr short QelVyrVersionLevel_Extrude_Tolerance = 860;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleCircle = 870;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleCleaning = 880;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleCurveOperators = 890;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleInterpolation = 900;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleSectionG1 = 910;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleSectionG2 = 920;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleSectionLaws = 930;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleSimilarCurve = 940;
inline constexpr short QelVyrVersionLevel_Sweep_Plan = 950;
inline constexpr short QelVyrVersionLevel_Extrude_Invalid_KERVA_Curve = 960;
inline constexpr short QelVyrVersionLevel_Sweep_XScaleTangent = 970;
inline constexpr short QelVyrVersionLevel_CleanCurve_NewLengths = 980;
inline constexpr short QelVyrVersionLevel_CleanCurve_ActiveSplitByApprox = 990;
inline constexpr short QelVyrVersionLevel_CleanCurve_SmallOverConstrained = 1000;
inline constexpr short QelVyrVersionLevel_CleanCurve_C1Hybride = 1010;
inline constexpr short QelVyrVersionLevel_CleanCurve_VeryHighCurvature = 1020;
inline constexpr short QelVyrVersionLevel_CleanCurve_LocalOpti2 = 1030;
inline constexpr short QelVyrVersionLevel_CleanCurve_OnOffsetAndC1Stability3 = 1040;
inline constexpr short QelVyrVersionLevel_Sweep_DerivativeUsingDomainsWidth = 1050;
inline constexpr short QelVyrVersionLevel_Sweep_Marching_SmallMargin = 1060;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetectionOnProfiles2 = 1070;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetectionOnProfiles3 = 1080;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetectionOnProfiles4 = 1090;
inline constexpr short QelVyrVersionLevel_Sweep_Well_Balanced_Samples = 1100;
inline constexpr short QelVyrVersionLevel_Sweep_Interpol_CheckParamsStability = 1110;
inline constexpr short QelVyrVersionLevel_Extrude_GeneratePlane = 1120;
inline constexpr short QelVyrVersionLevel_Sweep_Security = 1130;
inline constexpr short QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4 = 1140;
inline constexpr short QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V2 = 1150;
inline constexpr short QelVyrVersionLevel_Loft_G1andG0_DeformationOfProfile = 1160;
inline constexpr short QelVyrVersionLevel_Sweep_SecurityStep1 = 1170;
inline constexpr short QelVyrVersionLevel_Sweep_SecurityStep2 = 1180;
inline constexpr short QelVyrVersionLevel_Sweep_SecurityStep3 = 1190;
inline constexpr short QelVyrVersionLevel_Sweep_SecurityStep4 = 1200;
inline constexpr short QelVyrVersionLevel_InterproxSur_AustralianGoFast = 1210;
inline constexpr short QelVyrVersionLevel_AnalysisPtSurGen_BestSolutionInit = 1220;
inline constexpr short QelVyrVersionLevel_AnalysisPtSurGen_BestSolutionInitV2 = 1230;
inline constexpr short QelVyrVersionLevel_ApproxSurface_BannedParameters = 1240;
inline constexpr short QelVyrVersionLevel_ApproxSurface_UseFiniteDifferencesOnAwkwardFillets = 1250;
inline constexpr short QelVyrVersionLevel_ApproxSurface_UseFiniteDifferencesOnAwkwardFillets2 =
    1260;
inline constexpr short QelVyrVersionLevel_Blend_CheckNormal = 1270;
inline constexpr short QelVyrVersionLevel_Blend_TopoSweepInfra = 1280;
inline constexpr short QelVyrVersionLevel_Blend_TopoSweepInfra2 = 1290;
inline constexpr short QelVyrVersionLevel_Blend_TopoSweepInfra3 = 1300;
inline constexpr short QelVyrVersionLevel_Blend_TopoSweepInfra4 = 1310;
inline constexpr short QelVyrVersionLevel_Blend_TopoSweepInfra6 = 1320;
inline constexpr short QelVyrVersionLevel_Blend_DefaultWireOrientationV2 = 1330;
inline constexpr short QelVyrVersionLevel_Blend_DirectionChoice = 1340;
inline constexpr short QelVyrVersionLevel_Blend_DirLaw_ClosedDomain = 1350;
inline constexpr short QelVyrVersionLevel_Blend_G0OnG2Point = 1360;
inline constexpr short QelVyrVersionLevel_Blend_GeometricTolForClosedLaw = 1370;
inline constexpr short QelVyrVersionLevel_Blend_MeanTangentFunc_FalseFirstDeriv = 1380;
inline constexpr short QelVyrVersionLevel_Blend_NoFlatnessAtPeak = 1390;
inline constexpr short QelVyrVersionLevel_Blend_SweepShape = 1400;
inline constexpr short QelVyrVersionLevel_Blend_Smooth = 1410;
inline constexpr short QelVyrVersionLevel_Blend_NoSmoothOnSingleEdgeWire = 1420;
inline constexpr short QelVyrVersionLevel_Blend_PlanarG2Section = 1430;
inline constexpr short QelVyrVersionLevel_Blend_RelimitedCoupling = 1440;
inline constexpr short QelVyrVersionLevel_Blend_SameShapeFor_G2G0andG0G2_Profiles = 1450;
inline constexpr short QelVyrVersionLevel_Blend_SameShapeFor_G2G0andG0G2_Profiles_2 = 1460;
inline constexpr short QelVyrVersionLevel_Blend_SmoothedCurvature = 1470;
inline constexpr short QelVyrVersionLevel_Blend_SmoothedCurvature_2 = 1480;
inline constexpr short QelVyrVersionLevel_Blend_SmoothedCurvature_3 = 1490;
inline constexpr short QelVyrVersionLevel_Blend_SmoothedCurvature_4 = 1500;
inline constexpr short QelVyrVersionLevel_Blend_SmoothedCurvature_5 = 1510;
inline constexpr short QelVyrVersionLevel_Blend_SmoothedCurvature_6 = 1520;
inline constexpr short QelVyrVersionLevel_Blend_SmoothedCurvature_7 = 1530;
inline constexpr short QelVyrVersionLevel_Blend_TwistDetection = 1540;
inline constexpr short QelVyrVersionLevel_Blend_TwistDetection_2 = 1550;
inline constexpr short QelVyrVersionLevel_Blend_UnifyCurveAndSurface = 1560;
inline constexpr short QelVyrVersionLevel_CanonicSweep_ComputeImposedParameter = 1570;
inline constexpr short QelVyrVersionLevel_CCV_MassPropertiesVersionning = 1580;
inline constexpr short QelVyrVersionLevel_CCVCleaner_CanonicEquationV2 = 1590;
inline constexpr short QelVyrVersionLevel_CCVCleaner_CleanKnotSnapping = 1600;
inline constexpr short QelVyrVersionLevel_CCVCleaner_DeepDuplicateTorusEquation = 1610;
inline constexpr short QelVyrVersionLevel_CCVCleaner_InterpolationFactory = 1620;
inline constexpr short QelVyrVersionLevel_CCVCleaner_LineDetectionV2 = 1630;
inline constexpr short QelVyrVersionLevel_CCVCleaner_LineDetectionV3 = 1640;
inline constexpr short QelVyrVersionLevel_CCVCleaner_SmallCurves = 1650;
inline constexpr short QelVyrVersionLevel_CCVCleaner_SmallCurvesV2 = 1660;
inline constexpr short QelVyrVersionLevel_CleanCurve_ApproxGeneralised = 1670;
inline constexpr short QelVyrVersionLevel_CleanCurve_CCVCleaner_StabiliteRebroussement = 1680;
inline constexpr short QelVyrVersionLevel_CleanCurve_SmoothStability5 = 1690;
inline constexpr short QelVyrVersionLevel_CleanCurve_CCVCleanerStability6 = 1700;
inline constexpr short QelVyrVersionLevel_CleanCurve_CheckSupportIso = 1710;
inline constexpr short QelVyrVersionLevel_CleanCurve_CleanClosure = 1720;
inline constexpr short QelVyrVersionLevel_CleanCurve_DataReductionStability2 = 1730;
inline constexpr short QelVyrVersionLevel_CleanCurve_ForceFittingOnSmallConcat = 1740;
inline constexpr short QelVyrVersionLevel_CleanCurve_GlobalOptimisation2 = 1750;
inline constexpr short QelVyrVersionLevel_CleanCurve_HybridModeCorrectifsReportRemainingPointsV2 =
    1760;
inline constexpr short QelVyrVersionLevel_CleanCurve_InternalHighDef = 1770;
inline constexpr short QelVyrVersionLevel_CleanCurve_KeepFunctionalEdges = 1780;
inline constexpr short QelVyrVersionLevel_CleanCurve_LocalOpti3 = 1790;
inline constexpr short QelVyrVersionLevel_CleanCurve_Manage_PSS0 = 1800;
inline constexpr short QelVyrVersionLevel_CleanCurve_MinimalTolForCCVCleaner = 1810;
inline constexpr short QelVyrVersionLevel_CleanCurve_NoFixedPointOnWireExtremities = 1820;
inline constexpr short QelVyrVersionLevel_CleanCurve_ReduceAndReportVertices = 1830;
inline constexpr short QelVyrVersionLevel_CleanCurve_SmallArcs2 = 1840;
inline constexpr short QelVyrVersionLevel_CleanCurve_SmallArcsGeneralized = 1850;
inline constexpr short QelVyrVersionLevel_CleanCurve_SmallCrvHisto = 1860;
inline constexpr short QelVyrVersionLevel_CleanCurve_SmoothConstraints = 1870;
inline constexpr short QelVyrVersionLevel_CleanCurve_SuppressAllSmallCurves = 1880;
inline constexpr short QelVyrVersionLevel_CleanCurve_UseMaxLimits = 1890;
inline constexpr short QelVyrVersionLevel_Comb_SeveralExtremumParameters = 1900;
inline constexpr short QelVyrVersionLevel_CombUsingCCVOrn = 1910;
inline constexpr short QelVyrVersionLevel_ConfusionPtOnCrvPtOnCrvMassV2 = 1920;
inline constexpr short QelVyrVersionLevel_ConvertSurToNurbs_AllowExactSubdivConversion = 1930;
inline constexpr short QelVyrVersionLevel_Desextrapolation_3DTol = 1940;
inline constexpr short QelVyrVersionLevel_DevDev_PreciseAndConvergence1 = 1950;
inline constexpr short QelVyrVersionLevel_DevDev_PreciseAndConvergence2 = 1960;
inline constexpr short QelVyrVersionLevel_DevDev_PreciseAndConvergence3 = 1970;
inline constexpr short QelVyrVersionLevel_DevDev_PreciseAndConvergence4 = 1980;
inline constexpr short QelVyrVersionLevel_DevProjWire_ReduceNewtonDomainOnMaxIter = 1990;
inline constexpr short QelVyrVersionLevel_EvoMatterSideOrientation = 2000;
inline constexpr short QelVyrVersionLevel_ExtractNurbs_ConvertHyperbolaStabilization = 2010;
inline constexpr short QelVyrVersionLevel_ExtractNurbs_SmallArcs = 2020;
inline constexpr short QelVyrVersionLevel_Extrapol_CheckAngleBetweenSpinePlanes = 2030;
inline constexpr short QelVyrVersionLevel_Extrapol_ShellG1_FixedNormalOnG0Edges = 2040;
inline constexpr short QelVyrVersionLevel_Extrapol_ShellG1_G1Spine = 2050;
inline constexpr short QelVyrVersionLevel_Extrapol_SmoothSpineForExtrapol1 = 2060;
inline constexpr short QelVyrVersionLevel_Extrapol_SmoothSpineForExtrapol2 = 2070;
inline constexpr short QelVyrVersionLevel_Extrapol_Until_NoTwistDetectionInFirstStage = 2080;
inline constexpr short QelVyrVersionLevel_Extremum_Cylinder = 2090;
inline constexpr short QelVyrVersionLevel_Extrude_ByCircle_Cone_UParam = 2100;
inline constexpr short QelVyrVersionLevel_Extrude_ByCircle_ProfileLimits = 2110;
inline constexpr short QelVyrVersionLevel_Extrude_ChangeNumericalTest = 2120;
inline constexpr short QelVyrVersionLevel_Extrude_ByCircleStabilizePlaneOrientation = 2130;
inline constexpr short QelVyrVersionLevel_Extrude_ByLine_Box3DTo2D = 2140;
inline constexpr short QelVyrVersionLevel_Extrude_ByLine_ProfileLimits = 2150;
inline constexpr short QelVyrVersionLevel_Extrude_GoodLimitForCurve = 2160;
inline constexpr short QelVyrVersionLevel_Extrude_NewCreateSimCurve = 2170;
inline constexpr short QelVyrVersionLevel_Sweep_NewIntersectionSurSur = 2180;
inline constexpr short QelVyrVersionLevel_Extrude_NoStabConf = 2190;
inline constexpr short QelVyrVersionLevel_Extrude_Plane_KeepSmooth = 2200;
inline constexpr short QelVyrVersionLevel_Extrude_SpatialLimits = 2210;
inline constexpr short QelVyrVersionLevel_Extruder_ByMatrix_PosageComplet = 2220;
inline constexpr short QelVyrVersionLevel_Fill_ConfusionNodeDetection = 2230;
inline constexpr short QelVyrVersionLevel_Fill_FillAnalytique_NormalMode = 2240;
inline constexpr short QelVyrVersionLevel_Fill_PlanarDetectionUsingPcurve = 2250;
inline constexpr short QelVyrVersionLevel_Fill_Stabilize3DComb = 2260;
inline constexpr short QelVyrVersionLevel_Fillet_HermetizeJunction2ndWay = 2270;
inline constexpr short QelVyrVersionLevel_Fillet_HoldCurveTracks = 2280;
inline constexpr short QelVyrVersionLevel_Fillet_KeepEdge_ImproveContinuityForG2 = 2290;
inline constexpr short QelVyrVersionLevel_Fillet_KeepEdge_ImproveContinuityForG2_1 = 2300;
inline constexpr short QelVyrVersionLevel_Fillet_RelevantLimits = 2310;
inline constexpr short QelVyrVersionLevel_Fillet_SymmetricalSegmentation = 2320;
inline constexpr short QelVyrVersionLevel_FrFNetFillCx2_ClosedProfiles_1 = 2330;
inline constexpr short QelVyrVersionLevel_FrFSmoothing_CuttingWithMaxArcs_1 = 2340;
inline constexpr short QelVyrVersionLevel_FrFSmoothing_check_compatibility_of_constraints = 2350;
inline constexpr short QelVyrVersionLevel_FrFSmoothing_check_compatibility_of_constraints_v2 = 2360;
inline constexpr short QelVyrVersionLevel_FrFSmoothing_CheckDeviationAtExtremities = 2370;
inline constexpr short QelVyrVersionLevel_FrFSmoothing_CuttingAdaptativeTolerance = 2380;
inline constexpr short QelVyrVersionLevel_FrFSmoothing_CuttingWithMaxArcs_2 = 2390;
inline constexpr short QelVyrVersionLevel_FrFSmoothing_CuttingWithMaxArcs_3 = 2400;
inline constexpr short QelVyrVersionLevel_FrFSmoothing_ImposeInternalConstraints = 2410;
inline constexpr short QelVyrVersionLevel_FrFSmoothing_ImproveQualityInClosedCases = 2420;
inline constexpr short QelVyrVersionLevel_HelixOpe_CheckInitWith_IsNull = 2430;
inline constexpr short QelVyrVersionLevel_LawEqDistCrv_FiniteDifferences = 2440;
inline constexpr short QelVyrVersionLevel_Loi2DistanceBorderLineAOrbaix2Mes2 = 2450;
inline constexpr short QelVyrVersionLevel_LawEqDistCrv_RailRoadV2 = 2460;
inline constexpr short QelVyrVersionLevel_Sweep_ExtractCombOnGuide = 2470;
inline constexpr short QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineForLinearProfiles = 2480;
inline constexpr short QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineForLinearProfiles_2 = 2490;
inline constexpr short QelVyrVersionLevel_UnfoldTransfer_NonConnexFix = 2500;
inline constexpr short QelVyrVersionLevel_HotFixRange1_First = 2510;
inline constexpr short QelVyrVersionLevel_HotFixRange1_Last = 2520;
inline constexpr short QelVyrVersionLevel_HotFixRange2_First = 2530;
inline constexpr short QelVyrVersionLevel_HotFixRange2_Last = 2540;
inline constexpr short QelVyrVersionLevel_HotFixRange3_First = 2550;
inline constexpr short QelVyrVersionLevel_HotFixRange3_Last = 2560;
inline constexpr short QelVyrVersionLevel_HotFixRange4_First = 2570;
inline constexpr short QelVyrVersionLevel_HotFixRange4_Last = 2580;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_ChangeInfiniteCircleToSpline = 2590;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_CodeCheck = 2600;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_ForceLine_Two3DTangentProfilesCase = 2610;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_GuidesRelimitation_UseOfGoodSide = 2620;
inline constexpr short QelVyrVersionLevel_ImplicitSpine_UseLogicalProfileClosure = 2630;
inline constexpr short QelVyrVersionLevel_ImposedPointMapping_ClosureForCompositeLaw = 2640;
inline constexpr short QelVyrVersionLevel_ImposedPointMapping_Report_G0_Discontinuity = 2650;
inline constexpr short QelVyrVersionLevel_InstabilityInNetSurface = 2660;
inline constexpr short QelVyrVersionLevel_Interprox_StabilizeAtKnotParameter = 2670;
inline constexpr short QelVyrVersionLevel_IntersectionSurSur_SingularPointTangents = 2680;
inline constexpr short QelVyrVersionLevel_LawEqDistCrv_RailRoadV3 = 2690;
inline constexpr short QelVyrVersionLevel_LawEquationDistPCrvPCrv_DomainTol = 2700;
inline constexpr short QelVyrVersionLevel_Loft_CorrectCombsAtProfileParameters = 2710;
inline constexpr short QelVyrVersionLevel_Loft_LooseTangOnGuide_PlaneCase = 2720;
inline constexpr short QelVyrVersionLevel_Loft_3DCombWithExtrudeDir = 2730;
inline constexpr short QelVyrVersionLevel_Loft_AreaLaw_ScaleZ = 2740;
inline constexpr short QelVyrVersionLevel_Loft_ClosedOnSpine = 2750;
inline constexpr short QelVyrVersionLevel_Loft_ClosedOnSpineV2 = 2760;
inline constexpr short QelVyrVersionLevel_Loft_Comb_SensibleG2Evaluation = 2770;
inline constexpr short QelVyrVersionLevel_Loft_ComputeLocalTangWithResThreshold = 2780;
inline constexpr short QelVyrVersionLevel_Loft_ConvertProfile_SideContinuity = 2790;
inline constexpr short QelVyrVersionLevel_Loft_Deformation_NonSymmetricG2Point = 2800;
inline constexpr short QelVyrVersionLevel_Loft_DeformByDomain = 2810;
inline constexpr short QelVyrVersionLevel_Loft_DoNotMoveFromGuideOnFlatZone = 2820;
inline constexpr short QelVyrVersionLevel_Loft_DoNotMoveFromGuideOnFlatZone_2 = 2830;
inline constexpr short QelVyrVersionLevel_Loft_ExactGuide = 2840;
inline constexpr short QelVyrVersionLevel_Loft_ExactInvTransfoForFrame3Mode = 2850;
inline constexpr short QelVyrVersionLevel_Loft_FirstOrLastRelimitationOnSingleProfile = 2860;
inline constexpr short QelVyrVersionLevel_Loft_G1DeformationInMvFrPlane = 2870;
inline constexpr short QelVyrVersionLevel_Loft_GlobalInterpol = 2880;
inline constexpr short QelVyrVersionLevel_Loft_GuideG2V0 = 2890;
inline constexpr short QelVyrVersionLevel_Loft_NewSectionDeformWithSimilarComputation = 2900;
inline constexpr short QelVyrVersionLevel_Loft_ProfileG2V0 = 2910;
inline constexpr short QelVyrVersionLevel_Loft_InternalG2_WithSimilar = 2920;
inline constexpr short QelVyrVersionLevel_Loft_MultiCurveFitting_IsResultValidV2 = 2930;
inline constexpr short QelVyrVersionLevel_Loft_NewFitOnProfileCombs = 2940;
inline constexpr short QelVyrVersionLevel_Loft_NewShapeWithNoRelimit = 2950;
inline constexpr short QelVyrVersionLevel_Loft_NoDeformationOfProfilesWithSmallNeighbors = 2960;
inline constexpr short QelVyrVersionLevel_Loft_PreliminaryG0Deformation = 2970;
inline constexpr short QelVyrVersionLevel_Loft_ProfileComb_NormeLaw_ForDoubleGuidePoint = 2980;
inline constexpr short QelVyrVersionLevel_Loft_ProfileComb_ExtendedSpeedLaw = 2990;
inline constexpr short QelVyrVersionLevel_Loft_ProfileComb_ExtendedSpeedLawV2 = 3000;
inline constexpr short QelVyrVersionLevel_Loft_ProfileComb_ExtendedSpeedLawV3 = 3010;
inline constexpr short QelVyrVersionLevel_Loft_ProfileG2V1 = 3020;
inline constexpr short QelVyrVersionLevel_Loft_ProfilePositionWithoutGuideV2 = 3030;
inline constexpr short QelVyrVersionLevel_Loft_SmoothedProfileComb = 3040;
inline constexpr short QelVyrVersionLevel_Loft_SmoothedProfileComb2 = 3050;
inline constexpr short QelVyrVersionLevel_Loft_StabilizeTwoProfiles = 3060;
inline constexpr short QelVyrVersionLevel_Loft_TangProfile_ReMapProfileOn_0_1_Segment = 3070;
inline constexpr short QelVyrVersionLevel_Loft_VirtualPtConnectionProfGuide_NoG0Deformation = 3080;
inline constexpr short QelVyrVersionLevel_Loft_ZScaling = 3090;
inline constexpr short QelVyrVersionLevel_LoftG2_CorrectCombOrientation = 3100;
inline constexpr short QelVyrVersionLevel_Match_ExactEndKnotRatios = 3110;
inline constexpr short QelVyrVersionLevel_SubdivMatchJournal = 3120;
inline constexpr short QelVyrVersionLevel_MatchingFreeEdge = 3130;
inline constexpr short QelVyrVersionLevel_NetSurface_ReparamForCvgExtremeScale = 3140;
inline constexpr short QelVyrVersionLevel_NewTkvSurProj = 3150;
inline constexpr short QelVyrVersionLevel_NonLinear_SimCurve = 3160;
inline constexpr short QelVyrVersionLevel_NormalComb_Simplify = 3170;
inline constexpr short QelVyrVersionLevel_Nurbs_ParametricExtendV2 = 3180;
inline constexpr short QelVyrVersionLevel_OptimizeOneSurfTuning = 3190;
inline constexpr short QelVyrVersionLevel_Pattern_ReduceBooleanOperation = 3200;
inline constexpr short QelVyrVersionLevel_PlanarFill_StableOrientation = 3210;
inline constexpr short QelVyrVersionLevel_QelMathVectorialFunctionX_CorrectionInstabilite = 3220;
inline constexpr short QelVyrVersionLevel_Revol_Circle_Closure_Bis = 3230;
inline constexpr short QelVyrVersionLevel_Unfold_Problems1 = 3240;
inline constexpr short QelVyrVersionLevel_RuledShellUnfold_CylinderIntoPlane = 3250;
inline constexpr short QelVyrVersionLevel_RuledShellUnfold_TabulatedCylinderIntoPlane = 3260;
inline constexpr short QelVyrVersionLevel_RuledUnfold_Exact2DBoundingBoxOnNurbs = 3270;
inline constexpr short QelVyrVersionLevel_UnfoldRuled_AccurateSurfaceComputation = 3280;
inline constexpr short QelVyrVersionLevel_RuledUnfoldRobustness = 3290;
inline constexpr short QelVyrVersionLevel_RuledUnfoldRobustness_ForPlanarDirectrix = 3300;
inline constexpr short QelVyrVersionLevel_ShellUnfold_OriginShift = 3310;
inline constexpr short QelVyrVersionLevel_SimilarCrv_IsC1 = 3320;
inline constexpr short QelVyrVersionLevel_SimilarCrv_TolLengthCrv = 3330;
inline constexpr short QelVyrVersionLevel_SimilarCurve_NormFirstDerivIn2D = 3340;
inline constexpr short QelVyrVersionLevel_SimilarCurve_2DModeTangent_NeverWorkedBefore = 3350;
inline constexpr short QelVyrVersionLevel_SimilarCurve_2DTangent_ZYVA = 3360;
inline constexpr short QelVyrVersionLevel_SimilarCurve_DelireSansLimite = 3370;
inline constexpr short QelVyrVersionLevel_SimilarCurve_G2G3Code_V2 = 3380;
inline constexpr short QelVyrVersionLevel_SimilarCurve_MultiToCurveCuttingsV2 = 3390;
inline constexpr short QelVyrVersionLevel_SimilarCurve_NonSymmetricalConstraints = 3400;
inline constexpr short QelVyrVersionLevel_Simplify_Edges_LocalMode = 3410;
inline constexpr short QelVyrVersionLevel_Smooth_LocalOptimizationForSpine = 3420;
inline constexpr short QelVyrVersionLevel_SmoothCurve_NewTolForOptimise = 3430;
inline constexpr short QelVyrVersionLevel_SmoothCurveLimitDeformation = 3440;
inline constexpr short QelVyrVersionLevel_SmoothCurveMinArcLength = 3450;
inline constexpr short QelVyrVersionLevel_StylingFilletDistMinSurRevolution = 3460;
inline constexpr short QelVyrVersionLevel_Sweep_NewSmooth = 3470;
inline constexpr short QelVyrVersionLevel_Sweep_CombCleaner1 = 3480;
inline constexpr short QelVyrVersionLevel_Sweep_CombOnExplicitInputs = 3490;
inline constexpr short QelVyrVersionLevel_Sweep_SmoothUnspec = 3500;
inline constexpr short QelVyrVersionLevel_Sweep_2DCombCleaner = 3510;
inline constexpr short QelVyrVersionLevel_Sweep_2DCombCleanerV2 = 3520;
inline constexpr short QelVyrVersionLevel_Sweep_AuthorizeTwistedPlanarSurfaces = 3530;
inline constexpr short QelVyrVersionLevel_Sweep_BirailWithAnchorPoints_NoInversion = 3540;
inline constexpr short QelVyrVersionLevel_Sweep_NoForcedCloningForClosedProfile = 3550;
inline constexpr short QelVyrVersionLevel_Sweep_C0Meridian_InconsistentInitExitManagement = 3560;
inline constexpr short QelVyrVersionLevel_Sweep_C0Meridian_InconsistentInitExitManagementV2 = 3570;
inline constexpr short QelVyrVersionLevel_Sweep_Canonic_Stabilization_Orientation = 3580;
inline constexpr short QelVyrVersionLevel_Sweep_Canonic_Stabilization_Orientation2 = 3590;
inline constexpr short QelVyrVersionLevel_Sweep_CanonicCaseOnCanonicReference = 3600;
inline constexpr short QelVyrVersionLevel_Sweep_CanonicCaseOnCanonicReferenceV2 = 3610;
inline constexpr short QelVyrVersionLevel_Sweep_CanonicCaseOnCanonicReferenceV3 = 3620;
inline constexpr short QelVyrVersionLevel_Sweep_CanonicityWithPCircleV2 = 3630;
inline constexpr short QelVyrVersionLevel_Sweep_CanonicOrientationV2 = 3640;
inline constexpr short QelVyrVersionLevel_Sweep_CanonicSurfacesDetectionTolerance = 3650;
inline constexpr short QelVyrVersionLevel_Sweep_CanonicSurfacesDetectionTolerance2 = 3660;
inline constexpr short QelVyrVersionLevel_Sweep_CheckForSpineSmoothing1 = 3670;
inline constexpr short QelVyrVersionLevel_Sweep_CheckForSpineSmoothing2 = 3680;
inline constexpr short QelVyrVersionLevel_Sweep_CheckForSpineSmoothing3 = 3690;
inline constexpr short QelVyrVersionLevel_Sweep_CheckForSpineSmoothing4 = 3700;
inline constexpr short QelVyrVersionLevel_Sweep_CheckSurfaceParametrization_VDirection = 3710;
inline constexpr short QelVyrVersionLevel_Sweep_Circle_3GuidesOrientationStabilization = 3720;
inline constexpr short QelVyrVersionLevel_Sweep_Circle_AlignedPointsManagement = 3730;
inline constexpr short QelVyrVersionLevel_Sweep_Circle_ControlFullCircleLimit = 3740;
inline constexpr short QelVyrVersionLevel_Sweep_Circle_ReferenceSurfaceAndSpineCaseV1 = 3750;
inline constexpr short QelVyrVersionLevel_Sweep_Circle_SymmetricHalfCircle = 3760;
inline constexpr short QelVyrVersionLevel_Sweep_CleanCurve_LocalOpti3 = 3770;
inline constexpr short QelVyrVersionLevel_Sweep_Comb_Compatibility = 3780;
inline constexpr short QelVyrVersionLevel_Sweep_CombCleaner2 = 3790;
inline constexpr short QelVyrVersionLevel_Sweep_CombCleaner3 = 3800;
inline constexpr short QelVyrVersionLevel_Sweep_CombNoNormalModeForPlane = 3810;
inline constexpr short QelVyrVersionLevel_Sweep_ComputeCCVContinuityV3 = 3820;
inline constexpr short QelVyrVersionLevel_Sweep_CylinderDetectionWithoutMapping = 3830;
inline constexpr short QelVyrVersionLevel_Sweep_Discontinuity_Limit_Extrapol = 3840;
inline constexpr short QelVyrVersionLevel_Sweep_Discontinuity_Limit_Extrapol_V2Closed = 3850;
inline constexpr short QelVyrVersionLevel_Sweep_DistanceMinCcvCcvBooster = 3860;
inline constexpr short QelVyrVersionLevel_Sweep_DistanceMinCcvCcvDebugBoxes = 3870;
inline constexpr short QelVyrVersionLevel_Sweep_DistanceMinCcvCcvSpecialCaseV2 = 3880;
inline constexpr short QelVyrVersionLevel_Sweep_DistanceMinCcvCcvStabilizeOrder = 3890;
inline constexpr short QelVyrVersionLevel_Sweep_Domains_HoleManagementV2 = 3900;
inline constexpr short QelVyrVersionLevel_Sweep_DoNotInterpolateCanonicDomains = 3910;
inline constexpr short QelVyrVersionLevel_Sweep_DoNotTrustSurfaceToCanonicMapping = 3920;
inline constexpr short QelVyrVersionLevel_Sweep_EquivalentPointOnClosedCanonicSurface = 3930;
inline constexpr short QelVyrVersionLevel_Sweep_EquivalentPointCaches = 3940;
inline constexpr short QelVyrVersionLevel_Sweep_EquivalentPointExtendedProfile = 3950;
inline constexpr short QelVyrVersionLevel_Sweep_EquivalentPointRefinement = 3960;
inline constexpr short QelVyrVersionLevel_Sweep_ExtractComb_FakeConnectionTreatment = 3970;
inline constexpr short QelVyrVersionLevel_Sweep_IsParallel_GeoTol = 3980;
inline constexpr short QelVyrVersionLevel_Sweep_ExtractComb_StabilizeV1 = 3990;
inline constexpr short QelVyrVersionLevel_Sweep_ExtractCombNoCheckOfSens = 4000;
inline constexpr short QelVyrVersionLevel_Sweep_ExtractCombOnGuideV2OrnRel = 4010;
inline constexpr short QelVyrVersionLevel_Sweep_ExtractProfileDirection = 4020;
inline constexpr short QelVyrVersionLevel_Sweep_ExtractProfileDirectionVerifSens = 4030;
inline constexpr short QelVyrVersionLevel_Sweep_ExtrapolLawV2 = 4040;
inline constexpr short QelVyrVersionLevel_Sweep_ExtrapolLawV3 = 4050;
inline constexpr short QelVyrVersionLevel_Sweep_ExtrapolLawV4 = 4060;
inline constexpr short QelVyrVersionLevel_Sweep_FastTwistAnalysis = 4070;
inline constexpr short QelVyrVersionLevel_Sweep_MultipleViewingDirMovingFrame = 4080;
inline constexpr short QelVyrVersionLevel_Sweep_FillTwistReductionAtClosure = 4090;
inline constexpr short QelVyrVersionLevel_Sweep_FillTwistV5 = 4100;
inline constexpr short QelVyrVersionLevel_Sweep_GeomRef_NormalOnSurfaceV2 = 4110;
inline constexpr short QelVyrVersionLevel_Sweep_GridEvalInTwistDetection = 4120;
inline constexpr short QelVyrVersionLevel_Sweep_SpineData_ReviewV1 = 4130;
inline constexpr short QelVyrVersionLevel_Sweep_ImplicitSpine_ReviewV2Planes = 4140;
inline constexpr short QelVyrVersionLevel_Sweep_ImplicitSpine_StabilizePointsV2 = 4150;
inline constexpr short QelVyrVersionLevel_Sweep_ImplicitSpine_StabilizePointsV3 = 4160;
inline constexpr short QelVyrVersionLevel_Sweep_Interpol_AnalyseInputSegmentation = 4170;
inline constexpr short QelVyrVersionLevel_Sweep_Interpol_AnalyseInputSegmentationV2 = 4180;
inline constexpr short QelVyrVersionLevel_Sweep_Interpol_ContinuousBehaviourV1 = 4190;
inline constexpr short QelVyrVersionLevel_Sweep_Interpol_ContinuousBehaviourV2 = 4200;
inline constexpr short QelVyrVersionLevel_Sweep_Interpol_ContinuousBehaviourV3 = 4210;
inline constexpr short QelVyrVersionLevel_Sweep_Interpol_OptimShuntNewton = 4220;
inline constexpr short
    QelVyrVersionLevel_Sweep_Interpol_QualitySegment_CheckAll_BelowTolOverThreshold = 4230;
inline constexpr short QelVyrVersionLevel_SweepLoft_NewIntersectionCoupling = 4240;
inline constexpr short QelVyrVersionLevel_Sweep_IntersectionCoupling_Eval_InvalidDomain = 4250;
inline constexpr short QelVyrVersionLevel_Sweep_IntersectionCoupling_LengthParametrization = 4260;
inline constexpr short QelVyrVersionLevel_Sweep_IntersectionCoupling_OptimWithSpineMapping = 4270;
inline constexpr short QelVyrVersionLevel_Sweep_IntersectionCoupling_PreviousPointControl = 4280;
inline constexpr short QelVyrVersionLevel_Sweep_IntersectionCoupling_SlowMappingFix = 4290;
inline constexpr short QelVyrVersionLevel_Sweep_IntersectionCoupling_SolveNewtonDomainControl =
    4300;
inline constexpr short QelVyrVersionLevel_Sweep_IntersectionCouplingStabilizeClosure = 4310;
inline constexpr short QelVyrVersionLevel_Sweep_KeepIntersectionCCVCCVWithConfusion = 4320;
inline constexpr short QelVyrVersionLevel_Sweep_PreciseCCVMapping = 4330;
inline constexpr short QelVyrVersionLevel_Sweep_MappingSubEvalForced = 4340;
inline constexpr short QelVyrVersionLevel_Sweep_MappingWithoutShiftOnBorder = 4350;
inline constexpr short QelVyrVersionLevel_Sweep_MappingWithLimitedShiftOnBorder = 4360;
inline constexpr short QelVyrVersionLevel_Sweep_Marching_CheckImposedParam = 4370;
inline constexpr short QelVyrVersionLevel_Sweep_MonoProfilLoftWithTangent = 4380;
inline constexpr short QelVyrVersionLevel_Sweep_MovingFrame_ProjectionPseudoOrtho = 4390;
inline constexpr short QelVyrVersionLevel_SweepDraft_StabilizeCutters = 4400;
inline constexpr short QelVyrVersionLevel_Sweep_MovingFrame_ProjectionPseudoOrthoV2 = 4410;
inline constexpr short QelVyrVersionLevel_Sweep_MovingFrame_ProjectionPseudoOrthoV3 = 4420;
inline constexpr short QelVyrVersionLevel_Sweep_MovingFrame_ProjectionPseudoOrthoV4 = 4430;
inline constexpr short QelVyrVersionLevel_Sweep_MovingFrameHighDerivativesV2 = 4440;
inline constexpr short QelVyrVersionLevel_Sweep_MVDKeepAfterExtrapolation = 4450;
inline constexpr short QelVyrVersionLevel_Sweep_MVDKeepAfterExtrapolationV2 = 4460;
inline constexpr short QelVyrVersionLevel_Sweep_MVDKeepAfterExtrapolationV3 = 4470;
inline constexpr short QelVyrVersionLevel_Sweep_MVDKeepIsotopoWithMultipleOccurences = 4480;
inline constexpr short QelVyrVersionLevel_Sweep_NoForcedCloningForClosedProfileV2 = 4490;
inline constexpr short QelVyrVersionLevel_Sweep_NoInternalThrow = 4500;
inline constexpr short QelVyrVersionLevel_Sweep_NormalDerivativeV2 = 4510;
inline constexpr short QelVyrVersionLevel_Sweep_NormalDerivativeV3 = 4520;
inline constexpr short QelVyrVersionLevel_Sweep_NormalDerivativeV4 = 4530;
inline constexpr short QelVyrVersionLevel_Sweep_NormalDerivativeV5 = 4540;
inline constexpr short QelVyrVersionLevel_Sweep_NoSampling = 4550;
inline constexpr short QelVyrVersionLevel_Sweep_OptimProjectBestPointOnCurrentDomain = 4560;
inline constexpr short QelVyrVersionLevel_Sweep_OrderingWithCleverShift = 4570;
inline constexpr short QelVyrVersionLevel_Sweep_OrderingWithNaturalIndexWhenUnresolved = 4580;
inline constexpr short QelVyrVersionLevel_Sweep_OrderingWithNoDefaultOrientationIfUnknownOrder =
    4590;
inline constexpr short QelVyrVersionLevel_Sweep_OrderingWithShiftOnBestVertex = 4600;
inline constexpr short QelVyrVersionLevel_Sweep_PackCcv_Fake2DCase = 4610;
inline constexpr short QelVyrVersionLevel_Sweep_ParallelToPlaneMF_V1 = 4620;
inline constexpr short QelVyrVersionLevel_Sweep_Perfo_CCVGetContinuityParams = 4630;
inline constexpr short QelVyrVersionLevel_Sweep_PlanarWrapDetection = 4640;
inline constexpr short QelVyrVersionLevel_Sweep_PlanesDetectionV2 = 4650;
inline constexpr short QelVyrVersionLevel_Sweep_PlanesDetectionV3 = 4660;
inline constexpr short QelVyrVersionLevel_Sweep_PlanesDetectionV4 = 4670;
inline constexpr short QelVyrVersionLevel_Sweep_PLineDetectionOnCanonicSurface = 4680;
inline constexpr short QelVyrVersionLevel_Sweep_ProfilePositioningV2 = 4690;
inline constexpr short QelVyrVersionLevel_Sweep_ProfilePositioningV3 = 4700;
inline constexpr short QelVyrVersionLevel_Sweep_ProfilePositioningV4 = 4710;
inline constexpr short QelVyrVersionLevel_Sweep_ProfilePositioningV5 = 4720;
inline constexpr short QelVyrVersionLevel_Sweep_ProfilePositioningV6 = 4730;
inline constexpr short QelVyrVersionLevel_Sweep_ProfilePositioningV7 = 4740;
inline constexpr short QelVyrVersionLevel_Sweep_ProfilePositioningV8 = 4750;
inline constexpr short QelVyrVersionLevel_Sweep_ProfilePositioningV9 = 4760;
inline constexpr short QelVyrVersionLevel_Sweep_PseudoOrthoFunctionXDerivativeV2 = 4770;
inline constexpr short QelVyrVersionLevel_Sweep_ReorderAndMergeTwistArea = 4780;
inline constexpr short QelVyrVersionLevel_Sweep_RestoreDomainsIfErrorV1 = 4790;
inline constexpr short QelVyrVersionLevel_Sweep_Rule_INF_1 = 4800;
inline constexpr short QelVyrVersionLevel_Sweep_SecurityChordPreTest = 4810;
inline constexpr short QelVyrVersionLevel_Sweep_SecurityCurveRemoval = 4820;
inline constexpr short QelVyrVersionLevel_Sweep_Segment_RelimitedByPlanarOffset = 4830;
inline constexpr short QelVyrVersionLevel_Sweep_ShiftedCurvatureEvaluation = 4840;
inline constexpr short QelVyrVersionLevel_Sweep_SmallCirclePrecisionBySymmetry = 4850;
inline constexpr short QelVyrVersionLevel_Sweep_SmartClearObjects = 4860;
inline constexpr short QelVyrVersionLevel_Sweep_SmoothAngleCanonicDetection1 = 4870;
inline constexpr short QelVyrVersionLevel_Sweep_SmoothNeeded = 4880;
inline constexpr short QelVyrVersionLevel_Sweep_SmoothOptionNotToLose = 4890;
inline constexpr short QelVyrVersionLevel_Sweep_SmoothV2 = 4900;
inline constexpr short QelVyrVersionLevel_Sweep_SpecialC0ComputationWithCurvature = 4910;
inline constexpr short QelVyrVersionLevel_Sweep_SpineCurvatureHalfDerivativeOnBorder = 4920;
inline constexpr short QelVyrVersionLevel_Sweep_SpineData_SoftwareQuality = 4930;
inline constexpr short QelVyrVersionLevel_Sweep_SpineData_StabilizeLinearSpineAtBothExtremities =
    4940;
inline constexpr short QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineForLinearProfiles_3 = 4950;
inline constexpr short QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineForLinearProfiles_4 = 4960;
inline constexpr short QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineProfileInertia = 4970;
inline constexpr short QelVyrVersionLevel_Sweep_SynchroAfterClearObjects = 4980;
inline constexpr short QelVyrVersionLevel_Sweep_TorusDetection = 4990;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetection_DegeneratedPointe = 5000;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetectionOnPseudoRationalProfiles = 5010;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetectionWhenRational = 5020;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetection_AreaManagementV2 = 5030;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetection_PointedSurfaceTolerance = 5040;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetection_PointedSurfaceInsensibleOrientation =
    5050;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetection_RecomputeFormPoints = 5060;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetectionForSweepDraft = 5070;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetectionForSweepDraftV2 = 5080;
inline constexpr short QelVyrVersionLevel_Sweep_TwistDetectionWhenRational1 = 5090;
inline constexpr short QelVyrVersionLevel_Sweep_TwistFunctionXUniqueEval = 5100;
inline constexpr short QelVyrVersionLevel_Sweep_UnspecWithAngleLaw = 5110;
inline constexpr short QelVyrVersionLevel_Sweep_UpgradeImplicitSystemInCoupling = 5120;
inline constexpr short QelVyrVersionLevel_Sweep_ViewingDirection_MinimumDiscretization = 5130;
inline constexpr short QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V3 = 5140;
inline constexpr short QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V4 = 5150;
inline constexpr short QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V5 = 5160;
inline constexpr short QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V6 = 5170;
inline constexpr short QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V7 = 5180;
inline constexpr short QelVyrVersionLevel_Sweep_ViewingDirection_PlaneDetection = 5190;
inline constexpr short QelVyrVersionLevel_Sweep_WeakMappingBackup = 5200;
inline constexpr short QelVyrVersionLevel_Sweep_WeakMappingBackupOptim = 5210;
inline constexpr short QelVyrVersionLevel_Sweep_WeakMappingOptimByCCV = 5220;
inline constexpr short QelVyrVersionLevel_SweepCheckerV2 = 5230;
inline constexpr short QelVyrVersionLevel_SweepDraft_ControlDraftAngle = 5240;
inline constexpr short QelVyrVersionLevel_SweepDraft_FastProject = 5250;
inline constexpr short QelVyrVersionLevel_SweepDraft_SpineInsteadOfGuide = 5260;
inline constexpr short QelVyrVersionLevel_SweepVar_InvertKnotVectorBeforeFitting = 5270;
inline constexpr short QelVyrVersionLevel_SweepVaria_ExactEvalOnWB = 5280;
inline constexpr short QelVyrVersionLevel_SweepVaria_OneEvalOnSameParameter = 5290;
inline constexpr short QelVyrVersionLevel_SweepVaria_PointInterpolation = 5300;
inline constexpr short QelVyrVersionLevel_SweepVaria_PointInterpolation2 = 5310;
inline constexpr short QelVyrVersionLevel_SweepVaria_PointInterpolation2bis = 5320;
inline constexpr short QelVyrVersionLevel_SweepVaria_PointInterpolation3 = 5330;
inline constexpr short QelVyrVersionLevel_SweepVaria_PointInterpolation4 = 5340;
inline constexpr short QelVyrVersionLevel_Transfo_OffsetSurface = 5350;
inline constexpr short QelVyrVersionLevel_TwistDetectionOnSweepCanonicSurfaces = 5360;
inline constexpr short QelVyrVersionLevel_TwistSurProj = 5370;
inline constexpr short QelVyrVersionLevel_UnfoldRuled_ShortSurfaceProblem = 5380;
inline constexpr short QelVyrVersionLevel_UnfoldTransfer_RuledUnfoldSpecificFix = 5390;
inline constexpr short QelVyrVersionLevel_VariableFilletG1_dCsApproxImprovement = 5400;
inline constexpr short QelVyrVersionLevel_WrapSurface_ForceConvergence = 5410;

/// The arcs of a loft's sections that end on a guide asking for curvature continuity are raised to
/// degree 5, so that the section deformation can meet the curvature. Above the level that records
/// made before it carry.
inline constexpr short QelVyrVersionLevel_Loft_GuideG2SectionDegree = 5422;

/// The sweep's differentiation steps get a floor from the size of the section values, so that
/// far from the origin their rounding no longer rules the derivatives. It stands above the level
/// this build answered before it, which records made then still carry.
inline constexpr short QelVyrVersionLevel_Sweep_DerivativeStepFromValues = 5425;

/// The N-sided fill takes a side out of its iso mode where the iso direction runs across the
/// corner handles. It stands above the level this build answered before it, which records made
/// then still carry.
inline constexpr short QelVyrVersionLevel_Fill_NSidesIsoModeAlongHandles = 5427;

/// The twist and bending analyses share their samples among a surface's spans by parameter
/// length, with a climb around each extreme, where they took a fixed grid in every patch. It
/// stands above the level this build answered before it, which records made then still carry.
inline constexpr short QelVyrVersionLevel_Bending_SamplesByShare = 5428;

/// Three sweep shape mends. The end-curvature smoothing of a canonic shape takes each curvature
/// function over the shape's own domain, not the frame's, which may hold other domains or none,
/// and a curvature blend smooths the support curvatures its profile answers, not a kind of data
/// the profile leaves unanswered (a curvature of 0); the profiles of a curve-curve shape whose
/// positions along the sweep lie within the noise length count as standing at one position, which
/// the loft refuses instead of interpolating across a span of rounding. It stands above the level
/// this build answered before it, which records made then still carry.
inline constexpr short QelVyrVersionLevel_Sweep_ShapeDomainsAndCoincidentProfiles = 5431;

/// The circle whose centre is offset from the centre curve across a reference plane's normal takes
/// that offset along unit directions, so that the centre lies the second radius away, and lies
/// normal to the path of its centre as those directions turn; before it the offset shrank with the
/// sine of the angle between the normal and the spine, and the circle leant as the frame's own
/// directions turned. Above the levels that records made before it carry.
inline constexpr short QelVyrVersionLevel_Sweep_Circle_OffsetCentreUnitDirections = 5432;

/// The analytic blend's tangent rows, each column at its own circle-like length, are drawn
/// towards their mean length until the border meets its support within the angle resolution. It
/// stands above the level this build answered before it, which records made then still carry.
inline constexpr short QelVyrVersionLevel_AnalyticBlend_TangentRowsKeepTangency = 5433;

/// Lofts read the ends of their profiles as drawn. With a single guide, a profile that meets it
/// at its end while the first profile meeting it at an end does so at its start runs the other
/// way: the ordering gives it orientation -1 instead of leaving every profile at 1, which placed
/// such a profile off itself. And an end profile with a tangency or curvature condition is
/// converted within the fine length, so that the result's tangent plane and curvature across it
/// follow the profile's. It stands above the level 5427 that records made before this turn carry.
inline constexpr short QelVyrVersionLevel_Loft_ProfileEnds = 5434;

/// The revolution extruder turns the way each center runs, also a center that turns clockwise
/// about the axis, which gave a whole turn, and measures its angles about a right-handed axis,
/// also when it is given a left-handed one, whose turns ran against its angles. It stands above
/// the level this build answered before it, which records made then still carry.
inline constexpr short QelVyrVersionLevel_Extrude_RevolutionSense = 5436;

/// The profiles of a curve-curve shape whose positions along the sweep lie within the resolution
/// stand at one point of the sweep: where their sections differ by more than the resolution, the
/// loft refuses them instead of interpolating a jump that swings far out of the profiles between
/// them. It stands above the level this build answered before it, which records made then still
/// carry.
inline constexpr short QelVyrVersionLevel_Loft_CloseProfilesThatDiffer = 5437;

/// The conic profile holds between the sweep's stations as it does at them: where an end tangent
/// of its section turns over between two evaluations, as the meeting point of the end tangents
/// passes through an end, the section there is found and refused with the error the conic gives
/// at such a station; before it the sweep answered a surface that folds back within the position
/// tolerance of its border. It lands after 5443, below the levels already in force: records made
/// at 5439 to 5443 before it landed replay with it, and those made at 5437 or below keep the
/// former behaviour.
inline constexpr short QelVyrVersionLevel_Sweep_Conic_ValidBetweenStations = 5438;

/// Profiles of a curve-curve shape that stand within the resolution of each other along the sweep
/// are interpolated only where the family through them keeps within the resolution of the family
/// without one of them, across its sections, which a derivative divided by their span swung far
/// off the profiles; all the profiles of a loft standing at one point of the sweep are refused,
/// since their shared ends were taken for points that every section keeps and the surface shrank
/// onto one profile; and the gaps between close sections are lengths in the world, not in the
/// frames of the guide segments that the sections are given in. Records made at 5437 or below
/// keep the former behaviour.
inline constexpr short QelVyrVersionLevel_Loft_ProfilesAtOnePoint = 5440;

/// A curve-curve loft refuses a result tolerance finer than the marching keeps, just under half the
/// resolution, which it dropped; its sections are converted within half the result tolerance
/// where that is finer than the converter's own deviation, the resolution, and converted again
/// when a later run asks another bound of them; and the joint conversion of exact profiles
/// converts an end profile with a tangency or curvature condition within the fine length, as the
/// conversion of each section does. Records made at 5437 or below keep the former behaviour.
inline constexpr short QelVyrVersionLevel_Loft_SectionsWithinTolerance = 5441;

/// The circle about a path offset from the centre curve across its reference's normal lies normal
/// to that path also as the normal turns along the centre curve, as it does on a curved support,
/// and allows no section where the normal runs along the spine, across which no offset direction
/// is defined; before it the normal was taken as fixed, and the offset fell to nothing there. It
/// stands above the level this build answered before it, which records made then still carry.
inline constexpr short QelVyrVersionLevel_Sweep_Circle_OffsetCentreTurningNormal = 5442;

/// The NURBS surface extension refuses a length that its clone, grown again across the side alone
/// where it fell short, does not reach along the line through the caller's point, instead of
/// cutting the length to what was reached and answering: on rational surfaces of uneven weights
/// the side grew by nothing up to three fifths of the length asked. It stands above the level this
/// build answered before it, which records made then still carry.
inline constexpr short QelVyrVersionLevel_SurfaceExtension_RefuseShortLength = 5443;

/// The analytic blend's curvature row next to a rational support, where no linear factor of the
/// homogeneous rows keeps its weights positive, is lifted by a square term of that factor, which
/// keeps the border's curvature; before it the blend refused such supports. It stands above the
/// level this build answered before it, which records made then still carry.
inline constexpr short QelVyrVersionLevel_AnalyticBlend_RationalCurvatureRowLifted = 5444;

/// The geometric blend's closer marches, after a border misses its support's continuity, are
/// held to the share of the tolerance that the measured miss asks for, a tenth down to a
/// thousandth of the one before, and end when a march a thousand times closer leaves the miss no
/// lower; before it each was held to a tenth, and curvature misses that fall slowly with the
/// tolerance outlasted the three marches.
inline constexpr short QelVyrVersionLevel_Blend_CloserMarchFromMiss = 5445;

/// The circle about a path offset from the centre curve across its reference's normal holds
/// between the sweep's stations as it does at them: where the offset direction across the normal
/// turns over between two evaluations, as the spine passes through the normal, the section there
/// is found and refused with the error such a station gives; before it the sweep answered a
/// surface that bridged the jump of the centre across the whole second radius. It stands above
/// the level this build answered before it, which records made then still carry.
inline constexpr short QelVyrVersionLevel_Sweep_Circle_OffsetCentreValidBetweenStations = 5448;

/// The analytic blend's rows next to a rational support are scaled by the least linear factor
/// that keeps the tangent row's weights, and the curvature row alone is lifted by the square term
/// where its weights still fall short; before it a linear factor lifted both rows wherever one
/// could, and grew so large on steeply falling weights that the blend missed the curvature
/// across by up to three times what is allowed.
inline constexpr short QelVyrVersionLevel_AnalyticBlend_RationalRowsLeastScaling = 5451;

/// The circle about a path offset from the centre curve holds where that path stops and turns
/// back, as it does where the in-plane part of the offset exceeds the curve's radius of curvature
/// on its concave side: a station where the path of the centre cancels to the rounding of its
/// terms has no section, nor one past which it ran the other way since the last station that
/// held, the stations between being searched for where it stops. The plane normal to the path
/// turns over there; before it the sweep answered a surface folded over the turn as success. It
/// stands above the level this build answered before it, which records made then still carry.
inline constexpr short QelVyrVersionLevel_Sweep_Circle_OffsetPathValidBetweenStations = 5452;

/// The geometric blend's check of its borders also samples both sides of each inner knot of the
/// surface along a border, and climbs from there; before it the samples lay inside the knot
/// spans, away from the knots, and a curvature miss peaking sharply at one went unseen.
inline constexpr short QelVyrVersionLevel_Blend_JointBesideKnots = 5454;

/// The circle about a path offset from the centre curve allows no section past a fast turn of its
/// offset direction, or of the path of its centre, since the last station that held, where the
/// turn is too fast for the marching to follow: a quarter of a right angle within the shortest
/// step the marching takes. Nor past two turn-overs of the offset direction between the same two
/// stations, which its rates at both ends show. Before it such turns were let through, and the
/// sweep answered a surface that stepped over them as success.
inline constexpr short QelVyrVersionLevel_Sweep_Circle_OffsetFastTurnFollowed = 5455;

/// A curve-curve loft checks its result tolerance against the marching's floor, and converts its
/// sections within it, as "QelVyrSweepResultTolerance" gives it where the switch is set, which is
/// the tolerance the marching keeps; before it the loft saw its own, and a switch below the floor
/// slipped past the refusal.
inline constexpr short QelVyrVersionLevel_Loft_SwitchedResultTolerance = 5456;

/// The net fill measures its surface inside: one whose normal turns over between neighbouring
/// samples, or that leans off the support of an end guide asked for tangency or curvature by more
/// than that guide's angular tolerance, is refused, and a global C2 correction that gives such a
/// surface gives way to the local one; before it the fill answered folded surfaces, and surfaces
/// several times the angle asked off their supports, as success.
inline constexpr short QelVyrVersionLevel_NetFill_MeasuredInside = 5458;

/// The point smoothing lowers the degree of its interpolation of the points with their coordinates
/// counted from the first point; before it they were counted from the origin, and 1e5 away the
/// rounding of the lowering moved the interpolation's ends so far that smoothings which meet their
/// tolerance at the origin fell back to the interpolation, without the end tangents asked.
inline constexpr short QelVyrVersionLevel_Liss_LowerDegreeAboutFirstPoint = 5459;

/// The similar curve reaches the end values it was given exactly: a chain's own multiform is
/// raised to the degree of the displacement at every run, a given multiform of a lower degree is
/// refused, and a rational given multiform moves by the displacement of its points, read from its
/// own derivatives; before it a displacement of degree 3 or 4 was fitted onto a lower degree, and
/// the poles of a rational multiform moved as if it had none, both missing the end tangents and
/// curvatures while answering success.
inline constexpr short QelVyrVersionLevel_SimilarCurve_DisplacementHeldExactly = 5460;

/// A sweep refuses a result tolerance finer than the marching keeps, just under half the
/// resolution, before it marches; before it the marching dropped such a tolerance without a word
/// and the sweep answered success off its profile by up to the floor.
inline constexpr short QelVyrVersionLevel_Sweep_ResultToleranceBelowFloorRefused = 5461;

/// The sweep's approximation road fits the control points of its sections within the result
/// tolerance asked, and answers its surfaces only when they lie within it of the shape's sections,
/// measured on the surfaces; before it the fit took half the resolution whatever was asked, and
/// its own figure, taken on the control points, let surfaces of sections whose weights change
/// along the sweep stand up to a hundred times the tolerance off their circles.
inline constexpr short QelVyrVersionLevel_Sweep_ApproximationWithinTolerance = 5463;

/// The similar curve reads the third derivative of its base at an end off the base's own
/// derivatives where the knot next to that end is not triple, and couples the tangential part of
/// an imposed third derivative to the curvature in the units of the tangent; before it a torsion
/// there was refused, and the coupling, written for a tangent of unit length, gave third
/// derivatives whose displacement, away from the model scale 1, ran far off the curve.
inline constexpr short QelVyrVersionLevel_SimilarCurve_ThirdDerivativesInUnits = 5465;

/// The net fill's fold measure keeps the turns of the net's own curves: two samples between which
/// the normal turns over are no fold where the profiles beside them (along V) or the guides (along
/// U) turn over between the same two; before it a sound surface whose profiles turn by more than
/// a right angle within a quarter of a knot span was refused as folded.
inline constexpr short QelVyrVersionLevel_NetFill_TurnsOfTheNetKept = 5466;

/// The sampled fit of the surface fitter spaces its samples by the parameter step whose image is
/// the internal minimum length at the surface's largest speed in that direction; before it the
/// length itself was taken as a step of the parameters, so at a model size of 1e3 a maximum
/// deviation of 1 left three samples a direction, and the fit answered 1.9e3 off.
inline constexpr short QelVyrVersionLevel_SurfaceFitting_SpacingFromSpeed = 5467;

/// The analytic blend continues the rows next to a rational support in homogeneous coordinates
/// counted from the side's first border pole, and shifts their curvature row along the leg by the
/// mean energy norms in units of the model's scale; before it the coordinates were counted from
/// the origin, whose rounding grew with the distance to it, and the shift grew with the square of
/// the scale, driving the curvature row's weights to their floor: the blend missed the curvature
/// across by up to five times what G2 allows at scale 1e3.
inline constexpr short QelVyrVersionLevel_AnalyticBlend_RationalRowsAboutFirstPole = 5468;

/// The tangent extraction measures its fit against the target field between the samples as well,
/// adds samples where it strays beyond the tolerance, and refuses a field that no refinement meets;
/// before it the fit met the tolerance at the samples only, and strips off their target by up to
/// hundreds of tolerances, or wholly off where the target turns over, answered success.
inline constexpr short QelVyrVersionLevel_TangentExtraction_FitMeasuredBetweenSamples = 5469;

/// The pole smoothing of curves tells the largest distance between the curve before and after at
/// its 100 samples, or the peaks that the searches climb from the samples of either curve to the
/// other where they find more; before it the samples alone, which missed the peaks between them.
inline constexpr short QelVyrVersionLevel_VertexSmoothing_DeviationBothWays = 5470;

/// A curve-curve loft marches its sections with the sweep parameter of every profile as a segment
/// end, where the interpolation of the profiles passes from one polynomial to the next; before it
/// a profile between the end ones fell inside a marched segment, whose checks missed that change,
/// and the surface passed up to 1.45 times the tolerance off the profile.
inline constexpr short QelVyrVersionLevel_Loft_MarchedThroughProfileStations = 5473;

/// The net fill's fold measure lets the turn of the net shift along it: two samples between which
/// the normal turns over are no fold where each curve beside them turns over from the sample
/// before them to the sample after them, in a row that turns over no more often than the curves
/// beside it; before it each had to turn over between the same two samples, and a sheet whose
/// turn moves along the net, a row between two guides turning over a pair of samples from where
/// one of them does, was refused as folded.
inline constexpr short QelVyrVersionLevel_NetFill_TurnsShiftAlongTheNet = 5474;

/// The sweep's approximation road fits weighted sections as their weights go: the derivatives a
/// conic gives are read as those of its homogeneous poles, and where the weights change their
/// ratios along the sweep (circles as their arcs open, conics as their shape changes) the
/// homogeneous poles are fitted with the weights; before it the surfaces kept the weights of the
/// first section, and those circles and conics were refused.
inline constexpr short QelVyrVersionLevel_Sweep_ApproximationOfWeightedSections = 5476;

/// The tangent extraction samples its field with a least step of the parameter that does not
/// grow with the model's scale, holds the fit of a strip that it then widens to its reference
/// width closer by what the widening multiplies, and climbs the peaks between the samples by the
/// platform's bracketed search; before it a model at scale 1e3 was sampled at twenty even steps,
/// and strips widened k times strayed up to 2k - 1 tolerances from the widened field.
inline constexpr short QelVyrVersionLevel_TangentExtraction_ScaledStripsWithinTolerance = 5477;

/// The sampled fit of the surface fitter merges the knots of its fitted iso curves that lie
/// closer than the internal minimum length along the surface, that length taken as the parameter
/// step over which the surface moves by it; before it the length itself was taken as a step of the
/// parameters, so at a model size of 1e3 a deviation of 1 merged knots a third of a profile's range
/// apart, and offsets of revolutions were fitted 136 to 545 times their deviation off (told).
inline constexpr short QelVyrVersionLevel_SurfaceFitting_IsoKnotsMergedByLength = 5478;

/// The same threshold: the analytic blend shifts the curvature row beside a polynomial support
/// along its leg by the mean energy norms in units of the model's scale, as it does beside a
/// rational one; before it the shift grew with the square of the scale, and at a scale of 1e3 that
/// row flew up to 47 sizes off along the tangent across, for a blend 2 sizes wide.
inline constexpr short QelVyrVersionLevel_AnalyticBlend_PolynomialShiftInModelUnits =
    QelVyrVersionLevel_SurfaceFitting_IsoKnotsMergedByLength;

/// The comb improvement refuses a group whose directions its approximation does not bring within
/// its tolerance, with 0x2000a; before it the best fit was taken whatever it reached, so that a
/// jump kept inside one group answered success off the combs by half the jump.
inline constexpr short QelVyrVersionLevel_CombImprovement_ApproximationWithinTolerance = 5480;

/// The net fill's fold measure lets the turn of the guides shift across the net, read where the
/// normal along each guide beside turns over with the guide's own tangent: two samples between
/// which the normal turns over are no fold where they lie between a turn of the guide below and
/// one of the guide above, in a row that turns over no more often than those guides, or, along V,
/// at a u where one of the two has turned the sheet over and the other not, in a column that
/// turns over once between them; before it a sheet whose guides turn at a u that moves with v was
/// refused as folded near the tip of the turn, where no profile turns.
inline constexpr short QelVyrVersionLevel_NetFill_TurnsShiftAcrossTheNet = 5483;

/// The profile fit of the implicit spine gives a profile whose points are spread in space the
/// frame of their principal axes, and the newer spine takes the normal of their best plane as its
/// tangent there; before it the fit left the directions unset, and the spine ran along the third
/// axis of the model's coordinates, whatever the profile, up to 3.9 sizes off its twin turned.
inline constexpr short QelVyrVersionLevel_ImplicitSpine_InertiaOfSpreadProfiles = 5484;

/// The development of a ruled surface blends the ends' velocities of its methods 2 and 4 after the
/// ends that move: method 2 takes the moving end's velocity where the other end stands still, as at
/// an apex, and method 4 keeps an end's own side of the ruling where its blend, extrapolated past a
/// much faster other end, points to the other side; before it a cone developed by method 2 did not
/// turn about its apex, and an inner frustum by method 4 folded, thousands and hundreds of
/// resolutions off its directrices.
inline constexpr short QelVyrVersionLevel_RuledDevelopment_BlendsFollowMovingEnds = 5485;

/// The intersection coupling walks the branch of a guide's last solution to the current plane
/// where the plane moved by more than a thirty-second of the domain since that solution, and keeps
/// the solution the walk reaches; before it the solution nearest the last one was taken, which a
/// plane moved half a loop along a closed spine finds on the far side of the loop, and a conic
/// swept round a closed spine took a section there, its surface flying 3.0 units off for a
/// tolerance of 2e-3.
inline constexpr short QelVyrVersionLevel_Sweep_IntersectionCoupling_BranchFollowed = 5486;

/// The tangent extraction's target normal to the curve weights the unit partials of the support
/// by the curve's own derivatives, a partial that vanishes at a pole taken as its limit from
/// inside; before it such a partial was weighted as the first axis, and strips normal to a curve
/// that reaches a pole were refused.
inline constexpr short QelVyrVersionLevel_TangentExtraction_UnitPartialsAtPoles = 5487;

/// The circle about a path offset from the centre curve refuses, with its surfaces removed, a
/// sweep whose exact circles part where one curve of the centre meets the next by more than the
/// tolerance, as where its curvature jumps, and one whose surfaces lie beyond the tolerance of its
/// exact circles where the marching had to accept its least step with check samples past it, in a
/// fast turn or across a kink of the centre's path inside one curve; before it the sweep answered
/// them as success, the surfaces of two curves up to 31 tolerances apart at their joint and others
/// up to 17 tolerances off their circles.
inline constexpr short QelVyrVersionLevel_Sweep_Circle_OffsetMissRefused = 5488;

/// The net fill gives the global correction's surface up for the local correction's where its
/// normal is turned over against that of the blend of sections it corrected, at a sample where
/// neither turns over against its neighbours; before it a wavy rational sheet whose normal the
/// correction turned over by steps of less than a right angle between the fold measure's samples
/// was answered, turned over against the sheet its net was drawn on.
inline constexpr short QelVyrVersionLevel_NetFill_GlobalCorrectionTurnedAgainstTheBlend = 5489;

/// The implicit spine gives a point section beside a single other section the tangent of the arc
/// from that section's G-point through the point, and takes it before it decides whether the spine
/// is a line; a point profile's place on a guide is the guide's nearest place to the point; and a
/// profile spread in space whose points do not define their best plane (moved within the
/// resolution, they could turn its normal past the angle resolution: the resolution is at least
/// the angle resolution times the gap between the two smaller spreads) takes its tangent from the
/// sections beside it, as a point does, and asks for no second section pass. Before it the point
/// took the chord from the other G-point, or the guides' mean, and the arc about the line where the
/// two planes meet missed the point by up to 12 sizes, or the spine was declared a line along the
/// other section's normal; every point profile with guides was refused; and such a profile gave
/// the spine the normal of its best plane, a direction that rounding chose.
inline constexpr short QelVyrVersionLevel_ImplicitSpine_ArcThroughPointSection = 5490;

/// The tangent extraction counts a partial of the support that moves the point by less than a
/// million times the rounding of coordinates as far out as null, so that beside a pole far out the
/// normal and unit partials are their limits; before it such a partial was taken as it came, and
/// 1e5 sizes out the normal a ten-billionth of the range from a pole turned by 1.7e-3 rad with the
/// rounding, and strips reading it were refused.
inline constexpr short QelVyrVersionLevel_TangentExtraction_PartialsAboveRounding = 5491;

/// The analytic blend keeps a support's column gathered into a pole gathered in its rows: on a
/// polynomial side its curvature row is the border pole, the limit of the rows beside it, left out
/// of the mean energy norms, and on a rational side its tangent row takes the mean factor of its
/// weights across. Before it the curvature row was the quotient of two null legs, and the blend was
/// refused with the geometry's error on its pole that is no number; and a rational side's tangency
/// beside the pole was lost past the angle resolution.
inline constexpr short QelVyrVersionLevel_AnalyticBlend_GatheredColumnsAtPoles = 5494;

/// The circle about a path offset from the centre curve compares each side's circles where the
/// centre's curves meet, each made just inside its own curve, also where a closed centre meets
/// itself and at the ends of an open one, and refuses a sweep whose circles part there by more
/// than the tolerance; before it the circle at the end of a curve whose limit lies on a knot of low
/// continuity was made with the derivatives past the knot, the seam of a closed centre was not
/// compared, and a sweep round a loop whose curves meet, or close, at a tangent knot was answered
/// with a curve's surface swept at its end onto the next curve's circles, up to 3.7 tolerances off
/// its own.
inline constexpr short QelVyrVersionLevel_Sweep_Circle_OffsetSidesReadInside = 5495;

/// The net fill's fold measure lets the rows' turn of the sheet cross a column beyond the outer
/// guides or twice between two guides, and move row by row beyond the outer guide, where the rows
/// turn over as the guides do; rows read so must also turn over no more often between the samples.
/// Before it sound hairpin sheets whose turn moves along the free strip before the first guide,
/// or goes out and back between two guides, were refused as folded.
inline constexpr short QelVyrVersionLevel_NetFill_TurnLineCrossesColumns = 5496;

/// A composite curve on a support takes the support's normal where one of its partials vanishes
/// (a pole, a row gathered into a point), or is only the rounding of coordinates far out, as its
/// limit from inside the support's limits. Before it that normal was (1, 0, 0), or far out the
/// direction of the rounding: a geometric match onto a curve that ends at a pole left the target's
/// support by up to 90 degrees along its border, and geometric blends to such a curve at tangency
/// were refused. From it too the geometric match at curvature continuity refuses a target or border
/// that ends at a pole, beside which the curvature across has no bound; before it the match
/// answered, 2.3 to 3.6 times the target's curvature across off along the whole border.
inline constexpr short QelVyrVersionLevel_Chain_SupportNormalLimitAtPoles = 5498;

/// The implicit spine moves the G-point of a profile whose points define no best plane, among
/// guides, across them along the tangent it takes from them; and its second section pass fits a
/// profile's plane to its curves themselves, at Gauss nodes on each knot span weighted by arc
/// length. Before it such a G-point was moved along the normal of a best plane that rounding chose,
/// and the spines of turned rows strayed from their twins by up to 0.42 sizes; and the second pass
/// fitted a hundred points along the length, which missed a short spike, and the spine left that
/// profile 9.4e-3 rad off the normal of its curve's best plane, past the angle resolution.
inline constexpr short QelVyrVersionLevel_ImplicitSpine_ProfilePlanesReview = 5499;

/// A comb along the iso lines of its support takes, where the iso partial vanishes (a pole, a row
/// of the support gathered into a point), that partial's limit from inside the support as its
/// direction. Before it the direction there was the vanishing partial itself, so the comb of a fill
/// side leaving a pole collapsed at the pole while it kept its unit length a ten-billionth of the
/// side away; the fill's comb fit crowded its knots into that gap and the patch folded over along
/// the side in a strip too narrow for the fill's own measures.
inline constexpr short QelVyrVersionLevel_Comb_IsoDirectionLimitAtPoles = 5500;

/// Interprox refuses a surface whose vertex G2 correction could move no pole: where the border
/// values leave no row free between the rows they constrain, in either direction, the correction
/// gives back the poles the surface had before its solve. Before it that surface was answered
/// as a success, unchanged, however far from the points its solve had reached.
inline constexpr short QelVyrVersionLevel_Interprox_CorrectionWithoutFreeRowRefused = 5501;

/// The sweep's approximation road fits its pole trajectories again, with a knot of the fit's
/// least continuity where a curve of the spine is not C2 inside itself (a curve only C1 at a knot,
/// a quadratic at its knots), when its fit with free knots misses the bound: the sections follow
/// the spine's curvature, which jumps there. Before it such a fit was refused, and pipes about a
/// spine only C1 at a knot inside one curve answered 3500, their trajectories fitted 1.07 to 2.3
/// times the bound off beside the joint.
inline constexpr short QelVyrVersionLevel_Sweep_ApproximationKnotsAtSpineJoints = 5502;

/// The sweep checker reads its geometry where it varies fast: the distance from a guide or profile
/// to a border of the result is sampled on every knot span of the guide's curves and of the
/// surfaces the border runs on, placed on the guide by the nearest points, and each local peak is
/// climbed; from a guide on no border, also between two samples whose nearest points cross knots
/// of the surface, in each span crossed; a pipe's radius is read on every knot span of its
/// surfaces, however many. Before it the guide was sampled evenly along its own parameter, and a
/// peak where the fit crowds its knots round a fast turn passed between the samples (2.03e-6 told
/// where the guide lies 1.58e-5 off); and the pipe's samples thinned to one a span past 25 spans,
/// so that the peaks of short spans went unseen.
inline constexpr short QelVyrVersionLevel_SweepChecker_SamplesOnEverySpan = 5504;

/// A composite curve on a support takes the support's normal at a pole as its limit along the
/// curve, not towards the middle of the support's limits, which may differ; and also where the
/// normal is asked with its derivative, the derivative being then that of the normals beside the
/// pole. And the geometric match at curvature continuity refuses a target or border that passes
/// over a pole anywhere in its range, not only at an end. Before it the normal asked with its
/// derivative was (1, 0, 0) at a pole, with a null derivative; the match's report read a normal
/// at a pole that its border does not tend to, and told 3.24 degrees for 0.032; and a target that
/// crossed a pole was matched at G2 up to 8.4e-3 off it and 90 degrees off its support beside the
/// pole, answered success.
inline constexpr short QelVyrVersionLevel_Chain_PolesAlongSupportCurves = 5505;

/// A sweep's moving frame reads its spine, and the intersection coupling its guides, at the high
/// end of a curve's limits in the chain from the arc on the left of that end, inside the curve; the
/// circle about an offset path made at a curve's end is then its own curve's. Before it a curve
/// whose limit lies on a knot of low continuity was read there past the knot, and an open chain
/// ending on a tangent or cornered knot was swept at its end onto circles of the curve beyond its
/// limits, up to 3.3 tolerances off its own (the level before refused it).
inline constexpr short QelVyrVersionLevel_Sweep_Circle_OffsetEndsReadInside = 5508;

/// Among guides the implicit spine corrects the first profile's G-point and tangent by the guides'
/// contacts as every other profile's, unless tangents are imposed. Before it the first profile kept
/// the centre of its poles and a tangent leant towards the guides' only, and the plane at the
/// spine's start missed the guides' contacts with that profile by up to 0.09 of its size.
inline constexpr short QelVyrVersionLevel_ImplicitSpine_FirstProfileAcrossGuides = 5509;

/// The border transition checker closes in on every pole that either border passes over, on its
/// own support or on the other's (a row gathered into a point): from a quarter of the range by
/// halving down to 1e-10 of it on both sides, each measure's highest peaks among those places
/// climbed, as between its even samples. Before it only the even samples and their peaks were
/// read, and a narrow peak beside the pole passed between them: a geometric match at tangency onto
/// a target crossing a pole was told 2.89 degrees off its support where it turns 90 degrees off
/// two thousandths of the range from the pole.
inline constexpr short QelVyrVersionLevel_BorderTransition_ClosesInOnPoles = 5510;

/// The tangent extraction's sampling differentiates its target field with a step of 1e-5 of the
/// range it samples, or of the larger of 1 and the model scale where the range is longer. Before
/// it the step was 1e-5 of the model scale on a parameter that is no length: 1e-8 on a range of
/// order 1 at the scale 1e-3, where beside a pole the differences read the rounding of the field,
/// and 1e-2 at the scale 1e3. The end derivatives, which the fit takes as its end tangents, were
/// up to 92 times the field's slope off beside a pole, and the fit crowded its knots into the
/// first 7.5e-7 of the range there.
inline constexpr short QelVyrVersionLevel_TangentExtraction_StepOfTheParameter = 5511;

/// A loft round closed guides estimates the derivatives of its sections' family at the profiles
/// by the local blend of the chords on either side, which closes on itself, rather than by the
/// global quintic spline, which has free ends: the family is periodic and the surface closes on
/// itself, tangent across its seam. Before it a loft round a loop whose seam lay between two
/// profiles did not close, its borders at the seam as much as 13 to 215 tolerances apart and
/// leaning to each other by up to 0.92 rad, and one with a profile at the seam closed with a crease
/// of 0.013 to 0.071 rad, all answered success.
inline constexpr short QelVyrVersionLevel_Loft_ClosedLoftsPeriodic = 5513;

/// Interprox thins no knots along a direction where a side it holds runs; a merge of sparse arcs
/// keeps, across the held sides at its ends, their point and as many derivatives as they hold rows
/// less one, and is not made where its fit of a rational surface would lose the weights. Before it
/// the merges fitted every row on fewer knots, rational ones as Cartesian curves, and the solve
/// then held the fitted rows: where few points fell on some arcs the borders the caller held moved
/// by up to 1.3 model sizes, and their tangent planes turned by up to 90 degrees, answered success.
inline constexpr short QelVyrVersionLevel_Interprox_ThinningKeepsHeldRows = 5515;

/// Curve operators answer success only within the tolerance asked. The lowering of a curve's
/// degree within a deviation measures it both ways, from the curve as it was given to the lowered
/// one and back, and measures in turn the curve it answers, lowered in one step from the one
/// given, raising it a degree at a time until it is within; and the smoothing of a scan refuses a
/// tolerance below the fine length with 0x20008; and the mapping of the parameters of two curves
/// stops the Newton steps of its samples at a thousandth of a tolerance below 1e-9, not at 1e-12
/// whatever the scale. Before it the lowering read the first distance
/// alone, of the curve lowered step by step: lowered to degree 1 its corners lay up to 3.3 times
/// as far off as the distance it read (1.94 for a deviation of 1, reported 0.59), and a rational
/// curve of wide weights lowered in one step lay up to 16.6 off; and the smoothing of a scan
/// answered such a tolerance with success and no curve; and the mapping of a model at scale 1e-3
/// asked for 1e-12 of its size held the normal planes within 4e-13 for 2e-14, answered as done.
inline constexpr short QelVyrVersionLevel_CurveOperators_ToleranceHeld = 5517;

/// The net fill's fold measure at fill mode 1, whose rows are not adapted to the guides, takes no
/// turn of the surface's curves at the guides' parameters for a turn of the net: those curves are
/// no guides. Before it a surface whose rows turned over across a whole column, away from any guide
/// of the net, was read as turning with its guides and answered success, folded.
inline constexpr short QelVyrVersionLevel_NetFill_FoldReadWithoutUnheldGuides = 5518;

/// The fill's side combs, and the side strips made from them, carry the fill's configuration, so
/// that the corner compatibility of the patches reads its thresholds at the fill's level. Before it
/// a comb fitted along a side on a surface carried none and was read at level 0, where a comb
/// whose polygon is shorter than 1e-3, unscaled, is degenerate: at the model size 1e-3 the corners
/// of most half sides were skipped, the inner curves' cross vectors were then moved on one side
/// only, and neighbouring patches met 1.9 degrees apart along them while the fill answered success.
inline constexpr short QelVyrVersionLevel_Fill_SideCombsCarryConfiguration = 5521;

/// The lowering of a surface's degrees within a deviation measures the surface it answers, the
/// initial shape lowered in one step to the accepted degrees, and raises the degrees it lowered one
/// at a time until that surface is within the deviation. Before it the deviation was read only on
/// the chain of surfaces lowered step by step, and the one answered, which is another, lay up to
/// 2.2 times the deviation off the initial shape (rational rows of wide weights lowered towards
/// degree 1 or 2; a jointed cubic lowered towards lines, 1.004 times), answered as within, with
/// that larger figure told.
inline constexpr short QelVyrVersionLevel_SurfaceLowering_AnsweredWithinDeviation = 5523;

/// The corner compatibility of the fill's patch borders pulls a comb's second row of poles at a
/// corner over the share of the border that the count of poles stands for on evenly spread poles,
/// measured by the poles' parameters, not over that count of poles. Before it a comb smoothed onto
/// uneven knots, two short arcs left at each end of a side cut into many (a natural cubic through
/// 21 points), was pulled over its two poles nearest the corner, a tenth of a short arc: its cross
/// vectors swung from a third to three times their length there, and the patch folded.
inline constexpr short QelVyrVersionLevel_Fill_CornerPullOverBorderShare = 5530;

/// A patch of the N-sided fill that folds once its borders are made compatible is made again
/// from its borders as they came, the corner pulls spread over two, four and eight times their
/// share of each border. Before it a comb lengthened far past its neighbour's tangent at an obtuse
/// corner (nine to twelve sides) was brought back over its share by so large a move that its
/// second row of poles turned back across the neighbour's rows, and the fill was refused folded.
inline constexpr short QelVyrVersionLevel_Fill_CornerPullSpreadWhereRowsTurnBack = 5531;

/// The N-sided fill measures its neighbouring patches against each other along the inner curves
/// they share, from the centre up to the sides: the gap between them and the angle between their
/// normals, refused beyond the fill's distance and angle tolerances. Before it only normals turned
/// against each other there were refused, and three-sided holes on a bump filled in position were
/// answered with patches 0.52 and 0.58 degrees apart where an inner curve meets a side (angular
/// tolerance 0.5).
inline constexpr short QelVyrVersionLevel_Fill_InnerCurvesMeasured = 5535;

/// The fill's fold measure samples each knot span of a patch that is narrower than degree + 1
/// steps of its even grid of 33 x 33, degree + 1 steps a span. Before it a fold narrower than a
/// 32nd of the patch passed between the samples: a hole of six sides on a torus given as curves of
/// 2 to 33 arcs filled with a patch whose normal turned some 130 degrees from its borders' and back
/// within a fiftieth of its range beside a side, answered success.
inline constexpr short QelVyrVersionLevel_Fill_FoldsSampledOnKnotSpans = 5536;

/// The spine fit, which has no configuration and so follows the build's level, measures the arc
/// between two samples piece by piece between the curve's knots. Before it the quadrature ran over
/// the whole interval, and at a knot where the speed has a kink its three halvings stopped short of
/// their bound: on a quadratic of 25.44 the arc lengths ended 1.2e-4 long (4.6e-6 of the length),
/// so that the spine's parameter strayed that far from arc length, and the fit met its own checks
/// at none of the maximum degrees 3, 5 and 7 at a tolerance of 1e-6 (at one of them at 1e-5).
inline constexpr short QelVyrVersionLevel_FitSpine_ArcLengthBetweenKnots = 5540;

/// Interprox thins the knots of a direction no further than leaves a pole row free between the rows
/// held at its two ends. Before it the thinning stopped only where the held rows took every pole,
/// and the solve then refused the surface with "Bipar's Degree is not high enough": a bicubic of
/// 6 x 6 poles pulled through few points, two rows held at u min and u max, was refused although
/// its own knots leave two rows free.
inline constexpr short QelVyrVersionLevel_Interprox_ThinningLeavesAFreeRow = 5545;

/// Interprox, asked for no energy with fewer points than free poles, weighs the energy that keeps
/// its solve single against the points' own term, its diagonal a tenth of theirs, so that the
/// surface is drawn through the points and fair where they leave it free, whatever its size. Before
/// it both weights became 1, which on a patch of unit size outweigh five points 50 to 3000 times
/// over: it shrank and ended up to 7.9 times farther from them than it began, answered success.
inline constexpr short QelVyrVersionLevel_Interprox_FallbackEnergyScaledToPoints = 5546;

/// Interprox measures each surface it answers against its points, by their nearest points on it,
/// and refuses one that ends farther from them, root mean square, than it began, leaving it as it
/// was. Before it a pull whose energy outweighed its points (weights 0.1 on a patch of unit size)
/// ended up to 1.9 times farther from them and was answered success.
inline constexpr short QelVyrVersionLevel_Interprox_FartherPullRefused = 5547;

/// The geometric blend and its extrapolation couple their curves through mappings whose quintic
/// pieces follow each curve's speed: a piece is halved in arc length until it is monotone and its
/// arc length holds within the fine length. Before it each curve had one quintic, or a few even
/// ones, and on a rational border whose speed varies threefold and more the mapping strayed from
/// the arc length by up to a quarter of the curve's length: the coupled curves no longer
/// corresponded and blends of sound rational supports were refused as twisted.
inline constexpr short QelVyrVersionLevel_GeometricBlend_SpeedFollowingMapping = 5550;

/// The conversion of a chain to 3D NURBS that the net meshes use reads each piece within its limits
/// in the chain and leaves its curve's own limits as they were. Before it the conversion set the
/// limits of the caller's curves and fitted each piece on them: where two pieces of a chain were
/// one curve object, both were fitted on the last one's range, and the mono-guide and mono-base
/// meshes refused valid nets.
inline constexpr short QelVyrVersionLevel_NetMesh_ChainPiecesOwnLimits = 5555;

/// The extension of a NURBS surface beyond a side measures its length along the iso line through
/// the caller's point from where that line crosses the side. Before it the length was measured
/// from the point itself, so that a point inside the patch put the new side inside it: asked to
/// lengthen a patch some 40 wide by 5 beyond u = 0 through a point at 0.45 of its width, it cut
/// away the first arc, 13.8 wide, and answered success.
inline constexpr short QelVyrVersionLevel_SurfaceExtension_MeasuredFromTheSide = 5565;

/// The exact conversion of a surface restricted to its limits cuts only a result on the input's
/// own parameters. A result on other parameters (a revolution, a cone, a torus, a tabulated
/// cylinder) is built over the limits already, and before it the cut intersected the result's own
/// range with limits on the input's parameters: it kept another part of the surface, on which the
/// parameter map found points up to 28 off the input on a cone some 7 across.
inline constexpr short QelVyrVersionLevel_SurfaceConversion_RestrictsOnlyItsOwnParameters = 5566;

/// A corner pull over a border's share reaches at least the k-th pole from the corner, and no
/// corner pull moves a pole of the second row but the corner's so far that its cross vector
/// crosses the border's tangent: it keeps an eighth of its component across the border at least.
/// Before it a share shorter than the first Greville step moved the corner pole alone, skipped the
/// twist and answered that it had made it, and nothing kept a pull on the inner side of its
/// border.
inline constexpr short QelVyrVersionLevel_Fill_CornerPullBounded = 5570;

/// A patch of the N-sided fill that folds whatever its corner pulls is made again from its borders
/// with each cross vector written in its border's own frame, along the unit tangent and the unit
/// normal within the plane of the tangent and the former cross vector, both components running
/// linearly with the parameter between the vectors that the corners ask. Before it a Coons patch of
/// a long and narrow corner of a hole of ten to twelve sides, whose cross vectors leaned back by
/// as much as three times the border's length inside it, turned over, and a flat regular 12-gon
/// with straight sides in tangency was refused ("Fold").
inline constexpr short QelVyrVersionLevel_Fill_PatchInBorderFrames = 5571;

/// The fills' fold measure proves that the normal Su x Sv of each patch stays strictly within a
/// right angle of the normals at the corners of each cell of its sample grid everywhere in the
/// cell, on the Bernstein coefficients of Su x Sv over the patch's Bezier spans, the cells cut in
/// four where they do not show it, to a set depth; a patch not proven so folds. Before it the
/// measure looked only at its samples, and two holes on a sphere of 11 and 12 sides, given as
/// natural cubics through 14 points a side and filled in position, were answered success with a
/// patch curled over (its normal at -0.98 and -0.83 of the support's) within a band of a 50th of
/// its range between two rows of samples.
inline constexpr short QelVyrVersionLevel_Fill_FoldBoundedOnBezierSpans = 5580;

/// The geometric blend's check of its borders passes over a border whose points all fall within
/// the march's reach of one point of the curve while another border covers more of the curve.
/// Before it the nearest border was the one judged: an extrapolation as wide as its factory's
/// model scale (1e-6) along a border some 4e4 long, marched within 1, has ends nearer the curve
/// than its border along it, so that the check sampled one end, and results 0.033 to 0.47 radians
/// off tangency along the border were answered as success. A blend whose curves touch at a joint,
/// where an end of the surface collapses into a point, was judged at that point, where its normal
/// lies between the two supports, and refused although both borders meet them at tangency.
inline constexpr short QelVyrVersionLevel_Blend_JointOnTheCoveringBorder = 5590;

/// The deformation of one object refits its inner poles with every sample's value and derivative
/// weighed alike: each row of the least squares is divided by the norm of its whole basis row.
/// Before it the derivative rows carried one weight for the whole curve, so that on arcs of very
/// uneven lengths (four of a unit or two beside one of 7e12) those of the short arcs outweighed the
/// others by 1e16, past what double precision resolves: a rational cubic carried from one axis
/// system to another ended 5.5 off the affine map of its axes, where the map is exact on the
/// poles (1.2e-3 off with a first arc of 3e-12 beside arcs of a unit or two).
inline constexpr short QelVyrVersionLevel_Deformation_EvenlyWeightedRefit = 5595;

/// The point smoothing refuses a negative tolerance (0x20008 "tolerance", the value and the bound
/// 0). Before it a negative tolerance could never be met: the arcs grew to the interpolation,
/// while the fits between aimed at half its absolute value.
inline constexpr short QelVyrVersionLevel_Liss_RefusesNegativeTolerance = 5596;

/// The deviation of a segmentation is measured both ways, from the result to the input and back.
/// Before it only the result's points were measured against the input, so that a part of the
/// input that the result does not follow went unseen: a wave whose first pole was pulled 0.016
/// aside, cut into three arcs, reported 2.4e-4 where its result lay 1.04e-3 from the input.
inline constexpr short QelVyrVersionLevel_Segmentation_DeviationBothWays = 5597;

/// The net fill measures its surface along the curves of the net after it has broken it at the arc
/// junctions of the reference guide. Before it the measure came first, and the break, a knot
/// removal at each junction that makes the rows C1 there, then moved rows that met only in
/// position: on nets of chains of two pieces with bent parametrisations the surface answered lay
/// up to 0.055 (55 resolutions) off a guide, and the run answered success.
inline constexpr short QelVyrVersionLevel_NetFill_MeasuredAfterArcBreaks = 5600;

/// The homogenisation of a family fits each curve whole across the joints of the dominant chain
/// where every chain of the family is curvature continuous at its joints, as two pieces of one
/// curve are. Before it those joints were breaks of the common knot vector, every curve was fitted
/// piece by piece between them, and the pieces' speeds met 1.8 to 1 apart at the joint: the net
/// fill creased across the profiles' joints, or its arc breaks pulled it off the guides.
inline constexpr short QelVyrVersionLevel_NetHomogenization_SmoothJointsFittedWhole = 5601;

/// The sweep ordering measures the way from a meeting to the end of its profile curve by arc
/// length, which its snapping tolerance is. Before it the way was the sum of parameter spans: on a
/// profile whose parameter runs slower than its length every meeting snapped onto an end, up to
/// 2000 from the guide it met on a net some 3e4 long at scale 1e3.
inline constexpr short QelVyrVersionLevel_Sweep_OrderingSnapsByArcLength = 5610;

/// The adaptation of a net family snaps the common crossing parameters onto the curves' knots for
/// every curve before it adapts any. Before it each curve snapped them as it came, so that the
/// curves adapted before lost their targets: 0.91 off at their crossing parameter on a net some
/// 4e4 long whose guides have knots of their own.
inline constexpr short QelVyrVersionLevel_NetAdaptation_SnapsBeforeAdapting = 5611;

/// The smoothing of several point sets takes its second fit, or the interpolating curves, for all
/// sets or for none. Before it each set chose for itself, and a set replaced beside the others
/// left the results on different knot vectors.
inline constexpr short QelVyrVersionLevel_NetSmoothing_OneSourceForAllSets = 5612;

/// The adaptation of a net family adapts each curve at the common parameters with the first and
/// the last on that curve's own ends where they lie within the fine length of them. Before it the
/// curves of a family whose ends differ by a rounding error took the last curve's ends, and the
/// curve adaptation, which tells a target at an end by 0.01 r² (1e-20 at scale 1e-6), made a knot
/// 1e-16 beside the end: a curve of a net at scale 1e-6 was answered 7e13 off its targets.
inline constexpr short QelVyrVersionLevel_NetAdaptation_EachCurveOnItsOwnEnds = 5613;

/// The net trim extends a curve again, piece by piece, while it still stops short of the curve
/// that cuts it (its nearest point is its extended end, farther than the resolution), and refuses
/// after eight more pieces. Before it one piece as long as the end arc was all: profiles 4 short
/// of the guides, whose end arcs were 1 long, were answered 3 short of them, and the trim ended as
/// if they met.
inline constexpr short QelVyrVersionLevel_NetTrim_ExtendsUntilMet = 5614;

/// The smoothing of several point sets answers the parameters of its points on its results'
/// range. Before it a fit of one arc answered them on [0, 1], where it had worked, while its
/// results run over the points' own parameters, some 25 long for points 25 apart by chord length.
inline constexpr short QelVyrVersionLevel_NetSmoothing_ParametersOnResult = 5615;

/// The speed-following mappings of the geometric blend and its extrapolation keep the arc length
/// of each piece within a tenth of the fine length, the length tolerance of the precise mapping.
/// Before it they kept half of it, read at five places inside each piece: the closer marches of a
/// curvature-continuous blend, held to a millionth of the resolution, resolved that error as
/// geometry, and two G2 blends of rational cubics that the former and the precise mappings
/// answered (0.043 and 0.011 of the curvature across, 0.1 allowed) were refused, missed by 1.02
/// and 2.09 times.
inline constexpr short QelVyrVersionLevel_GeometricBlend_MappingWithinPreciseLength = 5620;

/// The geometric blend refused after its closer marches reports the march that missed least. Before
/// it the last march stood, also where a closer one missed more (62 times the curvature allowed
/// after 9.3 on a quintic sheet).
inline constexpr short QelVyrVersionLevel_Blend_BestCloserMarch = 5621;

/// `SetCurve` of the geometric blend couples the curves again as the blend's factory coupled them:
/// through the precise mappings, through the caller's mappings of the curves it keeps, or by
/// parameter for the fillet blend. Before it the blend got an imposed-points coupling over the
/// older or the speed-following mappings, whatever the caller had chosen.
inline constexpr short QelVyrVersionLevel_GeometricBlend_SetCurveKeepsCoupling = 5622;

/// A patch of the N-sided fill made again in its borders' frames keeps the combs of its two inner
/// curves as the loop's corner compatibility makes them, as its neighbours across those curves
/// make theirs, and writes only its two half sides in their frames, each taking at the middle of
/// its side the opposite of the inner curve's comb derivative there; without that twist where it
/// folds, and where that folds too, all four borders in their frames as before. Every comb written
/// in frames lies in the plane of its tangent and former cross vector at each pole's Greville
/// abscissa. Before it the inner curves too were written in frames, whose cross vectors, each in
/// the plane at its own pole's abscissa, summed out of the planes that turn along a curved inner
/// curve: 28 of the 320 generated holes on curved supports, all of 10 to 12 sides, were refused
/// with patches meeting at 0.6 to 30 degrees along an inner curve ("Inner G1").
inline constexpr short QelVyrVersionLevel_Fill_FramedPatchKeepsItsInnerCurves = 5630;

/// The N-sided fill makes again, as it makes again the patches of a fill that folds, every patch
/// whose normal lies somewhere at a right angle or more from the normal of the side where one of
/// the two iso lines through it starts, and a patch so made is sound only if it does not. Before
/// it such a patch, dimpled inside although not folded by the fill's measure, was kept: a hole of
/// 12 sides on a cylinder, given as curves of 1 to 38 arcs in position, had its normal at 91
/// degrees from the support's inside one patch, and from the level before this one, which mends
/// the crease that had refused it, was answered success.
inline constexpr short QelVyrVersionLevel_Fill_PatchLeaningOverASideMadeAgain = 5631;

/// The net fill of a mesh reads the mesh's parameters as the mesh lists them, in every fill mode.
/// The profiled-surfaces mesh lists two guide parameters, the dominant profile's start, where its
/// one guide lies, and its end; the fill reads them as the start twice and the end, the entries
/// of a guide between the two ends of the profiles, whose coincidence with the first end the
/// fill's homogenisation and tables handle. And the one-call fill of a mesh (`QelSkillBasic`)
/// takes the trim modes that match what the mesh lists. Before it the fill of a profiled-surfaces
/// mesh was refused at fill modes 1 to 3 and with the profiles kept whole, and the one-call fill of
/// a mono-guide, mono-base or profiled-surfaces mesh was always refused (0x20002 "QelFrFNetFill-
/// Trim modes unlike the mesh's ...").
inline constexpr short QelVyrVersionLevel_NetFill_ReadsTheMeshAsItLists = 5670;

/// The profiled-surfaces mesh reports how far its guide lies from the input guide, both ways.
/// Before it the guide was reported as not moved, while its conversion to NURBS may move it: a
/// rational guide far from the origin came out 0.58 resolutions off, reported as 0.
inline constexpr short QelVyrVersionLevel_NetMesh_ProfiledGuideMoveReported = 5671;

/// The smoothing of points of degree 1 answers as the parameters of the points their feet on the
/// chord that it answers, as degree 2 answers their feet on its chord. Before it they were left as
/// the run's first parameters, on [0, model scale] where the chord runs over [0, 1]: at the scale
/// 1e-3 every point stood at the chord's first thousandth, at 1e3 past its end.
inline constexpr short QelVyrVersionLevel_Liss_SingleArcParametersOnChord = 5730;

/// The smoothing of points answers the curve that it measured. Before it a refit at the points'
/// corrected parameters that came out worse was dropped with its deviation but not with its curve,
/// and with knots only at the imposed vertices the knots of the curve were still adapted after the
/// measure: where the search ended there, the answer lay farther from its points than it reported.
/// On twelve points round a closed curve, at degree 5 with knots at two vertices, the curve
/// answered lay 0.43 from a point where it reported 0.019.
inline constexpr short QelVyrVersionLevel_Liss_CurveAsMeasured = 5731;

/// The smoothing of points with a fixed weight stiffens a system that the weight leaves singular,
/// as the searched fits do. Before it the run raised the solver's 0x20001 "erreur interne": 150
/// points round a closed curve at degree 4, two vertices imposed with their parameters, weight
/// 1e-4.
inline constexpr short QelVyrVersionLevel_Liss_FixedWeightStiffened = 5732;
/// The geometric blend's check of its borders holds the reach within which a border counts as
/// collapsed to half the widest cover of the curve among its borders. Before it a march held to a
/// tolerance above the curve's length made that reach cover the whole curve, so that no border
/// counted as covering it and the nearest, an end, was judged alone: an extrapolation along a
/// border 40 long at a tolerance of 1e9 or more (factory scale 1e-5) was answered as success with
/// its normal 0.0135 radians off the support's, 1.5 times the angle resolution.
inline constexpr short QelVyrVersionLevel_Blend_JointCoverWithinTheCurve = 5740;

/// The nearest point on a surface halves a cell along its length where it is a thousand times
/// longer in space than it is wide, and stops halving a cell that spans less than the rounding of
/// the coordinates both ways. Before it the bends of the net chose the direction alone, and kept
/// halving across a pipe of radius 1e-12 (a sweep surface whose circle runs on a range of v of
/// 5e-12) to the search's depth bounds in every cell, some 3500 cells and 1600 descents a point:
/// 260 points on and beside its spine took 1.1 s in a release build, where they now take 0.03 s.
/// Either way the least distance is found; among places that tie, the one answered may differ.
inline constexpr short QelVyrVersionLevel_NearestPoint_ThinCellsHalvedAlongTheirLength = 5741;

/// The smoothing of several point sets answers as its deviations the distances from its points to
/// the nearest points of the curves it answers, and its length guard takes the second fit or the
/// interpolating curves for all sets only where they leave every set held within the tolerance
/// within it, and the farthest point within the tolerance or no farther than it was. Before it the
/// deviations were the engine's, of its own fit (147.5 told beside interpolations 85 and 50 from
/// their points; 33 told beside a fit whose points lay within 10.3), and the guard took the
/// interpolations of at most 25 of 80 points for every set, where one set's first fit lay 0.17
/// from its points with a tolerance of 10 and its interpolation 85.
inline constexpr short QelVyrVersionLevel_NetSmoothing_MeasuredForAllSets = 5750;

/// `SetCurve` of the geometric blend keeps the limits that the blend was made with on the curve
/// it keeps; the new curve is taken whole. Before it the coupling was made again on both curves
/// whole, so that a blend made within limits ran over the whole of its kept curve.
inline constexpr short QelVyrVersionLevel_GeometricBlend_SetCurveKeepsLimits = 5751;

/// An N-sided fill that still turns over once its patches are made again is made once more from a
/// network whose derivative at the centre spans the sides' middles, and kept when it does not turn
/// over. Before it the least-squares network alone was tried, whose derivative at the centre can
/// all but collapse: on a long three-sided hole on a torus two of its three inner curves left the
/// centre 13 degrees apart toward middles 64 degrees apart, and the patch between them folded.
inline constexpr short QelVyrVersionLevel_Fill_NetworkSpannedByTheMiddles = 5760;

/// The change of degree within a deviation compares and reports the deviation as measured. Before
/// it a deviation below the factory's noise length read as none: in a factory far larger than its
/// model (a curve of size 0.04 at factory scale 1e6) that was every deviation, so the lowering went
/// on to the least degree whatever it cost, and reported 0 where the curve had moved 1.75e-5.
inline constexpr short QelVyrVersionLevel_CurveDegree_DeviationAsMeasured = 5770;

/// The extension of a curve cuts each extended side on its own extension, at the nearest knot
/// within the resolution. Before it both cuts went to the last knot within the resolution wherever
/// it lay, so that in a factory whose resolution passes the curve's arcs (a wave of size 40 at
/// factory scale 1e5) a cut fell on an inner knot and the curve lost a part of itself, 31.8 off.
inline constexpr short QelVyrVersionLevel_CurveExtension_CutOnItsExtension = 5771;

/// The homogenisation measures the deviation it reports from each curve as it was given. Before it
/// the curve was measured after its arcs within the resolution had been merged into their
/// neighbours, which moves it: in a factory of resolution 10 it reported 9.3e-14 where its result
/// lay 0.249 off the curve.
inline constexpr short QelVyrVersionLevel_NetHomogenization_DeviationFromTheGivenCurve = 5772;

/// The nearest point on a surface bounds a piece whose poles lie on one line by the net by parts
/// along that line, and so settles in a few hundred halvings. Before it such a piece, nearest along
/// a whole curve of places, was halved to the search's bounds: the distance is the same to 1e-14 of
/// itself, but the parameters answered may lie elsewhere on that curve (up to 0.61 apart).
inline constexpr short QelVyrVersionLevel_NearestPoint_PieceOnALineBoundAlongIt = 5773;

/// The precise mapping of a chain takes a parameter for an end of its curve when its length from
/// that end is within the noise length. Before it the parameter itself was compared with the noise
/// length: on a first arc 2e-12 wide a w of 0.37 came back as 0.
inline constexpr short QelVyrVersionLevel_Mapping_EndsWithinALength = 5774;

/// The conversion of a revolution to NURBS (a cylinder, a cone, a sphere, a torus, a surface of
/// revolution), exact or fitted, draws the circle whose poles turn the profile about the origin.
/// Before it the circle lay about the foot of the profile on the axis, though only the directions
/// of its poles are read: with the factory's scale as radius, a cone 2.6e4 out in a factory of
/// scale 1e-6 kept six digits of them, and its exact conversion lay 8.9e-3 off the input where the
/// parameter map put its points (4.3e-5 allowed by the rounding of the coordinates).
inline constexpr short QelVyrVersionLevel_SurfaceConversion_CircleAboutOrigin = 5780;

/// The N-sided and four-sided fills read their sides by their lengths, not by their parameters:
/// a side's middle lies at half its length, the handle a side lends its neighbours at a corner is
/// a third of its length along its unit tangent, and the cross vectors of a comb in position on a
/// side less than C2 on its knots run linearly in the parameter at the poles' Greville abscissae.
/// Before it the middle lay at the middle of the parameter, the handle was the derivative times a
/// third of the parameter range, and the cross vectors ran by pole index, which broke at every
/// knot of a side of degree 1 or 2: flat holes of straight p-lines with knots inserted unevenly
/// were refused as not C2 (36 of 40 of the generated family's p-curve holes on a plane).
inline constexpr short QelVyrVersionLevel_Fill_SidesReadByLength = 5790;

/// The N-sided and four-sided fills read each NURBS side in its simplest form while they make
/// their combs: at the lowest degree that holds it within the noise length, a rational one with
/// its weights evened by the linear fractional change of parameter that keeps the curve and
/// dropped when they then agree within the fine length, without the knots it does not need
/// (within the fine length once the weights are dropped), the degree brought back to the least of
/// 3 and its own. Before it the combs followed how the curve was held: the generated family's holes
/// with their sides reparametrised rationally (weights 1728 times apart) filled 62, 27, 13, 14 and
/// 8 of 80 on a plane, a bump, a cylinder, a sphere and a torus (80, 79, 80, 80, 78 as drawn), and
/// a cylinder hole so held, and a torus hole with its sides of degree raised by two, were answered
/// with a patch whose normal stood more than a right angle from the support's.
inline constexpr short QelVyrVersionLevel_Fill_SidesReadInTheirSimplestForm = 5791;

/// The N-sided fill carries the patches that it makes again from their borders in frames to their
/// neighbours: a neighbour across an inner curve of a patch whose four borders were written in
/// their frames, or, when the neighbour kept its patch, of one whose half sides were, is made
/// again with its comb along that curve held in the planes of the curve's tangent and the remade
/// patch's own cross rows there, its half sides in frames meeting its inner curves' twists, and
/// is taken when it does not fold, its half sides are C2 on their knots and it creases less along
/// its two inner curves than before. Before it the remade patch met its neighbours in their common
/// tangent plane only at the ends of the curve: the frames rewrite the curve's comb for one patch
/// alone, and a Coons patch leaves combs whose twists disagree, so that between the ends the two
/// creased, by 0.90 degrees on a bump and 1.44 and 0.67 on a torus in the generated family's holes
/// of 11 and 12 sides (angular tolerance 0.5), and those holes were refused.
inline constexpr short QelVyrVersionLevel_Fill_RemadePatchesCarriedToTheirNeighbours = 5800;

/// Has no effect. It was to measure the marching's deviation between its check samples, but a build
/// that answered 5830 shipped without that measure, so records of this level up to 5830 replay
/// without it; the measure is `QelVyrVersionLevel_Sweep_Interpol_PeaksMeasuredBetweenChecks`.
inline constexpr short QelVyrVersionLevel_Sweep_Interpol_PeaksBetweenCheckSamples = 5820;

/// The sampled root search of a function, given a configuration, leaves a dip of |f| that lies
/// higher above the touching bound than below its higher neighbour: no parabola through the three
/// reaches the bound. Before it the minimum of every dip was sought to a billionth of the samples'
/// spacing: the cosine of two sections' tangents in the twist detection, flat at 0.83 with ripples
/// of 3e-6, had some ten such dips a call and 40 evaluations each, two thirds of the time of a
/// geometric extrapolation in a factory of scale 1e-6 (1.9 s in a release build, past 98 s under
/// the sanitisers).
inline constexpr short QelVyrVersionLevel_Roots_FlatDipsHoldNoRoot = 5821;

/// The tangent extraction samples its field in steps no shorter than a quarter of the spacing of
/// the samples it keeps (its range over 10800): of the steps the sampling takes it keeps at most
/// 2701, spread evenly over their ranks, so that finer steps only chose where those fell. Before
/// it a border 40 long in a factory of scale 1e-6, sampled to a sag of 1e-9, took the sampling's
/// least step of 1e-5 of its range: 1e5 steps and 1.3 million evaluations of the field for 2701
/// samples, 0.16 s in a release build and 10 s under the sanitisers.
inline constexpr short QelVyrVersionLevel_TangentExtraction_StepsOfTheSamplesKept = 5822;

/// A geometric blend in curvature whose march misses where a curve crosses a knot of its support
/// across which the support is only tangent-continuous is marched again cut there, one surface a
/// domain: each domain reads the support's curvature from its own side of a cut, and the sections
/// turn square to the border near it, so that the section the surfaces share at the cut meets both
/// patches within half the jump of the curvature across. One that no such section meets, whose
/// march was twisted, is refused for its curvature. Before it the march ran through such a knot:
/// five blends of degree-2 sheets whose curvature across jumps by 0.022 to 0.072 of the sum of the
/// two sides' were refused, 6.3 to 9.3 times off (sections leaving the border obliquely take the
/// jump of the border's own curvature too), and thirteen blends were refused as twisted.
inline constexpr short QelVyrVersionLevel_GeometricBlend_CutAtSupportKnots = 5830;

/// The N-sided and four-sided fills take the handle a side lends its neighbours at a corner from
/// the side's geometry: where its first derivative is null there (a double end pole), from the
/// first derivative that is not, else from its chord. Before it such a side lent a handle along the
/// model's x axis whatever the hole: a flat regular hexagon of cubic sides, one of them with its
/// first two poles equal, was refused as turned over, where below the level that reads the sides
/// by length it filled within 1e-11 of its plane.
inline constexpr short QelVyrVersionLevel_Fill_HandlesFromTheSidesGeometry = 5840;

/// The fills' `ComputeCombs` and `ComputeSideMultiForms`, asked by a caller, read the sides as the
/// fill's run does, each in its simplest form. Before it they read the sides as given, so that the
/// combs a caller saw were not those the fill was made from.
inline constexpr short QelVyrVersionLevel_Fill_CombsAskedOfTheSidesAsRead = 5841;

/// The curve adaptation takes a first or last target as sitting at its end of the curve where its
/// parameter lies within 0.01 r^2 / s of it, r the factory's resolution and s the model scale: a
/// parameter distance, as the parameters are lengths. Before it the window was 0.01 r^2, a squared
/// length, which a factory of resolution 1000 made 10000 wide: a first target 8000 inside the start
/// of a cubic on [2e5, 9e5] was carried onto the start, and the curve passed 11258 from it at its
/// parameter, where it now passes within 1e-9.
inline constexpr short QelVyrVersionLevel_CurveAdaptation_EndWindowOfALength = 5850;

/// The curve smoothing fits a NURBS input of degree 2 by a cubic that is curvature continuous, as
/// it fits other inputs, before it smooths its poles. Before it the fit answered the quadratic
/// itself, whose derivative energies the vertex smoothing does not build, and every quadratic
/// failed with code 1.
inline constexpr short QelVyrVersionLevel_SmoothCurve_QuadraticsFittedByCubics = 5851;

/// The smoothing of points answers as its deviation the largest distance from a point to its form
/// at the parameter that it answers for the point, for every set and every path. Before it a
/// single arc of degree 2 told the distance to the nearest point of its parabola (0.2266 where a
/// point lay 0.2392 from its place at its parameter), and the interpolation standing in for a
/// failed smoothing of several sets told 0, though each set's form runs at that set's own
/// parameters and not at the common ones answered (0.365 off at them).
inline constexpr short QelVyrVersionLevel_Liss_DeviationAtTheParameters = 5852;

/// The one-arc engine of the scan and multi-set smoothings keeps, after its run, the parameters at
/// which its answer was fitted and measured. Before it the end of the run rebuilt its per-point
/// data from the caller's parameters, so that it answered those: on 21 points of a wave fitted by
/// one arc, a point lay 0.185 from its curve at the parameter answered, where the fit's own
/// figure, at the parameters it worked at, was 0.091.
inline constexpr short QelVyrVersionLevel_FrFSmoothing_FitParametersKept = 5853;

/// The smoothing of several point sets answers the parameters of the fit (or of the interpolating
/// curves) whose curves it answers, and as its deviations the distances from its points to those
/// curves at those parameters, which bound the distances to the nearest points. Before it the
/// parameters were those of the engine's last fit, which the length guard may have left
/// unanswered, and the nearest points were measured (0.0837 told on the wave above, whose points
/// lay up to 0.091 from their curve at their parameters).
inline constexpr short QelVyrVersionLevel_NetSmoothing_ParametersOfTheCurvesAnswered = 5854;

/// The net adaptation takes a crossing parameter within its larger tolerance of a curve's end on
/// that end, for the family or for the curve, only where the curve's point stays within a
/// hundredth of the resolution. That tolerance is a length of the model, and a curve whose
/// parameters run short of the model's scale holds crossings within it: in a factory of resolution
/// 1000 (tolerance 1) a crossing 0.065 inside a guide's end of 0.205 was taken on the end, and the
/// guide passed 1311 from its target at the crossing's parameter.
inline constexpr short QelVyrVersionLevel_NetAdaptation_EndsTakenWhereThePointStays = 5855;

/// The fills read a side whose knots round past the noise ratio of its range (a part in 1e16 of
/// the largest knot is a part in 1e8 of a range of 1e-3 at 1e4) at the least of 3 and its own
/// degree that holds it within the fine length, and without the knots that it does not need within
/// that length. Before it such a side kept a raised degree, which it holds only within the
/// rounding of its knots: held on uneven knots, rationally, raised by two and on that range at
/// once, the sides of the generated family's holes were read at degree 5 with most of their
/// inserted knots (a side of 51 arcs, 177 with them, was read with 132), and three holes of 11
/// and 12 sides in position that fill as drawn were refused, two as turned over and one creased
/// by 0.84 degrees.
inline constexpr short QelVyrVersionLevel_Fill_SidesLoweredWithinTheirKnotsRounding = 5860;

/// A patch of the N-sided fill made again because it folds or leans is sound only if it leans over
/// none of its four borders, its inner curves as well as its sides. Before it a patch made again
/// could stand over an inner curve, its normal opposed to that of the curve: held four ways at
/// once, an 11-sided hole in position on a cylinder at size 1e-3 filled with a patch leaning 90.1
/// degrees from its support, 0.58 sizes off it.
inline constexpr short QelVyrVersionLevel_Fill_RemadePatchLeansOverNoBorder = 5861;

/// The marching measures the deviation again between its check samples, where a parabola through
/// the largest of them and its neighbours puts the peak, before it accepts a segment. Before it a
/// bump of the deviation narrower than the check samples' spacing (a twentieth of a segment) passed
/// between them: a ruled sweep of tolerance 1e-3 answered a surface 1.0167e-3 from its guide, where
/// the 35 check samples of that segment, 0.4 to 0.7 apart, saw at most 0.946e-3.
inline constexpr short QelVyrVersionLevel_Sweep_Interpol_PeaksMeasuredBetweenChecks = 5870;

/// The extension of a NURBS surface beyond a side snaps only the bounds of its window that moved,
/// each to a knot of the range it moved over (the new side to one of its extension), and keeps
/// the others at the input's ends. Before it every bound went to the first knot within its step,
/// and a speed below the resolution made the resolution itself a step of parameter: in a factory
/// of scale 1e5, whose resolution of 100 passes a patch 40 wide, the window across the side
/// snapped to the grown clone's first knot, and the result was a sliver 6e-8 wide, 2.1e5 off the
/// patch.
inline constexpr short QelVyrVersionLevel_SurfaceExtension_SnapOnItsExtension = 5880;

/// The geometric extrapolation without a radius law reaches across its border no less than a
/// hundred-thousandth of the border's length, where the scale of the model is shorter. Before it
/// only the scale: in a factory of scale 1e-6 a border 4e4 long was extended by a strip 1e-6
/// wide, narrower than the tolerance of 1 asked, whose joint's check found the tangency missed by
/// 118 angle resolutions until the march was a million times closer (1,227 segments, 23 s under
/// the sanitisers; now 5 segments and 2.5 s).
inline constexpr short QelVyrVersionLevel_GeometricExtrapolation_WidthFromTheBorder = 5881;

/// The development of a ruled surface whose second directrix is the first translated out of its
/// plane lays its straight developed directrices at the even speed of their lengths over the
/// parameter range. Before it their end derivatives were unit vectors, right only where a unit of
/// parameter is a unit of length: a directrix 0.041 long on a range of 1 ran back and forth along
/// its line and developed 2.87 long.
inline constexpr short QelVyrVersionLevel_RuledUnfold_AnalyticDirectrixAtItsSpeed = 5882;

/// The geometric blends, their extrapolations and the fillet blend refuse a support with a pole
/// beyond the model's infinite length, as the surface extension does. Before it a support with a
/// pole at 1e300 was taken, and the intersection of the two borders on it walked its contact to
/// its step bounds on coordinates with no digits left for the tolerance: 0.38 s in a release
/// build, 12 s under the sanitisers, for a refusal that now takes 9 ms.
inline constexpr short QelVyrVersionLevel_GeometricBlend_SupportWithinInfiniteLength = 5883;

/// The basis recurrence computes the small part of a value that passes to the next function,
/// just past the left-hand knot of a long span (within a sixteenth of it), from its own distance
/// to that knot. Before it that part was the rest of a subtraction and kept only the absolute
/// accuracy of the value: on a first arc of 2.2e-12 before a span of 1.8 the basis of a pole
/// 4.6e11 out came out 1.8e-4 off, and the start of a matched curve evaluated 1.65e-5 off its
/// pole. Evaluation has no level of its own: a replay holds it at its record's level and an
/// operator's run at its configuration's (`QelEvaluationsAtLevel`, `QelRunLevel`), so that a run
/// configured below this level evaluates as it did, live as in its replay.
inline constexpr short QelVyrVersionLevel_Spline_SmallShareFromItsDistance = 5884;

/// A patch of the N-sided fill made again is sound only if none of its samples, those on its inner
/// curves included, leans over a side where an iso line through it starts, as well as leaning over
/// none of its four borders. Before it the measure of every border compared only the samples inside
/// the patch, so that a patch whose normal turned past a right angle from its side in its last cell
/// beside an inner curve, and only there, passed as sound.
inline constexpr short QelVyrVersionLevel_Fill_RemadePatchLeansOverNoSideBesideAnInnerCurve = 5888;

/// The fills ask a side's comb across the direction in which the side leaves its corner where its
/// first derivative vanishes there (a double end pole), as they already took the handle it lends
/// its neighbours, and their measure of the sides takes that direction as the side's tangent there;
/// where a border of the fill stands still at such a corner, or its cross row lies within the noise
/// length of it, the measure reads the fill's normal inside the border, since the normal on it is
/// noise. Before it the comb was asked across a null vector at the corner, and the measure read
/// normals 5.8 to 94 degrees off at the corner point of p-curve sides on the terrain whose patches
/// lie within 0.31 degrees of it.
inline constexpr short QelVyrVersionLevel_Fill_OwnCornerTangentsFromTheSidesGeometry = 5889;

/// A comb's frame at an end of its curve where the curve's first derivative vanishes (a double
/// end pole) runs along the direction in which the curve leaves that end, its second derivative
/// signed forwards, as it does an instant later. Before it the frame's tangent and its cross
/// direction were null there, and the G1 vector of the comb with them: the approximation of a
/// fill's support comb along such a side cut its first arc again and again, down to arcs of 1e-10
/// at the corner (172 poles where 7 to 10 do), and the fill was refused (0x2000c).
inline constexpr short QelVyrVersionLevel_Comb_FrameAlongTheCurveWhereItStandsStill = 5890;

/// The N-sided fill makes each patch first from borders whose corner pulls fade over the poles
/// nearest each corner, as the corner compatibility describes them, and keeps it where the fill's
/// own fold measure finds it neither folding, alone or against its neighbour, nor leaning; only a
/// patch that so folds or leans is made with the pulls over the borders' shares. Before it every
/// border was pulled over its share, the two alike only on one arc. Of the generated family's 2952
/// N-sided runs (every holding) 1806 keep the pull over poles on every patch and 982 on some; 3912
/// of the 16574 patches so made differ from those over shares; every hole fills as before.
inline constexpr short QelVyrVersionLevel_Fill_CornerPullOverPolesWhereItDoesNotFold = 5891;

/// The simplest form in which the fill reads a side departs from the side by no more than one
/// length in all: the fine length where the weights are dropped or the knots round past the noise
/// of the range, else the noise length. The degree and the weights are bounded, not sampled,
/// against the side as given, carried along the change of parameter that evens its weights, and
/// the knots go within what those steps left. Before it each step departed within its own length,
/// on eight samples an arc, from the form that the step before left, and the departures added up:
/// a cubic raised to degree 5 and bent by 0.9 fine lengths was read 1.33 fine lengths from itself,
/// and sides of the generated family read within the noise length strayed 1.48 times that length.
inline constexpr short QelVyrVersionLevel_Fill_SimplestFormWithinOneLength = 5893;

/// The spine fit, which has no configuration and so follows the build's level, refuses a fit that
/// ends out of its tolerance: where the knot vector can grow no more (its 20 insertions spent, the
/// next split of every failing arc past 201 knots, or no failing arc long enough to split at the
/// maximum degree) it raises 0x20008 "tolerance" with the tolerance, the deviation its samples
/// reached and the cap that stopped it. Before it the last fit was answered success: a cubic
/// through 25 points of a helix and the exact helix, at degree 3 and a tolerance of 1e-6, gave
/// spines 109 and 42.6 times their tolerance off.
inline constexpr short QelVyrVersionLevel_FitSpine_OutOfToleranceRefused = 5899;

/// Interprox refuses a pull of which no point has a nearest point both on the surface it answers
/// and on the one it began from (a set of no points), since its measure of nearer or farther has
/// nothing to judge. Before it such a pull was answered success unmeasured: a bicubic holding
/// its border rows, pulled through an empty set with energy weights 1e-3, came back moved.
inline constexpr short QelVyrVersionLevel_Interprox_UnmeasuredPullRefused = 5899;

/// The fill's fold measure also finds a patch that pleats, and the fill makes it again or refuses
/// it: one whose normal, somewhere on an iso line, leans from the normals an eighth of the patch
/// before and after it by a right angle or more beyond the angle between those two, although it
/// turns over nowhere. The normal is read on the measure's even grid and on the samples of the
/// knot spans, so that a pleat narrower than the even steps is seen too. Before it such a patch
/// was a success: an 11-sided hole on a bump, its sides drawn through 80 points each, filled with
/// a patch standing 90.6 degrees from the support's normal at the middle of the hole, and an
/// 8-sided hole on a sphere 1e5 from the origin with a ridge a 32nd of a patch wide whose normal
/// stood 92 degrees from the hole's mean; both now fill without the pleat.
inline constexpr short QelVyrVersionLevel_Fill_PleatRefused = 5902;

/// The fills read a side below C2 at its knots (a quadratic of several arcs, a cubic with a double
/// knot) by a quintic C2 at them, on its parameter: between anchors where it keeps the side's value
/// and first two derivatives, the side itself, and across each such knot a span narrowed until
/// the whole lies within the fine length of the side as given. A side that no such quintic holds
/// is refused, named, with its fine length and the departure reached. Before it the patch built
/// on such a side was below C2 across the same iso lines, came out of the conversion to C2
/// surfaces in several pieces, and the fill was refused (0x20017 "Surface" "C2"): 61 of 694 holes
/// drawn as a designer would, every one with a quadratic side of 3 arcs or more.
inline constexpr short QelVyrVersionLevel_Fill_SidesReadC2AtTheirKnots = 5903;

/// The geometric blend's check of its joints climbs each figure's peaks between samples measuring
/// that figure alone, and once a border misses (at a sample or at the top of a climb) stops that
/// figure's climbs and climbs each figure left at its highest peak only: the border is refused
/// whatever the others reach. A border that holds its figures is climbed at every peak, as before.
/// Before it every climb measured all three figures and every peak was climbed: the border of a
/// march of 1316 sections that missed at its samples was measured 160361 times (24 a sample).
inline constexpr short QelVyrVersionLevel_Blend_JointClimbsItsOwnFigure = 5904;

/// The spine fit, which follows the build's level, holds its tolerance between its samples as
/// well as at them: a trial within it at every sample is measured at 4 (degree + 1) points an arc
/// of its knot vector, at least three between two samples, each peak placed by a parabola through
/// its highest three, and an arc that strays there by more than the tolerance fails as at a
/// sample, so that the knot vector grows there; it is refused only where it can grow no more.
/// Before it a wave at scale 1e3 fitted to degree 7 on 6 arcs passed all 28 of its samples and
/// was answered 1.5 times its tolerance off the curve between them.
inline constexpr short QelVyrVersionLevel_FitSpine_HeldBetweenItsSamples = 5905;

/// The twist detection keeps the frame's point and normal at every parameter its indicators
/// evaluate, with or without the normal's derivative, for the indicators of all the poles of the
/// pair of forms. Before it only evaluations with the derivative were kept, and the samples of
/// every pole's indicator, which are at the same parameters, evaluated the frame anew: on a march
/// of 1315 sections with six poles a section, 117 evaluations of the frame a pair.
inline constexpr short QelVyrVersionLevel_Sweep_TwistNormalsSharedByThePoles = 5907;

/// The corner compatibility of the fills' borders and of the surface match's combs reads a border
/// that stands still at a corner (its end leg of poles within the noise length over its range, as
/// at a double end pole) along the direction in which it leaves the corner, its first leg that is
/// not null, at the speed it keeps on average: the corner's decomposition and coefficients, the
/// test of a straight corner and the border's share of the twist take that tangent. The other
/// border's cross vector is still pulled to the border's null derivative there, as the patch's row
/// beside that corner asks, but each pole along its own vector, so that the row shrinks within
/// the planes of its vectors. Before it the decomposition failed on the null leg, the other
/// border's cross vectors were pulled by the corner's vector out of the support's tangent plane,
/// and the border that stands still took none of the twist: a terrain pentagon whose second side
/// ends on a double pole was refused 0.72 degrees off the terrain (it fills within 0.20), the
/// same pentagon on a bump 1.22 degrees off (0.45), and four terrain combs given to the four-sided
/// fill, one standing still at its end, 0.52 degrees off.
inline constexpr short QelVyrVersionLevel_Fill_CornerTangentAlongTheBordersGeometry = 5908;

/// The fills' simplest form keeps the order of continuity that each side has at its knots inside
/// its range: a degree is lowered only where the knots that it leaves below that order (a simple
/// knot loses one at each degree) reach it again within the length, else the side is read one
/// degree higher; once the weights of a rational side are dropped its degree comes down again
/// within the same bound. Before it a cubic C2 side that a quadratic held within the noise length
/// came back a cubic C1 at its knots: below `Fill_SidesReadC2AtTheirKnots` holes of 11 and 12 sides
/// on a cylinder, each side drawn through m points, filled for 90 and 69 of the 99 values of m from
/// 2 to 100; from it they filled, but 122 of their sides were read as quintics of 5 to 29 arcs (now
/// cubics C2 of 5 or 7); a cubic raised by two and then reparametrised rationally was read as a
/// quintic (now the cubic).
inline constexpr short QelVyrVersionLevel_Fill_SimplestFormKeepsTheSidesContinuity = 5909;

/// The untwist shape's bridge leaves its first sample and meets its last one along the replaced
/// pole's derivatives: the blend's first end forward, its second reversed. Before it each end's way
/// was chosen from the chord between the two samples, so that where the pole's path turns back (a
/// derivative leaning against that chord) the bridge ran that end backwards, a cusp in the path it
/// was meant to smooth: 42 of 3000 generated sweeps, 7 of the 400 the tests take.
inline constexpr short QelVyrVersionLevel_Sweep_UntwistedBridgeKeepsItsOrientations = 5910;

/// Interprox refuses at creation a set of points of which no point reaches some surface of its list
/// (none at all, or none with a nearest point or, given a direction, a projection along it there),
/// naming the count that reach it and the least a pull needs, one. Before it such a set was taken:
/// with no energy the run raised 0x20003, and with energy the surface was pulled by the energy
/// alone and answered, or, for a set of no points, refused at the run as unmeasured.
inline constexpr short QelVyrVersionLevel_Interprox_TooFewPointsRefusedAtCreation = 5911;

/// The net trim cuts a curve that the other family crosses once, through its one curve, at that
/// crossing once, and keeps its part from there to its end. Before it such a curve was cut after
/// the crossing and then before it, nothing was left, and a net of one guide or of one profile
/// whose curves were to be trimmed raised 0x20003 for a null curve: one guide across three profiles
/// of a doubly curved sheet now meshes and fills within 1e-13 of every curve.
inline constexpr short QelVyrVersionLevel_NetTrim_SingleCrossingCutOnce = 5911;

/// The edge curve computation pairs each end of its result with the foot of that end's point on the
/// second curve, does not split a stretch of the first curve shorter than a tenth of the
/// resolution, gives up a map of more than 8192 pairs or one whose sampled feet lie beyond the
/// tolerance, and refuses a curve that reaches past the infinite length. Before it an end could lie
/// up to 0.05 resolution off its foot (0.0235 on a space curve along an iso-curve of a patch), a
/// curve that rounds a corner within the tolerance was halved forty times and refused, and a border
/// 27.6 off its copy was answered for a tolerance of 26.2.
inline constexpr short QelVyrVersionLevel_EdgeCurve_FootPairedEnds = 5912;

/// Interprox ends nearer its points where nothing but its own steps took it farther. The
/// correction of the contact across a side that holds k rows keeps the contact those rows hold
/// (tangency for two, curvature for three), not one order more; asked for no energy, a surface
/// that holds rows keeps its knots, and a solve that finds no single minimum is settled by the
/// energy weighed against the points rather than by weights of 1. Before it the correction given
/// two rows held kept the normal curvature too and dropped the pull's displacement of the third
/// row along the normal; the thinning refitted the rows between held sides on fewer knots, one
/// row left free to reach the points; and the unit weights outweighed them on small models: with
/// no energy, 7 of 172 pulls of sparse points on the surface families ended farther from them
/// (up to 4.6 times) and were refused, and 10 more were refused for their rows; a bicubic of
/// 6 x 6 poles pulled through five points, each side holding none, one or two rows, answered 2475
/// of 2916 runs, now 2654, every one nearer, and every run with energy weights 0 or 1e-3.
inline constexpr short QelVyrVersionLevel_Interprox_PullEndsNearerItsPoints = 5913;

/// The corner compatibility of the fills' borders and of the surface match's combs keeps the row
/// of cross vectors that it pulls to a border standing still at a corner in the planes of those
/// vectors as they came: each pole that the pull moved is brought back across the plane of the
/// border's tangent and the comb's vector at its Greville abscissa. The pull shrinks each pole
/// along its own vector, by a share that falls from the whole at the corner to nothing further
/// on, and the row, which sums the poles' vectors, is near the corner mostly the vectors further
/// along, whose planes turn with the support. Before it the row beside a double end pole on a
/// bicubic bump left its planes by up to 0.71 degrees after the shrink and 0.86 after the twist,
/// and three pentagons and hexagons on it, one side ending on a double pole, were refused 0.69,
/// 0.91 and 1.16 degrees off the bump along the next side (tolerance 0.5); the row now keeps
/// within 0.02 degrees of its planes, and they fill within 0.27, 0.21 and 0.32 degrees of the bump.
inline constexpr short QelVyrVersionLevel_Fill_StillCornerRowKeptInItsPlanes = 5914;

/// A rational arc of a NURBS curve or p-NURBS is evaluated from (w (P - O), w) about its first
/// pole O, and O is added back to the point: the rounding of the homogeneous poles then follows
/// the arc's size, not its distance from the origin. Before it the poles (wP, w) were taken as they
/// stood, and their rounding passed into the point and its derivatives in proportion to that
/// distance: a one-arc rational quintic 1e-3 across, 1e5 out, had its derivatives 5e-8 of their
/// size off (1e-6 at degree 9), now 1.3e-15 (2e-14 at degree 9). Evaluation has no level of its
/// own: a replay and an operator's run hold it, as they hold the basis split.
inline constexpr short QelVyrVersionLevel_Spline_RationalArcsAboutTheirFirstPole = 5915;

/// The fills' side reading takes no length below the rounding of a side's coordinates, sixteen
/// units in the last place of the largest, for the exact steps of its simplest form. Before it a
/// side far out in a small model took that rounding for a departure: a rational cubic raised to
/// degree 4 or 5, 1e-3 across and 1e4 to 1e5 out at scale 1e-3, was read at the raised degree, its
/// exact lowering 1.6e-12 to 4.5e-11 off against a noise length of 1e-12.
inline constexpr short QelVyrVersionLevel_Fill_SidesExactWithinTheirCoordinatesRounding = 5915;

/// The corner compatibility of combs compares the cross derivatives of its two sides per unit
/// length of their borders before it lets each keep its own norm (squares more than 1e6 apart).
/// Before it they were compared as they stood, with the speeds of the borders' parameters: two
/// four-sided holes on a bump and a cylinder at scale 1e-3, whose sides run on ranges of parameter
/// not scaled with the model, were refused 0.508 and 0.554 degrees off their support, while at
/// scale 1 they filled within 0.393 and 0.487; they now fill alike.
inline constexpr short QelVyrVersionLevel_Comb_CrossNormsComparedAlongTheirBorders = 5915;

/// The fills' side measure reads a given comb that stands still at an end (its boundary's
/// derivative over its range within the noise length, as at a double end pole) along the
/// direction in which it leaves that end, its boundary's second derivative, as it reads a side's
/// curve there. Before it the normal that the comb asks there was taken across its null
/// derivative, noise: a quadrilateral on a bump given the combs of its sides, one standing still
/// at its start, was refused 43.7 degrees off, where it lies within 0.35 degrees of the bump.
inline constexpr short QelVyrVersionLevel_Fill_GivenCombReadAlongItsGeometryWhereItStandsStill =
    5915;

/// The intersection of two surfaces holds the agreement of its two p-curves between the points
/// where it measures their gap: each span is measured at seven points, not three, and the top of
/// each lobe that reaches half the bound is climbed, so that a span whose images part by more
/// than a tenth of the resolution anywhere is halved. Before it a span was measured at a quarter,
/// a half and three quarters only: planes through a seed of each family surface, holding its
/// derivative along u or v, cut p-curves that parted by up to 1.47 tenths of the resolution
/// between those points on 10 of 92 cuts; they now keep within 0.999 tenths, with 12 points more
/// than the 1850 of before.
inline constexpr short QelVyrVersionLevel_Intersection_PCurvesAgreeBetweenTheirChecks = 5916;

/// The fills' fold measure finds a patch that dents: at an inner sample of its grids the sine of
/// the angle between Su and Sv is below an eighth of its median over the patch, and the normal
/// turns from a neighbouring sample's faster than 8 radians over the patch's size, without turning
/// over. Such a patch counts as folded, so that one pulled over poles is made again over shares,
/// and spread if it still dents; a fill that still dents is refused ("Fold"), the text giving the
/// patch, where, how far apart its iso lines lie and the normal's turn. Before it a hole of 10
/// sides on a sphere, each side the natural cubic through 7 points, was answered as a success with
/// patch 9 standing 92.6 degrees from the sphere's normal (4 elsewhere). Of that hole through 2 to
/// 40 points at sizes 1, 1e-3 and 1e3, either way, 16 of 234 runs were answered with dents of 12.7
/// to 92.6 degrees; now all fill within 10. Two drawn holes that fill with a dent below it are
/// refused from it: 552, which folds once made again, and 726, which creases by 11.1 degrees along
/// an inner curve.
inline constexpr short QelVyrVersionLevel_Fill_DentRefused = 5918;

/// The curve interprox with free ends merges an arc whose feet span too little to be stretched
/// over it, as it merges one that holds too few, so that the feet are reframed on the arcs that
/// remain and the knots come back after the fit. Before it such an arc, one foot in it, made the
/// reframing refuse the pull with 0x20003 "domaine de parametres trop etroit": a cubic of 8 arcs
/// pulled through 12 points of a wave, or a quadratic of 3 arcs through 5, was refused.
inline constexpr short QelVyrVersionLevel_InterproxCrv_NarrowArcsMerged = 5919;

/// The fills' boundary of a side that is not a polynomial NURBS, fitted within the fill's
/// tolerance, is fitted again within a tenth of it, down to a thousandth, where it runs back along
/// the side: its derivative against the side's at the same point. Before it such a fit was taken
/// as it came: on a plane, the fit of a straight rational p-NURBS of degree 5 and 47 arcs ran
/// back over half a percent of the side near a corner (its speed -0.118 of the side's length,
/// where the side's is 0.165 at its slowest), and patch 7 of that 10-sided hole turned over. Of
/// the drawn holes, 323 of 346 filled, now 326 (holes 138 on a plane, 202 on a bump and 532 on a
/// sphere, each refused "Fold" before).
inline constexpr short QelVyrVersionLevel_Fill_SideFitRunsItsSidesWay = 5920;

/// The curve interprox measures its result against its points: a pull that ends farther from them,
/// in root mean square, than the curve it began as is refused, the curve given back as it was and
/// the text giving both figures. Before it such a pull was answered as a success: of 3840 pulls of
/// lines of degree 1 to 5 on 1 to 12 arcs through 5 to 40 points of a wave, energy weights 0, 1e-3,
/// 0.1 and 1, plain, rational, far from the origin or reversed, 198 ended farther (up to 1.37
/// times).
inline constexpr short QelVyrVersionLevel_InterproxCrv_PullEndsNearerItsPoints = 5921;

/// The intersection of two curves or edge curves merges an overlap as the edge curve computation
/// does from `QelVyrVersionLevel_EdgeCurve_FootPairedEnds`: each end paired with the foot of its
/// point of the first curve on the second, also in the overlap's limits; no split of a stretch
/// shorter than a tenth of the resolution; no merged curve past 8192 pairs, nor one whose curves
/// part by more than the tolerance (or the tenth of the resolution the map promises) at the map's
/// samples or between them, where its gap is measured; and its run refuses, with 0x20008 naming the
/// curve, its reach and the bound, a curve that reaches past the infinite length within its limits.
/// Before it the ends kept the parameters the search had snapped to the ends of the second curve: a
/// cubic 0.03 resolution inside its copy on a sheet was merged 3e-5 off its feet (20 of 20); a
/// quadratic rounding a corner within three resolutions was refused within ten; a border 27.66 off
/// a p-curve was merged within 26.17; and a cubic standing still over a segment was merged with a
/// gap of 1e-10 resolution where its curves lie 0.04 resolution apart.
inline constexpr short QelVyrVersionLevel_CurveIntersection_MergeWithinTolerance = 5923;

/// A fill that folds, once one of its sides was read C2 at its knots (a quadratic of several arcs
/// read by its quintic, whose arcs narrow around each of the quadratic's knots and at its ends, so
/// that its poles crowd there), is made again once, whichever patch folds, and taken when it does
/// not fold: the position combs of the sides read C2 run linearly in the parameter, their
/// coefficients at the poles' Greville abscissae, as those of sides below C2 ran before the sides
/// were read C2, not by pole index; and the bounded corner pull moves the poles that lie within
/// every border's end arc as it moves the corner's own. Before it a law by index turned the cross
/// vectors fastest where the poles crowd, and the bound held the pole beside the corner's back by
/// a few percent, a step that the corner's comb derivative reads over the end arc: beside an end
/// arc of 0.0014 of its border a step of 37 read as 1.3e5, 367 times the border's speed, and the
/// twist shared from it turned patch 7 of a 7-sided hole on a cylinder over, its sides quadratics
/// of 13 to 62 arcs (refused "Fold"). A fill that does not fold is made as before. Of the drawn
/// holes, 326 of 346 filled, now 328 (holes 352 and 392 on the cylinder); hole 552 on the sphere,
/// refused "Fold", is refused "Inner G1" at 1.17 degrees.
inline constexpr short QelVyrVersionLevel_Fill_FoldRemadeOverCrowdedPoles = 5924;

/// The curve interprox with free ends fits again a pull whose feet, stretched arc by arc over each
/// arc, took it farther from its points than it began: the feet stretched as a whole, the first and
/// the last onto the ends of the curve and those between in proportion, no narrow arc merged.
/// Before it such a pull was refused: the stretch of each arc could move a foot far from its
/// point's nearest point; a quadratic line of 2 arcs pulled through 5 points of a wave took the
/// point at 7.5 of 10 to the middle knot, where the line stands at 5.1, and with no energy ended
/// farther (0.70 to 0.82 in root mean square). Of 3840 pulls of lines of degree 1 to 5 on 1 to 12
/// arcs through 5 to 40 points, plain, rational, far from the origin or reversed, 198 were refused,
/// now 117, all with energy weights of 1; the 73 with weights 0, 1e-3 or 0.1 end nearer (0.27 of
/// the line's distance at the median).
inline constexpr short QelVyrVersionLevel_InterproxCrv_FeetStretchedAsAWhole = 5927;

/// The edge curve computation measures its curves between the samples of its map too, as the
/// intersection of curves does from `QelVyrVersionLevel_CurveIntersection_MergeWithinTolerance`:
/// at the points that the map pairs inside each interval between its pairs, sixteen times an
/// interval and climbed about the highest. The result answers the largest distance as its gap, and
/// there is none where it lies beyond the tolerance (or a tenth of the resolution, if that is
/// more). Before it the gap was measured at the feet the map samples only: a cubic over a segment
/// that stands still at its middle, generated twelve times, was merged with a gap of 7e-11 to
/// 2.6e-10 resolution (0.031 twice) where its curves lie 0.036 to 0.049 resolution apart, and a
/// Bezier curve of degree 9 that rises from a segment to 8 resolutions at a third of its parameter
/// with a gap of 5.16; the gap now holds that distance, up to 1.16 times it.
inline constexpr short QelVyrVersionLevel_EdgeCurve_GapMeasuredBetweenSamples = 5929;

/// The fill made again over crowded poles is made again only when a patch that folds lies beside
/// a side read C2 at its knots (patch f folds by itself or against patch f + 1 across the inner
/// curve that ends on side f: sides f and f - 1), any patch the fold measure finds folding and not
/// only the first it names, so that whether a run is made again does not depend on the side the
/// hole's numbering starts from; and it pulls with the corners only the poles within the end arcs
/// of the half sides read C2, and only where the arc is narrow: where a pole's leg of the border
/// from the corner's side is shorter than the eighth of its vector's height that the bound keeps
/// across, so that the step by which the bound holds it back, read over the end arc, would outrun
/// the border's speed at the corner (h < p height / (8 |B'|)). Such a pole keeps across the border
/// the lesser of that eighth and its leg: it moves by its fade alone unless its vector would come
/// nearer the border than that, and is held there, on the inner side. A run made again that raises
/// leaves the first run's "Fold". Before it the poles of every border's end arc were freed, inner
/// curves and sides as given included, whatever the arc's width, and nothing kept their vectors
/// inside: a comb whose end arc is 0.03 of its border, its corner vector 16 times what the corner
/// asks, had its second pole's vector pulled 0.50 across the border (1.55, and the comb 0.28
/// across, for 25 times); the run was made again after any fold once any side was read C2, and an
/// error of the run made again went out in place of the first run's "Fold". Of the drawn holes 328
/// of 346 fill at both levels, the same holes with the same surfaces bit for bit (352 and 392
/// beside quadratic sides among them); the runs made again free 123 pole moves from the bound, not
/// 174, none on an end arc above 12.4 % of its border, and none has to be brought back. Hole 552,
/// which folds beside no side read C2, is no longer made again: it is refused "Fold", as before the
/// remake, not "Inner G1" at 1.17 degrees (hole 438, none of whose sides is read C2, was never made
/// again). From every side given first and either way round, holes 352 and 392 fill and the 18
/// refused holes keep their causes; holes 552 and 726 fill one way round only, at 5929 too.
inline constexpr short QelVyrVersionLevel_Fill_NarrowEndArcPullKeptInside = 5930;

/// The offset's approximation path hands the approximation its starting degrees, the surface's own
/// (1 where it has no knots), and the approximation raises them towards the maximum ones until the
/// fit on the starting knots meets the tolerance, its peaks between the Gauss points climbed (on
/// the surface's own knots, which cap the arcs, a degree whose Gauss points alone passed was kept,
/// and 15 of 192 generated offsets that met their tolerance at degree 11 missed it); when none
/// does, it takes the degrees of the least estimated work (the error of degree p falling with n
/// arcs as n^-(p + 1)), or, where every one would pass a cap of arcs, those of the least distance,
/// and cuts arcs at them. Cutting at degrees so estimated stops once four times the estimated arcs
/// each way leave the distance no lower than on the starting knots. Before it the approximation
/// fitted and cut at the maximum degrees, 11 by default, whatever they gained: beside a fold of the
/// offset beyond the radius of curvature, where the distance hardly falls with the degree (3.7 at
/// degree 3, 1.2 at 11), an offset by 4.3 of a rational bicubic of 2 x 2 arcs with a corner pole
/// pulled back within 1e-3 took 55 x 63 poles of degree 11 in 0.65 s (release build; 13 s under the
/// fuzzer's instrumentation), and now takes 44 x 59 of degree 5 in 0.1 s; a fold no degree meets
/// (-2.87 off such a patch) stops at 32 x 29 poles of degree 6 in 0.03 s, its deviation 3.2 as at
/// degree 11.
inline constexpr short QelVyrVersionLevel_Offset_DegreesRaisedWhileTheyPay = 5931;

/// The wall along a curve of a surface refuses a start or end height beyond the model's infinite
/// length (1e12 times the scale), naming the height, its value and that bound. Before it such a
/// wall was made: its rims were fitted within a hundredth of the resolution at the rounding of
/// values that large, arc after arc toward the cap of 10,000 arcs; a wall 1.3e13 high in a factory
/// of scale 1e-3 (infinite length 1e9), drawn by the factory fuzzer, took 450 MB and some 6 s a
/// run in the fuzzing build for a surface no caller can use.
inline constexpr short QelVyrVersionLevel_PocketWall_HeightsWithinInfiniteLength = 5932;

/// The segmentation reads the lengths of its cuts from the first, and the cuts again from the
/// balanced lengths, on one length table of its curve over the cuts. Before it each length was
/// measured from the first cut afresh and each cut walked to from it again, work that grows as the
/// square of the number of arcs: a quintic spiral of 20 arcs cut into 100 took 6.1 ms, now 0.8 ms,
/// the cuts the same to 3.6e-15 and the deviation the same; a damaged curve of the factory fuzzer,
/// refused either way, took 0.37 s, 4.3 s a run in the fuzzing build, now 3 ms and 0.09 s.
inline constexpr short QelVyrVersionLevel_Segmentation_CutsOnOneLengthTable = 5933;

/// The interpolation of points of space solves its spline with the end conditions scaled to rows of
/// unit size, and measures it at every knot as the curve made from it evaluates: a result that
/// misses a point by more than the resolution is refused with `QelFrFOpeInputError` 0x20008,
/// "points" on chord lengths and "knot vector" on imposed knots (naming the point, the miss and the
/// spans), and so is an imposed vector with two knots within its knot epsilon. An imposed vector
/// below degree 3 still has the cubic fitted down to it, as its header says, measured only through
/// points past the model size, as at every level; the scaled rows change the rounding of every
/// interpolation, by some 1e-16 of its values where the spans are even. Before it the not-a-knot
/// rows, whose factors grow as the inverse cube of the spans about them, swamped the rows of the
/// values in the factorisation, and only points past the model size were measured: on chord
/// lengths, two points of a helix 1e-8 apart among points some 6 apart were missed by 2678 (36 of
/// 192 such sets missed, by up to 8.4e9; none now); 4 points of a helix on knots with a last span
/// 1e-4 of the others were missed by 2.3e-3, and by 62 once moved 3e5 out; a record whose second
/// knot lay 5e-39 from the first answered a curve with poles of 6e43, 18 off a point. Of 28416
/// generated interpolations on imposed knots of degree 3 to 7 (4 to 23 points, one span or a
/// grading of all shrunk to 1e-14 or stretched to 1e6, reversed, 3e5 out, with end tangents or
/// none), 5750 answered off their points; now none does: 1718 of them pass through the points, and
/// of the 6077 refused (5728 for knots within the epsilon, 349 for a miss) 2045 passed before, 2035
/// of them on knots within the epsilon and 10 missing by 1.0e-3 to 2.4e-3 on spans 1e6 or 1e12
/// apart.
inline constexpr short QelVyrVersionLevel_PointInterpolation_HeldToThePoints = 5934;

/// The wall along a curve of a surface fits its rims no finer than the noise of their values: once
/// a pass of the fit leaves its worst span no better than half the best it had reached, the rims
/// are differenced at the Gauss samples of each failing cell, at parameters a knot's separation
/// apart, less the bend their second derivative gives over that separation, and where twice the
/// lower median over the cells of their largest such difference is above what the rims were judged
/// by, they are judged by it and the fit starts again from its first knots. Before it the rims were
/// judged by a hundredth of the resolution or by the rounding of values of their size, below the
/// noise of the normal of a support far from the origin times a large height, and arcs that no knot
/// could bring within it were added toward the cap of 10,000: a wall 9.8e12 high along a p-line of
/// a rational bicubic 1e4 from the origin, in a factory of scale 100, drawn by the factory fuzzer,
/// took 8621 poles in 0.44 s (12.9 s a run in the fuzzing build), now 336 poles in 7.5 ms (0.26 s).
inline constexpr short QelVyrVersionLevel_PocketWall_RimsJudgedAboveNoise = 5935;

/// The distance from a point to a helix of constant radius seeks the nearest point in closed form
/// within a turn of the point's height, where it lies: there the slope of the distance turns at
/// most twice a turn, and each place where it rises through zero is solved and finished on the
/// helix. Before it the helix was searched on its tree of quintic pieces, which a helix of many
/// turns fills to the tree's depth bound with pieces of several turns each, whose boxes all reach
/// the point: on a helix of radius 10 and 255,500 turns each search visited all 16384 pieces,
/// 36 ms in a release build (the record fuzzer's judge of a fit to it took 9 s, 53 s under the
/// fuzzer's instrumentation), and answered another turn than the nearest at 194 of 257 points, up
/// to 1.5e-8 farther; a search now takes 1.6 microseconds and is never farther.
inline constexpr short QelVyrVersionLevel_NearestPoint_HelixFeetWithinATurn = 5936;

/// The offset refuses a tolerance below the rounding of its values, 256 units of the last place of
/// their largest coordinate, below which the platform's fits judge a deviation to be rounding.
/// Before it a tolerance was refused only below the noise length of the model (1e-9 times the
/// scale), which lies below that rounding in a factory whose scale is too small for the model, and
/// the fit was worked down to the rounding for a surface that missed the tolerance: an offset by
/// 2.36 of a rational bicubic of size 40 asked 1e-15 in a factory of scale 1e-6 took 60 x 67 poles
/// of degree 11 in 0.55 s (release build; 11 s a run in the fuzzing build) to answer 2.1e-12, and
/// the same ask of an offset folded beyond its radius of curvature took 28 s. Both are now refused
/// at once, the error naming the tolerance and that rounding.
inline constexpr short QelVyrVersionLevel_Offset_ToleranceAboveValuesRounding = 5937;

/// The edge curve computation and the intersection of curves give their map at each pair the slope
/// of the feet, from the derivative of the foot condition (C1(t) - C2(s)) . C2'(s) = 0, that is d s
/// / d t = C1'(t) . C2'(s) / (|C2'(s)|^2 - (C1(t) - C2(s)) . C2''(s)), where they took the ratio of
/// the speeds, which is that slope only where the curves coincide, and the secant where the foot is
/// no nearest point or the second curve stands still within the map's accuracy; they end a stretch
/// that ends at an end of the second curve where the first crosses the normal plane of the second
/// there, the point whose foot is that end; and they hold the map to no less than 64 roundings of
/// the largest coordinate of the curves. Before it the map missed the feet by the error of its
/// slopes times its intervals, so that halving them only halved the miss; the stretch ended at the
/// foot of that end on the first curve, whose own foot lies short of the end or, where the first
/// curve overhangs, past which the feet stand still, which no map follows; and beyond some 1e9
/// resolutions from the origin the map split the intervals where the noise of the feet missed it up
/// to its cap. A space curve 0.2 beside the border of a rational patch 4e4 long, merged with the
/// border's p-curve in two parts within 11.8 at a resolution of 1e-5, took 6349 pairs for the first
/// part and refused the second, and their intersection refused their overlap (now 85, 83 and 167
/// pairs); of 160 generated curves up to 0.9 tolerance beside p-curves, within tolerances of 1e-6
/// to 10, 15 were refused for want of pairs and 12 for feet that stood still past an end, and 19
/// ends fell short of both curves' ends (now none), the maps taking 18 to 6994 pairs, now 18 to
/// 252.
inline constexpr short QelVyrVersionLevel_EdgeCurve_MapFollowsTheFeet = 5938;

/// The nearest point on a surface settles a cell of a rational patch by one descent only where the
/// distance has one minimum at every level of its square that the cell's net reaches, where it took
/// one minimum at the least distance found so far for proof: on a rational patch the quotient can
/// have other minima there, and the descent fell into one. Its descents, where the joint step gains
/// nothing, step along one parameter alone, and go on along a side on which rounding puts a
/// parameter, answering the distance of the place they answer (before it a far pole's speed along
/// the side made that 1.6e-4 for a distance told of 6.5e-6, where 3.3e-8 lay along the side).
/// Before it, on 140 generated folded patches (poles pulled across their neighbours and tight Z
/// folds, rational with weights up to 30 to 1, uneven knots, far from the origin, reversed, sizes
/// 1e-3 to 1e3), 19 of 22,400 points were answered farther than the nearest by more than 1e-12 of
/// the model's size, 4 by more than 1e-6 of it, up to 1000 times (8.5e-3 where 8.5e-6); now 14,
/// none by more than 1e-6 of the size, since a cell far larger than the distance still ties with
/// the best by the rounding of its net; the searches take some 15 % longer.
inline constexpr short QelVyrVersionLevel_NearestPoint_FoldsSoughtToRounding = 5939;

/// The border transition checker, without a count of its caller's, takes at most 4000 regular
/// samples for the borders' length, and still no fewer than its arcs need, where it took one per
/// unit of scaled length up to the model size; its maxima are still closed in on between the
/// samples. Before it a border 4e5 scaled units long took 400,438 samples, each a nearest point on
/// the other border and a place on the mapping: some 6 s of the geometric match in a fuzzing run
/// (0.18 s in a release build, now 3 ms), up to 1e6 samples. Samples that far apart can step over a
/// feature narrower than their spacing; from the level that sees every arc its arcs are measured
/// too.
inline constexpr short QelVyrVersionLevel_BorderTransition_SamplesCapped = 5940;

/// The speed-following mappings hold the arc length of each piece within the larger of their share
/// of the fine length and the accuracy of the length measure, 1e-12 of the curve's length. Before
/// it they asked for less than the measure resolves: on 23 generated borders in a factory of a ten
/// millionth of their size (a hundred times its model size), 6 were halved to the 4096 pieces a
/// curve may have, now 171 to 536; within the model size (3e-5 of their size), at most 791 pieces
/// before it and 536 now, all within twice their tolerance.
inline constexpr short QelVyrVersionLevel_GeometricBlend_MappingWithinLengthAccuracy = 5941;

/// The curve fitting refuses, when it approximates, a deviation below the rounding of the curve's
/// values, 256 units of the last place of their largest coordinate at the curve's samples of every
/// arc and quarter turn, below which the platform's fits judge a deviation to be rounding; an exact
/// conversion, and the segment given to a curve shorter than the deviation, are still answered.
/// Before it any positive deviation was worked to: a smoothing of samples asked 4.7e-159 took 999
/// arcs of degree 5 in 0.12 s (release build; 6.5 s a run in the fuzzing build) to answer a
/// deviation it could not meet. It is now refused at once, the error naming the deviation and that
/// rounding.
inline constexpr short QelVyrVersionLevel_CurveFitting_ToleranceAboveValuesRounding = 5943;

/// The offset's default path, measuring its fit against S + d N between the samples, climbs from
/// every sample within 0.7 of the highest that tops its neighbours along u or along v, a ridge as
/// much as a peak. Before it only the samples that topped all four neighbours were climbed, each
/// between them, so a peak that rose between samples beside a higher one went unseen: an offset by
/// 1066 of a bicubic of size 4e4, fitted on one arc of degree 11 within 1, was reported 1614.86 off
/// where it lies 1649.87 off at equal parameters; of 384 generated offsets (rational or not, uneven
/// knots, reversed, 1e4 from the origin, corners pulled across, distances 0.05 to 4.5, tolerances
/// 1e-2 to 1e-6), 3 were reported below the gap found on a 121 x 121 grid, none now; on a 400 x 400
/// grid some 3 % of folded offsets are still read below the gap, by up to 4.7 %, all far above
/// their tolerance (crests along a diagonal, narrow spikes). The measure takes some 1.6 times as
/// long (3 ms more a run in a release build). A spike narrower than the samples' spacing can still
/// be missed: 90.15 reported for 91.93 on a folded patch offset by 34.2 within 0.1.
inline constexpr short QelVyrVersionLevel_Offset_GapClimbedAlongRidges = 5946;

/// The nearest point on a surface searches again, once a piece is done, the cells on which it spent
/// the bounds of its subdivision and whose nets still allow a place nearer than the best found, the
/// lowest bounded first and of cells bounded alike the larger, each on a net of its own part of the
/// patch and with the bounds of a whole piece, up to four a piece. Before it each such cell got one
/// descent, which was answered whatever the net still allowed: on a rational patch 4e-3 across with
/// a weight of 2480 a piece spent its bounds on a valley that ties with the best found and answered
/// 2.2e-4 for a point 9.4e-13 from the patch; on 24,000 points off generated patches with weights
/// up to 10,000, 33 were answered farther than the place they lie off, 26 by more than 1e-6 of the
/// size (up to 5.5 %), now 2, none by 1e-6; the searches take some 18 % longer.
inline constexpr short QelVyrVersionLevel_NearestPoint_SpentCellsSearchedAgain = 5947;

/// The spine fit, which follows the build's level, tries the knots of a trial whose solve fails
/// again once every arc of them holds a sample, giving an arc without one a sample in the middle
/// half of its arc length; a solve that fails with a sample on every arc is refused with 0x20008
/// "tolerance", and a curve that stands still at a sample, gives no sample in such an arc, or
/// measures 0 between two samples with 0x20008 "curve". Between its samples it also measures the
/// spine at every knot where the spine has no tangent continuity, every inner knot at degree 1,
/// where its distance from the curve peaks in a corner. Before it a redistribution of the knots
/// could leave arcs without samples, whose poles had no condition, and the fit answered neither a
/// curve nor an error, as it did where the curve stood still at a sample; and that corner was read
/// from parabolas through points beside it. Of 516,096 fits of the factory fuzzer's waves (uneven
/// knots, rational, reversed, far out, at scales 1e-3 to 1e3 in factories of scales 1e-6 to 1e6, to
/// degrees 1 to 7, at half, once and twice a tolerance of their scale), 552 answered nothing and
/// 168 a spine up to 10.5 % beyond its tolerance, all at degree 1; now none.
inline constexpr short QelVyrVersionLevel_FitSpine_EmptyArcsSampledCornersMeasured = 5948;

/// The interpolation of points of space, and that of points of a surface made with a configuration,
/// hold an imposed vector of any degree to their points and solve their spline about the middle of
/// the points' box. Below degree 3 the cubic is brought down to the vector through the points at
/// its knots, held a trillion times heavier than the least squares between them, and measured and
/// refused as at degree 3 and above ("knot vector"); a vector of degree 0, whose steps cannot pass
/// through the points, is refused. Before it the cubic was fitted down by least squares alone,
/// which misses points that are not collinear by far more than the resolution: answered so within
/// the model size and refused as "points" past it; and the spline was solved on the values as they
/// stand, whose rounding near the infinite length moved it off its points. Of 54080 generated
/// interpolations (a helix of radius 10 or 1e4 moved up to 9.6e11 out, 4 to 23 points, on chord
/// lengths or on uneven imposed knots of degree 1 to 7, one span or a grading shrunk to 1e-6 or
/// stretched to 1e4, reversed, with end tangents or none), 12288 below degree 3 past the model size
/// were refused, 11332 of which an exact interpolation on their knots meets within the resolution,
/// 3072 within it answered off their points, and 32 of degree 3 to 7 with coordinates of 3.2e11 and
/// more were refused, missing a point by up to 1.4 times the resolution; now every one passes
/// through its points, in factories of scale 1e-3, 1 and 100 alike.
inline constexpr short QelVyrVersionLevel_PointInterpolation_LowDegreesAndFarPointsHeld = 5950;

/// The border transition checker, where it takes fewer regular samples than one per unit of scaled
/// length or than the borders' arcs need (either bound of 4000, without a count of its caller's),
/// also measures its maxima at every place where the borders' curves show an arc (the second
/// border's through the coupling, or at their nearest point on the first), and climbs the highest
/// peaks among them. Before it a feature of a few arcs narrower than the samples' spacing could go
/// unseen: a bump 0.002 high of four arcs 0.003 to 0.024 wide, on a border 40 long at scale 1e-3,
/// was reported below its height on 49 of 80 generated borders; at scale 1, on a border of 20,000
/// arcs, a bump 0.0014 high was reported as 3.6e-15 on 4 of 15. From it, on none.
inline constexpr short QelVyrVersionLevel_BorderTransition_SeesEveryArc = 5952;

/// The comparison of bodies measures its distances, and places its points in faces, at the level of
/// its caller's configuration, which the topology call-backs' comparison and the check of a
/// replayed topological operator's result give it. Before it they ran at level 0, without the mends
/// of the nearest points since (those of 5936, 5939 and 5947 among them): a face on a bicubic whose
/// poles lie on one line, compared with a copy moved 5e-4 across it, took 0.34 s in a release
/// build, each nearest point halved to the bounds of the search; now 1.5 ms, with the same answer.
inline constexpr short QelVyrVersionLevel_BodyComparison_DistancesAtTheCallersLevel = 5954;

/// The offset's default path, from the top of each climb of its gap along u and v, climbs on along
/// the two diagonals of the climb's box as well, so that a crest running slanted across the
/// parameters, on which searches along u or v alone stop at once, is followed to its top; the
/// figure is never below that of the climb along u and v alone. Before it such a crest was read
/// where those searches stopped: an offset by -4.5 within 1e-6 of a zigzag bicubic with a corner
/// pole pulled across was reported 8.5019 off where a 400 x 400 grid at equal parameters finds
/// 8.9987 (5.5 % below); now 8.7244 (3.0 %). Of 384 generated offsets (rational or not, uneven
/// knots, reversed, 1e4 from the origin, corners pulled, distances 0.05 to 4.5, tolerances 1e-2 to
/// 1e-6), 13 were read below that grid's gap, by 0.006 to 5.5 %; now 3, by 0.09 to 3.0 %, all far
/// above their tolerance (on two other draws of 384, 9 by 0.003 to 8.1 % and now 6, the worst two
/// as before). Runs on the default path take some 1.3 times as long.
inline constexpr short QelVyrVersionLevel_Offset_GapClimbedAlongDiagonals = 5961;

/// The interpolation of points, bringing a cubic down below degree 3 through the points at its
/// knots, fits it about the middle of the cubic's poles, as the spline itself is solved about the
/// points' middle. Before it the poles were fitted as they stand, whose eliminations round at some
/// ulps of the coordinates times the ratio of the spans: helices of radius 10 and 1e4, through 5
/// and 9 points on uneven knots 1e12 from the origin, brought down to degrees 1 and 2, passed
/// through their points but left the least squares of the cubic held at them by up to 3.58
/// between the knots; now by up to 4.6e-4, the rounding of coordinates of 1e12.
inline constexpr short QelVyrVersionLevel_PointInterpolation_LoweredAboutThePolesMiddle = 5962;

/// The surface approximation climbs the peaks of its distance to the input from every sample that
/// tops its neighbours along u or along v, each search to a millionth of its bracket or to the
/// share that the rounding of the values leaves, until a sweep raises the peak by less than that
/// (at most 64 sweeps); a distance within 200 times the rounding of the values is noise, climbed as
/// before. Before it only the samples that topped all four were climbed, by three sweeps each to
/// 0.005 of its bracket, which stop short on a crest slanting towards a border: an offset's
/// approximation on 2 x 2 arcs of degree 10 was reported 0.810 off where it lies 0.856 off at equal
/// parameters (now 0.883); of 424 generated offsets on the approximation path (rational or not,
/// uneven knots, reversed, 1e4 to 1e6 out, folded, border poles pulled back), 8 were reported below
/// the gap found on a 121 x 121 grid, by up to 7.4 %, now 1 (a peak between the samples); 1.6 %
/// more time.
inline constexpr short QelVyrVersionLevel_ApproxSurface_PeaksClimbedToTheirTop = 5964;

/// The spine fit, which follows the build's level, reads its arc lengths on the platform's length
/// table of the curve, to about 1e-13 of its length; it gives the spine a knot of full multiplicity
/// at the arc length of each corner of the curve (an inner knot where its tangent turns by more
/// than the angle resolution, or where the curve stands still on a side, the direction it moves in
/// there), sampled with the tangent on its left; it measures the spine between
/// samples at twice as many points, refines its samples for the knots where a solve fails with a
/// sample on every arc, and its refusal "tolerance" names the sharpest bend it could not follow.
/// Before it the quadrature stopped at its third halving without saying so: on a rational arc of
/// weights 1, 3000, 0.01, 1 it measured the first gap between samples as 64 for 5.1, and such fits
/// were refused as if the curve stood still or its equations were singular; a curve with a corner
/// was refused "tolerance" at every degree. Of 1680 fits of a generated family (degrees 2 to 5 on
/// uneven knots, half with a corner, half with weights up to 1e4, reversed, far out, at scales 1e-3
/// to 1e3, to degrees 1 to 7), 522 answered within their tolerance, 31 off it or off the curve's
/// length, and 419 were refused "curve" or singular; now 1300 answer within it, none off, and the
/// other 380 are refused with the bend named. Not every such refusal is a bend too sharp: a
/// failing condition could be counted on a short arc before its own, which the growth would not
/// split, or the insertions ran out; of 2880 fits at degrees 2 to 7 with weights up to 100, 15 are
/// refused where a fit to half the tolerance answers within it.
inline constexpr short QelVyrVersionLevel_FitSpine_LengthTableAndCornerKnots = 5965;

/// The parallel curve on a plane, made with a configuration, is refused with 0x20008 where its
/// offset reaches the radius of curvature on the side it goes, so that the parallel folds back, and
/// where the parallel leaves the maximal limits of its plane, naming the offset and the bound; its
/// sampled parallel keeps every sample rather than 50, and adds samples where its spline strays
/// from the parallel by more than the resolution. Before it both offsets were answered as success:
/// a law of 1e300 gave a p-curve 1e300 out in (u, v), a law of 60 along a parabola of radius of
/// curvature 50 to 53 a curve running back, up to 26 nearer the parabola than 60; and the spline
/// through 50 samples strayed from a far parallel, by 10.7 at an offset of 48,000 from a curve 20
/// long. Of 2984 generated parallels (laws constant, linear and varying, rational and uneven
/// curves, jointed, far out, reversed, at scales 1e-3 to 1e3; within and beyond the fold, 2e6 and
/// 1e300 out), measured at 301 points against the law at their foot on the curve, 1174 were
/// answered off by more than the resolution or off their plane, now 28, none folded or off its
/// plane; a fold is refused only where the parallel runs back between its cusps over more than the
/// resolution, so no parallel answered within the resolution before is refused.
inline constexpr short QelVyrVersionLevel_ParallelCurve_FoldsAndFarOffsetsRefused = 5967;

/// The geometric blend measures the distances from its borders to their curves, by which it judges
/// its joints, at the level of its configuration. Before it they ran at level 0, which differs from
/// the caller's level only on helix pieces: there the nearest point was sought on the helix's tree
/// of pieces, without the closed form within a turn of 5936. On 80 generated blends between coaxial
/// helix chains (1 to 400 turns, one or two pieces, reversed or not, near the origin or 1e4 from
/// it) the answers are the same at both, surfaces to the bit and refusals alike; the largest gap
/// read differs by at most 3.5e-13 of some 9.5e-4, and the measure of the joints takes up to 2.2
/// times as long (0.027 to 0.058 s on 100 turns).
inline constexpr short QelVyrVersionLevel_Blend_JointDistancesAtTheCallersLevel = 5969;

/// The offset's approximation path cuts its arcs only while its patches stay checked at no more
/// than 2^19 samples in all (2 p + 3 each way on each patch of degrees p), or four times those of
/// its first fit on the surface's own knots when that is more, the rounds' cuts taking the worst
/// rows first within what is left; a fit that misses there is the result, with its deviation.
/// Before it the cuts ran to 256 arcs each way: an offset by 4.3 of a rational bicubic folded
/// beyond its radius of curvature, within 1e-3, took 130 x 128 arcs of degree 5, checked at 2.8
/// million samples, in 1 s (release build; some 13 s a run under the fuzzer's instrumentation, past
/// its 10); it now stops at 60 x 57 arcs in 0.17 s, 0.135 off. Of 144 generated offsets beside
/// folds (rational or not, uneven knots, 1e4 from the origin, reversed, within 1e-3 or 1e-4), 124
/// answer as before; 16 of the 113 that met their tolerance now miss it, by 4 to 4000 times, and
/// the slowest run takes 0.23 s where it took 5.1 s. A bicubic of 100 x 100 arcs offset by 0.5
/// within 1e-3 at degrees up to 3 meets it on 210 x 205 poles as before (against a cap of 2^19
/// alone, 202 x 202 and 4.9e-3 off).
inline constexpr short QelVyrVersionLevel_Offset_ApproximationChecksCapped = 5963;

/// The curve match's smoothing is refused with 0x20008, naming the shortest knot span, where
/// rounding decides its solve: where one step of iterative refinement would move its poles by more
/// than a hundredth of their extent and by more than the resolution. The curve is left as given.
/// Before it such a solve was answered as success: a rational cubic 6e4 across, its last knot span
/// 1.7e-12 long, got poles 1.4e13 out, its far end evaluated 3.5e-3 from where it stood. Of 960
/// generated matchings (cubics and quintics on uneven knots, rational or not, about the origin or
/// 1e4 from it, reversed, one end span ordinary or 1e-6 to 1e-9 of the range, either end, orders 1
/// to 3), the 441 answered within their tolerance (ends in place, poles within the resolution of
/// those of the same smoothing of the curve reversed) are answered as before, bit for bit; 318 are
/// refused, none of them answered within it before, nor any of the 192 without a short span. The
/// other 201 are still answered, ends in place, poles 1e-3 to 365 from those of the curve reversed.
/// On the same curves a thousand times smaller than a model of scale 1, 3 of 640 within their
/// tolerance are refused (9 without the resolution's floor).
inline constexpr short QelVyrVersionLevel_CurveMatch_RoundingSmoothingRefused = 5981;

/// The spine fit, which follows the build's level, gives every arc of its knots a sample before it
/// tries them, so that the trial counts each failing condition on the arc that holds it; where no
/// failing arc is as long as 5 tolerances times the degree it splits them down to the tolerance,
/// and it goes on inserting knots past its 20 insertions, a round at a time, up to its cap of 201
/// knots. Before it a condition past the tolerance could be counted on a short arc before its own,
/// which the growth would not split, and a bend sharper than such arcs follow stopped the growth as
/// the insertions did: the fit was refused "tolerance" where a spine within it exists. Of 2880
/// generated fits at degrees 2 to 7 (uneven knots, half with a corner, half with weights up to
/// 100, reversed, far out, at scales 1e-3 to 1e3), 15 were, now none; of 480 at degree 1, 292 were
/// refused, now 201; the fits take some 30 % longer.
inline constexpr short QelVyrVersionLevel_FitSpine_EveryArcSampledShortArcsSplit = 5982;

/// The involute of a circle refuses with 0x20008, naming the argument, its value and the bound it
/// broke, a tolerance not above 0, angles that are empty or over which the involute is no longer
/// than the resolution, an involute that leaves the maximal limits of its plane, and one that its
/// approximation on at most 512 arcs of degree 5 leaves beyond the tolerance; a refused run leaves
/// nothing in the factory. Before it all were answered, `Run` answering 0: a radius of 1e7 gave a
/// curve reaching 3.1e7 in (u, v), angles up to 1000 about a radius of 10 a curve 109 off the
/// involute at equal angles, an empty interval no curve. Of 616 generated involutes (radii 1e-3 to
/// 1e7, one negative; angles to 1e6, across 0, below it, reversed, empty; on a tilted plane far
/// out; scales 1 and 1e-3; within 1e-3 and 1e-6), 260 were answered within their tolerance and
/// plane, 244 off (212 beyond the limits) and 112 with no curve; now 256 answer with the same poles
/// and 360 are refused; the 4 lost are involutes 5e-6 long at a resolution of 1e-3.
inline constexpr short QelVyrVersionLevel_Involute_KeptWithinPlaneAndTolerance = 5983;

/// The offset's approximation path cuts its arcs while its patches stay checked at no more than
/// 3 x 2^18 samples in all (or four times those of its first fit, when that is more), within the
/// time that a faster measure of its fits gained: some 30 % under the fuzzer's instrumentation and
/// 17 % in a release build, every answer the same to the bit, so that the folded offsets the
/// fuzzer found take some 5 s a run there, as at 2^19 before. Before it the cap was the 2^19 of
/// `QelVyrVersionLevel_Offset_ApproximationChecksCapped`: 4.3 off a rational bicubic folded beyond
/// its radius of curvature, within 1e-3, stopped at 60 x 57 arcs, 0.135 off; it now stops at 70 x
/// 72, 0.080 off, in 0.17 s (release build). Of 144 generated offsets beside folds (rational or
/// not, uneven knots, 1e4 from the origin, reversed, within 1e-3 or 1e-4) 98 meet their tolerance
/// where 97 did (113 before the cap); the 15 that the cap still leaves short miss by 1.08 to 1310
/// times where they missed by 4.7 to 4100, none is farther than before, and the slowest run takes
/// 0.27 s where it took 0.19 s. A result that misses is answered with its deviation, as before.
inline constexpr short QelVyrVersionLevel_Offset_ApproximationChecksRaised = 5984;

/// The surface approximation's climb of a peak that runs out of its 64 sweeps along u and v while
/// the peak still rises goes on from where it stopped, also along the diagonals; a peak still
/// rising after them leaves its block failing, to be cut again. Before it the value reached at the
/// 64th sweep was taken as the top. On 540 generated offsets on the approximation path (the family
/// of 5964, folds included) 532 answer bit for bit; 8 figures rise by up to 2.4 % on the same
/// surfaces, two of them from a peak taken below the gap on a 1001 x 1001 grid (8.433 for 8.437);
/// some 2 % more time. Of 30 narrow crests slanting across the parameters, 13 were answered
/// within tolerance where a 700 x 700 grid finds them beyond it; two of them now give a true
/// figure or say they miss (before, 0.0070 was reported for 0.0113 and 0.0037 for 0.0106).
inline constexpr short QelVyrVersionLevel_ApproxSurface_UnfinishedClimbsGoOn = 5985;

/// The four-sided fill from curves whose one patch meets its sides but turns from the support of a
/// side asked tangency is made again: on its side strips with their end arcs halved, round after
/// round, then on strips whose pairs are fitted within a tenth of the distance tolerance, as they
/// are and with narrower end arcs; the first patch that meets its sides and does not fold is the
/// answer, else the first patch's refusal stands. Before it such a patch was refused as it came:
/// the Coons patch spreads the mismatch of the strips at the corners over their end arcs, and a
/// fit within the tolerance can turn a border's tangent by a degree over a short arc. Of 200
/// generated four-sided holes in tangency (p-lines, p-circles and p-NURBS of degree 2 to 7 and 1
/// to 40 arcs, on a plane, a saddle, a cylinder and a sphere, 1e-3 to 1e3 wide, up to 1e6 from the
/// origin), 160 filled before and 197 now, every one within its tolerances; 39 were refused "G1",
/// 0.51 to 3.3 degrees, and one "Fold", and the three still refused (two "G1", one "Fold") were
/// refused alike before. Patches that filled before are the same.
inline constexpr short QelVyrVersionLevel_Fill_FourSidedEndArcsNarrowed = 5986;

/// The surface approximation also measures a fit that passes at its samples on the input surface's
/// own knots where its cells hold some: on the knots, on degree even points between each two and on
/// the samples along a direction whose cell holds none (some 2^18 points a measure, the knots taken
/// evenly fewer beyond; every cell keeps its ends, so that many small cells reach 1.3 times that),
/// and it climbs every peak found there within 0.7 of the highest. Up to 8 rounds whose samples
/// pass while a climb fails cut on, in the direction whose samples lie farther from a peak found on
/// the knots; a fit that ends with a climb still rising says that it misses, functions too; the
/// offset's climbs of its gap go on where their 16 sweeps ran out, up to 4 x 64 sweeps more. Before
/// it a narrow crest of a NURBS surface was missed between the samples: of 24 generated crests as
/// narrow as their own arcs (degrees 3 to 5, uneven knots, rational, reversed, 700 and 1e4 out), 8
/// were answered within their tolerance where a 700 x 700 grid finds them beyond it and 11 figures
/// lay below the grid's; now none, 16 answer within (10 before) and 8 say they miss, in 21 % more
/// time. Three functions have no knots: 11 of 30 narrow crests of functions are still answered
/// within where the grid finds them beyond. Before it an offset's climb along a crest that no
/// diagonal follows stopped at 3.07 of 3.84; now it reaches 3.84.
inline constexpr short QelVyrVersionLevel_ApproxSurface_PeaksBetweenSamplesFound = 6004;

/// The four-sided fill takes a patch made again only when it converts into one C2 surface, as its
/// answer must where it becomes the result's new surface (a fill that redefines its former
/// result's surface takes the patch as it is). One that does not is not taken: no narrower end
/// arcs of the same strips are tried (their knots stay), the pairs fitted closer still are, and
/// where none answers the first patch's answer stands. Before it such a patch was taken, and a
/// fill asked degree 2, whose end arcs narrowed leave knots where the patch is only C1, would be
/// refused "C2" where its first patch was refused "G1". No generated hole reaches it: asked
/// degree 2, the first patch of each of 200 four-sided holes in tangency, and of 200 of one-arc
/// sides, is already refused "C2".
inline constexpr short QelVyrVersionLevel_Fill_RemadePatchIsOneC2Surface = 6005;

/// The corner compatibility of the fill's combs, which removes their knots within 0.0005 model
/// units where a comb is below C3, keeps each comb's first derivatives at both its ends. Before it
/// the removal kept the end points alone: on a hole 0.1 across at scale 1, each half of a side in
/// position turned its end tangent at the middle of the side on its own, by up to 1.8 degrees, and
/// the patches on either side of the inner curve that leaves the middle creased by as much
/// ("Inner G1"). Of 600 generated holes of 3 to 8 sides (plane, saddle, cylinder, sphere; in
/// position and in tangency; NURBS of degree 2 to 7 and 1 to 40 arcs, uneven, rational, reversed;
/// 1e-3 to 1e3 wide, up to 1e6 from the origin), 591 filled before and 598 now, every one within
/// its tolerances; the seven refused "Inner G1" (0.53 to 1.76 degrees), all 0.1 across in
/// position, now fill, creased by 0.009 degrees at most; 423 of the 591 are the same to the bit.
inline constexpr short QelVyrVersionLevel_Fill_CompatibleCombsKeepTheirEndTangents = 6006;

/// The curve match's smoothing finds its poles as the least squares of its energy's integrands at
/// Gauss nodes, by orthogonal factorisation of their moves from the poles given, instead of solving
/// the normal matrix, whose terms on a knot span h weigh some 1/h^3. It factors them from both ends
/// and refuses with 0x20008 "knot span", naming the shortest span, the two answers' difference and
/// the resolution, a smoothing whose two answers differ by more than the resolution, leaving the
/// curve as given. Before it, of 960 generated matchings (cubics and quintics on uneven knots,
/// rational or not, 1e4 out or not, reversed, one end span 1e-6 to 1e-9 of the range, orders 1 to
/// 3), 485 were answered within their tolerance and alike on the curve reversed on the same knots,
/// 142 with poles 1e-3 to 4.2 from the reversed curve's, 6 where the reversed curve was refused,
/// and 327 refused; now all 960 are answered within it, alike both ways, their energy no more than
/// before. A cubic whose end span is 1e-20 beside one of 2, refused "erreur interne" before, is
/// refused naming the span.
inline constexpr short QelVyrVersionLevel_CurveMatch_SmoothingByLeastSquares = 6002;

/// The sweep engine's cubic conversion across the marched sections (the process setting
/// "QelSweepToNurbsInterpolation" at 3) reads the weighted poles (x w, y w, z w, w) and end
/// derivatives that the sections of circles and conics give as rational sections: poles H / w, end
/// tangents (H' - P w') / w, the common knots on those poles; where the weights interpolated across
/// fall to zero or below, each section's weights are scaled by a factor of its own, which leaves
/// every section where it is. Before it the tangents of such sections, four values a pole, were
/// refused as not three: of 178 generated pipes, circles and conics (rational spines with weights
/// scaled per curve, 1e-3 to 1e3, to 1e6 out, reversed) all were refused; now 101 are within their
/// tolerance, 73 miss it and say so, and 4 miss it while their checker reads within, as 18 of 865
/// cubic conversions of other sections did before. Other conversions, and cubic conversions of
/// sections whose weights interpolated across stay positive, are the same.
inline constexpr short QelVyrVersionLevel_Sweep_CubicRationalSections = 6011;

/// The speed-following mappings of the geometric blend and its extrapolation read the arc length of
/// their samples, and find the middle of an arc they halve, on one table of each curve's arc length
/// (to 1e-13 of it), made once. Before it each halving walked along the curve to its middle and
/// measured the arc again, and each arc judged was measured afresh at five places, so that the cost
/// grew with the pieces times the length each measure covered: on 3,328 generated blends and
/// extrapolations and 512 chains of two the 5,760 mappings took 0.44 s instead of 2.2 to 2.6 s,
/// every verdict the same (3,264 within, 64 folding cones refused); a border 7e283 long, halved to
/// 4,096 pieces, took 0.13 s a run in a fuzzing build instead of 0.9 s.
inline constexpr short QelVyrVersionLevel_GeometricBlend_MappingOnOneLengthTable = 6007;

/// The older composite-curve mapping answers, at a w that ends one of its pieces, the parameter of
/// the sample that ends it, as the piece matches there. Before it the piece was evaluated there,
/// which misses that parameter by its rounding, up to some 60 units in its last place: on 37 of
/// 1125 generated chains of three pieces of one cubic (first span 1e2 to 1e12 times the others,
/// within the model, scales 1e-3 to 1e3) the chain ended 1 to 44412 resolutions off its end pole;
/// now all end within 2.5e-7 resolutions, as the precise mapping does.
inline constexpr short QelVyrVersionLevel_Mapping_UnprecisePiecesEndOnTheirSamples = 6001;

/// The surface approximation tests the input's breaks up to the third order, the highest that the
/// continuity analysis then measured, and calls a break with no jump up to it C3. Before it they
/// were tested up to the second order and one without a jump there was called C3, untested: a fit
/// asked C3 or more took the C2 knots of a bicubic for C3, put no knot there, and cut its cells
/// about them instead (a bicubic on uneven knots within 1e-3 at degrees 4 x 5: 11 x 4 arcs,
/// 7.1e-4 off; now its own 3 x 2 patches, 6.6e-14; rational 11 x 5, 6.7e-4 -> 6 x 2, 7.6e-4).
/// Fits asked C2 or less answer as before: 576 generated fits at C0-C2 gave the same bits; of 384
/// asked C3 or C4, 178 changed, all within their tolerance measured on the input.
inline constexpr short QelVyrVersionLevel_ApproxSurface_BreaksTestedToTheThirdOrder = 6001;

/// The nearest point on a surface halves a cell whose net lies below the square of the best
/// distance found by less than the net's own rounding, where that rounding is within 16 times the
/// square and the cell is wider than the distance both ways, up to 4 such cells a piece; before it
/// such a cell counted as a tie and got one descent: the rounding of a net is that of its largest
/// coefficient, and hid a point 7.9e-14 off a rational patch 3e-4 across, answered at 9.6e-11 (1 of
/// 4,800 points off generated patches with heavy weights, now none; searches take some 4 % longer).
/// The global search of a foot within a reach, which `GetParam` asks where Newton's start lands off
/// the point, searches by all the rules of this level, where before it searched by the oldest at
/// every level, and reads the nets at the reach until it finds a place within it. Before it the
/// nets of a rational patch were read at an infinite distance, told nothing and left every cell to
/// one descent: of 2,907 points taken on the curves of 190 generated skins that fold across, 36 got
/// `false` and a foot up to 27 off (2 % of the skin's size); now none. A `GetParam` that misses
/// costs about a fifth more (13.9 to 17.1 us for points off generated patches). Feet have no level
/// of their own: a replay holds `QelFormerFeetWithinReach` at its record's level, and an operator's
/// run at its configuration's (the outermost configured run on the thread, `QelRunLevel`), so that
/// an operator configured below this level finds the former feet live too, as its replay does. A
/// record of a run inside another that is not recorded replays at its own level.
inline constexpr short QelVyrVersionLevel_NearestPoint_RoundingTiesHalvedFeetWithinReach = 6010;

/// The spine fit at a largest degree of 1, which follows the build's level, places the knots of its
/// polyline by need: its first arcs as long as the curve's curvature lets a chord hold the unit
/// tangent at its samples, 0.7 of as many, at most 170, its end arcs cut in up to 16 towards
/// sqrt(tol / k); a failing arc is cut into as many as its straying asks. Where that is refused the
/// knots grown by halves are tried as before, and a refusal says how many arcs the polyline would
/// need to hold which bound. Before it the polyline grew by halving its failing arcs alone: of 480
/// generated curves (uneven knots, half with a corner, half with weights up to 100, reversed, far
/// out, at scales 1e-3 to 1e3), 201 were refused at the cap, now 60, none of them answered before;
/// with weights up to 1e4, 214 were, now 106. Every spine answered is within its tolerance both
/// ways and at equal arc length; fits at degrees 2 to 7 are the same to the bit.
inline constexpr short QelVyrVersionLevel_FitSpine_PolylineKnotsPlacedByNeed = 6003;

/// The geometric blend and its extrapolation run the twist analysis on each surface they make,
/// where they detect twists, and refuse one whose normal turns back or vanishes inside with the
/// twist error. Before it only the marched sections were judged and folded extensions were answered
/// as success: on a rational bicubic with weights 0.1 to 10, 61 of 512 extrapolations (30 G1, 31
/// G2), none of the 96 within lost; 30 extensions of kinked chains. The 3,264 blends and
/// extrapolations within tolerance on generated rational quadrics answer the same to the bit.
inline constexpr short QelVyrVersionLevel_GeometricBlend_FoldedSurfacesRefused = 6008;

/// The sweep engine's cubic conversion (the process setting "QelSweepToNurbsInterpolation" at 3)
/// takes the forms of every domain from the marching's cubic result, which holds every domain,
/// canonical ones too. Before it a canonical domain consumed no forms, as in the quintic result,
/// which holds only the marched domains: every marched domain after a canonical one was made of
/// the sections of the domain before it. Of 371 generated sweeps of one profile, exact where they
/// can be, 84 along spines of lines, cubics and arcs missed by 1,660 to 12,700 times their
/// tolerance with no checker to say so; now 82 are within and 2 miss by 1.05 and 1.03 times, as
/// the cubics through the marched sections may between them. Other sweeps are the same.
inline constexpr short QelVyrVersionLevel_Sweep_CubicFormsOfEveryDomain = 6012;

/// The fill refuses, with 0x20008 naming the side, the parameter and the bound, a side on a
/// support whose (u, v) leave the support's maximal limits by more than their span. Before it the
/// fill read the support extrapolated there, where its polynomials overflow: two such sides some
/// 7,900 spans out took 18.6 s and 77.8 s a run in the fuzzing build instead of refusing.
inline constexpr short QelVyrVersionLevel_Fill_SidesOnTheirSupportsOnly = 6019;

/// The spine fit at a largest degree of 1, whose polyline places its knots by need, halves each
/// arc that fails. Before it such an arc was cut into as many even arcs as its straying asked,
/// which spends the room under the cap of knots on the first arcs that fail: of 480 generated
/// curves with weights up to 100, 420 were answered where 426 now are; with weights up to 1e4, 374
/// where 378 now are. A refusal still says how many arcs the polyline would need, each failing arc
/// cut as far as it strays.
inline constexpr short QelVyrVersionLevel_FitSpine_PolylineFailingArcsHalved = 6032;

/// The spine fit splits its failing arcs down to an eighth of the tolerance where no failing arc as
/// long as the tolerance is left, since a curve that turns within a few tolerances of its length
/// (near a heavy weight) asks arcs shorter than that of a spine that turns with it at about unit
/// speed. Before it such a fit was refused "tolerance", its position held: of 2,880 generated fits
/// at degrees 2 to 7 (uneven knots, half with a corner, half with weights up to 1e4, reversed, far
/// out, at scales 1e-3 to 1e3), 30 were refused so, 28 of which now answer; of 480 at degree 1, 405
/// answer where 378 did. All are within their tolerance both ways and at equal arc length, and no
/// fit answered before changes.
inline constexpr short QelVyrVersionLevel_FitSpine_ArcsSplitBelowTheTolerance = 6033;

/// The surface approximation also measures a fit of an input without knots along a direction, such
/// as three coordinate functions, on dense lines: even points of each cell along that direction,
/// about a thousandth of the range apart, on the lines of the samples across and of the cells'
/// ends (some 2^17 points a measure; beyond, fewer lines across, and none where the cells are so
/// many that their samples lie as close), and it climbs each peak found there along the whole line
/// between the lines beside it. Before it such a fit was measured at its samples and climbed from
/// the peaks they show alone, and a crest narrower than its cells was missed: of 30 generated
/// narrow crests of functions slanting across the parameters (700 out, 0.02 to 0.001 of the range
/// wide, tolerances 1e-3 and 1e-2), 13 were answered within their tolerance where a measure dense
/// across the crest finds them beyond it, and 20 figures lay below that measure; now none, 16
/// answer within (10 before) and 14 say they miss, in 4.2 s instead of 0.43 s. A fit of a smooth
/// function takes some 15 to 80 ms more, one of 250 x 250 poles the same time; the offsets, fits
/// and breaks of surfaces through functions in the tests 29 % more, and small offsets (the
/// fuzzer's family) 2.6 times as long.
inline constexpr short QelVyrVersionLevel_ApproxSurface_PeaksOfFunctionsFound = 6038;

/// The fill bounds a side's (u, v) also along a direction in which its support is closed but does
/// not repeat, as a support closed on clamped knots is: a side that leaves the support's maximal
/// limits there by more than their span is refused with 0x20008 naming the side, the parameter and
/// the bound, as along an open direction. The combs, side strips and planar detection that a
/// caller asks of the fill outside a run check their sides the same way. Before it every closed
/// direction was skipped as though it had a period: a side 8.9 out along u on a bicubic closed
/// along u on clamped knots was read on the support extrapolated and refused only once the patch
/// lay 8.79e4 from it ("G0"); and the combs and strips asked directly read a side however far off
/// its support.
inline constexpr short QelVyrVersionLevel_Fill_SidesBoundedWhereSupportsDoNotRepeat = 6034;

/// The curve interprox with no energy (tension and smoothness 0) fits its poles to the points by
/// Givens rotations on the band of their basis at the feet, and a fit that the points leave open
/// (fewer points than free poles, a pole whose span holds no foot, a least singular value of the
/// free poles' basis, estimated by inverse iteration on its triangle, below a millionth of the root
/// of the sum of its squares) is made with the little energy (1e-3, 1e-3) that a singular solve
/// takes, which leaves points it could pass through some 7e-4 of the line's length away. Before it
/// the normal matrix was solved, and where it was singular its rounding placed the poles: of 1,347
/// pulls without energy of generated lines 10 long through points of a wave (degrees 1 to 5, 1 to
/// 12 arcs on uneven knots, 3 to 40 points, rational, far out or reversed, none, one or two poles
/// held), 6 of those holding a pole moved by up to 6.8e5 when the points were nudged by 1e-9, and
/// put poles up to 89 off the line; now none moves by more than 7e-7. Of the pulls with both ends
/// free, whose feet are stretched over the arcs, 19 still move under such a nudge, where 21 did. A
/// pull through 10,000 points on a cubic of 200 arcs takes 0.08 s instead of 0.06.
inline constexpr short QelVyrVersionLevel_InterproxCrv_OpenFitsTakeALittleEnergy = 6040;

/// The surface approximation tests the input's breaks up to the continuity asked inside the result,
/// no further than the degree of the fit, where the input's kind gives derivatives that high (a
/// NURBS surface), and keeps a knot of that continuity, or none, at a break without a jump up to
/// it. Before it breaks were tested to the third order and a smoother one was called C3: a fit
/// asked C4 or more put a C3 knot at each break of the input smooth to the third order, C4, C5 or
/// smoother alike. Of 100 generated fits (degrees 3 to 7 with breaks of every order from C0 to C6
/// on uneven knots, half rational, half 2e4 out, asked C0 to C4, within 1e-3) the 12 asked C4 of
/// inputs of degree 5 to 7 had such a knot; now none, all still within 1e-3, with 9,604 patches in
/// all instead of 9,583, in the same time. The 80 asked C0 to C3 give the same bits.
inline constexpr short QelVyrVersionLevel_ApproxSurface_BreaksTestedToTheContinuityAsked = 6042;

/// The four-sided fill from curves asked a degree below 3 in a direction brings its patch to that
/// degree on one arc there, the only arc on which a surface of such a degree is C2, and a patch
/// that then misses a side is refused "C2" naming the side, its figure and why. Before it the patch
/// kept its knots, where a degree 2 is only C1, and every such fill of several arcs was refused
/// "C2" without a figure: asked degree 2, all 200 generated four-sided holes in tangency and all
/// 200 of one-arc sides; now 22 and 23 of them fill within their tolerances.
inline constexpr short QelVyrVersionLevel_Fill_LowDegreeOnOneArc = 6036;

/// The sweep engine's cubic conversion (the process setting "QelSweepToNurbsInterpolation" at 3)
/// measures each surface against the marching's own sections at the middle and the quarters of
/// every span between the marched ones, adds the marching's section at the middle of each span
/// that misses and interpolates again, in up to six rounds and 4,096 sections, and refuses a
/// surface still past the tolerance with ERR_3500 "CubicSectionsBeyondTolerance", the distance and
/// the tolerance. Before it the cubics went through the marching's first samples alone: of 1,043
/// generated sweeps 22 missed their tolerance while their checkers read within and 223 missed and
/// said so, now 1,037 are within, 6 miss and say so and none is refused; of 275 conic and circle
/// section rows 20 read less than they missed and 56 missed, now none; a circle about a helix of
/// 40 turns missed by 514 tolerances while its checker read within, now by 0.91 of one.
inline constexpr short QelVyrVersionLevel_Sweep_CubicMeasuredBetweenSections = 6031;

/// A run of the N-sided fill that meets every side in position but turns from the support of a
/// side asked tangency is made again on support combs fitted within a tenth of the distance
/// tolerance, and taken when it passes every check of the result. A comb's boundary fitted within
/// the distance can turn its tangent out of the support over a short arc while its cross vectors
/// stay in it. Before it such fills were refused "G1": of 600 generated holes of 3 to 8 sides two
/// were, three sides on a cylinder 0.71 degrees off and five on a sphere 0.53 degrees off; now all
/// 600 fill, the others with the same poles. A run still refused "G1" is made twice: a five-sided
/// fill on a saddle refused 1.48 degrees off takes 10.1 s instead of 4.9 in the fuzzing build.
inline constexpr short QelVyrVersionLevel_Fill_SupportCombsFittedCloserWhereSidesTurn = 6037;

/// A side of the fill joined of pieces drawn on their own, with knots of position only where the
/// pieces meet but turning there by no more than the angle resolution, is read as a side C1 at
/// its knots is: its pieces carried onto spans that even their speeds at the joints, then the form
/// C2 at its knots within the fine length, spanning each joint; a p-curve on another support is
/// evened in its parameters, where such a joint becomes C1, and its image with it. Before it such
/// a side was read as it is: the fill was refused "Surface" "C2", or on a curved support "G0",
/// its boundary fitted through the jumps of speed and lying up to 12 off. Of 100 generated holes
/// of 3 to 12 sides of 8 to 100 arcs (through points, split, approximated or joined; uneven
/// knots, weights 0.2 to 5, 1e3 to 1e5 out, each side either way) on five supports, 31 filled
/// before and 92 now, none off its measures, 113 -> 35 s; of 40 flat regular hexagons 14 and 40.
inline constexpr short QelVyrVersionLevel_Fill_SideJointsOfPositionOnlySpanned = 6070;

/// A side of the fill whose simplest form only lowers the multiplicity of its knots (a quintic
/// with knots of multiplicity 4 where it is smooth, say) is read in that form: before it the form
/// counted as unchanged while it kept its arcs, the side was read as given, below C2 at those
/// knots, and the fill was refused "Surface" "C2". Of the 100 generated holes of many arcs 92
/// filled before and 94 now (3 refused so before: 2 fill, 1 folds), 35 -> 29 s.
inline constexpr short QelVyrVersionLevel_Fill_SidesWithKnotsLoweredReadLowered = 6071;

/// A measure of the surface approximation on the input's knots along one direction takes as its
/// lines along the other, where the cell holds none of the input's knots, only the samples inside
/// that cell. Before it the cell's samples were all taken, also those that a banned band reaching
/// beyond the cell had moved past its far edge and dropped: outside the rectangle the input was
/// read and its distance to the fit's extrapolation taken as a peak. Of 60 generated surfaces
/// (degrees 2 to 5 in u, 3 to 5 in v, uneven knots, a third rational, 1e3 to 1e5 out, limited just
/// past a knot of u beyond which they turn away, a band 0.02 to 0.05 wide about that border held
/// to 1 to 3 arcs each way), 2 were said to miss where they lay within (one by 9.95 tolerances
/// where it lay 0.04 off), now none: 38 -> 40 within, 22 -> 20 say they miss, none falsely within;
/// 50 give the same deviation. With the arcs free the cuts leave such cells sooner: 58 of 60 the
/// same.
inline constexpr short QelVyrVersionLevel_ApproxSurface_KnotLinesOnSamplesInsideCells = 6080;

/// The fills refuse a distance tolerance below the rounding of their sides' coordinates, the
/// machine epsilon times the largest of them, with 0x20008 naming the tolerance, that bound and the
/// coordinates' size. Before it such a tolerance was worked to: the combs' fits went through every
/// refinement to their caps for a fill refused "G0" in the end, a five-sided hole on a saddle 4e4
/// from the origin asked 1e-12 in 0.7 s (release build; 22 s a run in the fuzzing build); it is
/// now refused at once.
inline constexpr short QelVyrVersionLevel_Fill_ToleranceAboveCoordinatesRounding = 6075;

/// The curve interprox takes a foot within the reframing's snapping distance of a knot on the knot,
/// in the arc that starts there, and joins an arc whose feet are too narrow and lie that near its
/// middle to the previous arc; with both ends free it fits the feet stretched arc by arc and as a
/// whole and keeps the nearer to its points; and an open fit without energy, made with the little
/// energy of a singular solve, is brought by steps that fit its remainder with that energy on the
/// step alone (iterated Tikhonov) to the least squares of the points, the energy deciding only what
/// they leave open. Before it those ties were decided by rounding, a pull took the stretch as a
/// whole only once the other ended farther than the curve began, and open fits stayed some 7e-4 of
/// the line's length from points their poles could meet. Of 2,694 pulls of generated lines 10 long
/// through points of a wave (degrees 1 to 5, 1 to 12 arcs on uneven knots, 3 to 40 points, plain,
/// rational, far out or reversed, none, one or two poles held, no energy or 1e-3), all answered
/// before and after; 636 end nearer their points (by up to 0.699, root mean square), none farther;
/// the 38 free-ended pulls whose poles a nudge of the points by 1e-9 moved (by up to 3.9) -> 0,
/// none held; of 472 open fits 243 now meet their feet within 1e-9 (6.8e-4 to 0.092 before), 2
/// within 7.3e-9 (0.11), the others as near as they can or a little nearer. Levels 0 to 6078 give
/// the same bits on 54,000 pulls. A free-ended pull is fitted two or three times: through 10,000
/// points on a cubic of 30 arcs it takes some 27 ms instead of 11 without energy, 23 instead of 9
/// with it; a held one the same.
inline constexpr short QelVyrVersionLevel_InterproxCrv_FeetTiesHeldAndNearerStretchTaken = 6079;

/// The conversion of edges and wires to splines refuses a deviation below the rounding of an
/// edge's points, 256 units of the last place of their largest coordinate at the curve's samples
/// of every arc and quarter turn, before it fits anything: `QelFrFOpeInputError` 0x20008
/// "deviation", naming the deviation and that rounding. Before it the approximation of the edge
/// worked down to that rounding, toward the arcs the caller allowed, for a spline that missed the
/// deviation and answered success: a quarter circle of radius 50 asked lines within 1e-84 on up to
/// 4194324 arcs answered a wire of 2,529,773 edges in 226 s and 2 GB (release build), and asked a
/// quintic within 1e-84 or 2e-12 answered one 1.9e-12 off; each is now refused in a millisecond.
/// Of 162 generated conversions (circles of radius 1 to 1e3, 0 to 1e5 out, deviations 1e-3 to
/// 1e-9, degrees 1, 3 and 5) 144 keep their bits; the 18 asked 1e-9 at 1e5 out, where the rounding
/// is 5.7e-9, answered success 1.8 to 804 times their deviation off, and are refused.
inline constexpr short QelVyrVersionLevel_EdgeSplines_DeviationAboveRounding = 6061;

/// The geometric blend's and the extrapolation's cubic conversion (the process setting
/// "QelSweepToNurbsInterpolation" at 3) is measured against the marching's own sections between
/// the marched ones, as the sweep engine's is from its level (`QelMeasureCubicSurfaces`), and
/// refuses a surface still past the tolerance its borders are held to with ERR_3500
/// "CubicSectionsBeyondTolerance", the distance and the tolerance. Before it the cubic went through
/// the marching's first samples alone, the border checks seeing nothing between them. Of 184
/// generated blends and extrapolations (46 family rows of degrees 2 to 5, rational with wide
/// weights, jointed, far out and turned, sizes 1e-3 to 1e3, borders along u and v, G1 and G2),
/// measured against the exact sections: 124 answered, 28 of them past the tolerance (up to 2.64
/// times), 60 refused; now 142 answered, 2 past it (1.16 times at most), 42 refused, 25 of them
/// by the new error; 0.42 -> 0.83 s.
inline constexpr short QelVyrVersionLevel_GeometricBlend_CubicMeasuredBetweenSections = 6067;

/// A run of the N-sided fill refused "G1" alone is made again on closer combs only where every side
/// turns from its support within 2.5 times the angle tolerance, or the angle resolution where that
/// is coarser: the turns that a comb's fit gives, and the closer fit mends, lie within twice it.
/// Before it every such run was made twice, also where the second was refused as the first. On
/// the generated holes of the fill's tests (600 of 3 to 8 sides, 346 drawn as a designer would,
/// and the other families and fixtures of those tests) the closer fit was taken on 14 runs,
/// turned 1.04 to 1.96 tolerances, all still made again and filled; of the 33 runs made again and
/// refused all the same, 28 turned 2.9 tolerances to 180 degrees and are now made once, as is a
/// five-sided fill on a saddle refused 1.48 degrees off (2.96 tolerances).
inline constexpr short QelVyrVersionLevel_Fill_CloserCombsOnlyWhereSidesTurnLittle = 6076;

/// A surface interprox asked for no energy, with at least as many points as free poles, whose
/// points leave free poles open (the least singular value of the basis at the feet on the free
/// poles, estimated, below a hundredth of the root mean square of its columns) is solved with the
/// retry energy, the energy weighed against the points, as a failed solve is. Before it the least
/// squares placed such poles where rounding put them: a bicubic of 6 x 6 poles 1.2 across pulled
/// through five points holding two rows at every side moved poles 17 to 1654 (near the corners,
/// the v min border or the diagonal); now 0.06 to 1.17, each still nearer its points. Of the 2,916
/// pulls of that patch (six sets of points, nearest or along z, weights 0, 1e-3 and 0.1, 81
/// holdings) poles moved more than the patch's size 30 -> 24 times (more than 1: 68 -> 64, the
/// rest pulls of fewer points than free poles, which took the energy before), 2,654 answered and
/// none farther at both levels, 262 refused; the other 2,910 keep their bits. An 8 x 8 bicubic 10
/// across pulled through 192 points within 0.05 of it, one row held at every side: a pole moved
/// 9.99 -> 0.19.
inline constexpr short QelVyrVersionLevel_InterproxSur_OpenFitsTakeTheRetryEnergy = 6083;

/// A surface interprox asked for no energy whose basis at the feet has a small least singular value
/// keeps its least squares unless they move a pole more than ten times as far as the farthest point
/// lies from the surface; only then is it solved with the retry energy. Before it every such pull
/// took the energy, and the bound of a hundredth of the columns flags a basis of degree 7 however
/// densely sampled (its determined fits read 7e-4 to 6e-3): points lying on a surface of the
/// input's own space, 3 or 10 a pole, which the least squares gives back to 1e-8, came 0.26 to
/// 12.4 off it (root mean square 0.004 to 0.028 on a patch 10 across) in 13 of 44 such pulls of
/// degrees 3 to 7; now none. The 2,916 pulls of the 6 x 6 patch through five points (its open ones
/// flung poles 17 to 1654) and 288 pulls of degrees 3, 5 and 7 through 2 or 6 points a pole within
/// 0.05 of the input answer or refuse as at the former level, with the same bits.
inline constexpr short QelVyrVersionLevel_InterproxSur_OpenFitsJudgedByThePolesMoves = 6084;

/// The piecewise homogenisation of a net's family keeps its rows where the dominant's knots are C2:
/// an input fitted piece by piece meets each row C0 at the speed of its own stretch, and the change
/// onto the dominant's knots slid it along itself by up to a unit, so that the mono-guide mesh's
/// adaptation bent the profile back onto its crossing as far, and the fill, measured against the
/// mesh's curves, answered within. From this level an input whose row slid beyond the resolution
/// is fitted again through its coupling to the dominant read as one smooth map, and the fit is
/// taken when it keeps the rows and lies no farther from the input. Of 324 generated mono-guide
/// fills (108 nets, reversed, bent, rational, far, at scale 1e-3; each whole and in two pieces of
/// one curve object or of two), measured from the surface to the input profiles: 72 within the
/// resolution, 236 answered 7.9 to 1,310 resolutions off and 16 refused before, 156 within, 144
/// 1.02 to 9.8 off (the fit on the dominant's knots, which the mesh reports), 12 still 27 to 1,160
/// off and 12 refused now; the 318 mono-base fills of the same family keep their bits.
inline constexpr short QelVyrVersionLevel_NetHomogenization_RowsKeptOnTheSmoothCoupling = 6064;

/// A second run of the curve interprox, as after new weights, pulls the curve as the caller gave
/// it, with the feet and the basis of that curve. Before it a run wrote its fit into the curve and
/// put back the knots its feet had merged, and the next run pulled the pulled curve again or solved
/// on poles its basis did not describe. Of 720 pulls of lines through points of a wave (degrees 1
/// to 5, 1 to 12 arcs on uneven knots, 3 to 20 points, plain, rational, far out or reversed, none,
/// one or two poles held) run without energy and then with 0.01 and a tolerance, 361 -> 720 gave
/// what a new operator with those weights gives, bit for bit; 51 -> 0 refused where it answered
/// (the size of the matrix) or answered where it refused. Run twice with the same weights, 88 of 90
/// free-ended pulls moved by up to 0.22 the second time -> none. A first run is unchanged.
inline constexpr short QelVyrVersionLevel_InterproxCrv_EachRunPullsTheCurveAsItCame = 6086;

/// The fit of an input along the smooth coupling is weighed against the former fit by what that
/// one misses once its slid rows are put back: the slide counts with its distance to the input.
/// Before, a former fit 11 resolutions from its input whose row had slid 1,155 was kept over a
/// smooth one 16 from it with every row in place, and the mono-guide mesh bent the profile back as
/// far. Of the 648 generated fills of that family, measured from the surface to the input
/// profiles: the 6 mono-guide fills of whole chains bent back, rational and reversed 1,150 to 1,160
/// resolutions off -> 17.9 (the refit on the dominant's knots; the mesh reports it), 4 pieced ones
/// at scale 1e-3 7.9 -> 4.6; the other 638 keep their bits.
inline constexpr short QelVyrVersionLevel_NetHomogenization_ASlidRowCountsAsAMiss = 6065;

/// From this level the geometric blend and its extrapolation weigh their sections' inner poles as
/// their positions in the marching's segment check where the sides are G0 or G1 (no curvature
/// poles), so that a span is accepted only while those poles, and hence the section between them,
/// stay within the tolerance; before it they weighed a tenth on the squared distance and a span
/// passed with them sqrt(10) tol out. The sweeps keep their weights. Of 46 generated G1 blends
/// (uneven knots, rational, sizes 1e-3 to 1e3, out to 1e6, turned, reversed, along u and v)
/// measured against the marching's exact sections: 29 answered past the tolerance as success
/// (median 1.17, worst 2.62 tol) -> within, none lost, worst 0.95 tol; the extrapolations and the
/// G2 blends of the family keep their bits; the family's 184 runs take 1.22 -> 1.22 s.
inline constexpr short QelVyrVersionLevel_GeometricBlend_SectionPolesWeighedWholeAtG1 = 6091;

/// With knot insertion asked, the piecewise homogenisation of a net's family refits an input that
/// misses it beyond half the resolution along its smooth coupling, halving the span where it lies
/// farthest by a knot of curvature continuity, at most 24 rounds, the rows held; the knots go to
/// every result of the family. Before, knot insertion changed no bit of any mono-guide net: the
/// former and the smooth fits kept the dominant's few knots. Of the 324 generated mono-guide fills
/// of the homogenisation's family (bent, rational, reversed, far out, at scale 1e-3; whole and in
/// two pieces of one curve object or of two) run with knot insertion, measured from the surface to
/// the caller's profiles: 156 within the resolution, 156 1.02 to 28.3 off (which the mesh
/// reported) and 12 refused -> 282 within, 30 1.08 to 1.38 off (the guide's refit and the
/// profiles' conversion, reported) and the same 12 refused; 84 -> 86 ms a fill (median). The 324
/// mono-base fills and every run without knot insertion keep their bits.
inline constexpr short QelVyrVersionLevel_NetHomogenization_InsertedKnotsReachTheResolution = 6095;

/// The fills' measure of their sides and inner curves takes a sample whose distance or angle, read
/// on feet followed from the last sample by Newton's steps, lies above half its tolerance again
/// from the global search on every border. Before it a followed foot was kept while it lay within
/// the last distance plus the step, also a local one: where a border all but stands still and turns
/// (a side of rational arcs, weights 0.2 to 5), the foot stayed there while the side's samples ran
/// on, and a nine-sided hole of p-curves on a sphere was refused "G0" 0.019 off a side that lay
/// within 3e-5 of the fill; from it that hole is refused "G1" for the turn it has (see the level
/// below), and the other 99 of the 100 generated many-arc holes keep their bits.
inline constexpr short QelVyrVersionLevel_Fill_FeetSearchedWhereTheyTurnTheVerdict = 6100;

/// A run of the N-sided fill refused "G1" alone and turned from a support beyond the bound that
/// the closer combs can mend is made again on them all the same where every side turned so lies
/// beside a comb whose boundary's polygon turns back: such a boundary wiggles between close poles,
/// and its tangent turns there by the fit alone, up to a half turn. Before it such a run was
/// refused: a nine-sided hole of p-curves on a sphere, a side of 47 rational quadratic arcs with
/// weights from 0.2 to 5, turned 85 degrees beside the two wiggles of its quintic comb. Of the 100
/// generated many-arc holes (3 to 12 sides of 8 to 100 arcs, a third rational, 1e3 to 1e5 out,
/// reversed; plane, bump, cylinder, sphere, torus), measured from the geometry, with the level
/// above: 94 filled, none off, 6 refused (4 "Fold", that sphere "G0", a torus "G1") -> 95 filled,
/// none off, 5 refused; the 94 filled and the 5 refused keep their bits; the family 40.4 -> 39.5 s.
/// The 346 drawn holes keep their 338 filled, none off, and 8 refused.
inline constexpr short QelVyrVersionLevel_Fill_CloserCombsWhereTheirBoundariesWiggle = 6101;

/// From this level a geometric blend in its quintic conversion with a curvature-continuous side
/// measures each surface against the marching's sections between the marched ones, whose
/// curvature poles the marching's check does not weigh; a surface past the tolerance the borders
/// are held to asks for a closer march, as a border that leaves its curve does, and where none
/// keeps it the blend is refused with ERR_3500 "QuinticSectionsBeyondTolerance", the distance and
/// the tolerance. Before it such a surface was answered. Of 92 generated G2 blends and
/// extrapolations (uneven knots, rational, sizes 1e-3 to 1e3, out to 1e6, turned, reversed, along
/// u and v): 1 answered 1.69 tol off -> 0.20, none lost, the 30 refusals the same, the others the
/// same bits; the family takes 1.19 -> 1.26 s. Of the kinked chains' G2 blends, 9 surfaces
/// answered 1.1 to 5.6 tol off -> within or refused with the figure but one (1.10, between the
/// measured shares of its span); a blend cut at a crease of 0.1 answered 3.0 tol off -> refused.
inline constexpr short QelVyrVersionLevel_GeometricBlend_CurvatureSectionsMeasured = 6092;

/// The surface approximation's measure of a fit of an input without knots along a direction, such
/// as three coordinate functions, takes past the cap on its dense lines only the cells whose
/// samples lie farther apart than those lines' points, with lines across about as far apart, fewer
/// evenly until they fit. Before it each cell took as many points past the cap, 4 between each two
/// samples, and from some 64 x 64 cells of degree 5 none at all: a crest narrower than the samples
/// that crossed a wide cell left among many narrow ones was seen only where the samples of other
/// cells saw it, and a figure lay below the distance (10.8 tolerances said for 11.8 on 43 x 11
/// arcs). Of 30 generated crests of functions refined across them (0.02 to 0.001 of the range
/// wide, on a saddle 700 or 3e4 out, a rational patch and a bicubic on uneven knots, one of them to
/// 256 x 256 arcs), measured dense across the crest: figures below the distance 2 -> 0, the peak
/// read at least 0.942 -> 0.997 of the distance (the figure is 1.02 times it), within / say they
/// miss / falsely within 25 / 5 / 0 both, 10.0 -> 10.3 s; with the cuts closing in on crests at 64
/// and at 256 arcs the peak reads at least 0.997 and 0.995 of the distance. Without the cuts
/// across, 2 of the 30 pass the cap and change: one said 0.86 tolerance for 0.87, now 0.97 for
/// 0.95. Below the cap the same bits.
inline constexpr short QelVyrVersionLevel_ApproxSurface_DenseLinesWhereSamplesLieApart = 6115;

/// The surface approximation of an input without knots along a direction, such as three
/// coordinate functions, counts a round as a gain also when the blocks that miss, or the block
/// that misses most, cover less than 0.95 of the area of those of the round before: the cuts close
/// in on a crest narrower than the cells about it, until the fit meets its tolerance, a cap binds
/// or for two rounds neither area falls. Before it the fit rang about such a crest and neither its
/// largest distance nor its worst samples showed a gain, and two rounds stopped the cuts at 1.1 to
/// 11 times the tolerance. Of 30 generated crests of functions (ridges, ridges that fade along
/// themselves and rounded creases, 0.02 to 0.001 of the range wide, slanting across the
/// parameters, on a saddle 700 or 3e4 out, a rational patch 2e3 out and a bicubic on uneven knots
/// 1e3 out, tolerances 1e-3 and 1e-2), measured dense across the crest: within 24 -> 27, say they
/// miss 6 -> 3, each of those at the cap of 256 x 256 arcs (1.3 to 12.9 tolerances off, each
/// figure above that distance), none falsely within, in 23.1 s instead of 4.6 (5.4 to 5.9 s for
/// each fit that reaches the cap); with a cap of 64 arcs 24 / 6 / 0 -> 26 / 4 / 0. The fits that
/// met their tolerance before give the same figures on the same arcs.
inline constexpr short QelVyrVersionLevel_ApproxSurface_FitsCloseInOnCrestsOfFunctions = 6116;

/// The surface interprox's thinning keeps an arc that holds at least as many points as a row of
/// poles across it has poles, the unknowns the arc brings. Before it an arc had to hold as many
/// points as a whole row of patches across it has coefficients, (dU + 1)(dV + 1) a patch, sixteen
/// times as many for a bicubic: a pull through one to three points a pole with no row held was
/// fitted on an arc or two in place of ten to forty, could not follow the surface it began from,
/// ended farther from its points and was refused. Of 3,264 generated pulls (degrees 3, 5 and 7, 6
/// to 43 poles a side on uneven knots; plain, rational with weights 0.2 to 5, 3e4 out or reversed;
/// one or three points a pole within 0.05 of the surface or raised by a bump of 0.4; nearest points
/// or along z; weights 0, 1e-3 and 0.1; none, one or two rows held at every side), measured from
/// the geometry: answered nearer 3,060 -> 3,175, answered farther 0 -> 0, refused 204 -> 89; the
/// pulls holding no row with weights 0 or 1e-3 refused 75 -> 2 of 712. The rest refused are pulls
/// whose weights of 0.1 outweigh the points, and three whose feet leave an arc too narrow.
inline constexpr short QelVyrVersionLevel_InterproxSur_ThinningCountsThePolesAcross = 6110;

/// The surface interprox's thinning keeps the multiplicity of the knots it leaves, and the run puts
/// each knot it removed back with its own multiplicity. Before it every inner knot of a thinned
/// direction was rebuilt, and put back, with multiplicity degree - 2: a quintic or septic surface
/// on simple knots came back with more poles than it had (7 x 7 -> 9 x 9, 43 x 43 -> 183 x 183)
/// and joints of lower continuity, and fitted the points' noise with them. Of the 3,264 pulls
/// above, answered with other pole counts than the input's 328 -> 0 (all of degree 5 or 7; 395 at
/// the level before), answered nearer 3,175 -> 3,178, farther 0 -> 0, refused 89 -> 86; the family
/// takes 144 -> 77 s.
inline constexpr short QelVyrVersionLevel_InterproxSur_ThinningKeepsTheKnots = 6111;

/// The fills refuse a distance tolerance below eight units of the last place of their sides'
/// largest coordinate (eight times the machine epsilon times it), where they refused one below a
/// single unit: the fill's points and its sides' are each evaluated to a few units of the last
/// place, and a finer distance is told by rounding, by the fill's own check as by any measure. Of
/// 212 generated holes (3 to 6 sides, p-curves in tangency or curves in position, on a plane, a
/// bump, a cylinder, a sphere and a torus, 6.4e3 to 1.3e8 from the origin), measured from the
/// geometry with the farthest points climbed: asked 1 or 2 units all are refused; asked 3, 4
/// within and 1 answered 1.04 times its tolerance off; asked 4, 7 within and 2 answered 1.01 and
/// 1.17 times off; asked 6, 38 within, the farthest 4.7 units off; asked 8 to 16, 40 within, the
/// farthest 5.2 units; asked 64, 256 and 1024 units, 42, 138 and 151 within, none off. From this
/// level the runs asked 3 to 6 units (3 answers off, 49 within by readings as fine as the
/// rounding) are refused at once, in no time, and the others answer as before, bit for bit; the
/// 256 units of the edge splines would also refuse the 40 to 42 fills asked 8 to 64, all within.
inline constexpr short QelVyrVersionLevel_Fill_ToleranceAboveEvaluationRounding = 6105;

/// The surface interprox puts a knot its thinning removed back on a surface whose degree it lowered
/// with the multiplicity the lowering gave the kept knots, its own less the degrees taken. Before
/// it the knot went in with its own multiplicity at the lowered degree, and raising the degree
/// back added to it: a quintic on triple knots pulled through fewer points than poles came back
/// with quintuple knots where it was C2, and more poles than it had. Of 300 generated pulls with no
/// energy and no row held (degrees 5 and 7 on 2 to 6 uneven arcs whose inner knots have every
/// multiplicity from 1 to d - 1, through a quarter or half as many points as poles, one to four of
/// them on the first arcs), measured from the geometry: answered on the input's own knots 0 -> 115
/// (the others have knots of multiplicity below d - 2, which the lowering cannot give back),
/// answered nearer 279 -> 279, farther 0 -> 0, refused 21 -> 21.
inline constexpr short QelVyrVersionLevel_InterproxSur_KnotsBackAtTheirDegree = 6133;

/// From this level a geometric blend in its quintic conversion with any tangent or curvature side
/// takes the measure between the marched sections that a curvature side takes from the level
/// before: a surface past the tolerance the borders are held to asks for a closer march, and where
/// none keeps it the blend is refused with ERR_3500 "QuinticSectionsBeyondTolerance", the distance
/// and the tolerance; a folded surface is refused as folded before it is measured. Before it a
/// blend with tangent sides and none of curvature was answered as made. Of 46 generated blends
/// held tangent on one side and to the curve on the other (uneven knots, rational, wide weights,
/// jointed, sizes 1e-3 to 1e3, out to 1e6, turned, reversed, along u and v), within / off /
/// refused 33 / 12 (worst 3.75 tol) / 1 -> 42 / 3 (worst 1.34, between the measured shares of
/// their spans) / 1, the same refusal; those held to curvature on the other side measure the same.
/// A smoothed tangent blend of a cylinder and a plane in one group, and tangent blends along
/// kinked chains, answered 1.09 to 1.25 tol off -> refused with the figure.
inline constexpr short QelVyrVersionLevel_GeometricBlend_TangentSectionsMeasured = 6093;

/// From this level the geometric blend's measures between the marched sections, in the quintic
/// conversion and in the cubic one, read on the surfaces they would answer where a span keeps the
/// tolerance at the shares read: every quarter of it, then, above a quarter of the tolerance, a
/// climb across its sections to the top of its miss. A top past the tolerance asks for a closer
/// march (quintic) or for sections added in rounds of its own (cubic), else the blend is refused
/// with ERR_3500 and the figure. Before it the quintic measure read no further than a middle that
/// kept the tolerance but not the share aimed at, and both passed a peak between the shares read.
/// Against exact sections of a second marching, within / off / refused: quintic blends held
/// tangent on one side, to the curve on the other 42 / 3 (worst 1.34 tol) / 1 -> 45 / 0 / 1, to
/// curvature 22 / 1 (1.54) / 23 -> 23 / 0 / 23; the cubic setting on 184 generated blends and
/// extrapolations 139 / 3 (1.16 to 1.25) / 42 -> 144 / 0 / 40; a curvature blend along a kinked
/// chain at 1.10 -> 0.09; the 184 quintic runs, and those held tangent on both sides or tangent
/// and curvature, with the same bits.
inline constexpr short QelVyrVersionLevel_GeometricBlend_SectionPeaksClimbed = 6151;

/// A four-sided fill from curves asked a degree below 3 whose patch on one arc misses a side
/// brings the Coons patch of its strips onto that arc again, row by row toward the least largest
/// departure from it along the sides (Lawson's iteration of weighted least squares, each row with
/// its own weights), and answers that patch where it meets every side and does not fold, or
/// refuses "C2" with its figure where it lies nearer than the first. Before it the one arc was the
/// even least squares alone. On 400 generated holes asked degree 2 (200 of p-curves in tangency
/// on a plane, bump, cylinder, sphere or torus, 200 of one-arc curves in position; uneven knots,
/// rational, reversed, 2e5 sizes out, sizes 1e-3 to 1e3) the 257 answered give the same bits (6
/// of them, holes in position across a torus, turn over inside as before); of the 143 refused
/// none fills, as the one free pole of a parabola between held corners leaves little to gain (1
/// to 2 % along a cubic side), and 102 are refused with a figure 0.54 to 0.999 times the former
/// (median 0.93), in 5.1 s instead of 1.5 s for the 200 in tangency.
inline constexpr short QelVyrVersionLevel_Fill_OneArcRefitTowardsMinimax = 6190;

/// The net fill's global correction keeps C2 only across the profiles, and may leave the rows
/// kinked at an arc junction of the reference guide where its first bipar meets tangent (17 to 59
/// degrees on a mono-guide net of a guide in two pieces, where the first bipar and the local
/// correction turn by 0.016); the break there smooths the kink by a knot removal that ripples the
/// rows beside it until their normal turns by 93 degrees between two samples a quarter of a knot
/// span apart. From this level the global surface is read for folds as the run answers it, its
/// guide knots removed and broken at the arcs, and where it folds so the local correction fills the
/// net, as where it folds before the breaks. Before it such nets were refused "Surface folded",
/// though no sample of them turns against the sheet the net was cut from. Of the 648 generated
/// mono-guide and mono-base fills of the net homogenisation's family (both corrections, bent either
/// way, weights 1.3^i and 0.7^i, reversed, 3000 out and at scale 1e-3, whole chains and in two
/// pieces of one curve object or of two), with or without knot insertion, measured from the surface
/// to the mesh's curves: within the resolution 630, off 0, refused 18 -> 642, 0, 6, the 12 answered
/// as the local correction answers them and the other 636 with their bits; 90 -> 94 ms a fill
/// (median). The 6 left are mono-base nets of one profile, which no correction touches, whose
/// normal turns against the sheet's by up to 108 degrees at the base (65 of 58,081 samples): folded
/// in fact.
inline constexpr short QelVyrVersionLevel_NetFill_GlobalSurfaceReadAsAnswered = 6200;

/// The corner compatibility of combs keeps positive the law of a comb vector's coefficient that it
/// builds as a cubic from the values and slopes its corners ask: where that cubic would cross zero
/// inside its border, an end whose slope heads it down takes none of its share of the corner's
/// twist (both coefficients' slopes there dropped), so that the law stays above its lesser end
/// value and the deformation that follows takes the twist left. Before it the comb vector turned
/// over where the law fell below zero: a nine-sided hole of p-curves on a torus, a half side's law
/// from 3 to 0.57 rising at 28.6, fell to -3.1, and the fill was refused "G1", its normal 180
/// degrees from the support's. Of the 100 generated many-arc holes, measured from the geometry
/// with the level above: 95 filled, none off, 5 refused -> 96 filled (that torus, 0.19 degrees for
/// 0.5 by a dense climb), none off, 4 refused ("Fold"); the 4 and 92 of the filled keep their
/// bits, 3 others whose laws crossed zero change bits with the same distances and angles. The 346
/// drawn holes keep their bits: 338 filled, none off, 8 refused.
inline constexpr short QelVyrVersionLevel_Fill_CombVectorLawKeptPositive = 6180;

/// From this level a geometric blend held to its curves or tangent on each side (no curvature side)
/// whose closer marches all leave a quintic surface that misses between its marched sections
/// marches closer once more, the marching's check holding each check sample's section poles at one
/// parameter of the segment, as the surface made of the segment reads them; it answers where one of
/// those marches brings the sections within, and is refused with the least miss of all its marches
/// otherwise. Before it the check measured each pole at the parameter of its own quintic nearest to
/// the sample and passed poles up to a fifth of a segment apart: on the straight of a smoothed
/// tangent blend of a cylinder and a plane, in one group or in a group a domain, whose sections
/// change along one long segment, every pole kept within a thousandth of the tolerance while the
/// section between them missed by 1.21 tol, at each of the three closer marches (1.21, 1.09, 1.21),
/// and the blend was refused ERR_3500 "QuinticSectionsBeyondTolerance"; from it its first march so
/// held misses by 0.25 tol and it is answered, in about 23 ms instead of 18. The closer marches
/// before, and what they answer, stay as they were: of the 184 generated G1 and G2 blends and
/// extrapolations (uneven knots, rational, sizes 1e-3 to 1e3, out to 1e6, turned, reversed, along u
/// and v; 92 G1 within, 62 G2 within, 30 refused) and the 46 blends held tangent on one side and to
/// the curve on the other (42 within, 3 off by 1.09 to 1.34 between the measured shares of their
/// spans, 1 refused folded), every answer keeps its bits and every refusal its figure; the family
/// takes 1.50 -> 1.44 s. A tangent blend along a chain across a crease of 0.01 rad of its support
/// stays refused (1.57 tol): its exact sections jump at the crease as the support's normal does.
inline constexpr short QelVyrVersionLevel_GeometricBlend_SectionsHeldAtOneParameter = 6165;

/// The surface interprox's arc whose feet span too little to be stretched over it, such as an arc
/// left with one foot where the thinning of a rational surface stops before a merge whose fitted
/// weights change sign, keeps its feet where they are while the other arcs are reframed. Before
/// it the pull was refused "Fit" (0x20003, "L'element objectif a un domaine de parametres trop
/// etroit "). Of the 3,264 generated pulls of `InterproxSur_ThinningCountsThePolesAcross`,
/// measured from the geometry: answered nearer 3,178 -> 3,181, farther 0 -> 0, refused 86 -> 83;
/// the three now answered pull a rational 13 x 13 bicubic along z through a bump (root mean square
/// of the points' distances 0.150 -> 0.0018, 0.0029 and 0.027 by weight), the other 3,261 keep
/// their bits. Of 864 more rational pulls through one point a pole, no row held (six other
/// draws of the points), nearer 740 -> 796, farther 0 -> 0, refused 124 -> 68 (57 "Fit" -> 0; one
/// of them, with weights 0.1, is now refused as farther), the others the same bits.
inline constexpr short QelVyrVersionLevel_InterproxSur_NarrowArcKeepsItsFeet = 6215;

/// The net homogenisation inserts a knot on the dominant at each row it imposes, and where a row
/// falls within a tenth of the resolution of a knot already there (in parameter and in distance)
/// it inserts that knot instead. The row kept the parameter it fell from, and the fit on the
/// dominant, which reads each row at a knot within the fine length, found none and refused the
/// net "Homogeneisation Error" (a general mesh at level 2 of rational curves, weights 1.5^i, whose
/// third inner row fell 7.7e-6 from the knot at 11/3). From this level the row takes the knot it
/// is at. Of 1152 generated meshes (the four meshes at levels 2 and 3, bent either way, weights
/// 1.5^i, 1.3^i and 0.6^i, reversed, near knots, equation curves, scale 1e-3, pieces of one curve
/// object 1e5 out or of two, with and without knot insertion), measured from the curves answered
/// to the caller's: within 1150, off 0, refused 2 -> 1152, 0, 0, the two meshed within 0.50 and
/// 0.73 of the resolution and the other 1150 with their bits.
inline constexpr short QelVyrVersionLevel_NetHomogenization_RowsAtTheirKnots = 6201;

/// The N-sided fill makes a run that still folds again with the twist at each corner of the hole
/// read over the reach of the corner's pull: the mean of the two half sides' comb rates from the
/// corner to the first pole as far as the pull fades, where before it was the mean of their
/// derivatives at the corner, p / h times the difference of the two vectors nearest it. Beside
/// the end arcs of some 0.004 of a range that the half sides of a side of many uneven arcs read C2
/// at its knots have, that derivative read hundreds where the comb turns by tens, the other comb
/// was pulled to it and the patch folded along the first one's border (a nine-sided hole on a
/// cylinder: a twist of 709 read where the comb turns by tens, the u iso lines running back within
/// a hundredth of the patch). The run made again is taken only when it passes every check of the
/// result; runs that do not fold, and those that fold again, answer as before, bit for bit. Of
/// 100 generated many-arc holes (3 to 12 sides of 8 to 100 arcs, plane, bump, cylinder, sphere,
/// torus, rational, 1e3 to 1e5 out, reversed), measured from the geometry with the farthest
/// points climbed: filled / off / refused 95 / 0 / 5 -> 96 / 0 / 4 (three "Fold" of twelve sides
/// on the bump, the sphere and the torus, and a torus "G1"); of 694 drawn holes of 3 to 12 sides
/// (the checked family of 346 among them) 680 / 0 / 14 -> 681 / 0 / 13, hole 690 on the torus
/// filled; every other hole the same bits. A fill that folds again costs a second run: 36.8 ->
/// 43.4 s and 167 -> 174 s for the two families in release.
inline constexpr short QelVyrVersionLevel_Fill_CornerTwistsReadOverTheirReach = 6170;

/// From this level a geometric blend in its quintic conversion held only to its curves on both
/// sides takes the measure between the marched sections that a tangent or curvature side takes:
/// a surface past the tolerance asks for a closer march, and where none keeps it the blend is
/// refused with ERR_3500 "QuinticSectionsBeyondTolerance", the distance and the tolerance. Before
/// it such a blend was answered as made, unmeasured. Of 270 blends along kinked chains (90 each
/// held to the curves, tangent or to curvature; sizes 1e-3 to 1e3, far out, rational, reversed,
/// corners of 0.001 to 0.1 rad, creases), by the distance from the exact sections of a second
/// marching, within / off / refused 240 / 7 (1.30 to 1.45 tol, all held to their curves) / 23 ->
/// 247 / 0 / 23: the seven march closer and answer 0.25 to 0.29 tol, every other row with the
/// same figure.
inline constexpr short QelVyrVersionLevel_GeometricBlend_PositionSectionsMeasured = 6152;

/// From this level a four-sided fill from curves whose patch folds, with a side free (in
/// position), is made again with the cross vectors of its free strips scaled by a factor linear
/// along the side, from the one that gives the vector at each end the length that the
/// neighbouring side's derivative asks there (scaled to a cubic on that side's range). Before it
/// each strip kept the one factor that the comb matching fits to both ends; where the ends ask
/// lengths far apart (0.38 and 1.5 times the comb's on a hole 1e-3 across on the bump) the strip
/// meets neither, the Coons patch keeps its corner blocks from the sides and the rows beside them
/// from the strips, and the row beside a border jumps inside its first arc: the iso lines there
/// ran back within 0.002 of the patch and the fill was refused "Fold". The patch made again is
/// taken only when it meets every side and does not fold; patches that do not fold, and those
/// that fold again, answer as before, bit for bit. Of 694 drawn holes of 3 to 12 sides (the
/// checked family of 346 among them), measured from the geometry, filled / off / refused
/// 681 / 0 / 13 -> 683 / 0 / 11: holes 174 on the bump and 495 on the sphere, four sides 1e-3
/// across, filled within 6.9e-7 and 4.6e-7 of 1e-6; every other hole the same bits, 177 -> 176 s
/// in release. The 100 generated many-arc holes keep their bits (97 / 0 / 3).
inline constexpr short QelVyrVersionLevel_Fill_FreeCrossRowsMeetTheirCorners = 6265;

/// From this level a geometric blend in its quintic conversion whose marches all still miss the
/// tolerance between their marched sections is marched once more at its own tolerance, with each
/// span that misses and holds a jump of the shape's own sections (a crease of a support or a
/// corner of its curve turns them there) read against both sides of the jump: from the sections
/// there moved by the share of the jump towards the other side's that brings each nearest. Its
/// borders are held to their curves and supports as before, so a crease beyond what the angle
/// resolution allows on both sides is still refused "GeoBlendContinuity" (tangency) with the
/// figure. Before it a blend across a crease of 0.01 rad of its support (planes 500 across, the
/// chain reversed) was refused ERR_3500 "QuinticSectionsBeyondTolerance" at 1.25 (tangent) and
/// 1.09 (curvature-continuous) tolerances however closely marched: the sections jump there by
/// some 2.6 tolerances off the surface, so no surface follows both sides. Of 270 blends along
/// kinked chains (sizes 1e-3 to 1e3, far out, rational, reversed, corners of 0.001 to 0.1 rad,
/// creases of 0.002 to 0.1 rad) within / off / refused 247 / 0 / 23 -> 249 / 0 / 21: the two are
/// answered, measured from the geometry against the exact sections of a second march at 1.5e-4
/// tolerances or less farther than a unit from the crease, at 0.32 and 0.79 within it against the
/// sections between both sides (2.8 and 2.6 against one side's), their borders within 0.79 of the
/// tolerance of the chain and 0.57 and 0.59 of the angle resolution of both planes; every other
/// row keeps its bits, as do the 184 generated G1 and G2 blends and extrapolations and their
/// mixed rows (G1 and G2 beside G0, G1 and G2 sides), which never read a jump.
inline constexpr short QelVyrVersionLevel_GeometricBlend_SectionsReadBesideJumps = 6305;

/// A run of the N-sided fill that would be refused "Inner G1", or "G1" where its sides turn within
/// the reach of closer combs, is made again on support combs fitted within a tenth, then a
/// hundredth, of the distance tolerance, and the first run made again that passes every check of
/// the result is taken. The combs' fit reaches the inner curves through the middle of each side,
/// whose pair and end arc give the central network and the inner curves' cross vectors: on holes a
/// thousandth across on a torus, fitted within a millionth, three sides creased 11.1 degrees by
/// the centre, ten sides 0.95 by a middle, twelve sides 1.83 by the centre and 0.58 from the
/// support beside a corner. Before it such fills were refused; runs that fill, and those refused
/// on the closer combs too, answer as before, bit for bit. Of 694 drawn holes of 3 to 12 sides
/// (plane, bump, cylinder, sphere, torus; 1e-3 to 1e3 across, up to 1e5 sizes out; rational,
/// warped and reversed sides), measured from the geometry with the farthest points climbed,
/// against the level below it: filled / off / refused 683 / 0 / 11 -> 689 / 0 / 5. The six filled,
/// one on a sphere and five on the torus, were refused "Inner G1" at 0.954 to 21.1 degrees or "G1"
/// at 0.582, and now crease at most 0.449 degrees along their inner curves and turn at most 0.152
/// from their supports; the five left fold. Every other hole keeps its bits, and so does each of
/// 100 many-arc holes (97 / 0 / 3); 171.5 -> 173.2 s and 43.5 -> 43.5 s for the two families in
/// release.
inline constexpr short QelVyrVersionLevel_Fill_CombsFittedCloserWhereTheFillCreases = 6280;

/// From this level the concatenation in its gap mode, which merges every junction of the chain
/// whatever that costs, takes only the junctions to C2 in its unbounded first pass and keeps the
/// knots that the input curves hold of their own; its second pass, bounded by the tolerance left,
/// removes what of them can go. Before it the first pass took every knot below C2 to C2 as well,
/// each knot of a quadratic and a C1 joint of a cubic among them, so that a quadratic chain cut
/// from one curve came out as one parabola 1.7 to 3.8 units off and was refused where its junctions
/// merge exactly. Of 512 generated concatenations (degrees 2, 3, 5 and 7, a quarter of the others
/// with a C1 joint; rational with weights to 10; 1e3 and 1e5 out, turned; sizes 1e-3 to 1e3; 4 to
/// 80 arcs; 2 and 5 pieces cut from one curve, a third of them reversed; gap mode on and off;
/// tolerances 1e-3 and 1e-2 of the model scale), measured both ways against that curve with the
/// farthest points climbed: within / off / refused 406 / 0 / 106 (every quadratic and every chain
/// with a joint in the gap mode) -> 512 / 0 / 0, worst 0.41 of the tolerance; two answered chains
/// with joints change bits and keep their figure, every other run the same bits.
inline constexpr short QelVyrVersionLevel_Concatenation_GapModeMergesJunctionsOnly = 6325;

/// From this level the concatenation of p-curves holds its tolerance in space: the chain of (u, v)
/// is merged within the tolerance over the largest speed of the surface along the curves (the
/// Frobenius norm of its first partials at 32 points an arc, with a quarter more), the merged
/// curves are measured in space from the input ones, and a reading of the speed that fell short is
/// doubled and the chain merged again (at most four times, then refused 0x20008 with the figure).
/// Before it the chain of (u, v) was held to the tolerance as though a unit of the parameters were
/// a model unit, and its deviation was the optimiser's in (u, v). Of 768 generated chains (the
/// surfaces of the families: sizes 1e-3 to 1e3, rational, 1e4 to 1e6 out, turned, reversed;
/// p-curves of degrees 2, 3 and 5 of 6 and 30 uneven arcs cut in 2 and 4 pieces; gap mode on and
/// off; tolerances 1e-3 and 1e-2 of the size), measured in space both ways against the uncut curve
/// with the farthest points climbed: within / off / refused 514 / 254 (1.15 to 592 tolerances,
/// reported within; every chain at size 1e3) / 0 -> 768 / 0 / 0, worst 0.32 of the tolerance, 21.0
/// -> 23.8 s for the 768. Curves of space run as before, the same bits on 512 chains.
inline constexpr short QelVyrVersionLevel_Concatenation_PCurvesHeldInSpace = 6326;

/// From this level a net fill of one profile without supports whose rows run back between the
/// guides makes them again. Such a fill runs no correction: each row is its section moved onto the
/// guides by the curve adaptation's cubic spline through their displacements, and where those
/// alternate small and large from guide to guide (bent rational chains, every other one reversed,
/// whose speeds at the base lie 4.7 times apart) the spline swings past them, so the rows ran back
/// between two guides along the base, their normal up to 108 degrees against the sheet. Those rows
/// are made again with a displacement that runs between two guides from the one's to the other's
/// along the segment that joins them, flat at each guide (C2 on the rows' knots), and are taken
/// where fewer of their strips turn back. Before it such nets were refused "Surface folded" or,
/// where the fold lay between the fold measure's samples, answered folded. Of 648 generated
/// mono-guide and mono-base fills, measured through every curve of the mesh and against the sheet
/// they are cut from on 241 x 241 samples: within and unfolded / answered folded / refused
/// 630 / 12 / 6 -> 648 / 0 / 0, the other 630 the same bits (with knot insertion the same 18
/// change, the rest keep their bits). The 324 mono-base fills take 61 ms each (median) at both
/// levels; the 18 take 88 -> 70 ms.
inline constexpr short QelVyrVersionLevel_NetFill_OneProfileRowsKeptBetweenGuides = 6295;

/// From this level a curvature-continuous geometric blend whose march through a knot across which
/// a support is only tangent-continuous reads as twisted is cut at that knot too, as one that
/// misses its continuity there was; and where the cut with its sections turned square to the
/// border still misses, it is cut again with the sections at each cut leaving along the support's
/// iso line through the knot, the joints of that march reading the support at the knot from the
/// better of its two sides. Along that iso line the two patches share their normal curvature, so
/// the one section at the cut meets both; square to the border it met each only within half the
/// jump of the curvature across, and such a blend was refused "GeoBlendContinuity" (curvature)
/// with that half jump. Of 184 generated blends and extrapolations (46 supports: uneven knots,
/// rational, jointed, sizes 1e-3 to 1e3, far out, turned, reversed; along u and v; G1 and G2),
/// measured from the geometry against the exact sections of a second marching and the supports,
/// within / off / refused 154 / 0 / 30 -> 158 / 0 / 26: four G2 blends along v of jointed or
/// quadratic sheets answer at 0.04 to 0.77 tol between their sections, their borders within 0.08
/// tol, 0.14 of the angle resolution and 0.53 of the curvature allowed; every other run the same
/// bits. The family's time 1.34 -> 1.72 s (the marches cut again where the cut still misses).
inline constexpr short QelVyrVersionLevel_GeometricBlend_KnotCutAlongSupportIsoLine = 6315;

/// From this level a fillet's fit whose borders tilt off the supports' tangent planes, and which
/// no refinement of its tilted arcs alone brings nearer them, also refines the arcs beside them
/// that tilt more than half, then a quarter, of the angle resolution: an arc of few sections split
/// alone let the fit swing with its neighbours, and the run failed; before it the rounds ended
/// there. Of 288 generated rolling-ball fillets (degrees 2 to 5, rational or not, reversed, model
/// sizes 1e-3 to 1e3, up to 1e5 sizes out, turned, radii 0.4 to 3, bowls and crowns, G2 and
/// G3, one face), measured from the geometry against the exact ball's contacts and the supports:
/// within / off / refused 250 / 0 / 38 -> 257 / 0 / 31, the seven within 0.86 angle resolutions
/// of the supports' tangent planes and 0.16 of the curvature grade (a reversed rational support
/// of degree 2, and a rational crown of degree 5 at three sizes, at G2 and G3); of the same
/// shapes cut into three faces, 5 of 6 refused -> answered within. Every other run the same
/// bits; 23.9 -> 24.2 s for the 288.
inline constexpr short QelVyrVersionLevel_Fillet_TangencyRefinesNeighbours = 6340;

/// The N-sided fill makes a run that still folds beside a side in position whose boundary runs at
/// uneven speeds again with such sides read at an even speed: the quintic Hermite spline through
/// points at even steps of the side's length, with the side's derivatives in that length, within a
/// tenth of the distance tolerance, fitted as a side that is not a NURBS curve is. A rational side
/// is read by a boundary fitted in its own parameter, and one whose weights swing from 0.2 to 5
/// between neighbouring poles ran 8 to 27 times faster in one place than in another along a half
/// side (over 4000 along a whole side); every law of its comb is one of that parameter, its cross
/// vectors bunched and spread with it, and the Coons patch beside it sheared until its iso lines
/// crossed (twelve-sided holes on a bump and a torus: the u and v iso lines 4 to 10 degrees apart
/// over the patch's middle, the normal turned over). The run made again is taken only when it
/// passes every check of the result and each patch keeps its normal's sense on the denser grid of
/// the patches made again; runs that do not fold, that fold beside no such side, or that fold
/// again answer as before, bit for bit. Of 100 generated many-arc holes (3 to 12 sides of 8 to
/// 100 arcs, plane, bump, cylinder, sphere, torus, rational, 1e3 to 1e5 out, reversed), measured
/// from the geometry with the farthest points climbed: filled / off / refused 97 / 0 / 3 ->
/// 99 / 0 / 1 (the bump at 7.4e-4 and the torus at 1.7e-4 of a 1e-3 tolerance; a sphere of twelve
/// sides, both its uneven sides read evenly, still "Fold"); of 694 drawn holes (the checked 346
/// among them) 681 / 0 / 13 -> 682 / 0 / 12 (hole 552, twelve sides on a sphere, 1.1e-8 from its
/// sides); every other hole the same bits.
/// 43.5 -> 50.3 s for the 100 in release (the sphere that folds again 4.4 -> 9.1 s).
inline constexpr short QelVyrVersionLevel_Fill_SidesInPositionReadAtAnEvenSpeed = 6251;

/// From this level the geometric blend's measure between its marched sections (quintic and
/// cubic) counts a climb across a span that meets a distance that is not finite, a section that
/// the marching cannot evaluate there or a surface that is not finite, as a miss: the blend
/// marches closer and else is refused with the figure. Before it the climb stopped there and the
/// span passed on the readings before it (sections given outright, half the tolerance off a
/// plane, not a number between a span's middle and its quarter: read 0.5 tolerances -> infinite).
/// No generated blend meets such a reading: the 270 blends along kinked chains, the 184 G1 and G2
/// blends and extrapolations with their mixed rows (G0, G1 and G2 second sides), and the 184 in
/// the cubic conversion (144 within, 0 off, 40 refused) keep their bits.
inline constexpr short QelVyrVersionLevel_GeometricBlend_UnreadClimbIsAMiss = 6306;

/// The deformation of a surface adds to the cross derivatives it estimates from its samples what
/// that estimate misses on the original surface at each sample (on its numerator, for a rational
/// one), carried by the map's matrix there, so that a map that is affine about the surface carries
/// it exactly, as it already carried curves. Before it the estimate alone went into the refit, and
/// no surface came back as the image of its poles: 23 generated surfaces (degrees 2 to 5, rational
/// with weights to 3.2, jointed, sizes 1e-3 to 1e3, to 1e6 out, reversed, turned) carried by a
/// rigid motion between axis systems, by one that also stretches and shears, and onto a rigidly
/// moved copy of a reference surface ended 0.066 to 503 resolutions off (rational 6.4 to 503) ->
/// every one within 5.8e-7 resolutions. On a map that is not affine the added term is only first
/// order: the same surfaces taken as reference onto bent copies of themselves 0.058 to 524 -> 0.12
/// to 6.6 resolutions off their targets (20 nearer, 3 farther: 0.44 -> 0.45, 0.65 -> 1.7 and 0.058
/// -> 0.22).
inline constexpr short QelVyrVersionLevel_Deformation_CarriedTwists = 6420;
/// From this level the fill's fold measure reads a patch again where its normal may leave the
/// samples of its even grid: where the Bernstein coefficients of Su x Sv over a knot span do not
/// lie within 45 degrees of the normals at the corners of a cell of that grid, the pieces so left
/// (down to a 16th of a cell) are cut in eight each way across the grid, the detours of the normal
/// are read again there, against the normals on the borders too where those do not vanish, and a
/// patch that pleats or turns over on the grid so cut folds. Before it a pleat narrower than a
/// 32nd of the patch beside a side, within the first knot span, lay between the samples and was
/// read against the first inner sample, itself inside it, and was answered: a nine-sided hole on
/// a cylinder filled by the run that reads the corner twists over their reach, its seventh patch
/// making a detour of 123 degrees within a 200th of the patch from its first side; a five-sided
/// hole on a torus filled by its first run with a detour of 130 degrees. Runs that pleat so are
/// made again or refused "Fold" with the figure; every other run answers as before, bit for bit.
/// Of 100 generated many-arc holes (3 to 12 sides of 8 to 100 arcs, plane, bump, cylinder, sphere,
/// torus, rational, 1e3 to 1e5 out, reversed), measured from the geometry with the farthest points
/// climbed and the normal's detour read on 33 iso lines each way of 400 samples and more:
/// filled / pleated / refused 97 / 2 / 1 -> 99 / 0 / 1 (the cylinder made again by the same run,
/// its largest detour 68 degrees; the torus by the run that reads its sides at an even speed, 71);
/// the 694 drawn holes the same bits (690 filled, 4 refused). 55.5 -> 60.0 s for the 100 in
/// release (the two made again 1.9 -> 2.7 and 0.4 -> 3.3 s).
inline constexpr short QelVyrVersionLevel_Fill_PleatReadWhereTheNormalMayLeaveItsSamples = 6365;

/// From this level the parametric extension of a rational curve or surface whose stretched end
/// arc has weights of both signs cuts the continued part into 1, 2, 4 ... up to 64 arcs (the former
/// end a knot) until every weight keeps its sign; before it such an extension failed (answer 1 for
/// a curve, the surface left as it was) also where the arc's weight stays away from 0 all along
/// (a cubic end of weights 1, 3, 0.3, 1 moved by its length: weights 1, 5, -9.8, 21.4, the arc's
/// weight rising from 1). Of 252 generated curve extensions (the open rows of the curve families:
/// degrees 2 to 7, uneven and close knots, weights 0.32 to 3.2, 1e4 and 1e5 out and turned,
/// reversed, scales 1e-3 and 1e3, C1 joints; ratios 10, 50, 100, 300, -30 and -90 at either end),
/// measured against the end polynomial continued by de Boor's algorithm: within / off / refused
/// 184 / 0 / 68 -> 197 / 0 / 55; of 210 surfaces ruled along those curves 142 / 0 / 68 ->
/// 155 / 0 / 55. Each extension left refused has an arc whose weight passes through 0 before the
/// new end, where the curve goes through infinity. Every other run the same bits.
inline constexpr short QelVyrVersionLevel_Nurbs_ParametricExtendCutsItsWeightedArc = 6435;

/// From this level the net homogenisation's refinement along the smooth coupling (knot insertion),
/// where its rounds end short of half the resolution, runs them again from the same fit halving
/// also the span across the knot nearer the worst point when that span is the longer, and takes
/// the nearer of the two refinements; before it only the span holding the worst point was halved.
/// On long curves the worst point lay beside a knot of a long arc that carried its miss over the
/// knot: the short side was halved round after round, the miss grew, and the rounds ended on a
/// crowded knot with the fit they started from. Of the 324 generated mono-guide fills drawn 2e4
/// across (bent, rational, reversed, 6e5 out, at scale 1e-3; whole and in two pieces of one curve
/// object or of two) with knot insertion, measured from the surface to the caller's profiles:
/// within / off / refused 186 / 138 (1.0 to 209 resolutions, reported) / 0 -> 210 / 114 (1.0 to
/// 1.66, reported: in the two looked at, the homogenisation's refits end within 0.4 of the curves
/// given them, and the rest is the profiles' pull onto the guide before it and the adaptation onto
/// the refitted guide after it) / 0; the 186 keep their bits. The same family 100 across (282 /
/// 42 / 0), the mono-base fills and every run without knot insertion keep their bits; 95 -> 97 ms
/// a long fill (median).
inline constexpr short QelVyrVersionLevel_NetHomogenization_RefinementSplitsTheLongerNeighbour =
    6410;

/// From this level the geometric blend's reading of a span beside a jump of its shape's sections
/// moves a section by no more of the jump than falls evenly from the whole of it, within the
/// jump's own reach, to none at the marched sections that end the span, which the surface meets;
/// before it a section anywhere in that span could be moved by the whole jump, so that a surface
/// following one side's sections across a long span passed however far it lay from the other
/// side's away from the jump (sections given outright, a step of 3 tolerances across the middle
/// of one span, the surface on the near side: read 0 -> 3.0 tolerances, a miss).
/// The two blends that read a jump among the generated ones, across a crease of 0.01 rad (planes
/// 500 across, the chain reversed), moved their sections by 0.76 of it at most, within that fall,
/// and are answered as before; every blend keeps its bits: the 270 along kinked chains
/// (249 / 0 / 21), their 108 extensions (64 answered, 19 refused folded, 25 "GeoBlendContinuity"),
/// the 184 G1 and G2 blends and extrapolations (158 / 0 / 26), and the 184 in the cubic conversion
/// (145 answered).
inline constexpr short QelVyrVersionLevel_GeometricBlend_JumpReadWithinItsReach = 6400;

/// From this level the geometric blend's measures between the marched sections read a span that
/// keeps the tolerance at its middle and quarters at its odd eighths too, and climb from the worst
/// of them within the eighths beside it; before it the climb started from the middle or a quarter
/// and stayed within the quarters beside it, so that a narrow peak between a quarter and an end of
/// a span was passed. In the cubic conversion a G1 blend of quadratic sheets along v was answered
/// with the marching's exact section at 0.9 of a span lying 1.12 tolerances from its surface, the
/// span read 0.48 at its middle: it now reads the peak and is given two more sections, 0.97.
/// Measured with a reading of every span between the samples and every knot span of the surface:
/// of the 184 generated blends and extrapolations in the cubic conversion, answered / refused
/// 145 (1 off, 1.12) / 39 -> 145 (none off) / 39, the other 183 with the same bits, 1.9 -> 2.7 s
/// all told; the 184 quintic runs, the 270 along kinked chains and their 108 extensions keep their
/// bits.
inline constexpr short QelVyrVersionLevel_GeometricBlend_SpansReadAtTheirEighths = 6401;

/// From this level the concatenation's default mode holds its tolerance where the curves of its
/// chain do not meet. The chain meets across a gap at the gap's middle, so that a curve merged
/// there lies half the gap from both ends before it is smoothed. A junction whose half gap alone
/// takes the tolerance stays a break; the merged curves are measured from the inputs both ways
/// (each input from the result, each stretch of the result from the nearest of its input and the
/// neighbours), and where they miss, the chain is merged again within the tolerance less its
/// largest half gap, then joined apart across its gaps; a chain that meets is merged again with
/// half the share of the tolerance, at most four times, and else handed back as it is. A junction
/// across a gap that stays a break beside a merged curve is joined apart too, so that the curves
/// made end where their inputs end. Before it the merge took the whole tolerance as though the
/// gaps were not there, and the curves made beside a break ended at the gap's middle, answered as
/// within. Of 256 generated concatenations a gap (degrees 2, 3, 5 and 7, some with a C1 joint;
/// rational with weights to 10; 1e3 and 1e5 out, turned; sizes 1e-3 to 1e3; 4 to 80 arcs; 2 and 5
/// pieces cut from one curve, a third reversed, each after the first moved by the gap; both
/// modes; tolerances 1e-3 and 1e-2 of the size), measured both ways against the pieces with the
/// farthest points climbed, within / off / refused (the refusals all the gap mode's): pieces 1.5
/// tolerances apart 105 / 25 (1.05 to 1.33 tolerances, reported so, `Run` answering 0) / 126 ->
/// 130 / 0 / 126, worst 0.99; 10 apart 125 / 3 (6.5) / 128 -> 128 / 0 / 128; 0.5 apart 235 / 0 /
/// 21 both, 147 curves made of 448 both; pieces that meet 256 / 0 / 0, the same bits. 0.39 ->
/// 1.32 s for the runs 1.5 apart. P-curves on the 768 chains of the surface families moved 0.6
/// and 1.5 tolerances apart in space: 384 / 0 / 384 (the gap mode) both, none refused in the
/// default mode before or after, worst 0.60 -> 0.60 and 0.75 -> 0.55; meeting, the same figures.
inline constexpr short QelVyrVersionLevel_Concatenation_BreaksAcrossGapsKeepTheirEnds = 6355;

/// From this level a curvature-continuous geometric extrapolation whose march misses its
/// continuity, or reads as twisted, where its border crosses a knot across which the support is
/// only tangent-continuous is cut there as a blend is: first with its sections square to the
/// border, each domain reading the support's curvature at the cut from its own side, then with the
/// sections at each cut leaving along the support's iso line through the knot, the joints reading
/// the support there from the better of its sides. Each cut lies on the knot itself (sought until
/// the halves of its bracket no longer part): one sought to the noise length stood up to 1e-7 off
/// it in a model of size 1000, on one side, and the domain beyond read the other patch's curvature
/// at its end. Before it an extrapolation was never cut, and one across such a knot was refused
/// "GeoBlendContinuity" (curvature) missed by 1.78 to 20.75 times. Of 184 generated blends and
/// extrapolations (46 supports: uneven knots, rational, jointed, sizes 1e-3 to 1e3, far out,
/// turned, reversed; along u and v; G1 and G2), measured from the geometry against the exact
/// sections of a second marching and the supports: the 46 G2 extrapolations within / off /
/// refused 33 / 0 / 13 -> 44 / 0 / 2 (all 184: 158 / 0 / 26 -> 169 / 0 / 15), the eleven at
/// 0.0005 to 0.92 tol between their sections, their borders within 0.92 tol, 0.54 of the angle
/// resolution and 0.79 of the curvature allowed; every other run the same bits, those of the 270
/// blends along kinked chains too.
inline constexpr short QelVyrVersionLevel_GeometricExtrapolation_CutAtSupportKnots = 6390;

/// From this level a curvature-continuous geometric blend whose marches cut at its supports' knots
/// (square, then along the iso lines) still miss or read as twisted is cut once more along the
/// iso lines with each cut on its knot itself, as an extrapolation is from the level before: a
/// crossing sought to the noise length of a model of size 1000 stood 1e-7 off the knot, and the
/// domain beyond read the other patch's curvature at its end (the cut marches missed, the tangency
/// by 1.1 at best). Of the 184 generated runs of the level before, within / off / refused
/// 169 / 0 / 15 -> 171 / 0 / 13: two G2 blends along v of jointed rational sheets of size 1000
/// answer at 0.19 and 0.04 tol between their sections, their borders within 0.003 tol, 0.03 of the
/// angle resolution and 0.31 of the curvature allowed. The same G2 blends with a tangent second
/// side 33 / 0 / 13 -> 34 / 0 / 12 (0.25 tol, curvature 0.22 of what is allowed), with a second
/// side in position 22 / 0 / 24 -> 23 / 0 / 23 (a quintic of size 1000 far out: 0.42 tol, gap
/// 0.09 tol, angle 0.05, curvature 0.54); every other run the same bits.
inline constexpr short QelVyrVersionLevel_GeometricBlend_KnotCutOnTheKnots = 6391;

/// From this level an N-sided fill whose run still folds, after the remakes of the levels before,
/// with a side in position, is made again with the cross vectors of the half strips of such sides
/// scaled by a factor linear along each half, 1 at the middle of the side and, at the corner of the
/// hole, the one that gives the vector the length the neighbouring half strip's derivative asks
/// there (scaled to a cubic on that strip's range); with it the sides of uneven speed are read at
/// an even one and the twists at the hole's corners over the reach of their pulls. Where the run
/// so made folds beside a side read C2 at its knots, it is made again over the crowded poles, and
/// that run reads its strips anew from the sides: at the even speed and with the twists over their
/// reach, but not scaled. Before it the
/// vectors at the corners kept the whole side's range and the one factor that the middle of the
/// side asks of the comb, 5 to 50 times the neighbour's tangent on holes of 11 and 12 sides 1 to
/// 1000 across on a sphere and a torus; the corner pull brought them to it over a sliver of
/// crowded poles only, the vectors a tenth of a half side from the corner stayed 4 to 10 times as
/// long, and most patches turned over (9 of 11, 11 of 12); the scaling alone left two or three of
/// them folding by the middle. The run made again is taken only when it passes every check of the
/// result and each patch is sound alone as the even reading's must be; runs that do not fold, and
/// those that fold again, answer as before, bit for bit. Of 694 drawn holes of 3 to 12 sides (the
/// checked family of 346 among them), measured from the geometry, filled / off / refused
/// 690 / 0 / 4 -> 692 / 0 / 2: holes 545 (sphere) and 704 (torus), eleven sides in position 1000
/// across, 3.2e-4 and 1.1e-4 from their sides for 1e-3, both by the run over the crowded poles,
/// unscaled (the same bits with the scaling left out); of 100 generated many-arc holes
/// 99 / 0 / 1 -> 100 / 0 / 0: twelve sides on a sphere, by the scaled strips, 7.5e-4 from its sides
/// by the climb for 1e-3 (refused "Fold" with the scaling left out); every other hole of both the
/// same bits. On a grid of 401 x 401 a patch, the least cosine
/// of the new fills' normals to their mean is 0.86, 0.73 and 0.26 and their worst turn between
/// neighbouring samples 8.1, 6.9 and 50 degrees (the sphere's along a side of 68 uneven arcs, by
/// the corner where its first arc is 0.0035 of it); no
/// normal turns over. 234 -> 247 s and 58 -> 67 s in release (the sphere 9.5 -> 20.6 s).
inline constexpr short QelVyrVersionLevel_Fill_HalfSideCornersAsTheirNeighboursAsk = 6375;

/// From this level C^n to C2 whose improvement deformed the curve by more than the tolerance runs
/// it again allowed half, then a quarter, of it, and answers the first run within the tolerance;
/// before it such a conversion answered 5. The improvement keeps its steps to their shares of the
/// allowed deformation only roughly: the fit that reduces the pieces to one curve passed it. Of the
/// 63 generated conversions (the 21 open rows of the curve families, far-turned and jointed rows
/// included, each made only C1 at an inner knot; tolerances 1e-2, 1e-3 and 1e-4 of the scale),
/// measured from the geometry both ways with a climb: within / off / refused 61 / 0 / 2 -> 62 / 0 /
/// 1 (a rational sextic 1e5 out, turned, at scale 1e-3: 1.63 tolerances, 1.25 allowed half, 0.74
/// allowed a quarter). The one left, a quartic 1e4 out, reaches 1.22 tolerances whatever it is
/// allowed: its reducing fit keeps within a tenth of the resolution, which is its whole tolerance
/// (the next level). Every conversion answered before keeps its bits.
inline constexpr short QelVyrVersionLevel_CnToC2_RetriesWithinAShareOfItsTolerance = 6438;

/// From this level both curve adaptations pull a periodic curve through two points or more, without
/// end derivatives, as one loop over its period: clamped at its seam, raised to degree 5, and given
/// a quintic field that takes the same value at both ends of the period with the derivatives that
/// keep the seam's tangent and curvature. Before it the field ran between the parameters of the
/// first and last poles, which on a periodic curve are not the ends of its period: the knots of the
/// field came out of order and were refused, or the field missed its points. Of 576 generated
/// adaptations (the 48 rows of the curve families, far-turned and jointed rows included, each also
/// of 13 arcs with wide weights; 1 to 8 points, on the ends or not, end derivatives or none; both
/// entries), measured from the geometry (the points at their parameters, the ends, the derivatives,
/// the weight function, the jumps of the first two derivatives at every knot, the deviation told
/// against a climbed measure both ways): within / off / refused 540 / 10 / 26 -> 576 / 0 / 0. The
/// 36 mended are the periodic cubics pulled through 2 to 8 points: 10 missed them by 0.007 to 9.3
/// times the curve's size, 26 were refused "knot values ... not above"; each now meets its points
/// to 1e-9 of its size and, but for the 6 asked for two different points at the two ends of the
/// period, meets itself at its seam within 1e-8 of its tangent and 1e-6 of its curvature. Every
/// other adaptation keeps its bits. 0.21 -> 0.22 s for the family.
inline constexpr short QelVyrVersionLevel_CurveAdaptation_PeriodicAsOneLoop = 6510;

/// From this level the development of a ruled surface takes the closed form of a translated planar
/// directrix only where every ruling is that translation: the second directrix at its mapped
/// parameter stands within the resolution of the first moved by it. Before it the second had only
/// to lie on the moved first, so a second directrix drawn along the same path at another speed
/// was developed as a cylinder: rulings 3.83 to 4.29 long, a model 1e4 out, at resolution 1,
/// answered 3.83 to 5.51 (1.67 resolutions off at the end). Such a surface is now integrated. Of
/// 216 generated patches (planar directrices of degrees 2 to 4 and their copies out of the plane,
/// the copies' weights rho^i for rho 1, 0.5, 0.8, 1.25, 2 and 4; 0, 1e3 and 1e5 out), rulings
/// measured at 401 places, within / off / refused: 36 / 180 (to 5.7e3 resolutions) / 0 -> 216 / 0
/// / 0; the copies at their own speed (rho 1) within both before and after.
inline constexpr short QelVyrVersionLevel_RuledUnfold_AnalyticOnlyWhereRulingsAreTheShift = 6455;

/// From this level the curve vertex modification of a periodic curve keeps its seam, which is both
/// its ends: every pole moves as near to its displacement as keeping the seam's point and its
/// derivatives up to the larger of the two orders allows; an order that reaches the degree is
/// reported, and then the poles that reach the seam stay. Before it the steps of an open curve ran
/// on the first and last poles, which on a periodic curve are poles like the others, and the seam
/// moved. Of 2,048 generated modifications (the 48 rows of the curve families, far-turned and
/// jointed rows included, each also of 13 arcs with wide weights; the open ones also with a double
/// and with a triple knot next to each end; orders 0 to 3 at each end; every pole displaced by up
/// to 3 % of the size), measured from the geometry (end poles and inner moves bit for bit, the
/// tangent, the curvature vector, its derivative and the torsion at each end, the seam's point):
/// the 96 periodic ones within / off / refused 30 / 66 / 0 -> 96 / 0 / 0 (the seam moved by up to
/// 0.033 of the size, its tangent turned by up to 0.11 rad, its curvature moved by up to 55 %);
/// every open one the same bits.
inline constexpr short QelVyrVersionLevel_VertexModification_PeriodicSeamKept = 6511;

/// From this level the curve vertex modification keeps order 3 at an end only where its steps
/// hold: a triple knot next to the end and four end poles of equal weight. Elsewhere it is reported
/// and only the inner poles move, as it was at a simple knot. Before it a double knot, or weights
/// that vary along the end arc, moved the fourth pole by the formula of a polynomial Bezier end.
/// Of the 2,048 generated modifications above, within / off / refused 1,586 / 462 / 0 -> 2,048 /
/// 0 / 0: the 462 asked order 3 beside a double knot or on a rational end arc, where the
/// curvature's derivative moved by 5e-4 to 16.8 times itself and the torsion by up to 4.7 times;
/// every other the same bits.
inline constexpr short QelVyrVersionLevel_VertexModification_OrderThreeOnlyWhereItHolds = 6512;

/// From this level the curves improvement makes its data reduction again, with the refits held to
/// the deformation it was given, when that is below a tenth of the resolution and the reduced
/// chain (in space) deforms the input by more than the maximal deformation, and keeps the nearer
/// chain; before it the refits kept within that tenth whatever they were given, and that chain
/// was answered. Beside what the cleaning moved, the tenth alone could pass the maximal
/// deformation: C^n to C2 of a quartic 1e4 out within 1e-4 (a tenth of its resolution) lay 0.40
/// tolerances off after the cleaning and 0.82 more after the refit, at the same place 5.7 from
/// the joint: 1.22, code 5, however little the improvement was allowed. Of the 63 generated
/// conversions, measured from the geometry both ways with a climb: within / off / refused 62 / 0 /
/// 1 -> 63 / 0 / 0 (that quartic 0.75; the rational sextic 1e5 out now answers from its first run,
/// 0.748, where its run on a quarter answered 0.74); the other 61 keep their bits, 0.79 -> 0.80 s.
/// A cubic whose curvature jumps from 0.10 to 0.11 at a C1 knot, refused within 1e-5, converts
/// within 7.5e-6, and within 8.3e-8 of 1e-7.
inline constexpr short QelVyrVersionLevel_CleanCurve_ReducesAgainWithinWhatRemains = 6495;

/// From this level the quasi-Newton minimiser of the smoothing's point parameters folds its
/// inverse Hessian into the dense n x n matrix once its updates outnumber the n parameters; before
/// it every update was kept to the end, so a fit handed the slide iterations as its limit (a count
/// in the millions in a damaged record) held storage growing with the iterations run, 3 n values
/// an update, and spent O(k n) an iteration on the k-th. Of 1,152 generated smoothings (the curve
/// families with the far-turned and jointed rows; 60 and 150 noisy points; tolerances 1e-2 to
/// 1e-5 of the scale; slide iterations left, 100 and 14,352,389; free or at most 6 arcs), measured
/// from the points to the result curves: within / above the tolerance with the deviation reached
/// reported / off (false success) / refused 450 / 702 / 0 / 0 -> the same; 29 change bits (fits
/// whose minimisations ran past n iterations), each within its tolerance before and after (the
/// largest move 0.7168 -> 0.7174 of it); 13.0 s both. The slow record of the last fuzzing hour
/// (60 parameters, minimisations of up to 1,073 iterations) run at this level: 0.37 -> 0.18 s.
inline constexpr short QelVyrVersionLevel_FrFSmoothing_QuasiNewtonDenseAfterNUpdates = 6460;

/// From this level the closed form of a translated planar directrix runs only where its straight
/// developed directrices, run at the even speed of their lengths, stand within half the resolution
/// of where the surface develops each of their points: the integral of the ends' velocities in the
/// frame of the parallel rulings, read at the first directrix's samples and halfway between. Before
/// it any translation out of the plane took it, and the straight segments kept the lengths of the
/// whole directrices and of the rulings while every point between their ends, carried through the
/// map of parameters, stood elsewhere: a directrix that changes its speed (a parabola, a rational
/// arc) or its angle to the rulings (moved askew, which develops into a curve) is now integrated.
/// Of 576 generated ruled patches (degrees 2 to 5, one arc or three uneven ones, weights from 1/4
/// to 4 or none, reversed, 0, 1e3 and 1e5 out; planar directrices moved square to their plane or
/// askew, copies at another speed, cones, two general directrices, spatial copies), lines of the
/// rectangle measured through the map (rulings at 401 places, the directrices, a middle line and
/// three diagonals on the developable ones), within / off / refused: 384 / 192 (the 192 translated
/// planar directrices, 2.4 to 4.7e3 resolutions) / 0 -> 576 / 0 / 0 (worst 0.035 resolutions); a
/// circle at its angle moved square to its plane keeps the closed form; 1.1 s both.
inline constexpr short QelVyrVersionLevel_RuledUnfold_AnalyticOnlyWhereStraightAtEvenSpeed = 6456;

/// From this level the deformation of a surface estimates the cross derivatives of a direction
/// whose samples crowd (two of them nearly on one parameter, beside a knot span near zero at an
/// end) by the fit of the samples on the surface's own knot vector, rather than by the
/// interpolant on the samples, whose rounding there grows as one over that span and is not
/// taken back by what the estimate misses on the original. A bicubic patch whose first span in v
/// is 1.7e-12 of 2 ended 1.8e-5 off a shape 0.04 across under an affine axis map, and the
/// operator answered success. The 23 generated surfaces (degrees 2 to 5, rational with weights to
/// 3.2, jointed, sizes 1e-3 to 1e3, to 1e6 out, reversed, turned) with an end span squeezed to
/// 1e-6, 1e-9 or 1e-12 of the range, with an inner span of those lengths inserted, or with a knot
/// repeated (276 surfaces), measured against the exact image at equal parameters with a climb:
/// rigid axis map 188 / 88 / 0 -> 276 / 0 / 0 (worst 1.7e4 -> 8.9e-7 resolutions), axis map that
/// also stretches and shears 188 / 88 / 0 -> 276 / 0 / 0 (2.1e4 -> 1.1e-6), onto a rigidly moved
/// copy of themselves 167 / 109 / 0 -> 260 / 16 / 0 (7.8e10 -> 0.78: at a last span of 1e-12 the
/// surface frame's foot points, known to the rounding of the parameter, stand that far along the
/// surface). Onto bent copies 138 nearer, none farther. The samples of the 23 surfaces as they
/// are, and of the inserted and repeated ones, do not crowd (a spread below 11, see
/// `QelTkvOneObj::InitCrossMat`): their answers, bent maps included, keep their bits.
inline constexpr short QelVyrVersionLevel_Deformation_CrowdedTwistsOnOwnKnots = 6500;

/// From this level the surface pole smoothing keeps every row that a border flag above 1 keeps:
/// the passes across them hold them fixed. Before it the pass along them left them out, but the
/// pass across moved them, and the averaging kept only the first. Of 138 generated smoothings (the
/// 23 rows of the surface families, far out, turned, rational, jointed; six settings of factor,
/// flags and mask), measured from the geometry (fixed poles and weights bit for bit, a second run
/// bit for bit, the deviation told against nearest points both ways, climbed): within / off /
/// refused 115 / 23 / 0 -> 138 / 0 / 0; the 23 were every smoothing with flags of 2, whose second
/// rows moved. Every other smoothing keeps its bits.
inline constexpr short QelVyrVersionLevel_SurfaceVertexSmoothing_EveryFlaggedRowKept = 6513;

/// From this level an N-sided fill whose run folds is made again with the twists at the hole's
/// corners read over their reach, or with the half strips of its sides in position brought at the
/// corners to the lengths their neighbours ask, only where every side lies within the distance
/// tolerance of the first run's patches: both change cross vectors and twists, and the borders
/// along the sides stay as they were (or, read at an even speed, are fitted within the same
/// tolerance), so that a run made again for a run that misses a side misses it as well and is
/// refused as the first. Before it both were made, a whole run each: three sides of a square hole
/// whose fourth is missing, side 1 4.66e3 from the fill for a tolerance of 1, refused "G0" in
/// 0.51 s in release and 11.4 s a run under the fuzzing build's instrumentation; from it in 0.16 s
/// and 3.2 s, word for word. Of 694 drawn holes and 100 generated many-arc holes every one the
/// same bits (692 / 0 / 2 and 100 / 0 / 0), 210.4 -> 209.0 s and 63.4 -> 63.2 s in release.
inline constexpr short QelVyrVersionLevel_Fill_RemadeForItsFoldOnlyWhereItMeetsItsSides = 6470;

/// From this level the fill's fold measure reads every piece where the normal of a patch may leave
/// its samples, on as many grids cut there as keep each within 1024 samples a direction, where it
/// read the first grid only, about 140 of the 256 pieces it lists, and answered a pleat that lay
/// in the pieces beyond: a ridge of 70 degrees beside a side behind a turn that leaves 151 to 246
/// pieces unproven ahead of it, answered before, refused from it. Of 100 generated many-arc holes
/// (26 readings of a patch listed 256 pieces) and 694 drawn holes every one the same bits.
inline constexpr short QelVyrVersionLevel_Fill_PleatReadOnEveryPieceLeftUnproven = 6471;

/// From this level a ruled development given a scale ratio other than 1 integrates every surface,
/// planes and cylinders included, and never takes the closed form of a translated planar
/// directrix: the integration alone scales the developed speeds, and the plane made for a plane,
/// a cylinder or a tabulated cylinder, like the closed form, kept the input's lengths, answered as
/// the development asked. A quarter cylinder of radius 10, with the shortcut and without it, a
/// tabulated cylinder and a plane, each asked twice its speeds: the developed directrix 1.000 ->
/// 2.000 times the input's (within 1e-5), the rulings kept. Without a scale ratio, or with 1,
/// every development the same bits.
inline constexpr short QelVyrVersionLevel_RuledUnfold_ScaleRatioOnlyIntegrated = 6620;

/// From this level the curve vertex modification of a periodic curve holds both sides of its seam:
/// the rows of the side before it, the basis of the last arc at the period's end, join those of the
/// side after it, and an order that reaches the degree keeps the poles of the first and the last
/// arc. Before it only the side after the seam was held, and one pole before it, which is the whole
/// side before a simple seam knot; beside a seam knot of multiplicity k, where the derivatives
/// above degree - k differ on the two sides, the side before it moved unreported. Of 672 generated
/// modifications (periodic curves of 11 uneven arcs, degrees 2 to 5, seam multiplicity 1 to the
/// degree, rational of weights 0.32 to 3.2 or not, 0, 1e3 and 1e5 out, reversed or not; orders 0
/// to 3; every pole displaced), measured from the geometry (the point and the first three
/// derivatives on each side of the seam, every pole away from it bit for bit): within / off /
/// refused 432 / 240 / 0 -> 672 / 0 / 0. The 240 are every order above degree - k: the side before
/// the seam turned its tangent by up to 0.072 rad (108 of them) and its curvature moved by up to
/// 35 %. Every modification beside a simple seam knot, and of an open curve, keeps its bits.
inline constexpr short QelVyrVersionLevel_VertexModification_BothSidesOfTheSeamKept = 6580;

/// From this level the fills from curves refuse at once, "G0", a loop that does not close: where
/// the ends of two sides lie farther apart at a corner than twice the distance tolerance, before
/// any comb is made. The patches meet at each corner in one point, which then lies farther than the
/// tolerance from one of the two ends. Before it the run built its patches, made them again for
/// their folds, and refused them by the figure of the side they missed most: the factory fuzzer's
/// two slowest fills of such loops took 5.0 and 6.4 s a process under its instrumentation and take
/// 0.19 and 0.15 s, the process's start included (0.11 and 0.15 s in release, now under 1 ms);
/// three sides of a square whose fourth is missing, 2.84e4 open for a tolerance of 1, 0.19 s in
/// release. Or it answered: of 200 generated loops of 3 to 8 bowed sides, one end moved off its
/// corner by 2.1, 2.6, 3 and 4 times the tolerance, 760 of the 800 fills were refused and 40
/// answered with their corner 1.05 to 1.5 times the tolerance from every side; all 800 are
/// refused. Moved by 0.5 to 1.9 times it, the same answers. Of 694 drawn holes and 100 generated
/// many-arc holes every one the same bits (692 / 0 / 2 and 100 / 0 / 0).
inline constexpr short QelVyrVersionLevel_Fill_LoopThatDoesNotCloseRefusedAtOnce = 6605;

/// From this level the concatenation's gap mode measures the first pass of a p-curve chain held
/// in space from the geometry, the input curves against the merged one on the surface, and counts
/// that against the tolerance. Before it the first pass counted its deviation in (u, v) and half
/// the largest gap, both times the surface's largest speed read at the chain with a margin, which
/// overstates it: chains that merge well within the tolerance were refused with the figure. Of 384
/// generated p-curve chains (2 to 4 pieces cut from one cubic on the family surfaces, every other
/// piece moved across by up to 9e-5 of the surface's diagonal in (u, v); tolerances 1e-3 and 1e-2
/// of the size), measured from the inputs, within / off / refused: 267 / 0 / 117 (figures 1.0 to
/// 2.9 tolerances where the merge lies 0.10 to 0.51 from the inputs) -> 384 / 0 / 0, worst 0.51.
inline constexpr short QelVyrVersionLevel_Concatenation_GapModeMeasuresPCurvesInSpace = 6590;

/// From this level the concatenation's gap mode also measures the first pass of a p-curve chain
/// held in space from the merged curve to the inputs, each stretch of it against the input curve it
/// stands for and their neighbours, and counts the larger figure. Before it the inputs were
/// measured against the merge alone, which misses where the merge runs farther from the inputs
/// than they from it (across a gap on a rational or far-out surface, up to 1.4 times), so that a
/// tolerance between the two answered success with a curve off the inputs beyond it. Of 4224
/// generated p-curve chains (one cubic cut exactly, and splines of degree 2 rational, 3 and 5 cut
/// unevenly, on the family surfaces; pieces moved across, turned, reversed or on scaled parameters;
/// tolerances 1e-3, 1e-2 of the size and 0.45 to 0.6 of them), measured both ways and climbed,
/// within / off / refused: 4074 / 4 / 146 -> 4074 / 0 / 150 (the four 1.01 to 1.12 tolerances
/// off, now refused with 1.01 to 1.12); a deviation reported below the measured one 116 -> 0;
/// 5.2 -> 8.6 s in release for them and 864 chains of space, whose answers keep their bits.
inline constexpr short QelVyrVersionLevel_Concatenation_GapModeMeasuresPCurvesBothWays = 6591;

/// From this level a patch that every reading of the fill's fold measure passes with its list of
/// 256 pieces full, where the normal may leave its samples, is listed again to 65536 pieces, and
/// those past the first 256 are read on grids that take a cut shared by pieces once, within 2^20
/// samples a grid and 2^22 a patch; a patch whose pieces cannot all be read so is refused "Fold",
/// naming how many are left unproven and the most that are read. Before it the pieces past the
/// 256 listed were never read: a ridge of 70 degrees beside a side behind a fast turn of 46 to 60
/// degrees that leaves 1024 to 4869 pieces ahead of it was answered, and is refused from it (0.07
/// s a reading); a sound sheet whose turn leaves 40448 pieces is read whole and answered (0.3 s),
/// one that leaves more than 65536 is refused. Of 694 drawn holes (692 / 0 / 2) and 100 generated
/// many-arc holes (100 / 0 / 0) every one the same bits, 220.9 -> 222.0 s and 72.1 -> 68.8 s in
/// release under load. Past their first 256 pieces the drawn holes read 12 patches (363 to 3556
/// listed) and the many-arc holes 18 (388 to 13466, on grids of up to 1.8 million samples), and
/// none pleats.
inline constexpr short QelVyrVersionLevel_Fill_PleatReadPastThePiecesListed = 6570;

/// From this level both curve adaptations pull a periodic curve whose seam was C3 or better as a
/// loop as smooth across its seam as its field is everywhere else: the field is the periodic
/// quintic of least squared third derivative through the displacements and the seam's value (zero,
/// or the displacement of a point on the seam), C4 all round, so that the seam keeps its point and
/// the curve's continuity there up to the fourth derivative, and its tangent and curvature move
/// with the field as anywhere else. Before it the field was held at both ends of the period to the
/// seam's tangent and curvature, and its third and fourth derivatives, free at the two ends, did
/// not meet: the loop was C2 at its seam and C4 at its points. Of 672 generated adaptations
/// (periodic curves of 12 uneven arcs, degrees 2 to 7, rational of weights 0.32 to 3.2 or not, 0
/// and 1e4 out, reversed or not; 2, 3, 5 and 8 points, one on the seam or none; both entries),
/// measured from the geometry (the one-sided derivatives of the result at the two ends of the
/// period, up to the curve's continuity there and the field's fourth, the points at their
/// parameters, the seam's point): within / off / refused 160 / 512 / 0 -> 672 / 0 / 0. The 512
/// are every loop of degree 4 to 7, whose seam's third and fourth derivatives jumped by up to 1.93
/// and 1.51 times their size; now by at most 2.6e-7. The largest move of the curve, over 401
/// samples of the period, is 0.31 to 2.15 times the former one (median 0.88); the points are met
/// within 1e-11. Every loop of degree 2 or 3, and every open curve, keeps its bits; so does a loop
/// of more than 400 spans between its points and its seam, whose dense system the new field does
/// not solve (at 400, 0.13 s).
inline constexpr short QelVyrVersionLevel_CurveAdaptation_LoopSmoothAcrossItsSeam = 6585;

/// From this level the fills from given multiforms refuse at once, "G0", a loop that does not
/// close, as the fills from curves do from `Fill_LoopThatDoesNotCloseRefusedAtOnce`: where the
/// ends of the boundaries (form 1) of two multiforms as given lie farther apart at a corner than
/// twice the distance tolerance. Before it the run built its patches, the N-sided fill its spread
/// pulls too, and refused them by the figure of the side they missed most, or answered with their
/// corner off every side. Of 60 generated loops of 3 to 7 bowed cubic sides, some reversed,
/// tolerance 1e-3 or 1e-2, given as the combs the fill from curves makes of them, one end moved off
/// its corner in a random direction: by 2.1 to 10 times the tolerance, 172 of 180 fills were
/// refused and 8 answered with their corner 1.05 times the tolerance from every side, all 180 are
/// refused (1.97 -> 1.00 s the 360 runs in release); by 0.5 to 1.9 times it, the same bits.
inline constexpr short QelVyrVersionLevel_Fill_GivenFormsLoopThatDoesNotCloseRefusedAtOnce = 6640;

/// From this level the concatenation's gap mode measures the first pass of a chain of curves of
/// space from the geometry, both ways, as it does for p-curves held in space. Before it it counted
/// the optimiser's deviation from the chain and half the largest gap, which overstates it: chains
/// whose merge lies within the tolerance were refused. Of 864 generated chains (the family curves
/// cut unevenly into 2 to 4 pieces, every other piece moved off by up to 0.9 tolerances, reversed,
/// or the last one turned at its start; tolerances 1e-3 and 1e-2 of the size), measured both ways
/// and climbed, within / off / refused: 675 / 0 / 189 (90 of them with figures 1.04 to 2.2
/// tolerances where the merge lies within) -> 765 / 0 / 99, worst 0.97; the 99 left are turned
/// chains whose merge lies beyond the tolerance, by the figure they are refused with.
inline constexpr short QelVyrVersionLevel_Concatenation_GapModeMeasuresCurvesOfSpace = 6592;

/// From this level the marching's segment check reads a block's squared distance at its minimiser
/// from the error polynomials of the block's coordinates, each summed before it is squared,
/// wherever a bound of the rounding of their square expanded to degree 10 reaches a thousandth of
/// the squared tolerance; elsewhere the expanded square keeps its bits. Before it the expanded
/// square was read everywhere: its terms reach the square of the block's reach over the segment,
/// rounded some 2.2e-16 of that, and it read 0 where a segment 0.73 long missed its sections by
/// 4.8e-9. In a factory of scale 1e-6 (resolution 1e-9) a ruled sweep 40 units long at its floor
/// answered its guide 4.25 resolutions off, and marchings that read the rounding as deviations were
/// refused as too complex. Of 3840 generated sweeps (bi-rail, pipe, ruled, curve-curve,
/// curve-unspecified; at the origin, 1e4 out, at scale 1e-3 and 1e3, rational, reversed; factory
/// scales 1e-6 to 1e3, tolerance unset or set), the held curves measured by their distance to the
/// surfaces (a pipe by its radius about its spine), within the promise / off / refused: bi-rail
/// 555 / 5 / 208 -> 611 / 5 / 152, pipe 560 / 0 / 208 -> 616 / 0 / 152, ruled 587 / 17 / 164 ->
/// 616 / 0 / 152 (worst 5.9 -> 0.48 resolutions), curve-curve 599 / 17 / 152 and curve-unspecified
/// 609 / 7 / 152 as they were; the 124 refusals mended were ERR_3039 and ERR_3027, and 2760 of the
/// sweeps keep their bits. Blends keep the expanded square (see `KeepExpandedDistances`): 720
/// generated blends, matches, extrapolations, fillets and offsets answer as they did.
inline constexpr short QelVyrVersionLevel_Sweep_Interpol_DistanceOnCoordinates = 6560;

/// From this level a canonic profile sweep whose marching took its least step past its tolerance
/// measures every guide by its distance to the surfaces, on samples as many as four a span of the
/// result, and is refused GeoOpIntSweepInvalidError_ERR_3500 "GuideBeyondTolerance" with the
/// distance and the marched tolerance where one lies beyond it. Before it such a run answered:
/// the marching accepts its least steps, a ten-thousandth of the range, past the tolerance, and a
/// ruled sweep 40 units long in a factory of scale 1e-6, crawling in such steps to a knot of its
/// guide, left both guides 4.3 resolutions off between sections it passes through, where it
/// promises just under half of one. Of 192 generated ruled sweeps (guides of degree 3 to 5 on
/// uneven knots, rational or not, the upper copy run the same way or the other, 1 to 40 long, at
/// the origin or out to 40 units; factory scales 1e-6 and 1e-5, the tolerance unset), the guides
/// measured at 8001 points each by their distance to the surfaces, within the promise / off /
/// refused: 160 / 32 / 0 -> 160 / 16 / 16 (those refused 0.58 to 4.8 resolutions off, one 3.8e-5
/// at its end; the 16 left miss in the last 1/8000 of the guide, where no least step was taken).
/// With degrees 2 to 5, scales up to 1 and set tolerances: 165 / 27 / 0 -> 165 / 14 / 13. The
/// runs that take no least step past the tolerance keep their bits.
inline constexpr short QelVyrVersionLevel_Sweep_LeastStepGuidesMeasured = 6561;

/// From this level the pieces that `Fill_PleatReadPastThePiecesListed` reads past the first 256
/// of a patch, where its grids of a million samples would take more than the 2^22 samples read for
/// a patch, are packed again in grids of at most 16 times the samples of one piece's grid, and
/// read on those where they take fewer. Before it a sound patch whose pieces lie along a bend
/// askew to its iso lines, sharing no cut, was refused "Fold" as not read: a crease of 60 degrees
/// across the diagonal of a sheet of 64 by 64 spans, whose 2876 pieces took 5.3 million samples,
/// is read on 1.0 million and answered, and with a ridge beside a side it is refused "pleats"
/// where it was refused unread. Of 108 generated sheets (8 to 64 spans each way, a crease along an
/// iso line or askew by 22.5 or 45 degrees, 0.02 to 0.001 of the sheet wide, turning 60 to 120
/// degrees), 90 answered / 0 off / 18 refused -> 96 / 0 / 12 (7 -> 1 of the sound ones refused as
/// not read, the others turning over at every level), 7.8 -> 9.0 s in release; every patch whose
/// pieces the grids above read keeps its bits, the drawn and many-arc holes among them.
inline constexpr short QelVyrVersionLevel_Fill_PleatPiecesReadOnSmallGridsWhereLargeTakeTooMany =
    6571;

/// From this level the periodic field of a loop whose seam was C3 or better is solved on its
/// period mapped onto [0, 1], and then laid on the curve's parameter with the same poles. Before
/// it the system was solved on the curve's own parameter, where the energy of the third
/// derivative scales as the period to the power -5 and the values do not: a long period read it
/// as singular and the loop went back to the field held at its seam to the tangent and
/// curvature, C2 there, with no word. Of 1920 generated loops (degrees 4 to 7, seam knots of
/// multiplicity 1 to degree - 3, rational of weights 0.32 to 3.2 or not, 0 and 1e4 out, periods
/// of 0.01 to 1e6; 2, 3, 5 and 8 points, one on the seam or none), measured from the geometry (the
/// one-sided derivatives at the two ends of the period up to the seam's continuity and the
/// fourth, and the points at their parameters): within / off / refused 1272 / 648 / 0 -> 1920 / 0
/// / 0. The 648 are every loop of period 1e5 or 1e6 and 8 of 1e4, whose seams jumped by up to
/// 1.81 times their size; now by at most 3.0e-7, the points met within 1e-11 as before. The
/// shorter loops change only in their rounding.
inline constexpr short QelVyrVersionLevel_CurveAdaptation_LoopFieldOnItsUnitPeriod = 6586;

/// From this level the border transition checker, where it pairs by nearest points (coupling
/// modes 1 and 2), also closes in on the nearest point on the first border of every end of the
/// second border's curves, as on a pole, and climbs the peaks found there. Before it a first
/// border that ran past the second's end and turned back, over a stretch shorter than the
/// samples' spacing, was measured only by the samples beside it: a geometric match whose border
/// looped 0.055 beyond its target's end, over 0.12 of a border 40 long, reported 0.0355. Of 1,000
/// generated matches (degrees 2 to 5 along the border on uneven knots, rational patches and
/// targets of weights 0.2 to 5, 0 to 1e5 from the origin, targets of one to three curves run
/// either way, shorter or longer than the border, borders folded at an end), the distance
/// reported fell below the one measured on 5 -> 0 (to 2.8 % of it); 169 within the resolution /
/// 831 off / 0 refused at both levels, with the same poles; the check 0.23 -> 0.59 ms. 400
/// four-sided fills from given tangency combs, which check their sides with it, keep their bits.
inline constexpr short QelVyrVersionLevel_BorderTransition_ClosesInOnChainEnds = 6630;

/// From this level the descents of the nearest point on a surface (`QelCreateDistanceMin` from a
/// point, and the global search of a foot within a reach) go on at the rounding of the coordinates
/// where the grain of their parameters, a parameter's speed times the rounding of its value,
/// outweighs it a thousand times. Before it they were settled once the gradient lay within that
/// grain and took steps that lost up to twice as much: on a piece of ordinary size over a span of
/// 1e-12 the grain reaches the resolution, and the descents ended some grains from the foot. On
/// 23 generated surfaces (degrees 2 to 5, rational with weights to 3.2, 1e4 to 1e6 out, reversed,
/// sizes 1e-3 to 1e3), each with an end span squeezed to 1e-12 of its range at one of its sides in
/// turn, 180,964 points on them, 0.01 of their size along the normal, between neighbouring
/// parameters and past a border were answered within 1e-3 resolution / beyond: 174,087 / 6,877
/// (worst 3.28 resolutions, at points of the surface) -> 180,964 / 0 (worst 1.3e-4), 15.8 -> 9.3 us
/// a query; at a span of 1e-9, 79 beyond (worst 0.0057) -> none (4.7e-5), 8.8 us as before. Where
/// no span is tiny, 50 of 45,241 answers moved, by rounding, on surfaces through the origin.
inline constexpr short QelVyrVersionLevel_NearestPoint_DescentsWalkedThroughCoarseGrain = 6593;

/// From this level the concatenation's gap mode measures the merge it answers for a p-curve chain
/// held in space both ways from the geometry, as it measures its first pass, at each check of its
/// retry: every input curve from the merge, and each stretch of the merge from the input curve it
/// stands for and their neighbours (the first pass's figure stands where the second pass left its
/// merge as it was). Before it that merge was measured from the inputs alone, and its move away
/// from them in the second pass was bounded by its deviation in (u, v) times the surface's largest
/// speed, read at samples of the inputs with a margin of 1.25: a speed that peaks between the
/// samples, or a rational deviation the second pass samples short, would pass unseen. Of 42624
/// generated p-curve chains (splines of 7 arcs, of degree 3, 2 rational, 5, and 3 rational on
/// squared knots, cut unevenly into 2 to 4 pieces, every other piece moved across, reversed or on a
/// scaled parameter, or the last one turned; on 111 surfaces: the family rows, rational and not
/// bicubics whose poles spread by a power of their rank with knots crowded, at the origin, 1e3 and
/// 1e4 out, and surfaces with a short run of spans where their speed peaks; tolerances 1e-3 and
/// 1e-2 of the size and 0.6 of them), none reached the retry, 42044 / 580 answered / refused as
/// before, every one the same bits; measured both ways and climbed on 9716 of them, within /
/// off / refused 9536 / 0 / 180 -> the same. Some 150,000 chains more (weights 1/20 to 20,
/// 24 arcs with their poles bumped, tolerances up to 30 times those) did not reach the retry
/// either. A figure can rise to the one measured: on a reversed rational row 1e4 out, by 7.7e-9
/// of itself, where it had been 4.3e-9 of itself below the distance measured. 185.9 -> 183.2 s of
/// operator time in release for the 42624.
inline constexpr short QelVyrVersionLevel_Concatenation_GapModeRetryMeasuresBothWays = 6606;

/// From this level a sweep's domain whose marching accepted a segment at its least step past the
/// tolerance is marched again from the same samples with the least step a sixteenth as long (blends
/// keep theirs). Before it the least step was a share of the domain's width whatever the
/// tolerance, and where the tolerance was a small share of the sweep's size the marching kept
/// segments that missed their sections by up to 17 tolerances: a curve-unspecified sweep 40 long in
/// a factory of scale 1e-6 at the floor of its tolerance (5e-10) left its guide 4.4 resolutions off
/// between 40 such segments, 0.46 after. Of 3840 generated sweeps (bi-rail, pipe, ruled,
/// curve-curve, curve-unspecified; at the origin, 1e4 out, at scale 1e-3 and 1e3, rational,
/// reversed; factory scales 1e-6 to 1e3; tolerance unset or set) and 1920 more at a tolerance of 0,
/// the held curves measured by their distance to the surfaces, within the promise / off / refused:
/// curve-curve 599 / 17 / 152 -> 607 / 9 / 152 and 319 / 17 / 48 -> 327 / 9 / 48 (its guides at
/// scales 1e-6 and 1e-3 from 2.63 times the promise to 0.95), the others as they were; 3380 of the
/// 3840 and 1460 of the 1920 keep their bits, and those marched again take 1.6 times as long.
inline constexpr short QelVyrVersionLevel_Sweep_LeastStepShortenedPastTolerance = 6645;

/// From this level each run of the C^n to C2 conversion's improvement starts its figure anew, so
/// that a retry on a share of the tolerance whose improvement failed or raised answers -1, none
/// measured, as a first run that fails does. Before it such a retry left the deformation of the
/// run before it, while the lists answered were the failed run's: a quintic on a bumpy patch in
/// the hybrid mode answered 3.9 tolerances and no curve. Of 14,400 generated conversions (degrees
/// 2 to 5 with C1, C0 and near-double knots, in space 0 to 6e3 out and on a patch with its support,
/// with and without the hybrid mode; tolerances 3e-6 to 3) 3 retries raised after a measured run
/// and now answer -1; every other answer the same bits.
inline constexpr short QelVyrVersionLevel_CnToC2_FigureOfTheLastRun = 6655;

/// From this level `QelDescendToSurface` walks through a coarse grain as the nearest point does
/// from `QelVyrVersionLevel_NearestPoint_DescentsWalkedThroughCoarseGrain`, and puts its end on a
/// side of the limits only where the point there lies within the rounding of its own, measured,
/// answering that point's distance. Before it a place was put on the side where its offset times
/// its speed lay within the rounding, with the distance of the place it left: one span of 1e-12
/// from the side, the speed beside the span said nothing of the sweep across it, and the foot
/// answered lay thousands of resolutions from the distance answered. On the 23 generated surfaces
/// of that level (degrees 2 to 5, rational, 1e4 to 1e6 out, reversed), each with an end span
/// squeezed to 1e-12 of its range at each side in turn, 121,716 descents from the foot of a point
/// on the surface, 0.01 of its size along the normal or between neighbouring parameters were
/// within 1e-3 resolution / beyond: 119,373 / 2,343 (worst 6,640 resolutions) -> 121,716 / 0
/// (worst 4.1e-7); from starts a fiftieth of the domain away 9,421 beyond -> 1,865 (these stop
/// short at the squeezed knot, as 670 do at a span of 1e-6 at both levels). 0.63 -> 0.73 us a
/// descent. Where no span is tiny, 1,282 of 60,858 answers moved, 1,278 nearer, the others by
/// 1.1e-12 resolution.
inline constexpr short QelVyrVersionLevel_SurfaceDescent_WalkedThroughCoarseGrain = 6680;

/// From this level the intersection of a curve and a surface descends to the feet of the curve's
/// points as `QelDescendToSurface` does from
/// `QelVyrVersionLevel_SurfaceDescent_WalkedThroughCoarseGrain`, and a contact that Newton's steps
/// or the scan of a flat cell settled within a grain of the parameters a thousand times the
/// rounding of the coordinates goes on by Newton's steps while they bring the curve and the
/// surface nearer, to that rounding. Before it such contacts were settled within four grains:
/// lines along the normal through 20,700 points in and beside an end span of 1e-12 of the same
/// surfaces crossed them within 1e-3 resolution / beyond / not at all: 17,986 / 2,688 (314 beyond
/// the resolution, worst 24.1) / 26 -> 20,684 / 0 (worst 9.0e-7) / 16; at a span of 1e-9 20,496
/// / 194 (worst 0.0116) / 10 -> 20,690 / 0 / 10. 18.2 -> 18.5 us an intersection. Where no span is
/// tiny, every crossing stays within 1.2e-7 resolution.
inline constexpr short
    QelVyrVersionLevel_CurveSurfaceIntersection_DescentsWalkedThroughCoarseGrain = 6681;
/// From this level the projector onto surfaces of the deformations (`CreateQelTkvSurProjections`,
/// orthogonally) keeps the foot that its search found where the Newton step that polishes it ends
/// farther from the point, by more than 1e-5 resolution. Before it the step was always kept: from
/// a foot beside an end span much shorter than its neighbour it crosses into that neighbour, where
/// the expansion at the foot foretells nothing, and points of the surface were answered up to
/// 6.6e3 resolutions off. The nearest point's walk through a coarse grain
/// (`NearestPoint_DescentsWalkedThroughCoarseGrain`) moved such feet, and made 12 of them worse, up
/// to 5.05e3 resolutions. On the 23 generated family surfaces (degrees 2 to 5, rational with
/// weights to 3.2, 1e4 to 1e6 out, reversed, sizes 1e-3 to 1e3), each as it is and with an end
/// span squeezed to 1e-9 and to 1e-12 of its range at each side in turn, 93,150 points on them and
/// 0.01 of their size along the normal, projected one after the other, were answered within 1e-3
/// resolution of their nearest points / beyond: 92,766 / 384 (worst 6.6e3 resolutions) -> 93,150 /
/// 0 (6.2e-5); 859 answers moved, none on the surfaces without a squeezed span; 1.0 s for all as
/// before.
inline constexpr short QelVyrVersionLevel_SurfaceProjections_PolishKeptWhereNearer = 6710;

/// From this level the intersection coupling's traced mapping, where its law reaches a guide's end
/// before the domain's, keeps the end only where it is a better zero of the plane than the root
/// solved beside it. Before it the clamped end was kept whenever the root lay more than a
/// resolution from it: the law of a cubic wave 40 units long overshot its end 0.4 % of the domain
/// early, the sections fanned from the end point, and the guide's last 0.16 units lay up to 3.8e-5
/// off the surface, a refusal "GuideBeyondTolerance" at the guide measure. The coupling reads the
/// level of its guides. Of 192 generated ruled sweeps (guides of degree 3 to 5 on uneven knots,
/// rational or not, the upper copy run the same way or the other, 1 to 40 long, out to 40 units;
/// factory scales 1e-6 and 1e-5, the tolerance unset), the guides measured at 8001 points each by
/// their distance to the surfaces, within the promise / off / refused: 191 / 0 / 1 -> 192 / 0 / 0;
/// with degrees 2 to 5, scales up to 1 and set tolerances 181 / 7 / 4 -> 182 / 7 / 3. Every other
/// sweep of both keeps its bits.
inline constexpr short QelVyrVersionLevel_Sweep_IntersectionMapping_EndKeptWhereItSolves = 6660;

/// From this level the normal curvature of a support, as the chains and the extrapolation shape
/// read it, tells a point without tangent plane by the sine of the angle of its partials, and one
/// without speed along the direction by that speed's share of E + G. Before it both were |Su x Sv|
/// and the squared speed against 1e-9 as they stand, lengths squared: a sheet a few model units
/// wide in a factory of scale 1e-5 or 1e-6 had no tangent plane anywhere, so its G2 blends and
/// fillet blends were refused "DegeneratedSurface" and its G2 extrapolations took its curvature
/// for 0 and were refused for missing it. Of 1120 generated blends, fillet blends and
/// extrapolations (G0, G1, G2; factory scales 1e-6, 1e-5, 1e-3, 1 and 1e3; sheets 3, 3e3 and 3e5
/// times the scale wide, at the origin or 1e3 and 1e5 times it out; degrees 3 x 4 and 5 x 2, or
/// rational of weights 0.2 to 5 with the second border reversed; the tolerance unset or four
/// resolutions), the borders measured against the curves by nearest points, their normals and
/// curvature across against the supports', within / off / refused: 759 / 0 / 361 -> 795 / 0 /
/// 325, every one of them now answered or refused as at scale 1e-3; every answer before keeps its
/// bits.
inline constexpr short QelVyrVersionLevel_NormalCurvature_ScaleFreeTests = 6700;

/// From this level the pieces that `Fill_PleatPiecesReadOnSmallGridsWhereLargeTakeTooMany` still
/// reads on more than the 2^22 samples read for a patch are packed in small grids again, in the
/// order of their ranges in u and then in that of their ranges in v, and read the cheapest way.
/// Before it such a patch was refused "Fold" as not read: a sound bend of 120 degrees 0.02 wide
/// across the diagonal of a sheet of 64 by 64 spans, 21130 pieces, took 4.21 million samples on the
/// small grids, in the order in which the bound lists them, and takes 3.16 million in the order of
/// their columns, and is answered. Of the 108 generated sheets of that level 96 answered / 0 off /
/// 12 refused -> 97 / 0 / 11 (the 11 turn over at both levels), 13.4 -> 13.3 s in release; every
/// patch whose pieces the small grids read keeps its bits.
inline constexpr short QelVyrVersionLevel_Fill_PleatPiecesPackedByColumnsOrRows = 6690;

/// From this level the bi-rail, curve-curve and curve-unspecified sweeps and the pipes about a
/// centre, where their marching accepted a segment at its least step past the tolerance, measure
/// what they hold against their surfaces and are refused GeoOpIntSweepInvalidError_ERR_3500 with
/// the cause, the distance and the tolerance beyond it: the guides they follow and the profiles
/// they lay as sections ("GuideBeyondTolerance", "ProfileBeyondTolerance"), by their nearest
/// points, as the ruled sweeps do; a pipe its radius about the centre ("PipeBeyondTolerance"), as
/// the checker measures it. Before it they answered such a run as a success, also where the run
/// marched again in shorter least steps missed the tolerance or failed and the first was kept: a
/// curve-curve sweep of two arches along a rational wave 40 long in a factory of scale 1e-5 left
/// its first arch 1.42 times the tolerance off. Generated sweeps (the fuzzer's families: at the
/// origin, 1e4 out, at scales 1e-3 and 1e3, rational, reversed; factory scales 1e-6 to 1e3;
/// tolerance unset or 0), within / off / refused, the changed ones measured on 2001 points a
/// curve climbed to their nearest points: of 9600, curve-curve 1505 / 15 / 400 -> 1490 / 0 / 430
/// (each refused 1.07 to 1.39 times the tolerance off at its first profile), the bi-rail, pipe,
/// ruled and curve-unspecified sweeps the same bits (1520 / 0 / 400, 1503 / 17 / 400, none of
/// whose offs took the least step); of 3840 more, curve-curve 607 / 9 / 152 -> 603 / 4 / 161; of
/// 1024 at scales 1e-6 and 1e-5, curve-curve 496 / 16 / 0 -> 488 / 0 / 24. The pipes' measure
/// costs a fifth more on their family (43.9 -> 53.0 s for 1920), the others under a sixth.
inline constexpr short QelVyrVersionLevel_Sweep_LeastStepHeldCurvesMeasured = 6670;

/// From this level the warning that a sweep's marching reached its least step
/// (GeoOpInSweepSurfaceConstructionPatchMin_WAR_3042, and its trace) follows the domain's last
/// run: a domain marched again in shorter least steps that did not reach them no longer says so.
/// Before it the first run's diagnostic stayed. Of 1920 generated sweeps at factory scales 1e-6
/// and 1e-5 and a tolerance of 0, those that told of the least step 997 -> 332 (bi-rail
/// 187 -> 0, pipe 195 -> 52, ruled 137 -> 0, curve-curve 256 -> 188, curve-unspecified
/// 222 -> 92); no surface changes.
inline constexpr short QelVyrVersionLevel_Sweep_LeastStepDiagnosticOfLastRun = 6671;

/// From this level a chain of combs keeps its vectors on the side they point to where a cross
/// derivative imposed at an end (the twist that the corner compatibility of the four-sided fill
/// from curves shares between two sides) would take its length law down to a tenth of the least
/// length asked of it, or through zero: an end whose slope heads the law down takes none of the
/// twist, its length, angle and deformation slopes dropped together, and keeps the law it has
/// without it. Before it the spline through the lengths followed that slope and turned the comb's
/// vector over, or all but collapsed it, along part of its border: on a four-sided hole of a plane
/// whose fourth side is a conic of weight 3.2 the law fell from 4.2 through zero over a fifth of
/// the border and the fill was refused "G1" at 180 degrees; on a cylinder beside a conic of weight
/// 3.3 it fell from 3.0 to 0.003 and the fill was refused "G1" at 8.1 degrees. Of 1500 generated
/// four-sided holes asked tangency (sides bowed -25 to 25 degrees, 1 to 12 arcs of degree 2 to 5,
/// half of them conics of weight 0.3 to 3.3, a third reparametrised rationally, reversed, 1e3 to
/// 1e5 out, on a plane, a sphere, a saddle, a cylinder and a torus), measured from the sides and
/// the supports' tangent planes by dense nearest points, within / off / refused: 1496 / 0 / 4 ->
/// 1499 / 0 / 1 (the three filled within 0.84 of the angle at worst); the 1496 and the one refused
/// at 0.76 degrees keep their bits, and so do the 1500 holes of 3 to 8 sides of the same kinds,
/// asked position or tangency (1500 / 0 / 0).
inline constexpr short QelVyrVersionLevel_Comb_CornerTwistKeepsCombVectorsOn = 6820;

/// From this level the chain cleaner reads a support's normal curvature, where it turns a target's
/// second derivative in space into one on a p-curve's support, along the part of the target's
/// tangent in the support's tangent plane. Before it the tangent was taken as it stood, out of the
/// plane by the angle between the curve in space and the surface (up to 3.3e-4 radians), and the
/// curvature raised "VectorNotInTangentPlane" beyond rounding. Of 1536 generated C^n to C2
/// conversions of p-curves in the hybrid mode (cubics drawn along smooth paths of the (u, v)
/// square and zigzags of random poles, degrees 2 to 5, C1, C0 and kinked knots, rational,
/// reversed, on a bumpy bicubic at the origin and 1e4 out and on the family surfaces of sizes 1e-3
/// to 1e3), 997 raised it, 506 of the 768 drawn. Within / off / refused, measured on the curves
/// climbed both ways (73 more left as they were): 344 / 1 / 1118 -> 1177 / 4 / 282, the drawn
/// ones 181 / 0 / 546 -> 642 / 0 / 85 (73 of those left at kinks); every answer before the same
/// bits. The three new offs are zigzags on family surfaces, 1.02 to 1.18 times the tolerance,
/// where the improvement's figure read 0.72 to 0.96 of the distance. 92.6 -> 125 s for the 1536.
inline constexpr short QelVyrVersionLevel_CleanCurve_SupportCurvatureInTangentPlane = 6840;

/// From this level the projector onto surfaces of the deformations (`CreateQelTkvSurProjections`,
/// orthogonally, inside-only on) refuses a point beyond a side of the limits, judged at the foot it
/// would answer: where that foot lies on a side, the first-order step there (the point's offset in
/// the tangent plane solved on the partials) ends past the side by more than a thousandth of the
/// resolution across it, and some share of that step ends nearer the point on the surface past
/// the side. Before it the polished place was tested against the limits in parameters, with a
/// margin of 1e-10 resolution: from `SurfaceProjections_PolishKeptWhereNearer` the step that leaves
/// a sheared patch ends farther once held to the limits and was dropped, so points beyond a side
/// were answered on it; a Newton step that failed on the curvature left the foot on the side,
/// answered at every level; and the rounding of coordinates made the step from a foot on a side
/// leave by more than that margin, refused. On the 23 generated family surfaces (degrees 2 to 5,
/// rational, sheared and turned, 1e4 to 1e6 out, reversed, sizes 1e-3 to 1e3), each as it is and
/// with an end span squeezed to 1e-9 and to 1e-12 of its range at each side, 44,091 points inside,
/// on and 1e-6 to 0.5 of the size beyond each side, raised along the normal or not, projected one
/// after the other and read against nearest points of a dense search: of the 28,627 whose nearest
/// point lies on a side with the point more than 0.01 resolution past it, answered / refused
/// 7,554 / 21,073 below `SurfaceProjections_PolishKeptWhereNearer`, 26,014 / 2,613 before this
/// level, 243 / 28,384 from it (the 243 beside a span of 1e-12, 0.1 to 1.27 resolution past the
/// side, within the resolution of it); of the 10,929 with a foot inside or on a side, within a
/// thousandth of the resolution / off / refused 10,353 / 2 / 574, 10,367 / 0 / 562, 10,923 / 0 /
/// 6. Every answer right before it keeps its bits but 5 of 12,977 (each projected alone), refused
/// where the nearest point lies at the inner knot of a squeezed span, within the resolution of the
/// side. 0.71 s for all as before.
inline constexpr short QelVyrVersionLevel_SurfaceProjections_InsideJudgedAtFoot = 6760;

/// From this level the normal curvature of a support, as the chains and the extrapolation shape
/// read it, finds a direction without speed only where that speed's share of E + G and the
/// squared speed itself against 1e-9 times the smaller of 1 and the factory's squared scale are
/// both below it, where both tests before found none; and the matches (the geometric match's
/// planar pass, the bipar match's optimisation) and the border transition checker read it with
/// these tests too, where they read |Su x Sv| and the squared speed against 1e-9 as they stand.
/// From the scale-free level on, the share alone refused the slow direction of any sound support
/// whose partials differ more than some 3.2e4 times in length, a strip of that aspect or a u range
/// of 1e5 across a sheet 300 units wide: its G2 blends and fillet blends were refused
/// "FirstFundamentalFormNULL" and its G2 extrapolations took the curvature across for 0. In a
/// factory of scale 1e-6 a sheet a few units wide had no tangent plane for the matches: the
/// geometric match's planar pass was refused at G2, every report asking for the curvature raised
/// "DegeneratedSurface", and the bipar match optimised on four G2 combs was refused. Of 648
/// generated blends, fillet blends and extrapolations (G1 and G2; factory scales 1e-6 to 1e3;
/// sheets 100 units wide of aspect 1 to 1e6 by their u range and by their shape; at the origin,
/// 1e5 units out, or rational with the second border reversed), measured against the supports by
/// nearest points along the borders (position, normals, curvature across), within / off /
/// refused: 474 / 0 / 174 at the level before the scale-free one, 464 / 0 / 184 before this one,
/// 540 / 0 / 108 from it, 7.4 / 5.4 / 7.3 s in all (no answer of either former level refused; the
/// 36 G2 extrapolations of long supports meet their curvature across within 1.8e-4 to 1.4e-2 of
/// it, 5.8e-2 to 7.0e-2 before); of 180
/// geometric and analytic matches at G1 and G2 (scales 1e-6 to 1e3, sheets 3 and 300 units, at
/// the origin, far out, rational and reversed), 168 / 12 refused -> 180 answered, their reports
/// of distance and normals those measured. Every curvature read before keeps its bits, but the
/// matches' where the partials lie within 1e-9 radians of each other: they have no tangent plane
/// there, as the chains have had from the scale-free level.
inline constexpr short QelVyrVersionLevel_NormalCurvature_SpeedAgainstModelScale = 6770;

/// From this level the sweeps hold their profiles and rails within the tolerance that the marching
/// keeps where that is finer than the resolution (with no result tolerance set, or one of 0, just
/// under half of it): the bi-rail and curve-unspecified sweeps convert their profile within half
/// that tolerance, and the curve-curve sweeps their sections also without a tolerance set or at 0
/// (from `QelVyrVersionLevel_Loft_SectionsWithinTolerance` they did for one set below the
/// resolution); a bi-rail sweep whose planes normal to its first rail cut the second beside its
/// end farther than that tolerance couples its rails by their ends, as it did where a plane lay
/// farther than the resolution from that end. Before it a rational profile, or one whose arcs the
/// converter joined, was approximated within the resolution, a rail's end within the resolution of
/// the plane was taken as held, and the marching followed such sections to success: of the
/// fuzzer's sweeps of a model 40 resolutions long, a curve-unspecified sweep laid its rational
/// arch 1.13 times the marched tolerance off, a bi-rail sweep started and ended its sections 0.98
/// resolutions beside its second rail's ends (1.32 times off). Generated sweeps of the fuzzer's
/// families (at the origin, 1e4 out, at scales 1e-3 and 1e3, rational, reversed; factory scales
/// 1e-6 to 1e3; tolerance unset or 0), every held curve measured on 2001 points climbed to their
/// nearest points, within / off / refused: of 1920 each, bi-rail 1496 / 24 / 400 -> 1520 / 0 /
/// 400, curve-unspecified 1512 / 24 / 384 -> 1536 / 0 / 384 (592 -> 576 s), curve-curve 1520 /
/// 0 / 400 at both; none answered before is refused. The curve-curve sweep of two arches along a
/// rational wave in a factory of scale 1e-5 that
/// `QelVyrVersionLevel_Sweep_LeastStepHeldCurvesMeasured` refuses 1.42 times off is answered within
/// the tolerance.
inline constexpr short QelVyrVersionLevel_Sweep_SectionsConvertedWithinMarchedTolerance = 6810;

/// A surface interprox asked for no energy at its run keeps its knots, degrees, weights and the
/// feet found on it, and moves its free poles by the least-squares move of least norm that brings
/// it at each foot onto its point, damped where it would take a pole more than ten times as far as
/// the farthest point lies from its foot. Before it such a pull was solved on its thinned knots, at
/// degree 3 at most where nothing was held, with its feet stretched over the arcs and, with fewer
/// points than free poles, an energy weighed against them. The weights in force at the run choose
/// the path, and a surface that holds rows prepares again where they differ in asking for energy
/// from those it was created with, so that a record replays what was answered: before it a pull
/// created with no energy and given some by the setters kept knots that its replay thinned. On the
/// 23 family surfaces, 5 x 5 points raised by a bump of 0.3 model sizes, nearer / farther /
/// refused by dense nearest points of our own: nothing held 1 / 0 / 22 -> 23 / 0 / 0, the border
/// held 23 / 0 / 0 both (worst ratio of the distances 0.51 -> 0.20); a bump of 0.9 nothing held
/// 12 / 0 / 11 -> 23 / 0 / 0; three points a surface 23 / 0 / 0 both (worst 0.075 -> 3e-11); each
/// run replays, weights given at creation or by the setters; 0.029 -> 0.034 s for the 23. The
/// 2,916 pulls of a bicubic of 6 x 6 poles through five points 2,654 / 0 / 262 at both levels.
inline constexpr short QelVyrVersionLevel_InterproxSur_NoEnergyMovesThePolesAtTheFeet = 6780;

/// From this level the checks of a circle about an offset centre compare with the tolerance that
/// the marching keeps (the result tolerance, or just under half the resolution where that is finer
/// or none is set), where they compared with the result tolerance as it was set: -1 when unset and
/// 0 when set to 0, so that every such sweep without a positive tolerance was refused
/// "OffsetCirclesPartAtJoint", even where the circles part by no more than the rounding of a
/// circle made twice; the refusals past a least step also give the distance and the tolerance.
/// Generated sweeps (spines of degrees 2 to 5, rational, reversed, 1e4 out in a turned frame, in
/// factories of scale 1e-6 to 1e3 and one of size 7 in a factory of scale 1e-3), measured against
/// the exact circles, within / off / refused: of 84 rows without a positive tolerance (unset or
/// 0), 0 / 0 / 84 -> 78 / 0 / 6 (the 6 are those of size 7 at scale 1e-3 that took a least step
/// and lay 15 to 740 times the tolerance off, as the checker reads them), 3.7 -> 506 s in all;
/// those with a tolerance set answer as before (38 / 4 / 4 of 46; the 4 off, 1.14 times, took no
/// least step).
inline constexpr short QelVyrVersionLevel_Sweep_Circle_OffsetToleranceInForce = 6800;

/// The level of this build. The thresholds after it are not yet in force; those between the last
/// one named above and it are kept for this build's mends.
inline constexpr short kQelCurrentLevel = 6850;

/// Numbered well above the current level so that the thresholds of this build's next mends fit
/// between; the build last shipped answered 6750. It stood at 5600 until the mends of 5600 and on,
/// at 5900 until those of 5900 and on, at 6100 until those of 6100 and on, at 6200 until those of
/// 6200 and on, at 6300 until those of 6300 and on, at 6400 until those of 6400 and on, at 6500
/// until those of 6500 and on, at 6600 until those of 6600 and on, at 6700 until those of 6700
/// and on, and at 6800 until those of 6800 and on, which no build had answered then.
inline constexpr short QelVyrVersionLevel_Sweep_DerivativeShiftV2 = 6900;

}  // namespace galvorn

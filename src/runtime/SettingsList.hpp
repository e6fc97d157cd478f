/*
 * Supplies four X-macro lists, one for each value type, that turn into code only where another
 * file passes in a macro. Settings expands them into fields initialised with the defaults and into
 * name constants; the setter code expands them again into lookup tables, which drop the default.
 * An entry's list therefore fixes its type and which setter finds it. The exception is
 * Master_PreferLazyCuts: its field is a bool, but flag lookup hides it, so the integer path stores
 * 0 as false and 5 as true. Names must differ by more than case, because a lookup returns the
 * first match.
 */
#pragma once

// The one list of solver parameters: name, type and default. The Settings
// record, its name constants and its setters are all generated from it, so the
// fields, the setters and the tests cannot drift apart.
//
// X(name, default) for each entry, in declaration order.

#define TARVEK_SETTINGS_FLAGS(X)                    \
    X(Branch_StrongBranchParallel, true)            \
    X(Graph_PreprocessVertices, true)               \
    X(Master_Cut_UseSubsetRow, false)               \
    X(Master_NgSet_Enable, true)                    \
    X(Master_NgSet_SepBeforeExact, true)            \
    X(Master_PrintOnlyRoot, true)                   \
    X(Master_PrintTimingDetails, false)             \
    X(Master_UseFarkasPricing, false)               \
    X(Master_UseGraphConvexityRows, true)           \
    X(Master_PreferLazyCuts, false)                 \
    X(Master_DualStabilisation, false)              \
    X(Master_UsePDLPWithFallback, false)            \
    X(Pricer_MultiThreading, true)                  \
    X(Pricer_SkipExact, false)                      \
    X(Pricer_SolveAllAtExactLevel, false)           \
    X(PrimalHeu_DiveStrongBranchParallel, true)     \
    X(Spp_UseBidirectional, true)                   \
    X(MCF_DoReducedCostLowerBoundCalculation, false) \
    X(MCF_DoPricingFilter, false)                   \
    X(ML_EdgePredictionEnable, false)               \
    X(ML_EdgePredictionCollectTraining, false)      \
    X(ML_EdgePredictionOnlineLearning, false)       \
    X(Infeasibility_Detect, false)                  \
    X(Infeasibility_ComputeIIS, false)              \
    X(ML_CollectDualData, false)                    \
    X(ML_UseDualPrediction, false)                  \
    X(Presolve_ArcElimination, false)

// Defaults initialise the fields directly and bypass the setters' checks, so they must be kept
// valid by hand: Pricer_Algorithm within 0 to 3, the low byte of both log levels within 0 to 6,
// NumThreads at least 1. hardwareThreads() never returns 0, which meets the last rule, and it runs
// again for each default-constructed Settings. Text values pass through a signed int, so
// 2147483647 is the largest that can be written as such; "4294967295" is refused as out of range,
// while "-1" wraps to that same number, except for NumThreads, which refuses it.
#define TARVEK_SETTINGS_UNSIGNED(X)                        \
    X(Branch_NumStrongBranchCandidates, 128u)              \
    X(NumThreads, ::tarvek::Settings::hardwareThreads())   \
    X(LogLevel, 2u)                                        \
    X(LogLevelFile, 2u)                                    \
    X(Lp_MaxIterationsRecover, 10u)                        \
    X(Lp_Solver, 0u)                                       \
    X(Master_MaxColIterations, 2147483647u)                \
    X(Master_MinColInactivity, 2147483647u)                \
    X(Master_MinRowInactivity, 5u)                         \
    X(Master_Cut_LimitIteration, 10u)                      \
    X(Master_Cut_LimitTotal, 1000u)                        \
    X(Master_NgSet_MaxSmallCycleSize, 5u)                  \
    X(Master_NgSet_MaxLargeCycleSize, 100u)                \
    X(Master_NgSet_MaxNeighbours, 24u)                     \
    X(Master_PricerFrequency, 1u)                          \
    X(Master_PrintFrequency, 1u)                           \
    X(Master_SepLazyFrequency, 1u)                         \
    X(Master_SepNgSetFrequency, 0u)                        \
    X(Master_SepFrequency, 0u)                             \
    X(Master_GPUMode, 2u)                                  \
    X(Master_PDLPSlowConsecutiveCount, 3u)                 \
    X(Master_PDLPDualStagnationCount, 5u)                  \
    X(Master_PDLPCheckpointFrequency, 0u)                  \
    X(Spp_CompletionBounds, 2u)                            \
    X(Pricer_Algorithm, 0u)                                \
    X(Pricer_HeuristicLowFilter, 7u)                       \
    X(Pricer_HeuristicMediumFilter, 0u)                    \
    X(Pricer_HeuristicHighFilter, 12u)                     \
    X(Pricer_MaxIterations, 0u)                            \
    X(Pricer_MaxNumPricings, ::tarvek::Settings::hardwareThreads()) \
    X(Pricer_MaxNumCols, 400u)                             \
    X(PrimalHeu_NumStrongBranchCandidates, 32u)            \
    X(PrimalHeu_DiveMaxColIterations, 2147483647u)         \
    X(PrimalHeu_DiveMaxIterations, 100u)                   \
    X(PrimalHeu_DiveMaxRestarts, 4u)                       \
    X(PrimalHeu_DiveFrequency, 0u)                         \
    X(PrimalHeu_DiveLdsMaxDiscrepancies, 0u)               \
    X(PrimalHeu_DivePrintFrequency, 2147483647u)           \
    X(PrimalHeu_RensMaxIterations, 500u)                   \
    X(PrimalHeu_RensFrequency, 0u)                         \
    X(PrimalHeu_RestrictedMipMaxIterations, 500u)          \
    X(PrimalHeu_RestrictedMipFrequency, 0u)                \
    X(PrimalHeu_RinsMaxIterations, 500u)                   \
    X(PrimalHeu_RinsFrequency, 0u)                         \
    X(TimeLimit, 0u)                                       \
    X(TreeManager_PrintFrequency, 1u)                      \
    X(TreeManager_MaxBranchNodes, 0u)                      \
    X(MCF_MaxInitialColIterations, 0u)                     \
    X(ML_EdgePredictionMinIterations, 5u)                  \
    X(ML_DualPredictionMaxSkips, 5u)                       \
    X(ML_DualPredictionEstTotalIter, 100u)                 \
    X(Presolve_ArcEliminationFrequency, 1u)

// Integers are accepted here too and widened, so 1 on MIPGap is stored as 1.0. Because
// isIntegerParam is also true for these names, the text setter has to test isFloatParam first:
// read as an integer, "0.05" would stop at the point and store 0.
// Master_DualStabilisation_AlphaInit is the one entry with a range check, [0, 1], and its default
// must stay inside it.
#define TARVEK_SETTINGS_DOUBLES(X)                        \
    X(Master_Cut_MinViolation, 0.05)                      \
    X(Master_LpGap, 1e-8)                                 \
    X(Master_LpGapAbs, 1e-8)                              \
    X(Master_UnusedThreshold, 0.9)                        \
    X(Master_DualStabilisation_AlphaInit, 0.8)            \
    X(Master_PDLPTolerance, 1e-5)                         \
    X(Master_PDLPDualStagnationTol, 1e-4)                 \
    X(Master_PDLPCheckpointGapThreshold, 0.0)             \
    X(Master_PDLPReducedCostErrorBoundMultiplier, 1.0)    \
    X(MIPGap, 1e-4)                                       \
    X(MIPGapAbs, 1e-10)                                   \
    X(MIPHeuristicEmphasis, 0.05)                         \
    X(ML_EdgePredictionThreshold, 0.3)

// The text setter looks here before it tries any conversion, so a value such as "007" keeps its
// zeros. It stores the trimmed text, without blanks or quotes at either end; defaults are not
// trimmed. LpSolverParam also takes text but is declared separately, since its field is a map
// filled from key=value pairs.
#define TARVEK_SETTINGS_TEXTS(X)                                      \
    X(LogFilepath, "logs/tarvek.log")                                 \
    X(Master_DumpLpFilename, "")                                      \
    X(Master_DumpGraphFilename, "")                                   \
    X(ML_EdgePredictionModelPath, "")                                 \
    X(ML_EdgePredictionTrainingDataPath, "")                          \
    X(ML_DualDataOutputDir, "dual_data")                              \
    X(ML_DualDataInstanceId, "default")                               \
    X(ML_DualPredictionModelPath, "dual_data/dual_prediction_model.bin")

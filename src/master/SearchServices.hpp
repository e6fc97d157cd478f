#pragma once

// The references one branch-and-price search shares: the network solver builds this record once
// per search and hands it to the tree, which hands it to every node's master and heuristics.
// Every referenced object belongs to the solve and outlives the search; the record itself is a
// handful of references and may be copied: a branch node and its master each keep one and read
// the services through it.

#include "instance/GraphData.hpp"
#include "instance/GraphModel.hpp"
#include "instance/Variable.hpp"
#include "runtime/Bound.hpp"
#include "runtime/Timer.hpp"

#include <functional>
#include <vector>

namespace tarvek {

class DataMapper;
class Exec;
class Logger;
struct Settings;
struct SolveContext;
namespace lp {
class LpInterface;
}

struct SearchServices {
    using UpperBound = Bound<std::less<void>>;
    using LowerBound = Bound<std::greater<void>>;

    Logger& logger;
    // The user's parameters, read-only during the search.
    const Settings& settings;
    // What the solve changes for itself: the deadline, run statistics, the path cap override.
    SolveContext& context;
    // When the solve started (relative time limits and the progress lines' clock).
    Timer::TimePoint start;
    Exec& exec;
    // The one master LP the nodes share.
    lp::LpInterface& lp;
    // The best integral objective found (the incumbent) and the proven lower bound.
    UpperBound& upperBound;
    LowerBound& lowerBound;
    std::vector<model::Variable::Domain>& variableDomains;
    std::vector<model::GraphModel>& graphModels;
    std::vector<model::GraphData>& graphData;
    // The row and column pools and the maps between model ids, pools and the LP.
    DataMapper& dataMapper;
    // The positive step of which every integral objective is a multiple.
    double objectiveStep = 1.0;
};

}  // namespace tarvek

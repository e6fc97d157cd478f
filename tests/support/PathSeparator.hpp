#pragma once

// A separator driven on given paths, for the separator tests and its benchmark: an empty LP, no
// graph models and no LP columns, under the settings it is given.

#include <memory>
#include <vector>

#include "instance/GraphModel.hpp"
#include "master/DataMapper.hpp"
#include "master/LpHighs.hpp"
#include "pricing/Separator.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/SubsetRowOracle.hpp"

namespace tarvek::test {

struct PathSeparator {
    explicit PathSeparator(const Settings& given) : settings(given) {
        exec = std::make_unique<Exec>(logger, settings);
        lp = std::make_unique<lp::LpHighs>(logger, settings, *exec, deadline);
        separator =
            std::make_unique<Separator>(logger, settings, *exec, graphModels, mapper, deadline);
    }

    // The LP's cut rows with a dual, as the master hands them to a cut removal.
    std::vector<std::uint32_t> dualCutRows() { return cutRowsWithDual(*lp, mapper); }

    // Hands the separator every path of `solution` with its value.
    void add(const FractionalSolution& solution) {
        for (std::size_t p = 0; p < solution.paths.size(); ++p)
            separator->addPath(std::vector<model::VertexId>(solution.paths[p]), solution.values[p]);
    }

    Logger logger{6, 6, ""};
    Settings settings;
    // The solve's deadline as the LP and the separator hold it; none until a test sets one.
    Deadline deadline;
    std::unique_ptr<Exec> exec;
    std::unique_ptr<lp::LpHighs> lp;
    std::vector<model::GraphModel> graphModels;
    DataMapper mapper;
    std::unique_ptr<Separator> separator;
};

}  // namespace tarvek::test

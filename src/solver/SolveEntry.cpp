// IModel's solve entry, its start-path checks and result queries. They live here, above the
// solver, so that model/ depends on nothing of solver/. This file is built without AVX2 and FMA:
// the processor check runs in it before any code that may use them.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "model/IModel.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "runtime/Timer.hpp"
#include "solver/CpuFeatures.hpp"
#include "solver/TarvekSolver.hpp"

namespace tarvek {

namespace {

constexpr const char* kVersion = "0.1.0";

// The handlers that were installed before a solve, restored when it ends and by the handler.
struct sigaction previousFpe;
struct sigaction previousSegv;

// Only async-signal-safe calls: write the text, put the previous handler back and raise the
// signal again, so that the process ends (or the previous handler runs) as without us.
extern "C" void onSignal(int signal) {
    const char* text = signal == SIGFPE ? "tarvek: Floating-point exception\n"
                                        : "tarvek: Segmentation violation\n";
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
    ::sigaction(signal, signal == SIGFPE ? &previousFpe : &previousSegv, nullptr);
    ::raise(signal);
}

// Installs the handler for the duration of a solve.
class SignalGuard {
public:
    SignalGuard() {
        struct sigaction action{};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        installed_ = ::sigaction(SIGFPE, &action, &previousFpe) == 0 &&
                     ::sigaction(SIGSEGV, &action, &previousSegv) == 0;
    }
    ~SignalGuard() {
        ::sigaction(SIGFPE, &previousFpe, nullptr);
        ::sigaction(SIGSEGV, &previousSegv, nullptr);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

private:
    bool installed_ = false;
};

void destroySolver(TarvekSolver* solver) noexcept { delete solver; }

IInfeasibilityReport convertReport(const InfeasibilityReport& report) {
    IInfeasibilityReport result;
    const auto reason = static_cast<std::uint32_t>(report.reason);
    result.reason = reason <= 2 ? static_cast<IInfeasibilityReport::Reason>(reason)
                                : IInfeasibilityReport::Reason::Unknown;
    if (report.iis) {
        for (const IISConstraint& row : report.iis->constraints) {
            const auto source = static_cast<std::uint32_t>(row.source);
            IInfeasibilityReport::Constraint c;
            c.source = source <= 4 ? static_cast<IInfeasibilityReport::Constraint::Source>(source)
                                   : IInfeasibilityReport::Constraint::Source::Cut;
            c.artificialValue = row.artificialValue;
            c.description = row.description;
            result.constraints.push_back(std::move(c));
        }
    }
    result.summary = report.summary;
    return result;
}

}  // namespace

IModel::Status IModel::solve() {
    // Before anything else: the rest of the library may execute AVX2 and FMA instructions.
    requireCompiledTarget();
    auto logger = std::make_unique<Logger>(static_cast<std::uint8_t>(settings_->LogLevel),
                                           static_cast<std::uint8_t>(settings_->LogLevelFile),
                                           settings_->LogFilepath);
    // The previous solve's paths stay the starting point unless new ones were added; start paths
    // must be elementary on graphs of simple paths.
    if (paths_.empty() && solver_) {
        paths_ = solver_->getIPaths();
        solverPaths_ = paths_.size();
    }
    if (solverPaths_ > 0) {
        const auto own = paths_.begin() + static_cast<std::ptrdiff_t>(solverPaths_);
        paths_.erase(std::remove_if(paths_.begin(), own, TarvekSolver::repeatsVertexOnSimpleGraph),
                     own);
        solverPaths_ = 0;
    }
    // The old solver refers to the old logger: it goes first.
    solver_.reset();
    solutions_.clear();
    infeasibilityReport_.reset();
    logger_ = std::move(logger);
    logger_->info("tarvek {} compiled at {}", kVersion, __DATE__);

    const SignalGuard signals;
    const Timer::TimePoint start = Timer::now();
    try {
        solver_ = std::unique_ptr<TarvekSolver, SolverDeleter>(new TarvekSolver(*this, *logger_),
                                                               SolverDeleter{destroySolver});
        const Status status = solver_->solve(start);
        paths_.clear();
        if (status == Status::Infeasible) {
            if (const auto& report = solver_->getInfeasibilityReport())
                infeasibilityReport_ = convertReport(*report);
        }
        // The worker thread writes the log: the solve's last lines appear before it returns.
        logger_->flush();
        return status;
    } catch (const std::exception& e) {
        logger_->error("Exception: {}", e.what());
        // Refused start paths would refuse every later solve: they are dropped, as a solve that
        // read them would, and the caller adds corrected ones.
        if (solver_ && solver_->startPathsRefused()) paths_.clear();
        solver_.reset();
        logger_->flush();
        throw;
    } catch (...) {
        logger_->error("Unknown exception");
        solver_.reset();
        logger_->flush();
        throw;
    }
}

void IModel::addPaths(std::vector<IPath> paths) {
    // Everything is checked before anything is added: a refused call leaves the model as it was.
    checkPathShapes(paths);
    // The rule replay runs the engines' code, built for AVX2 and FMA; without them the solve
    // refuses the model anyway.
    if (CpuFeatures::current().supportsCompiledTarget()) TarvekSolver::checkStartPaths(*this, paths);
    paths_.reserve(paths_.size() + paths.size());
    for (IPath& path : paths) paths_.push_back(std::move(path));
}

const std::vector<ISolution>& IModel::getSolutions() const {
    if (solutions_.empty() && solver_) solutions_ = solver_->getISolutions();
    return solutions_;
}

std::uint64_t IModel::getNumSolutions() const { return getSolutions().size(); }

const ISolution* IModel::getSolution(std::uint64_t i) const {
    const auto& solutions = getSolutions();
    return i < solutions.size() ? &solutions[i] : nullptr;
}

const IInfeasibilityReport* IModel::getInfeasibilityReport() const {
    return infeasibilityReport_ ? &*infeasibilityReport_ : nullptr;
}

IModel::Statistics IModel::getStatistics() const {
    if (!solver_) return Statistics{};
    const RunStatistics& statistics = solver_->context().statistics;
    return Statistics{statistics.iterationsAndColumns(), statistics.lpRows};
}

const std::vector<IPath>& IModel::getPaths() const {
    if (paths_.empty() && solver_) {
        paths_ = solver_->getIPaths();
        solverPaths_ = paths_.size();
    }
    return paths_;
}

std::vector<std::vector<std::vector<VertexId>>> IModel::getNeighbourhoods() const {
    if (!solver_) return {};
    return solver_->getNeighbourhoods();
}

}  // namespace tarvek

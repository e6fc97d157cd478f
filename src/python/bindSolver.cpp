// The result classes: paths, variable values, solutions, path solutions and
// the infeasibility report.

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <string>
#include <utility>

#include "python/Binding.hpp"

namespace tarvek::detail {

namespace {

// Passed to a getter, this makes nanobind return a reference to the C++ object instead of a copy,
// and keeps the object the getter was called on alive for as long as the Python reference exists.
// It does not pin the storage: the parent must not move, resize or replace the referenced member
// while Python may still hold a view of it.
constexpr auto kView = nb::rv_policy::reference_internal;

}  // namespace

// Every attribute is registered read-only, so Python can inspect a result but not assign to it.
// Path alone has an `__init__`; objects of the other classes reach Python only when C++ returns
// them.
void bindResults(nb::module_& module) {
    // A Path points into its subproblem's model: it keeps the Subproblem
    // object it was built from alive, and that object keeps its model alive.
    nb::class_<IPath>(module, "Path")
        .def(
            "__init__",
            [](IPath* self, const ISubproblem& subproblem, const std::vector<IEdge>& edges) {
                // nanobind passes `self` as raw, unconstructed storage, so the object has to be
                // built in place; assigning to `*self` would act on an object that does not exist
                // yet. `pathEdges` runs before the constructor, so if it throws, no path has been
                // built.
                new (self) IPath(subproblem, pathEdges(subproblem, edges), 0.0);
            },
            nb::keep_alive<1, 2>())
        .def_prop_ro(
            "subproblem", [](const IPath& p) -> const ISubproblem& { return *p.subproblem; }, kView)
        .def_prop_ro(
            "edges", [](const IPath& p) -> const auto& { return p.edges; }, kView)
        .def_prop_ro("x", [](const IPath& p) { return p.x; })
        .def("__repr__", [](const IPath& p) {
            return "<tarvek.Path subproblemId=" + std::to_string(p.subproblem->id.value) +
                   ", x=" + fixedText(p.x) + ">";
        });

    nb::class_<IVariableX>(module, "VariableX")
        .def_prop_ro(
            "variable", [](const IVariableX& v) -> const IVariable& { return *v.variable; }, kView)
        .def_prop_ro("x", [](const IVariableX& v) { return v.x; })
        .def("__repr__", [](const IVariableX& v) {
            return "<tarvek.VariableX id=" + std::to_string(v.variable->id.value) +
                   ", x=" + fixedText(v.x) + ">";
        });

    // The vector caster builds a new Python list on each read, while kView applies to its
    // elements. Changing that list therefore leaves the solution as it was, and one element kept
    // by the caller still keeps the whole Solution alive.
    nb::class_<ISolution>(module, "Solution")
        .def_prop_ro("cost", [](const ISolution& s) { return s.cost; })
        .def_prop_ro(
            "paths", [](const ISolution& s) -> const auto& { return s.paths; }, kView)
        .def_prop_ro(
            "variables", [](const ISolution& s) -> const auto& { return s.variables; }, kView)
        .def("__repr__",
             [](const ISolution& s) { return "<tarvek.Solution cost=" + fixedText(s.cost) + ">"; });

    nb::class_<PyPathSolution>(module, "PathSolution")
        .def_prop_ro("cost", [](const PyPathSolution& s) { return s.cost; })
        .def_prop_ro("paths", [](const PyPathSolution& s) -> const auto& { return s.paths; })
        .def("__repr__", [](const PyPathSolution& s) {
            return "<tarvek.PathSolution cost=" + fixedText(s.cost) + ">";
        });

    using IisConstraint = IInfeasibilityReport::Constraint;
    // The class handle is kept in a variable because the enum below takes it as its scope, which
    // makes the enum `IISConstraint.Source` in Python. The class must therefore be registered
    // before the enum, and its properties follow through the same handle.
    auto iisConstraint = nb::class_<IisConstraint>(module, "IISConstraint", "IIS constraint");
    // Python knows just the enumerators entered here, so one added to the C++ enum needs its own
    // line.
    nb::enum_<IisConstraint::Source>(iisConstraint, "Source")
        .value("Constraint", IisConstraint::Source::Constraint)
        .value("Convexity", IisConstraint::Source::Convexity)
        .value("Branch", IisConstraint::Source::Branch)
        .value("Cut", IisConstraint::Source::Cut)
        .value("VariableBound", IisConstraint::Source::VariableBound);
    // The description needs no kView: a C++ string becomes a new Python str, which refers to
    // nothing in the constraint.
    iisConstraint.def_prop_ro("source", [](const IisConstraint& c) { return c.source; })
        .def_prop_ro("artificialValue", [](const IisConstraint& c) { return c.artificialValue; })
        .def_prop_ro("description",
                     [](const IisConstraint& c) -> const auto& { return c.description; })
        .def("__repr__",
             [](const IisConstraint& c) { return "<tarvek.IISConstraint " + c.description + ">"; });

    auto report =
        nb::class_<IInfeasibilityReport>(module, "InfeasibilityReport", "Infeasibility report");
    nb::enum_<IInfeasibilityReport::Reason>(report, "Reason")
        .value("Structural", IInfeasibilityReport::Reason::Structural)
        .value("SubproblemInfeasible", IInfeasibilityReport::Reason::SubproblemInfeasible)
        .value("BranchInfeasible", IInfeasibilityReport::Reason::BranchInfeasible)
        .value("Unknown", IInfeasibilityReport::Reason::Unknown);
    // As with a solution's paths, each constraint read from the list is a view into the report and
    // keeps it alive.
    report.def_prop_ro("reason", [](const IInfeasibilityReport& r) { return r.reason; })
        .def_prop_ro(
            "constraints",
            [](const IInfeasibilityReport& r) -> const auto& { return r.constraints; }, kView)
        .def_prop_ro("summary",
                     [](const IInfeasibilityReport& r) -> const auto& { return r.summary; })
        .def("__repr__", [](const IInfeasibilityReport& r) {
            return "<tarvek.InfeasibilityReport " + r.summary + ">";
        });
}

}  // namespace tarvek::detail

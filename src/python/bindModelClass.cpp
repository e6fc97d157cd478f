// Model and PathModel: construction, the building methods they share, the
// solve and its results, and the model files.
//
// Lifetimes. Every Python object that points straight into a model's storage
// (a graph, subproblem, variable or constraint view, a copy of a path or of a
// solution) is made by `tie`: it holds a reference to the model's Python
// object and is counted in the model's `views` until it is destroyed. Objects
// read from those (the edges of a graph, the paths of a solution) keep their
// parent alive, so while anything in Python points into a model, its count is
// not 0. Model.read empties the model's containers and therefore refuses
// while the count is not 0.
//
// Results that a later call replaces are copies: every solve empties the
// model's solution and path lists and its report, and addPaths may move the
// stored paths, so getSolution, getSolutions and getPaths hand out tied
// copies, and getInfeasibilityReport an independent copy of the report.

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "python/Binding.hpp"

namespace tarvek::detail {

namespace {

using namespace nb::literals;
using PathSense = IGraph::PathSense;
using Domain = IVariable::Domain;

// --- Python objects that point into a model ---

template <class Model>
void releaseView(void* model) noexcept {
    // Runs as the destructor of the capsule made in tie. The capsule's pointer is the model's
    // Python object itself, not the C++ model, so the C++ side is looked up again through
    // inst_ptr.
    const nb::handle handle(static_cast<PyObject*>(model));
    // The count goes down before the reference is dropped. That reference may be the last one, and
    // dropping it then destroys the model together with its views field.
    --nb::inst_ptr<Model>(handle)->views;
    handle.dec_ref();
}

// Makes `object` keep the model alive and counts it until it is destroyed:
// it holds a capsule that owns one reference to the model and, when released
// with `object`, takes the count back down.
template <class Model>
nb::object tie(nb::handle model, nb::object object) {
    // The reference and the count are both raised before the capsule exists, because its
    // destructor takes both back. From then on an exception undoes them as well. At the end of the
    // function the local handle on the capsule goes away and the one held by `object` remains.
    // nanobind can return an existing wrapper for an address it already knows, so viewing a live
    // element twice may give one Python object with two capsules, which lowers the count by 2 when
    // it dies.
    model.inc_ref();
    ++nb::inst_ptr<Model>(model)->views;
    nb::capsule release(model.ptr(), &releaseView<Model>);
    nb::keep_alive_obj(object, release);
    return object;
}

// The element must be the one stored in the model, never a local or a temporary, because its
// address is kept. It must also stay at that address for as long as the view lives.
template <class Model, class T>
nb::object view(nb::handle model, const T& element) {
    // Plain reference policy makes a wrapper that neither owns the element nor keeps anything
    // alive. The lifetime comes from tie, which also does the counting that reference_internal
    // would leave out.
    return tie<Model>(model, nb::cast(&element, nb::rv_policy::reference));
}

// Takes the value by copy and moves it into an object that Python owns, so the copy survives
// changes to the model's own list. It is tied all the same, since what it holds can still point
// into the model.
template <class Model, class T>
nb::object tiedCopy(nb::handle model, T value) {
    return tie<Model>(model, nb::cast(std::move(value), nb::rv_policy::move));
}

// Builds a new list at each read and ties each element separately. Reading the graphs of a model
// with three graphs raises its count by 3, and the count falls as the elements are released, not
// when the list alone goes. An empty container gives an empty list and leaves the count unchanged.
// nb::typed only adds the element type to the signature.
template <class Model, class Container>
nb::typed<nb::list, typename Container::value_type> viewList(nb::handle model,
                                                             const Container& elements) {
    nb::list result;
    // Iterating by reference is required, as view stores the address of the element.
    for (const auto& element : elements) result.append(view<Model>(model, element));
    return nb::typed<nb::list, typename Container::value_type>(std::move(result));
}

// --- Method bodies: convert every argument, then call the model once ---

template <class Model>
const IGraph& addGraph(Model& model, nb::handle edges, nb::handle edgeCosts, nb::handle vertexCosts,
                       nb::handle resources, PathSense pathSense, nb::handle neighbourhoods) {
    // The edges come first because the resources are parsed against the edge and vertex counts
    // found here. The model is changed only by the last statement, so an exception from any parser
    // leaves it as it was.
    ParsedEdges parsed = parseEdges(edges, edgeCosts, vertexCosts);
    // The graph is named by the id it is about to get.
    std::vector<IResource> parsedResources =
        parseResources(resources, parsed.edges.size(), parsed.vertexCount, false,
                       "addGraph: graph " + std::to_string(model.graphs().size()));
    std::vector<std::vector<VertexId>> parsedNeighbourhoods = parseNeighbourhoods(neighbourhoods);
    // The parsed vectors are moved from here, so whatever needs their sizes has to be computed
    // before this call.
    return model.addGraph(std::move(parsed.edges), std::move(parsed.edgeCosts),
                          std::move(parsed.vertexCosts), std::move(parsedResources), pathSense, {},
                          std::move(parsedNeighbourhoods));
}

// The two rule lists of one subproblem, in the form the model takes them, whichever way the Python
// caller gave them.
struct Rules {
    std::vector<IRule> feasibility;
    std::vector<IRule> update;
};

// Takes no argument, which makes it fit defineAddSubproblem with an empty RulesArg pack. Both
// lists stay empty.
Rules noRules() { return {}; }

// A bare list holds update rules only. A list of two rules gives no feasibility rules and two
// update rules.
Rules rulesFromList(nb::handle rules) { return {{}, parseRules(true, rules)}; }

// A tuple carries both kinds, feasibility rules first and update rules second. The flag given to
// parseRules tells them apart: false for feasibility, true for update.
Rules rulesFromTuple(nb::handle rules) {
    // borrow does not check the type. That is enough here because the overload using this function
    // declares its parameter as nb::tuple, so nanobind has already rejected anything else.
    const auto tuple = nb::borrow<nb::tuple>(rules);
    // The length is checked before the elements are indexed. A tuple of one or three entries
    // reaches Python as a ValueError.
    if (nb::len(tuple) != 2)
        throw std::invalid_argument("rules must have 2 elements - feasibility and update rules");
    Rules result;
    // Each half must itself be a Python list. The cast throws for another type, a nested tuple
    // included.
    result.feasibility = parseRules(false, nb::cast<nb::list>(tuple[0]));
    result.update = parseRules(true, nb::cast<nb::list>(tuple[1]));
    return result;
}

// Wraps the bare vertex numbers from Python in VertexId and passes the rest through. The rules
// arrive by value so that their vectors can be moved into the model.
template <class Model>
const ISubproblem& addSubproblem(Model& model, const IGraph& graph, std::uint32_t source,
                                 std::uint32_t target, double obj, double lb, double ub,
                                 Domain domain, Rules rules) {
    return model.addSubproblem(graph, VertexId{source}, VertexId{target}, obj, lb, ub, domain,
                               std::move(rules.feasibility), std::move(rules.update));
}

// This pair of overloads lets one templated body serve both forms of the domain argument. An enum
// member passes through unchanged and a string goes through domainFromCode.
Domain toDomain(Domain domain) { return domain; }
Domain toDomain(const std::string& code) { return domainFromCode(code); }
// The same pairing for the path sense, used by defineAddGraph.
PathSense toPathSense(PathSense sense) { return sense; }
PathSense toPathSense(const std::string& code) { return pathSenseFromCode(code); }

// --- Members that Model and PathModel share, each in its own place of the class ---

template <class Model>
void defineConstructors(nb::class_<Model>& cls) {
    cls.def(nb::init<>()).def(nb::init<const std::string&>());
}

// Sense is the Python-facing argument type and is given explicitly, while Default is deduced. They
// can differ: for the string overload Sense is std::string and the default is a character pointer.
template <class Model, class Sense, class Default>
void defineAddGraph(nb::class_<Model>& cls, Default pathSenseDefault) {
    // The edge and cost arguments accept any object and leave its checking to the parsers, whereas
    // resources and neighbourhoods must be Python lists. The default lists are created once, at
    // definition, and shared by later calls, so the parsers must not modify them.
    cls.def(
        "addGraph",
        [](nb::pointer_and_handle<Model> self, nb::object edges, nb::object edgeCosts,
           nb::object vertexCosts, nb::list resources, Sense pathSense,
           nb::list neighbourhoods) -> nb::typed<nb::object, IGraph> {
            // addGraph returns a reference to the graph stored in the model, which is what view
            // needs.
            const IGraph& graph = addGraph(*self.p, edges, edgeCosts, vertexCosts, resources,
                                           toPathSense(pathSense), neighbourhoods);
            return nb::typed<nb::object, IGraph>(view<Model>(self.h, graph));
        },
        "edges"_a, "edgeCosts"_a = nb::list(), "vertexCosts"_a = nb::list(),
        "resources"_a = nb::list(), "pathSense"_a = pathSenseDefault,
        "neighbourhoods"_a = nb::list(), "Add a graph");
}

// One handle for each rules argument of an overload.
template <class>
using AsHandle = nb::handle;

// One addSubproblem overload: the domain as a member or a code (DomainArg),
// the rules absent (no RulesArg) or as a list or a tuple, read by `rules`.
template <class Model, class DomainArg, class... RulesArg>
void defineAddSubproblem(nb::class_<Model>& cls, Rules (*rules)(AsHandle<RulesArg>...)) {
    // True for the overloads with a rules argument and false for an empty pack.
    constexpr bool withRules = sizeof...(RulesArg) == 1;
    // The function pointer is captured by value because the lambda lives as long as the bound
    // method, long after this function has returned.
    auto body = [rules](nb::pointer_and_handle<Model> self, const IGraph& graph,
                        std::uint32_t source, std::uint32_t target, double obj, double lb,
                        double ub, DomainArg domain,
                        RulesArg... ruleArgs) -> nb::typed<nb::object, ISubproblem> {
        // The domain and the rules are converted while the arguments are evaluated, before
        // addSubproblem is entered, so a conversion that throws leaves the model unchanged.
        const ISubproblem& subproblem = addSubproblem(*self.p, graph, source, target, obj, lb, ub,
                                                      toDomain(domain), rules(ruleArgs...));
        return nb::typed<nb::object, ISubproblem>(view<Model>(self.h, subproblem));
    };
    // nanobind requires one name for each parameter once any are named, so the form without rules
    // needs its own shorter list.
    if constexpr (withRules)
        cls.def("addSubproblem", body, "graph"_a, "source"_a, "target"_a, "obj"_a, "lb"_a, "ub"_a,
                "domain"_a, "rules"_a, "Add a Subproblem");
    else
        cls.def("addSubproblem", body, "graph"_a, "source"_a, "target"_a, "obj"_a, "lb"_a, "ub"_a,
                "domain"_a, "Add a Subproblem");
}

template <class Model>
void defineBuilding(nb::class_<Model>& cls) {
    // nanobind tries overloads in the order of definition. A call that omits pathSense therefore
    // matches this one first and gets NoneType.
    defineAddGraph<Model, PathSense>(cls, PathSense::NoneType);
    defineAddGraph<Model, std::string>(cls, "N");
    // Six overloads, from two forms of the domain times three of the rules. nb::list and nb::tuple
    // parameters accept only their own Python type, without conversion, so a pair of rule lists
    // cannot be taken for a list of update rules.
    defineAddSubproblem<Model, Domain>(cls, &noRules);
    defineAddSubproblem<Model, std::string>(cls, &noRules);
    defineAddSubproblem<Model, Domain, nb::list>(cls, &rulesFromList);
    defineAddSubproblem<Model, Domain, nb::tuple>(cls, &rulesFromTuple);
    defineAddSubproblem<Model, std::string, nb::list>(cls, &rulesFromList);
    defineAddSubproblem<Model, std::string, nb::tuple>(cls, &rulesFromTuple);
}

template <class Model>
void defineSetParamAndSolve(nb::class_<Model>& cls) {
    // The overload follows the Python type of the value: True selects bool, 5 selects int and 0.5
    // selects double. nanobind's bool parameter accepts only True and False, so the integer 1 is
    // not caught by the first overload.
    cls.def("setParam",
            [](Model& self, const std::string& name, bool value) { self.setParam(name, value); })
        .def("setParam",
             [](Model& self, const std::string& name, int value) { self.setParam(name, value); })
        .def("setParam",
             [](Model& self, const std::string& name, double value) { self.setParam(name, value); })
        .def("setParam",
             [](Model& self, const std::string& name, const std::string& value) {
                 // The string_view points into value, which lives only until this call returns.
                 self.setParam(name, std::string_view(value));
             })
        // Model::solve of the model's own class: a PathModel checks its shape first.
        .def("solve", [](Model& self) { return self.solve(); }, "Solve the model");
}

template <class Model>
void defineElementProperties(nb::class_<Model>& cls) {
    // The name becomes a Python str, which is a copy, so unlike the element lists it is not tied
    // and does not add to the count.
    cls.def_prop_ro(
           "name", [](const Model& m) -> const std::string& { return m.name(); }, "Get name")
        .def_prop_ro(
            "graphs",
            [](nb::pointer_and_handle<Model> self) {
                return viewList<Model>(self.h, self.p->graphs());
            },
            "Get graphs")
        .def_prop_ro(
            "subproblems",
            [](nb::pointer_and_handle<Model> self) {
                return viewList<Model>(self.h, self.p->subproblems());
            },
            "Get subproblems");
}

// --- Model ---

void defineModelBuilding(nb::class_<PyModel>& model) {
    constexpr const char* kAddVariable = "Add a variable";
    // The common body of the four addVariable overloads. They differ only in how the domain is
    // given and in whether lazy is present; the forms without lazy pass false.
    auto addVariable = [](nb::pointer_and_handle<PyModel> self, double obj, double lb, double ub,
                          Domain domain, bool lazy) -> nb::typed<nb::object, IVariable> {
        return nb::typed<nb::object, IVariable>(
            view<PyModel>(self.h, self.p->addVariable(obj, lb, ub, domain, lazy)));
    };
    model
        .def(
            "addVariable",
            [addVariable](nb::pointer_and_handle<PyModel> self, double obj, double lb, double ub,
                          Domain domain) { return addVariable(self, obj, lb, ub, domain, false); },
            "obj"_a, "lb"_a, "ub"_a, "domain"_a, kAddVariable)
        .def("addVariable", addVariable, "obj"_a, "lb"_a, "ub"_a, "domain"_a, "lazy"_a,
             kAddVariable)
        .def(
            "addVariable",
            [addVariable](nb::pointer_and_handle<PyModel> self, double obj, double lb, double ub,
                          const std::string& domain) {
                // The code is converted while the arguments are evaluated, so a conversion that
                // throws adds no variable.
                return addVariable(self, obj, lb, ub, domainFromCode(domain), false);
            },
            "obj"_a, "lb"_a, "ub"_a, "domain"_a, kAddVariable)
        .def(
            "addVariable",
            [addVariable](nb::pointer_and_handle<PyModel> self, double obj, double lb, double ub,
                          const std::string& domain, bool lazy) {
                return addVariable(self, obj, lb, ub, domainFromCode(domain), lazy);
            },
            "obj"_a, "lb"_a, "ub"_a, "domain"_a, "lazy"_a, kAddVariable);

    // The common body of both addVariables overloads. All three arrays are converted before the
    // model is touched, and the views are made only after the whole block has been added.
    auto addVariables = [](nb::pointer_and_handle<PyModel> self, nb::handle obj, nb::handle lb,
                           nb::handle ub, Domain domain, bool lazy) {
        const std::vector<double> objs = toDoubleArray(obj, "obj");
        const std::vector<double> lbs = toDoubleArray(lb, "lb");
        const std::vector<double> ubs = toDoubleArray(ub, "ub");
        // The model returns just the id of the first new variable. The others follow it
        // consecutively, and the loop below depends on that.
        const VariableId first = self.p->addVariables(objs, lbs, ubs, domain, lazy);
        nb::list added;
        // The ids serve as indices into variables(). With five variables present and three added,
        // first.value is 5 and the views are of entries 5, 6 and 7. The length of obj sets the
        // number of views, and an empty obj gives an empty list.
        for (std::size_t k = 0; k < objs.size(); ++k)
            added.append(view<PyModel>(self.h, self.p->variables()[first.value + k]));
        return nb::typed<nb::list, IVariable>(std::move(added));
    };
    model
        .def(
            "addVariables",
            [addVariables](nb::pointer_and_handle<PyModel> self, nb::object obj, nb::object lb,
                           nb::object ub, Domain domain,
                           bool lazy) { return addVariables(self, obj, lb, ub, domain, lazy); },
            "obj"_a, "lb"_a, "ub"_a, "domain"_a, "lazy"_a = false, "Add multiple variables")
        .def(
            "addVariables",
            [addVariables](nb::pointer_and_handle<PyModel> self, nb::object obj, nb::object lb,
                           nb::object ub, const std::string& domain, bool lazy) {
                return addVariables(self, obj, lb, ub, domainFromCode(domain), lazy);
            },
            "obj"_a, "lb"_a, "ub"_a, "domain"_a, "lazy"_a = false, "Add multiple variables");

    // The common body of both addConstraint overloads. addConstraintTerms reads the Python terms
    // and returns the stored constraint, which is then viewed and tied like any other element.
    auto addConstraint = [](nb::pointer_and_handle<PyModel> self, nb::list terms,
                            IConstraint::Sense sense, double rhs,
                            bool lazy) -> nb::typed<nb::object, IConstraint> {
        return nb::typed<nb::object, IConstraint>(
            view<PyModel>(self.h, addConstraintTerms(*self.p, terms, sense, rhs, lazy)));
    };
    // addConstraints has two forms, told apart by their arguments: a single object of constraint
    // tuples, or separate arrays. Neither returns the new constraints, unlike addConstraint; they
    // are read through the constraints property.
    model
        .def(
            "addConstraint",
            [addConstraint](nb::pointer_and_handle<PyModel> self, nb::list terms,
                            IConstraint::Sense sense,
                            double rhs) { return addConstraint(self, terms, sense, rhs, false); },
            "terms"_a, "sense"_a, "rhs"_a, "Add a constraint")
        .def("addConstraint", addConstraint, "terms"_a, "sense"_a, "rhs"_a, "lazy"_a,
             "Add a constraint")
        .def(
            "addConstraints",
            [](PyModel& self, nb::object constraints) { addConstraintTuples(self, constraints); },
            "constraints"_a, "Add a series of constraints")
        .def(
            "addConstraints",
            [](PyModel& self, nb::object varIndices, nb::object coefs, nb::object rowStarts,
               nb::object senses, nb::object rhs, bool lazy) {
                // In CSR form the entries of a row lie next to each other in varIndices and coefs,
                // and rowStarts says where each row begins. Row starts of 0 and 2 put entries 0
                // and 1 in the first row.
                addConstraintsCsr(self, varIndices, coefs, rowStarts, senses, rhs, lazy);
            },
            "varIndices"_a, "coefs"_a, "rowStarts"_a, "senses"_a, "rhs"_a, "lazy"_a = false,
            "Add constraints in CSR format");
}

void defineModelFilesAndResults(nb::class_<PyModel>& model) {
    model
        .def(
            "read",
            [](PyModel& self, const std::string& path) {
                // The test comes before any reading, so a refused call leaves the model intact.
                // After g = m.graphs[0] the count stays above 0 and read raises RuntimeError until
                // g is released.
                if (self.views != 0)
                    throw std::runtime_error(
                        "Model.read: Python objects still refer to this model's contents; "
                        "release them or read into a new Model");
                self.read(path);
            },
            "Read model files .lp/.mps and .graph")
        .def(
            "write", [](const PyModel& self, const std::string& path) { self.write(path); },
            "Write model files .lp/.mps and .graph");

    // The index of getSolution is unsigned, so a negative one is rejected as a TypeError and does
    // not count from the end.
    model
        .def(
            "getNumSolutions", [](const PyModel& self) { return self.getNumSolutions(); },
            "Get number of solutions")
        .def(
            "getSolution",
            [](nb::pointer_and_handle<PyModel> self,
               std::uint64_t idx) -> nb::typed<nb::object, std::optional<ISolution>> {
                // A null pointer means there is no solution at idx, and Python gets None.
                // Otherwise the pointer leads into the model's own list, so the solution is copied
                // before anything else can replace it.
                const ISolution* solution = self.p->getSolution(idx);
                if (solution == nullptr)
                    return nb::typed<nb::object, std::optional<ISolution>>(nb::none());
                return nb::typed<nb::object, std::optional<ISolution>>(
                    tiedCopy<PyModel>(self.h, *solution));
            },
            "idx"_a = 0, "Get solution")
        .def(
            "getSolutions",
            [](nb::pointer_and_handle<PyModel> self) {
                // Each copy is tied on its own, so holding one solution of the list is enough to
                // keep the model alive and to block read.
                nb::list result;
                for (const ISolution& solution : self.p->getSolutions())
                    result.append(tiedCopy<PyModel>(self.h, solution));
                return nb::typed<nb::list, ISolution>(std::move(result));
            },
            "Get solutions")
        .def(
            "getPaths",
            [](nb::pointer_and_handle<PyModel> self) {
                // These are copies as well, so a change made to a returned path does not reach the
                // model.
                nb::list result;
                for (const IPath& path : self.p->getPaths())
                    result.append(tiedCopy<PyModel>(self.h, path));
                return nb::typed<nb::list, IPath>(std::move(result));
            },
            "Get generated paths")
        .def(
            "addPaths",
            [](PyModel& self, std::vector<IPath> paths) { self.addPaths(std::move(paths)); },
            "Add paths")
        .def(
            "getInfeasibilityReport",
            [](const PyModel& self) -> std::optional<IInfeasibilityReport> {
                // The report comes back as a pointer that is null when there is none, which turns
                // into None.
                const IInfeasibilityReport* report = self.getInfeasibilityReport();
                if (report == nullptr) return std::nullopt;
                // Returning by value copies the report into the optional. The copy is not tied, so
                // holding a report does not stop a later Model.read.
                return *report;
            },
            "Get infeasibility report (None if feasible)");
}

// Registers the class first, because the nested enum and the define functions add to it. The
// functions shared with PathModel are mixed with those for Model alone. Their order matters only
// among overloads of one name, which are tried as defined.
void bindModel(nb::module_& module) {
    auto model = nb::class_<PyModel>(module, "Model", "Model object");
    nb::enum_<IModel::Status>(model, "Status")
        .value("Optimal", IModel::Status::Optimal)
        .value("Infeasible", IModel::Status::Infeasible)
        .value("TimeLimit", IModel::Status::TimeLimit)
        .value("NodeLimit", IModel::Status::NodeLimit);

    defineConstructors(model);
    defineBuilding(model);
    defineModelBuilding(model);
    defineSetParamAndSolve(model);
    defineModelFilesAndResults(model);

    defineElementProperties(model);
    model
        .def_prop_ro(
            "variables",
            [](nb::pointer_and_handle<PyModel> self) {
                return viewList<PyModel>(self.h, self.p->variables());
            },
            "Get variables")
        .def_prop_ro(
            "constraints",
            [](nb::pointer_and_handle<PyModel> self) {
                return viewList<PyModel>(self.h, self.p->constraints());
            },
            "Get constraints");

    // A plain method, not an operator: every operand reaches it, and an
    // operand it cannot use raises instead of returning NotImplemented.
    model.def(
        "__iadd__",
        [](nb::pointer_and_handle<PyModel> self, nb::object operand) {
            addConstraintOperand(*self.p, operand);
            // Python assigns the result of __iadd__ back to the name on the left, so after m += x
            // the name m refers to whatever is returned here. Borrowing self.h returns the same
            // Python object with a new reference, which keeps its identity and its count of views.
            return nb::borrow(self.h);
        },
        "Operator iadd");
    model.def("__repr__", [](const PyModel&) { return "<tarvek.Model>"; });
}

// --- PathModel ---

PyPathSolution toPyPathSolution(PathSolution solution) {
    // Takes the solution by value so that its paths can be moved into the Python-facing struct
    // without copying them.
    return PyPathSolution{solution.cost, std::move(solution.paths)};
}

// Shares construction, graphs, subproblems, parameters and solve with Model, but has no variables,
// constraints or file methods. The shared functions return tied views, so PyPathModel needs a
// views counter just as PyModel does.
void bindPathModel(nb::module_& module) {
    auto model = nb::class_<PyPathModel>(module, "PathModel", "Path-only model object");
    defineConstructors(model);
    defineBuilding(model);
    defineSetParamAndSolve(model);
    model
        .def(
            "getPathSolution",
            [](const PyPathModel& self, std::uint64_t idx) {
                // The index defaults to 0, so a call without arguments returns the first path
                // solution.
                return toPyPathSolution(self.getPathSolution(idx));
            },
            "idx"_a = 0, "Get path solution")
        .def(
            "getPathSolutions",
            [](const PyPathModel& self) {
                std::vector<PyPathSolution> result;
                // The reference is non-const so that each solution can be moved from. The results
                // are gathered in a separate vector because the Python-facing type differs from
                // PathSolution.
                for (PathSolution& solution : self.getPathSolutions())
                    result.push_back(toPyPathSolution(std::move(solution)));
                return result;
            },
            "Get path solutions");
    defineElementProperties(model);
    model.def("__repr__", [](const PyPathModel&) { return "<tarvek.PathModel>"; });
}

}  // namespace

// Call this after bindModelObjects: addGraph's default path sense is converted to a Python object
// while the methods are being defined, and that fails if Graph.PathSense is not registered yet.
void bindModels(nb::module_& module) {
    bindModel(module);
    bindPathModel(module);
}

}  // namespace tarvek::detail

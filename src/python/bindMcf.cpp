// McfSolution and McfModel with its enums Type, Pricing and SlackMode.
//
// Every body converts all its arguments before it touches the model, so a rejected argument
// leaves the model and its counters as they were.

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mcf/McfModel.hpp"
#include "python/Binding.hpp"

namespace tarvek::detail {

namespace {

// Throws std::invalid_argument, which nanobind turns into a Python ValueError. Being [[noreturn]],
// it serves as a one-line guard: code after a failed check never runs.
[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

// The model and the sizes the resource data of later calls must match. The model computes its
// own sizes only when it is built. 64-bit: the endpoint 4294967295 must not wrap a count to 0.
struct PyMcfModel {
    // Sizes start at zero whatever the type, so resource data parsed before the first edge or
    // commodity is measured against an empty graph.
    explicit PyMcfModel(McfModel::Type type) : model(type) {}
    McfModel model;
    // One past the highest edge id the model has handed out, or 0 with no edges. It is written
    // only after the model call has succeeded.
    std::uint64_t edgeCount = 0;
    // One past the highest vertex number named by an edge or a commodity. Vertices are never
    // declared on their own, so naming vertex 7 alone makes this 8.
    std::uint64_t vertexCount = 0;
};

// Returns the smallest count that is at least `count` and includes both endpoints: 3 with
// endpoints 5 and 2 gives 6, while 10 with the same endpoints stays 10. Each endpoint is widened
// before the + 1, since adding first would wrap in 32 bits.
std::uint64_t coverVertices(std::uint64_t count, std::uint32_t a, std::uint32_t b) {
    return std::max({count, std::uint64_t{a} + 1, std::uint64_t{b} + 1});
}

// Reads one cost per edge, in list order, so position i holds the cost of edge i. An empty list
// skips both count checks and returns an empty vector, which lets the default argument through
// even when the graph has no edges.
std::vector<double> parseCommodityEdgeCosts(nb::handle x, std::uint64_t edgeCount) {
    if (!PyList_Check(x.ptr())) fail("edgeCosts must be a list");
    const std::size_t n = nb::len(x);
    // Tested before the general length check, which would also reject this case but with a message
    // that hides the cause: the edges have to be added first.
    if (n != 0 && edgeCount == 0) fail("edgeCosts require edges to be defined first");
    if (n != 0 && n != edgeCount) fail("edgeCosts length must match number of edges");
    std::vector<double> costs;
    costs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        nb::object item = nb::borrow<nb::list>(x)[i];
        // Stops strings and None here with a clear message. Python's bool is a subclass of int, so
        // True passes and becomes 1.0.
        if (!PyFloat_Check(item.ptr()) && !PyLong_Check(item.ptr()))
            fail("edgeCost must be number");
        costs.push_back(nb::cast<double>(item));
    }
    return costs;
}

// Turns a list of (coefficient, edge id) tuples into terms, keeping the order of the list. The
// coefficient comes first: (2.5, 3) becomes 2.5 times edge 3. An empty list gives no terms.
std::vector<ITerm<EdgeId>> parseEdgeTerms(nb::handle x) {
    if (!PyList_Check(x.ptr())) fail("edgeTerms must be a list");
    const std::size_t n = nb::len(x);
    std::vector<ITerm<EdgeId>> terms;
    terms.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        nb::object item = nb::borrow<nb::list>(x)[i];
        if (!PyTuple_Check(item.ptr())) fail("edge term must be tuple");
        const auto term = nb::borrow<nb::tuple>(item);
        if (nb::len(term) != 2) fail("edge term must have length 2 (coef, edge_id)");
        // An id given as a float, such as 3.0, is refused rather than rounded. The coefficient has
        // no such check and relies on the cast to double below.
        if (!PyLong_Check(term[1].ptr())) fail("edge term value must be int");
        // The casts throw when a value does not fit, so a negative id or one above 4294967295 ends
        // the call before the model is reached.
        terms.push_back({nb::cast<double>(term[0]), EdgeId(nb::cast<std::uint32_t>(term[1]))});
    }
    return terms;
}

}  // namespace

void bindMcf(nb::module_& m) {
    // No constructor is bound, so Python code can only receive solutions, not create them. The
    // getters return by value, so changing a list read from one leaves the solution itself
    // unchanged.
    nb::class_<McfSolution>(m, "McfSolution")
        .def_prop_ro("cost", [](const McfSolution& s) { return s.cost; })
        .def_prop_ro("edgeFlows", [](const McfSolution& s) { return s.edgeFlows; })
        .def_prop_ro(
            "unmetDemand", [](const McfSolution& s) { return s.unmetDemand; },
            "Demand per commodity that the solution leaves unrouted")
        .def("__repr__", [](const McfSolution& s) {
            return "<tarvek.McfSolution cost=" + fixedText(s.cost) + ">";
        });

    // The Python class wraps PyMcfModel rather than McfModel, so the two counts live and die with
    // the model they describe. Passing `cls` as the scope nests the enums, as in
    // McfModel.Type.Tree. They are registered before the methods whose signatures use them.
    auto cls = nb::class_<PyMcfModel>(m, "McfModel", "Multi-commodity flow model");
    nb::enum_<McfModel::Type>(cls, "Type")
        .value("Path", McfModel::Type::Path)
        .value("Tree", McfModel::Type::Tree);
    nb::enum_<McfModel::Pricing>(cls, "Pricing")
        .value("ShortestPath", McfModel::Pricing::ShortestPath)
        .value("Rcspp", McfModel::Pricing::Rcspp);
    nb::enum_<McfModel::SlackMode>(cls, "SlackMode")
        .value("Auto", McfModel::SlackMode::Auto)
        .value("NoneType", McfModel::SlackMode::NoneType)
        .value("Demands", McfModel::SlackMode::Demands)
        .value("Edges", McfModel::SlackMode::Edges);

    // nanobind has already allocated the object's memory, so both constructors build in it with
    // placement new. Without an argument the type is Tree.
    cls.def("__init__", [](PyMcfModel* self) { new (self) PyMcfModel(McfModel::Type::Tree); })
        .def(
            "__init__", [](PyMcfModel* self, McfModel::Type type) { new (self) PyMcfModel(type); },
            nb::arg("type"))
        .def("setParam", [](PyMcfModel& self, const std::string& name,
                            bool value) { self.model.setParam(name, value); })
        .def("setParam", [](PyMcfModel& self, const std::string& name,
                            int value) { self.model.setParam(name, value); })
        .def("setParam", [](PyMcfModel& self, const std::string& name,
                            double value) { self.model.setParam(name, value); })
        .def("setParam",
             [](PyMcfModel& self, const std::string& name, const std::string& value) {
                 // The setParam overloads are tried in the order defined, first without implicit
                 // conversion. True takes the bool overload, 5 the int one and 5.0 the double one.
                 // An integer too large for int, such as 3000000000, reaches the double overload
                 // in the second pass. Keep bool ahead of int when adding overloads.
                 self.model.setParam(name, std::string_view(value));
             })
        .def("setPricing", [](PyMcfModel& self, McfModel::Pricing p) { self.model.setPricing(p); })
        .def("setSlackMode",
             [](PyMcfModel& self, McfModel::SlackMode s) { self.model.setSlackMode(s); })
        .def("setPreferMaster", [](PyMcfModel& self, bool b) { self.model.setPreferMaster(b); })
        .def("setPenalty", [](PyMcfModel& self, double p) { self.model.setPenalty(p); })
        .def(
            "setResources",
            [](PyMcfModel& self, nb::list resources) {
                // The counts are those reached at this call, so the edges and vertices that the
                // resource data refers to have to be added beforehand.
                self.model.setResources(
                    parseResources(resources, self.edgeCount, self.vertexCount, true, "setResources"));
            },
            nb::arg("resources") = nb::list())
        .def(
            "setRules",
            [](PyMcfModel& self, nb::list feasibilityRules, nb::list updateRules) {
                // The flag tells parseRules which kind of rule to read: true for update, false for
                // feasibility. Update rules are parsed first although they come second in the
                // argument list, so when both lists are bad the error concerns the update rules.
                std::vector<IRule> update = parseRules(true, updateRules);
                std::vector<IRule> feasibility = parseRules(false, feasibilityRules);
                self.model.setRules(std::move(feasibility), std::move(update));
            },
            nb::arg("feasibilityRules") = nb::list(), nb::arg("updateRules") = nb::list())
        .def("clearData",
             [](PyMcfModel& self) {
                 // The counts must fall back together with the data. Otherwise resources for the
                 // next graph would be measured against the size of the old one.
                 self.model.clearData();
                 self.edgeCount = self.vertexCount = 0;
             })
        .def(
            "addEdge",
            [](PyMcfModel& self, std::uint32_t source, std::uint32_t target, double cost,
               double capacity) {
                // The model goes first because it assigns the id and may throw; the counts then
                // still describe the graph as it was.
                const std::uint32_t id =
                    self.model.addEdge(VertexId(source), VertexId(target), cost, capacity).value;
                self.vertexCount = coverVertices(self.vertexCount, source, target);
                // Id 4 means five edges. Taking the maximum keeps the count from ever shrinking.
                self.edgeCount = std::max<std::uint64_t>(self.edgeCount, std::uint64_t{id} + 1);
                return id;
            },
            nb::arg("source"), nb::arg("target"), nb::arg("cost"), nb::arg("capacity"))
        .def(
            "addEdges",
            [](PyMcfModel& self, nb::handle sources, nb::handle targets, nb::handle costs,
               nb::handle capacities) {
                const std::vector<std::uint32_t> s = toUIntArray(sources, "sources");
                const std::vector<std::uint32_t> t = toUIntArray(targets, "targets");
                const std::vector<double> c = toDoubleArray(costs, "costs");
                const std::vector<double> u = toDoubleArray(capacities, "capacities");
                const std::size_t n = s.size();
                if (t.size() != n || c.size() != n || u.size() != n)
                    fail("sources, targets, costs, and capacities must have the same length");
                // The new count is built in a local and stored only once the model has accepted
                // the whole batch. Starting from 0, the edges 0-1 and 1-4 give 5.
                std::uint64_t vertices = self.vertexCount;
                for (std::size_t i = 0; i < n; ++i) vertices = coverVertices(vertices, s[i], t[i]);
                const std::uint32_t first =
                    self.model.addEdges(s.data(), t.data(), c.data(), u.data(), n).value;
                self.vertexCount = vertices;
                // The batch is taken to hold the ids from `first` onwards without gaps: first 3
                // with two edges gives a count of 5. The sum is 64-bit, so it cannot wrap near the
                // top of the id range.
                self.edgeCount = std::max<std::uint64_t>(self.edgeCount, first + std::uint64_t{n});
                return first;
            },
            nb::arg("sources"), nb::arg("targets"), nb::arg("costs"), nb::arg("capacities"),
            "Add multiple edges")
        .def(
            "addCommodity",
            [](PyMcfModel& self, std::uint32_t origin, std::uint32_t destination, double demand) {
                // Commodity endpoints count as vertices even if no edge touches them: a commodity
                // from 0 to 9 on a graph of five vertices raises the count to 10.
                self.model.addCommodity(VertexId(origin), VertexId(destination), demand);
                self.vertexCount = coverVertices(self.vertexCount, origin, destination);
            },
            nb::arg("origin"), nb::arg("destination"), nb::arg("demand"))
        .def(
            "addCommodities",
            [](PyMcfModel& self, nb::handle origins, nb::handle destinations, nb::handle demands) {
                const std::vector<std::uint32_t> o = toUIntArray(origins, "origins");
                const std::vector<std::uint32_t> d = toUIntArray(destinations, "destinations");
                const std::vector<double> q = toDoubleArray(demands, "demands");
                const std::size_t n = o.size();
                if (d.size() != n || q.size() != n)
                    fail("origins, destinations, and demands must have the same length");
                std::uint64_t vertices = self.vertexCount;
                for (std::size_t i = 0; i < n; ++i) vertices = coverVertices(vertices, o[i], d[i]);
                // The model receives bare pointers and one length, so the equality check above is
                // what keeps it from reading past the shorter arrays.
                self.model.addCommodities(o.data(), d.data(), q.data(), n);
                self.vertexCount = vertices;
            },
            nb::arg("origins"), nb::arg("destinations"), nb::arg("demands"),
            "Add multiple commodities")
        .def(
            "addCommodityWithResources",
            [](PyMcfModel& self, std::uint32_t origin, std::uint32_t destination, double demand,
               nb::list resources, nb::list feasibilityRules, nb::list updateRules) {
                // Computed before parsing, so that the resources are measured against a graph that
                // already includes this commodity's own endpoints. The member keeps its old value
                // until the model has accepted the commodity.
                const std::uint64_t vertices = coverVertices(self.vertexCount, origin, destination);
                std::vector<IRule> update = parseRules(true, updateRules);
                std::vector<IRule> feasibility = parseRules(false, feasibilityRules);
                std::vector<IResource> parsed =
                    parseResources(resources, self.edgeCount, vertices, true,
                                   "addCommodityWithResources");
                // The parsed vectors are moved into the call and must not be read afterwards.
                self.model.addCommodityWithResources(VertexId(origin), VertexId(destination),
                                                     demand, std::move(parsed),
                                                     std::move(feasibility), std::move(update));
                self.vertexCount = vertices;
            },
            nb::arg("origin"), nb::arg("destination"), nb::arg("demand"), nb::arg("resources"),
            nb::arg("feasibilityRules") = nb::list(), nb::arg("updateRules") = nb::list())
        .def(
            "addCommodityGraph",
            [](PyMcfModel& self, std::uint32_t origin, std::uint32_t destination, double demand,
               nb::list edgeCosts, nb::list resources, nb::list feasibilityRules,
               nb::list updateRules) {
                // As in addCommodityWithResources, the endpoints of this commodity count towards
                // the size its resources must match.
                const std::uint64_t vertices = coverVertices(self.vertexCount, origin, destination);
                std::vector<IRule> update = parseRules(true, updateRules);
                std::vector<IRule> feasibility = parseRules(false, feasibilityRules);
                std::vector<IResource> parsed =
                    parseResources(resources, self.edgeCount, vertices, true,
                                   "addCommodityGraph");
                // The costs must match the edges added so far, so all edges have to be in place
                // before a commodity with its own costs. With the default empty list the model
                // gets an empty vector.
                std::vector<double> costs = parseCommodityEdgeCosts(edgeCosts, self.edgeCount);
                self.model.addCommodityGraph(VertexId(origin), VertexId(destination), demand,
                                             std::move(costs), std::move(parsed),
                                             std::move(feasibility), std::move(update));
                self.vertexCount = vertices;
            },
            nb::arg("origin"), nb::arg("destination"), nb::arg("demand"),
            nb::arg("edgeCosts") = nb::list(), nb::arg("resources") = nb::list(),
            nb::arg("feasibilityRules") = nb::list(), nb::arg("updateRules") = nb::list())
        .def(
            "addLinearConstraint",
            [](PyMcfModel& self, nb::list edgeTerms, double rhs, bool lazy) {
                // The terms are parsed while the arguments are evaluated, so a malformed term
                // throws before the model is entered.
                self.model.addLinearConstraint(parseEdgeTerms(edgeTerms), rhs, lazy);
            },
            nb::arg("edgeTerms"), nb::arg("rhs"), nb::arg("lazy") = true)
        .def("solve", [](PyMcfModel& self) { return self.model.solve(); })
        .def("getSolution", [](const PyMcfModel& self) { return self.model.getSolution(); })
        .def("getUpperBound", [](const PyMcfModel& self) { return self.model.getUpperBound(); })
        .def("getLowerBound", [](const PyMcfModel& self) { return self.model.getLowerBound(); })
        .def("__repr__", [](const PyMcfModel&) { return std::string("<tarvek.McfModel>"); });
}

}  // namespace tarvek::detail

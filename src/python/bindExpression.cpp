// The expression operators of Vertex, Edge, Variable, Subproblem and
// Expression. Each overload forwards to the modelling API's operator with the
// same symbol and operand types; operands pass by reference, so what the API
// does to an Expression operand (share, consume) shows on the Python object.
// An emptied Expression operand makes the API throw std::domain_error "Cannot
// use invalid Expression", which reaches Python as ValueError.

#include <cstdint>
#include <type_traits>

#include "python/Binding.hpp"

namespace tarvek::detail {

namespace {

struct Plus {
    template <class L, class R>
    auto operator()(const L& left, const R& right) const {
        return left + right;
    }
};
struct Minus {
    template <class L, class R>
    auto operator()(const L& left, const R& right) const {
        return left - right;
    }
};
struct LessEqual {
    template <class L, class R>
    auto operator()(const L& left, const R& right) const {
        return left <= right;
    }
};
struct GreaterEqual {
    template <class L, class R>
    auto operator()(const L& left, const R& right) const {
        return left >= right;
    }
};
struct Equal {
    template <class L, class R>
    auto operator()(const L& left, const R& right) const {
        return left == right;
    }
};

// A number operand: the float overload first, then the int overload for
// integers that fit 32 bits (taken in nanobind's first pass); other integers
// reach the float overload in the second pass.
template <class Self, class Op>
void defineNumber(nb::class_<Self>& cls, const char* name) {
    cls.def(
        name, [](const Self& self, double number) { return Op{}(self, number); },
        nb::is_operator());
    cls.def(
        name,
        [](const Self& self, std::int32_t number) {
            return Op{}(self, static_cast<double>(number));
        },
        nb::is_operator());
}

template <class Self, class Op, class Operand>
void defineOperand(nb::class_<Self>& cls, const char* name) {
    cls.def(
        name, [](const Self& self, const Operand& operand) { return Op{}(self, operand); },
        nb::is_operator());
}

// Numbers, then Variable, Subproblem, Vertex, Edge, Expression; `edgeFirst`
// swaps Vertex and Edge.
template <class Self, class Op>
void defineBinary(nb::class_<Self>& cls, const char* name, bool edgeFirst = false) {
    defineNumber<Self, Op>(cls, name);
    defineOperand<Self, Op, IVariable>(cls, name);
    defineOperand<Self, Op, ISubproblem>(cls, name);
    if (edgeFirst) {
        defineOperand<Self, Op, IEdge>(cls, name);
        defineOperand<Self, Op, IVertex>(cls, name);
    } else {
        defineOperand<Self, Op, IVertex>(cls, name);
        defineOperand<Self, Op, IEdge>(cls, name);
    }
    defineOperand<Self, Op, Expression>(cls, name);
}

}  // namespace

template <class Self>
void defineOperators(nb::class_<Self>& cls) {
    cls.def(
        "__rmul__", [](const Self& self, double number) { return number * self; },
        nb::is_operator());
    cls.def(
        "__rmul__",
        [](const Self& self, std::int32_t number) { return static_cast<double>(number) * self; },
        nb::is_operator());
    cls.def(
        "__mul__", [](const Self& self, double number) { return self * number; },
        nb::is_operator());
    cls.def(
        "__mul__",
        [](const Self& self, std::int32_t number) { return self * static_cast<double>(number); },
        nb::is_operator());
    defineBinary<Self, Plus>(cls, "__add__");
    cls.def(
        "__rsub__", [](const Self& self, double number) { return number - self; },
        nb::is_operator());
    cls.def(
        "__rsub__",
        [](const Self& self, std::int32_t number) { return static_cast<double>(number) - self; },
        nb::is_operator());
    defineBinary<Self, Minus>(cls, "__sub__");
    defineBinary<Self, LessEqual>(cls, "__le__");
    constexpr bool edgeFirst = std::is_same_v<Self, IVertex>;
    defineBinary<Self, GreaterEqual>(cls, "__ge__", edgeFirst);
    defineBinary<Self, Equal>(cls, "__eq__", edgeFirst);
}

template void defineOperators(nb::class_<IVertex>&);
template void defineOperators(nb::class_<IEdge>&);
template void defineOperators(nb::class_<IVariable>&);
template void defineOperators(nb::class_<ISubproblem>&);
template void defineOperators(nb::class_<Expression>&);

}  // namespace tarvek::detail

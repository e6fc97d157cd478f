// The converters of the module: graph data, number arrays, resources, rules,
// terms and constraints, from Python values to the modelling API's types.

#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "python/Binding.hpp"

namespace tarvek::detail {

namespace {

// Being noreturn, it lets the code after a failed test rely on that test having held, and lets a
// function that returns a value end on a call to it.
[[noreturn]] void fail(const std::string& message) { throw std::invalid_argument(message); }

// --- Type tests ---

bool isList(nb::handle x) { return PyList_Check(x.ptr()); }
bool isTuple(nb::handle x) { return PyTuple_Check(x.ptr()); }
bool isDict(nb::handle x) { return PyDict_Check(x.ptr()); }
bool isStr(nb::handle x) { return PyUnicode_Check(x.ptr()); }
// bool passes: it is a subclass of int.
bool isInt(nb::handle x) { return PyLong_Check(x.ptr()); }
// bool passes here as well. Of the NumPy scalars, float64 passes as a subclass of float, while
// float32 and int64 scalars are neither float nor int and are refused.
bool isNumber(nb::handle x) { return PyFloat_Check(x.ptr()) || PyLong_Check(x.ptr()); }

// A str as UTF-8. A lone surrogate (what Python makes of a byte that is not UTF-8 under
// surrogateescape) has no UTF-8 form: without this test the conversion failed as a bare
// "std::bad_cast" that named nothing.
std::string textOf(nb::handle x, const char* what) {
    // Tested first because PyUnicode_AsUTF8AndSize accepts only a str; `what` opens both messages
    // so that the caller's argument is named.
    if (!isStr(x)) fail(std::string(what) + " must be a str");
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(x.ptr(), &size);
    if (data == nullptr) {
        // The failed conversion left a Python exception pending. It is cleared so that the
        // exception thrown next is the only one in flight.
        PyErr_Clear();
        fail(std::string(what) + " is not UTF-8 text: it holds a lone surrogate");
    }
    // The bytes belong to the str object, so they are copied. Passing the size keeps text with an
    // embedded null character whole, where a plain C-string copy would stop at it.
    return std::string(data, static_cast<std::size_t>(size));
}

// The items of a list by index, each held by a new reference, with the length
// read again at every step: converting an item may run Python code that
// changes the list.
class ListItems {
public:
    // Takes a reference of its own, so the list outlives the loop even if converting an item drops
    // the last other reference to it.
    explicit ListItems(nb::handle list) : list_(nb::borrow(list)) {}

    // An empty end marker: a stored end position would go stale when the list changes length, so
    // the iterator compares itself with the live length instead.
    struct End {};
    class Iterator {
    public:
        Iterator(nb::handle list, Py_ssize_t index) : list_(list), index_(index) {}
        // PyList_GetItem returns a borrowed reference; the added one keeps the item alive if the
        // loop body removes it from the list.
        nb::object operator*() const { return nb::borrow(PyList_GetItem(list_.ptr(), index_)); }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        // If the list shrinks to the index or below, the loop simply ends; items appended during
        // the loop are visited too. Lengths read before a loop are therefore good for reserving,
        // not for indexing.
        bool operator!=(End) const { return index_ < PyList_Size(list_.ptr()); }

    private:
        // Not owned: the ListItems object holds the reference, so an iterator must not outlive it.
        // In a range-based for, the temporary ListItems lives until the loop ends.
        nb::handle list_;
        Py_ssize_t index_;
    };

    Iterator begin() const { return Iterator(list_, 0); }
    End end() const { return {}; }

private:
    nb::object list_;
};

// NumPy is imported at every test (the interpreter caches the module), so a
// missing NumPy fails with its ImportError also for list arguments.
nb::module_ numpy() { return nb::module_::import_("numpy"); }

// Subclasses of ndarray pass, NumPy scalars do not. If the import fails, its Python exception
// leaves from here.
bool isNdarray(nb::handle x) { return nb::isinstance(x, numpy().attr("ndarray")); }

// --- NumPy arrays ---

// An array in C order with the dtype it came with, and what the checks need.
struct ArrayInput {
    nb::object array;
    std::size_t ndim = 0;
    std::vector<std::size_t> shape;
    char kind = '?';
};

// Collects the shape and the dtype's kind letter without changing the element type, so callers can
// refuse an array before any value is converted. ascontiguousarray returns at least one dimension,
// so a zero-dimensional array arrives with shape (1) and counts as one value.
ArrayInput inspect(nb::handle x) {
    ArrayInput input;
    input.array = numpy().attr("ascontiguousarray")(x);
    input.ndim = nb::cast<std::size_t>(input.array.attr("ndim"));
    for (nb::handle extent : nb::cast<nb::tuple>(input.array.attr("shape")))
        input.shape.push_back(nb::cast<std::size_t>(extent));
    // The kind is NumPy's one-letter class of the dtype: b for bool, i signed, u unsigned, f
    // floating. It later selects the checks and the wide type through which the values are read.
    const std::string kind = nb::cast<std::string>(input.array.attr("dtype").attr("kind"));
    input.kind = kind.empty() ? '?' : kind[0];
    return input;
}

// The array's elements as T, converted by NumPy into one contiguous buffer.
template <class T>
std::vector<T> elements(const ArrayInput& input, const char* dtype) {
    // NumPy does not check ranges in this cast, so the caller has to pick a dtype that suits the
    // array's kind; integerElements uses the 64-bit type of that kind and narrows the values
    // itself.
    nb::object converted = numpy().attr("ascontiguousarray")(input.array, dtype);
    auto view = nb::cast<nb::ndarray<const T, nb::c_contig, nb::device::cpu>>(converted);
    const T* data = view.data();
    // Copies the values out while `converted` and `view` still hold the buffer; `data` is invalid
    // once they are gone.
    return std::vector<T>(data, data + view.size());
}

// The accepted range as message text: for std::uint32_t it reads "integers from 0 to 4294967295".
template <class T>
std::string rangeText() {
    return "integers from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
           std::to_string(std::numeric_limits<T>::max());
}

// The array's values as integers of type T; refuses values T cannot hold
// exactly, where NumPy's own cast would wrap or truncate them.
template <class T>
std::vector<T> integerElements(const ArrayInput& input, std::string_view what) {
    // Builds the message only when a value is refused, so arrays that pass do not pay for the
    // string.
    auto outOfRange = [what]() -> std::string {
        return std::string(what) + " array values must be " + rangeText<T>();
    };
    std::vector<T> values;
    // Each kind is read in a 64-bit type first and compared with T's range there. Asking NumPy for
    // T directly would already have wrapped or cut the value that needs checking.
    switch (input.kind) {
        case 'b':
        case 'u': {
            const auto wide = elements<std::uint64_t>(input, "uint64");
            values.reserve(wide.size());
            for (std::uint64_t v : wide) {
                // Unsigned values need only the upper test. With T = std::uint32_t, 4294967295
                // passes and 4294967296 is refused. Bool arrays share this path and give 0 and 1.
                if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    fail(outOfRange());
                values.push_back(static_cast<T>(v));
            }
            break;
        }
        case 'i': {
            const auto wide = elements<std::int64_t>(input, "int64");
            values.reserve(wide.size());
            for (std::int64_t v : wide) {
                // std::in_range compares by mathematical value, so -1 is refused for an unsigned
                // T; a plain comparison would first convert it to a huge unsigned number.
                if (!std::in_range<T>(v)) fail(outOfRange());
                values.push_back(static_cast<T>(v));
            }
            break;
        }
        case 'f': {
            const auto wide = elements<double>(input, "float64");
            values.reserve(wide.size());
            // Exact bounds as doubles: the top one is 2^32, 2^31 or 2^64, excluded.
            const double lowest = static_cast<double>(std::numeric_limits<T>::min());
            // Built from the digit count, not from max(): the largest std::uint64_t is not a
            // double and rounds up to 2^64, so a test against it with <= would let 2^64 through
            // and the cast below would be undefined.
            const double beyond = std::ldexp(1.0, std::numeric_limits<T>::digits);
            for (double v : wide) {
                // The range test is written as a negated conjunction so that NaN, for which every
                // comparison is false, is refused along with the infinities. The trunc test then
                // refuses fractions: 1.7 differs from 1, while 3.0 passes as 3.
                if (!(v >= lowest && v < beyond) || v != std::trunc(v)) fail(outOfRange());
                values.push_back(static_cast<T>(v));
            }
            break;
        }
        default:
            fail(std::string(what) + " array must hold numbers");
    }
    return values;
}

std::vector<double> realElements(const ArrayInput& input, std::string_view what) {
    // Only the kind is checked, not the values: NaN and infinities pass, and 64-bit integers
    // beyond 2^53 may be rounded to the nearest double.
    if (input.kind != 'b' && input.kind != 'i' && input.kind != 'u' && input.kind != 'f')
        fail(std::string(what) + " array must hold numbers");
    return elements<double>(input, "float64");
}

// Handles both cost arguments, so its messages say "costs" and not which of the two was wrong.
std::vector<double> toCostVector(nb::handle x) {
    const ArrayInput input = inspect(x);
    if (input.ndim != 1) fail("costs array must be 1-dimensional");
    return realElements(input, "costs");
}

// A cost list or array; `name` is "edgeCosts" or "vertexCosts".
std::vector<double> toCosts(nb::handle x, std::string_view name) {
    if (isNdarray(x)) return toCostVector(x);
    if (!isList(x)) fail(std::string(name) + " must be a list or a numpy array");
    std::vector<double> costs;
    costs.reserve(nb::len(x));
    for (nb::object item : ListItems(x)) {
        // Tested before the cast so that text or None gets this message instead of nanobind's bare
        // cast failure.
        if (!isNumber(item)) fail("cost must be number");
        costs.push_back(nb::cast<double>(item));
    }
    return costs;
}

// --- Resources ---

using Table = std::vector<std::vector<std::int32_t>>;

// What a resource value's refusal names: the graph (or the call) and the resource.
std::string resourceContext(std::string_view owner, std::string_view id) {
    // Ends in a colon and a space because callers append the key directly, as in "<owner>,
    // resource '<id>': V values must be ...".
    return std::string(owner) + ", resource '" + std::string(id) + "': ";
}

// A resource value as the labels hold it (32-bit): refused beyond that range, naming where it
// came from and the values accepted, where nanobind's cast would say only "std::bad_cast".
std::int32_t resourceValue(nb::handle item, const std::string& context, std::string_view key) {
    std::int64_t value = 0;
    // Two ranges are caught here: an integer too large for 64 bits makes try_cast return false,
    // and one that fits 64 but not 32 bits, such as 2147483648, is read and then refused by
    // in_range.
    if (!nb::try_cast(item, value, false) || !std::in_range<std::int32_t>(value))
        fail(context + std::string(key) + " values must be " + rangeText<std::int32_t>());
    return static_cast<std::int32_t>(value);
}

// Turns one array into table rows of `count` values each: a 1D array is a single row, a 2D array
// gives one row per array row. The shape is settled before any value is converted.
Table parseResourceData(nb::handle x, std::uint64_t count, const std::string& context,
                        std::string_view key) {
    const ArrayInput input = inspect(x);
    std::size_t rows = 0;
    if (input.ndim == 1) {
        // With a count of 0, an empty 1D array passes and still gives one row, which is empty.
        if (input.shape[0] != count)
            fail("resource data length must match number of edges/vertices");
        rows = 1;
    } else if (input.ndim == 2) {
        // Columns stand for edges or vertices and rows for the resource's value rows, so a
        // transposed array is refused here unless it happens to be square.
        if (input.shape[1] != count)
            fail("resource data columns must match number of edges/vertices");
        rows = input.shape[0];
        // Without edges or vertices the array holds no values whatever its shape says, and a row
        // is made for each row it declares: (10**12, 0) costs NumPy nothing, the table terabytes.
        if (count == 0 && rows != 0)
            fail(context + std::string(key) + " array has " + std::to_string(rows) +
                 " rows but no columns: there are no " + (key == "E" ? "edges" : "vertices") +
                 " for their values");
    } else {
        fail("resource data array must be 1D or 2D");
    }
    // The values lie flat in C order. The shape tests above guarantee rows x count of them, which
    // keeps every slice taken below inside the vector.
    const std::vector<std::int32_t> values = integerElements<std::int32_t>(input, context + std::string(key));
    Table table;
    table.reserve(rows);
    // Row r is the half-open slice from r x count to (r + 1) x count: with count 3, row 1 takes
    // elements 3, 4 and 5.
    for (std::size_t r = 0; r < rows; ++r)
        table.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(r * count),
                           values.begin() + static_cast<std::ptrdiff_t>((r + 1) * count));
    return table;
}

// Accepts one array for the whole table, or a list whose elements are rows. Lists and arrays may
// be mixed in that outer list, and the rows keep the order in which they appear.
void parseTable(nb::handle value, const std::string& context, const std::string& key,
                std::uint64_t count, Table& table) {
    if (isNdarray(value)) {
        table = parseResourceData(value, count, context, key);
        return;
    }
    if (!isList(value)) fail("dictionary value must be a list or numpy array");
    for (nb::object element : ListItems(value)) {
        if (isNdarray(element)) {
            // A 2D array inside the list contributes all its rows at this place, so the table may
            // end up with more rows than the list has elements.
            for (auto& row : parseResourceData(element, count, context, key))
                table.push_back(std::move(row));
        } else if (isList(element)) {
            // The row enters the table before it is checked. That is harmless because a failure
            // throws past parseResource, which owns the table and discards it. The reference stays
            // valid since nothing else is appended until the row is complete.
            auto& row = table.emplace_back();
            if (nb::len(element) != count)
                fail(key + ": length of list must match number of edges/vertices");
            row.reserve(count);
            for (nb::object item : ListItems(element)) {
                // Tested first so that a float or text is reported as not an integer;
                // resourceValue's message speaks of the range.
                if (!isInt(item)) fail(key + ": value must be an integer");
                row.push_back(resourceValue(item, context, key));
            }
        } else {
            // A flat list of numbers ends up here: even a single row has to be nested, as in [[1,
            // 2, 3]].
            fail(key + ": value must be a list or numpy array");
        }
    }
}

// Builds one resource from its tuple. Keys may come in any order and may be absent; an absent
// table or global list stays empty. Nothing is returned until every entry has been converted.
IResource parseResource(nb::handle item, std::uint64_t edgeCount, std::uint64_t vertexCount,
                        std::string_view owner) {
    // borrow does not check the type, so the caller must already have made sure that the item is a
    // tuple.
    const auto tuple = nb::borrow<nb::tuple>(item);
    if (nb::len(tuple) != 2 || !isDict(tuple[0]) || !isStr(tuple[1]))
        fail("resource must be: (dictionary<str, values>, id)");
    // The id is read ahead of the dictionary because the context built from it goes into the
    // messages about individual values.
    std::string id = textOf(tuple[1], "resource id");
    const std::string context = resourceContext(owner, id);
    Table vertexData;
    Table edgeData;
    std::vector<std::int32_t> globalData;
    // The label size of a resource whose dictionary has no "L" entry.
    std::uint64_t labelSize = 1;
    // A snapshot of the entries, each held: converting a value may run Python
    // code that changes the dictionary.
    const nb::list entries = nb::steal<nb::list>(PyDict_Items(tuple[0].ptr()));
    // PyDict_Items returns null on failure with the Python exception set; python_error carries
    // that exception on.
    if (!entries.is_valid()) throw nb::python_error();
    for (nb::object entry : ListItems(entries)) {
        const auto pair = nb::borrow<nb::tuple>(entry);
        const std::string key = textOf(pair[0], "resource key");
        // Only a handle: `pair` and `entry` keep the value alive until the end of this step.
        const nb::handle value = pair[1];
        if (key == "L") {
            if (!isInt(value)) fail("L: value must be an integer");
            // Widened with its sign; the model's rule set-up bounds label sizes.
            labelSize = static_cast<std::uint64_t>(
                static_cast<std::int64_t>(resourceValue(value, context, key)));
        } else if (key == "G") {
            // Global values form one flat sequence, unlike the row tables of "E" and "V", and no
            // length is demanded of them.
            if (isNdarray(value)) {
                const ArrayInput input = inspect(value);
                if (input.ndim != 1) fail("global data must be 1-dimensional");
                globalData = integerElements<std::int32_t>(input, context + "G");
            } else if (!isList(value)) {
                fail("G: value must be a list or numpy array");
            } else {
                globalData.clear();
                for (nb::object element : ListItems(value)) {
                    if (!isInt(element)) fail("G: value must be an integer");
                    globalData.push_back(resourceValue(element, context, key));
                }
            }
        } else if (key == "E") {
            // "E" and "V" follow the same path and differ only in the count that each row must
            // match and the table that is filled.
            parseTable(value, context, key, edgeCount, edgeData);
        } else if (key == "V") {
            parseTable(value, context, key, vertexCount, vertexData);
        } else {
            // An unknown key stops the conversion, so a slip such as a lower-case "v" is reported
            // and its data is not silently dropped.
            fail("Invalid key '" + key + "'");
        }
    }
    // The vertex table goes before the edge table. Both have the same type, so swapping them would
    // still compile. `id` can be moved because `context` holds its own copy of the text.
    return IResource(std::move(vertexData), std::move(edgeData), std::move(globalData), labelSize,
                     std::move(id));
}

// Matching is exact and case-sensitive, with short forms for some names. An unknown name yields
// nullopt, and the caller words the error.
std::optional<IRule::Type> ruleTypeFromName(std::string_view name) {
    if (name == "Window" || name == "W") return IRule::Type::Window;
    if (name == "Capacity" || name == "C") return IRule::Type::Capacity;
    if (name == "MES") return IRule::Type::MutuallyExclusiveSets;
    if (name == "Bit") return IRule::Type::Bit;
    if (name == "BitExclusive") return IRule::Type::BitExclusive;
    if (name == "BitCount") return IRule::Type::BitCount;
    return std::nullopt;
}

// --- Terms ---

// Calls f with the native value of a Variable, Subproblem, Vertex or Edge
// operand (tested in the order Edge, Vertex, Subproblem, Variable); false when
// `x` is none of them.
template <class F>
bool withTerm(nb::handle x, F&& f) {
    // The comma discards whatever f returns and reports true. f is called with the operand's
    // static type, so a generic lambda is instantiated once for each of the four classes. The
    // reference it receives points into the Python object and is good only while `x` is held.
    if (nb::isinstance<IEdge>(x)) return f(nb::cast<const IEdge&>(x)), true;
    if (nb::isinstance<IVertex>(x)) return f(nb::cast<const IVertex&>(x)), true;
    if (nb::isinstance<ISubproblem>(x)) return f(nb::cast<const ISubproblem&>(x)), true;
    if (nb::isinstance<IVariable>(x)) return f(nb::cast<const IVariable&>(x)), true;
    return false;
}

// Python's iteration protocol over any iterable; exceptions raised while
// iterating pass through.
template <class F>
void forEach(nb::handle iterable, F&& f) {
    // For an object that is not iterable this returns null with Python's TypeError set, which is
    // passed on as it is.
    nb::object iterator = nb::steal(PyObject_GetIter(iterable.ptr()));
    if (!iterator.is_valid()) throw nb::python_error();
    while (true) {
        nb::object item = nb::steal(PyIter_Next(iterator.ptr()));
        if (!item.is_valid()) {
            // PyIter_Next returns null both at the end and on an error; only a pending exception
            // tells the two apart. Without this test, a generator that raises halfway would look
            // like a shorter input.
            if (PyErr_Occurred()) throw nb::python_error();
            return;
        }
        // The item is released after this call, so f must copy whatever it wants to keep.
        f(nb::handle(item));
    }
}

// The constraint  sum of the (coefficient, element) tuples <sense> rhs, terms in
// list order. The expression operators refuse elements of two models; the
// model refuses elements of another model when it stores the constraint.
IConstraint parseConstraint(nb::handle terms, IConstraint::Sense sense, double rhs) {
    Expression sum;
    for (nb::object item : ListItems(terms)) {
        if (!isTuple(item)) fail("term must of type tuple");
        const auto term = nb::borrow<nb::tuple>(item);
        if (nb::len(term) != 2)
            fail("term length must be 2 (coef, variable | subproblem | edge | vertex)");
        // The coefficient is converted before the element is looked at, so when both are wrong the
        // error is about the coefficient.
        const double coefficient = nb::cast<double>(term[0]);
        if (!withTerm(term[1], [&](const auto& element) { sum += coefficient * element; }))
            fail("term value not variable or subproblem or edge or vertex");
    }
    return createConstraintInOrder(sum, sense, rhs);
}

}  // namespace

// --- Graph data ---

std::vector<double> toDoubleArray(nb::handle values, std::string_view name) {
    // Arrays and lists are checked differently: an array once by its dtype, a list item by item
    // through nanobind's cast, whose failure does not mention `name`.
    if (isNdarray(values)) {
        const ArrayInput input = inspect(values);
        if (input.ndim != 1) fail(std::string(name) + " must be a 1D array convertible to float64");
        return realElements(input, name);
    }
    if (!isList(values)) fail(std::string(name) + " must be a list or numpy array");
    std::vector<double> result;
    result.reserve(nb::len(values));
    for (nb::object item : ListItems(values)) result.push_back(nb::cast<double>(item));
    return result;
}

// An array gets the whole-number and range tests of integerElements, so floats 1.0 and 2.0 are
// taken as 1 and 2 and a refusal names the argument. List items are left to nanobind's own
// conversion.
std::vector<std::uint32_t> toUIntArray(nb::handle values, std::string_view name) {
    if (isNdarray(values)) {
        const ArrayInput input = inspect(values);
        if (input.ndim != 1) fail(std::string(name) + " must be a 1D array convertible to uint32");
        return integerElements<std::uint32_t>(input, name);
    }
    if (!isList(values)) fail(std::string(name) + " must be a list or numpy array");
    std::vector<std::uint32_t> result;
    result.reserve(nb::len(values));
    for (nb::object item : ListItems(values)) result.push_back(nb::cast<std::uint32_t>(item));
    return result;
}

IGraph::PathSense pathSenseFromCode(std::string_view code) {
    // The comparison is exact, so a lower-case "s" gives NoneType without an error.
    return code == "S" ? IGraph::PathSense::Simple : IGraph::PathSense::NoneType;
}

IVariable::Domain domainFromCode(std::string_view code) {
    if (code == "B") return IVariable::Domain::Binary;
    if (code == "C") return IVariable::Domain::Continuous;
    if (code == "I") return IVariable::Domain::Integer;
    return IVariable::Domain::Continuous;
}

// The order of the steps matters: edge costs are checked against the finished edge list, and
// vertex costs against the vertex count, which exists only after all endpoints have been scanned.
ParsedEdges parseEdges(nb::handle edges, nb::handle edgeCosts, nb::handle vertexCosts) {
    ParsedEdges parsed;
    auto add = [&parsed](std::uint32_t source, std::uint32_t target) {
        // An edge's id is its position in the input, which also ties it to the edge cost at the
        // same index. Repeated (source, target) pairs are kept as separate edges with their own
        // ids.
        const EdgeId id{static_cast<std::uint32_t>(parsed.edges.size())};
        parsed.edges.push_back(IEdge{id, VertexId{source}, VertexId{target}, GraphId{0}});
    };
    if (isNdarray(edges)) {
        const ArrayInput input = inspect(edges);
        // An empty one-dimensional array is refused as well; an array without edges must have
        // shape (0, 2).
        if (input.ndim != 2 || input.shape[1] != 2) fail("edges array must have shape (N, 2)");
        const auto values = integerElements<std::uint32_t>(input, "edges");
        parsed.edges.reserve(input.shape[0]);
        // The pairs lie flat as source, target, source, target, so edge 1 takes values 2 and 3.
        for (std::size_t i = 0; i < input.shape[0]; ++i) add(values[2 * i], values[2 * i + 1]);
    } else if (!isList(edges)) {
        fail("edges must be a list of tuples or a numpy array of shape (N, 2)");
    } else {
        parsed.edges.reserve(nb::len(edges));
        for (nb::object item : ListItems(edges)) {
            if (!isTuple(item)) fail("edge must be tuple");
            const auto edge = nb::borrow<nb::tuple>(item);
            // Elements after the first two are ignored.
            if (nb::len(edge) < 2)
                fail("edge tuple must have at least 2 elements (source, target)");
            const auto target = nb::cast<std::uint32_t>(edge[1]);
            const auto source = nb::cast<std::uint32_t>(edge[0]);
            add(source, target);
        }
    }

    parsed.edgeCosts = toCosts(edgeCosts, "edgeCosts");
    if (!parsed.edgeCosts.empty() && parsed.edgeCosts.size() != parsed.edges.size())
        fail("size of edge costs must match number of edges");

    // Vertices are numbered from 0 and the count follows from the endpoints alone: edges (0, 1)
    // and (1, 5) give 6, although vertices 2 to 4 touch no edge. Widening to 64 bits happens
    // before the 1 is added.
    for (const IEdge& edge : parsed.edges)
        parsed.vertexCount =
            std::max<std::uint64_t>({parsed.vertexCount, std::uint64_t{edge.source.value} + 1,
                                     std::uint64_t{edge.target.value} + 1});

    // Without edges the vertex count is 0, so a non-empty vertex cost list is then refused.
    parsed.vertexCosts = toCosts(vertexCosts, "vertexCosts");
    if (!parsed.vertexCosts.empty() && parsed.vertexCosts.size() != parsed.vertexCount)
        fail("size of vertex costs must match number of vertices");
    return parsed;
}

std::vector<std::vector<VertexId>> parseNeighbourhoods(nb::handle neighbourhoods) {
    constexpr const char* kNotLists = "neighbourhoods must be a list of lists of vertex IDs";
    if (!isList(neighbourhoods)) fail(kNotLists);
    std::vector<std::vector<VertexId>> result;
    result.reserve(nb::len(neighbourhoods));
    for (nb::object element : ListItems(neighbourhoods)) {
        // Inner tuples and arrays are refused too; only lists are accepted at both levels.
        if (!isList(element)) fail(kNotLists);
        // An empty inner list still gets an entry, so entry k of the result always comes from
        // element k of the input.
        auto& entry = result.emplace_back();
        entry.reserve(nb::len(element));
        for (nb::object item : ListItems(element)) {
            if (!isInt(item)) fail("Vertex ID of neighbour must be integer");
            entry.push_back(VertexId{nb::cast<std::uint32_t>(item)});
        }
    }
    return result;
}

// --- Resources and rules ---

std::vector<IResource> parseResources(nb::handle resources, std::uint64_t edgeCount,
                                      std::uint64_t vertexCount, bool countsRequired,
                                      std::string_view owner) {
    if (!isList(resources)) fail("resources must be a list");
    if (countsRequired && edgeCount == 0 && vertexCount == 0 && nb::len(resources) != 0)
        fail("resources require edges or vertices to be defined first");
    std::vector<IResource> result;
    result.reserve(nb::len(resources));
    for (nb::object item : ListItems(resources)) {
        // This test is what allows parseResource to borrow the item as a tuple unchecked.
        if (!isTuple(item)) fail("resource must be tuple");
        result.push_back(parseResource(item, edgeCount, vertexCount, owner));
    }
    return result;
}

// Reads both rule kinds. An update rule is (type, resource ids) and a feasibility rule may add a
// list of rule ids as third element; either may end with its own id. Element 0 may be a name or a
// member of the rule type enum.
std::vector<IRule> parseRules(bool updateRules, nb::handle rules) {
    if (!isList(rules)) fail("rules must be a list");
    std::vector<IRule> result;
    result.reserve(nb::len(rules));
    for (nb::object item : ListItems(rules)) {
        if (!isTuple(item)) fail("rule must be a tuple");
        const auto rule = nb::borrow<nb::tuple>(item);
        const std::size_t size = nb::len(rule);
        if (size < 2)
            fail(updateRules ? "update rule must have at least 2 elements"
                             : "feasibility rule must at least have 2 elements");

        IRule::Type type{};
        if (isStr(rule[0])) {
            const auto named = ruleTypeFromName(textOf(rule[0], "rule type"));
            if (!named) fail("unknown rule type");
            type = *named;
        } else if (!nb::try_cast(rule[0], type, false)) {
            // Members only: a plain int is not a rule type here.
            fail("rule first element is not a rule type");
        }
        if (!isList(rule[1])) fail("rule second element is not a list");

        // One rule is added per tuple, so result.size() is this rule's index from 0: the third
        // rule without an id becomes "rule_2", even if the earlier ones have ids of their own.
        std::string id = "rule_" + std::to_string(result.size());
        // Element 1 is known to be a list by now, so a str in last place can only be a third or
        // later element and is never confused with the required two.
        if (isStr(rule[size - 1])) id = textOf(rule[size - 1], "rule id");

        std::vector<std::string> resourceIds;
        resourceIds.reserve(nb::len(nb::handle(rule[1])));
        for (nb::object resourceId : ListItems(rule[1])) {
            if (!isStr(resourceId)) fail("rule resource list element is not a resource id");
            resourceIds.push_back(textOf(resourceId, "rule resource id"));
        }

        if (updateRules) {
            // Update rules use the constructor without a list of used rules; the rest of the loop
            // body concerns feasibility rules only.
            result.emplace_back(type, std::move(resourceIds), std::move(id));
            continue;
        }
        std::vector<std::string> usedRules;
        // The third element counts as used rules only if it is a list. In (type, ids, "name") it
        // is the id already read above, and the used rules stay empty.
        if (size > 2 && isList(rule[2])) {
            for (nb::object ruleId : ListItems(rule[2])) {
                if (!isStr(ruleId)) fail("rule rules list element is not a rule id");
                usedRules.push_back(textOf(ruleId, "used rule id"));
            }
        }
        result.emplace_back(type, std::move(resourceIds), std::move(usedRules), std::move(id));
    }
    return result;
}

// --- Terms and constraints ---

Expression sumTerms(nb::handle terms) {
    // An empty iterable returns this default expression unchanged.
    Expression result;
    forEach(terms, [&result](nb::handle item) {
        // Bare elements are tried first, then whole expressions, and only then tuples. The inner
        // lambda adds the element with an implied coefficient of 1.
        if (withTerm(item, [&result](const auto& term) { result = result + term; })) return;
        if (nb::isinstance<Expression>(item)) {
            result = result + nb::cast<const Expression&>(item);
            return;
        }
        if (!isTuple(item)) fail("term must be expr or tuple");
        const auto tuple = nb::borrow<nb::tuple>(item);
        if (nb::len(tuple) != 2) fail("tuple must have length 2");
        if (!isNumber(tuple[0])) fail("fist element in tuple must be of type float");
        const double coefficient = nb::cast<double>(tuple[0]);
        // withTerm does not know Expression, so a tuple such as (2, expression) is refused
        // although a bare expression is accepted above.
        if (!withTerm(tuple[1], [&](const auto& term) { result = result + coefficient * term; }))
            fail("xsum unknown term");
    });
    return result;
}

const IConstraint& addConstraintTerms(IModel& model, nb::handle terms, IConstraint::Sense sense,
                                      double rhs, bool lazy) {
    // The constraint is fully parsed before += runs, so a bad term throws while the model is still
    // untouched.
    model += IConstraint(parseConstraint(terms, sense, rhs), lazy);
    // Relies on += having placed the new constraint last.
    return model.constraints().back();
}

void addConstraintTuples(IModel& model, nb::handle constraints) {
    // Every tuple is converted before the first constraint is added, and the
    // model checks them all before it stores one, so a bad tuple leaves the
    // model as it was.
    std::vector<IConstraint> parsed;
    forEach(constraints, [&parsed](nb::handle item) {
        if (!isTuple(item)) fail("constraints must of type tuple");
        const auto tuple = nb::borrow<nb::tuple>(item);
        // Elements after the third are ignored.
        if (nb::len(tuple) < 3)
            fail("constraint tuple must have at least 3 elements (terms, sense, rhs)");
        // The terms must be a real list, because parseConstraint walks them by index; anything
        // else raises nanobind's cast failure here.
        const auto terms = nb::cast<nb::list>(tuple[0]);
        IConstraint::Sense sense{};
        if (!nb::try_cast(tuple[1], sense)) fail("constraint tuple sense must be a Constraint.Sense value");
        const auto rhs = nb::cast<double>(tuple[2]);
        parsed.push_back(parseConstraint(terms, sense, rhs));
    });
    model.addConstraints(std::move(parsed));
}

void addConstraintsCsr(IModel& model, nb::handle varIndices, nb::handle coefs, nb::handle rowStarts,
                       nb::handle senses, nb::handle rhs, bool lazy) {
    // The arguments are converted one after another into local vectors, and the model is reached
    // only by the last statement, so a failure in any of them changes nothing.
    const std::vector<std::uint32_t> indices = toUIntArray(varIndices, "varIndices");
    const std::vector<double> coefficients = toDoubleArray(coefs, "coefs");

    std::vector<std::uint64_t> starts;
    if (isNdarray(rowStarts)) {
        const ArrayInput input = inspect(rowStarts);
        if (input.ndim != 1) fail("rowStarts must be a 1D array convertible to uint64");
        starts = integerElements<std::uint64_t>(input, "rowStarts");
    } else if (!isList(rowStarts)) {
        fail("rowStarts must be a list or numpy array");
    } else {
        starts.reserve(nb::len(rowStarts));
        for (nb::object item : ListItems(rowStarts))
            starts.push_back(nb::cast<std::uint64_t>(item));
    }
    // Starts hold one entry more than there are rows: {0, 2, 5} describes two constraints, the
    // first with terms 0 and 1, the second with terms 2 to 4. Fewer than two entries would
    // describe no constraint, and an empty vector would make the subtraction below wrap.
    if (starts.size() < 2) fail("rowStarts must have at least 2 elements (numConstraints + 1)");
    const std::size_t count = starts.size() - 1;

    const std::vector<double> rightHandSides = toDoubleArray(rhs, "rhs");
    if (rightHandSides.size() != count) fail("rhs length must equal number of constraints");

    std::vector<IConstraint::Sense> senseList;
    IConstraint::Sense common{};
    // A single sense is tried first, with implicit conversion off, and then applies to every row;
    // otherwise a list with one sense per row is expected.
    if (nb::try_cast(senses, common, false)) {
        senseList.assign(count, common);
    } else if (!isList(senses)) {
        fail("senses must be a Constraint.Sense value or a list of them");
    } else {
        senseList.reserve(nb::len(senses));
        for (nb::object item : ListItems(senses)) {
            // A letter such as 'G' failed as a bare "std::bad_cast".
            IConstraint::Sense sense{};
            if (!nb::try_cast(item, sense)) fail("senses must be a Constraint.Sense value or a list of them");
            senseList.push_back(sense);
        }
        // Needed only for the list form, since a common sense was already repeated `count` times.
        if (senseList.size() != count) fail("senses length must equal number of constraints");
    }
    model.addConstraints(indices, coefficients, starts, senseList, rightHandSides, lazy);
}

void addConstraintOperand(IModel& model, nb::handle operand) {
    if (nb::isinstance<IConstraint>(operand)) {
        model += nb::cast<const IConstraint&>(operand);
        return;
    }
    // Raised as a TypeError, as Python does for an operand of the wrong type; a tuple with wrong
    // contents gives a ValueError through fail.
    if (!isTuple(operand)) throw nb::type_error("unsupported operand type for +=");
    const auto tuple = nb::borrow<nb::tuple>(operand);
    if (nb::len(tuple) != 2) fail("tuple must have length 2");
    if (!nb::isinstance<IConstraint>(tuple[0])) fail("first element must be type IConstraint");
    // Exactly bool: 0 and 1 are refused.
    if (!PyBool_Check(tuple[1].ptr())) fail("second element must be type bool");
    // The Python object keeps its constraint, so a copy is made, and only the copy is moved into
    // the new one with the chosen lazy flag.
    IConstraint copy(nb::cast<const IConstraint&>(tuple[0]));
    // Comparing with Py_True is enough to read the flag: the type test above leaves only the two
    // bool singletons.
    model += IConstraint(std::move(copy), tuple[1].ptr() == Py_True);
}

// Maps each given edge to the graph's own record through its id, which is an index into the
// graph's edge list. The result has the same length and order as the input, and an edge given
// twice appears twice.
std::vector<const IEdge*> pathEdges(const ISubproblem& subproblem,
                                    const std::vector<IEdge>& edges) {
    const std::vector<IEdge>& records = subproblem.graph->edges;
    std::vector<const IEdge*> result;
    result.reserve(edges.size());
    for (const IEdge& edge : edges) {
        // Must precede the lookup below, which indexes the vector without a bounds check.
        if (edge.id.value >= records.size())
            fail("Path: edge id is beyond the edges of the subproblem's graph");
        const IEdge& record = records[edge.id.value];
        // The same id in another graph is another edge: a path means exactly
        // the edges it was given.
        if (record.graphId != edge.graphId || record.modelId != edge.modelId ||
            record.source != edge.source || record.target != edge.target)
            fail("Path: edge is not an edge of the subproblem's graph");
        // Stores the address of the graph's record, not of the argument, so the pointers stay
        // valid only as long as the graph's edge vector is neither destroyed nor reallocated.
        result.push_back(&record);
    }
    return result;
}

}  // namespace tarvek::detail

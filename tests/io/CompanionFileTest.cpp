/*
 * Checks the companion ".graph" text file that carries a model's graphs and subproblems beside its
 * ".lp" or ".mps" file. A small sample model and its exact text, kSampleText, are the shared
 * reference: writer tests compare output with it, and reader tests edit copies of it to make
 * accepted variants or corrupt files. Tests that write a file do so in a scratch folder through
 * the model's path, and most then read it into a second, empty model to compare values. The
 * corrupt cases are a parameter table in which each entry pairs a text with the exception kind and
 * message expected, including the line number inside that text. The last group calls the text-code
 * helpers directly, without files.
 */
#include "FileFixture.hpp"
#include "io/ModelIO.hpp"
#include "model/IModel.hpp"
#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek {
namespace {

using test::expectThrow;

// One graph with the edge 0 -> 1 of cost 2.5, no vertex costs, simple paths, the resource "time"
// (vertex row (0, 10), edge row (3), global 100, label size 1); one Binary subproblem 0 -> 1 with
// objective 1 and bounds [0, 1], update rule r0 and feasibility rule r1 (both Window over time,
// r1 using r0).
void addSampleModel(IModel& model) {
    // The model passed in must be empty: kSampleText counts one graph and one subproblem and gives
    // both index 0, so anything added earlier would shift the indices and the "p 1 1" record.
    const IGraph& graph =
        model.addGraph({IEdge{EdgeId{0}, VertexId{0}, VertexId{1}, GraphId{0}}}, {2.5}, {},
                       {IResource({{0, 10}}, {{3}}, {100}, 1, "time")}, IGraph::PathSense::Simple);
    // The feasibility rules are passed before the update rules, so r1 names r0 from the list that
    // follows it. The file has the opposite order, u records before f records, which puts r0 ahead
    // of the rule that uses it.
    model.addSubproblem(graph, VertexId{0}, VertexId{1}, 1.0, 0.0, 1.0, IVariable::Domain::Binary,
                        {IRule(IRule::Type::Window, {"time"}, {"r0"}, "r1")},
                        {IRule(IRule::Type::Window, {"time"}, "r0")});
}

const std::string kSampleText =
    "c graphs file\n"
    "c\n"
    "c graphs subproblems\n"
    "p 1 1\n"
    "c\n"
    "c subproblem graph source target obj lb ub domain\n"
    "s 0 0 0 1 1 0 1 B\n"
    "c\n"
    "c subproblem update_rule type num_resources resources\n"
    "u 0 r0 Window 1 time\n"
    "c\n"
    "c subproblem feasibility_rule type num_resources resources num_rules rules\n"
    "f 0 r1 Window 1 time 1 r0\n"
    "c\n"
    "c graph vertices edges resources path_sense\n"
    "g 0 2 1 1 S\n"
    "c\n"
    "c graph resource\n"
    "r 0 time E 1 V 1 G 1 L 1\n"
    "c\n"
    "c graph vertex cost attributes\n"
    "v 0 0 0 0 100\n"
    "v 0 1 0 10 100\n"
    "c\n"
    "c graph edge source target cost attributes\n"
    "e 0 0 0 1 2.5 3\n";

using CompanionFile = test::ScratchFolder;

// No byte of this id is an ASCII blank, so it stays a single value on a blank-separated record
// line.
const std::string kUnicodeId =
    "t\xc2\x80\xc3\xafme\xdf\xbf\xe0\xa0\x80\xe2\x82\xac\xef\xbf\xbf\xf0\x90\x80\x80\xf0\x9f\x98\x80"
    "\xf4\x8f\xbf\xbf";


// Covers both directions separately: the text is compared first, so a writer and a reader that
// agreed on a wrong format would still fail.
TEST_F(CompanionFile, SampleModelGivesTheDocumentedTextAndReadsBack) {
    IModel model("sample");
    addSampleModel(model);
    // The path names the model file, but the text lands in "m.graph", because the companion's name
    // is derived by swapping the extension.
    ModelIO::writeSubproblemsAndGraphs(model, path("m.lp"));
    EXPECT_EQ(readText(path("m.graph")), kSampleText);

    IModel back("back");
    ModelIO::readSubproblemsAndGraphs(back, path("m.lp"));
    // The sizes are asserted, not just expected, because the lines below index element 0 and would
    // read out of bounds on an empty list.
    ASSERT_EQ(back.graphs().size(), 1u);
    ASSERT_EQ(back.subproblems().size(), 1u);
    const IGraph& graph = back.graphs()[0];
    // The model was given no vertex count; two vertices follow from the edge 0 -> 1.
    EXPECT_EQ(graph.vertices.size(), 2u);
    EXPECT_EQ(graph.edgeCosts, std::vector<double>{2.5});
    // No vertex costs were given: they come back as one 0 per vertex.
    EXPECT_EQ(graph.vertexCosts, (std::vector<double>{0.0, 0.0}));
    ASSERT_EQ(graph.resources.size(), 1u);
    EXPECT_EQ(graph.resources[0].vertexData, (std::vector<std::vector<std::int32_t>>{{0, 10}}));
    EXPECT_EQ(graph.resources[0].edgeData, (std::vector<std::vector<std::int32_t>>{{3}}));
    EXPECT_EQ(graph.resources[0].globalData, std::vector<std::int32_t>{100});
    EXPECT_EQ(graph.pathSense, IGraph::PathSense::Simple);
    const ISubproblem& subproblem = back.subproblems()[0];
    EXPECT_EQ(subproblem.feasibilityRules[0].rules, std::vector<std::string>{"r0"});
    EXPECT_EQ(subproblem.updateRules[0].id, "r0");
    EXPECT_EQ(subproblem.domain, IVariable::Domain::Binary);
}

// Fixes what a model without records still writes: the counts "p 0 0" and the two opening lines of
// the s, u, f, g, r, v and e sections. The neighbours section is not among them, since it is
// written only when there are neighbourhoods.
TEST_F(CompanionFile, EmptyModelGivesHeaderCountsAndSectionOpenings) {
    const IModel model("empty");
    ModelIO::writeSubproblemsAndGraphs(model, path("m.lp"));
    const std::string text = readText(path("m.graph"));
    EXPECT_TRUE(text.starts_with("c graphs file\nc\nc graphs subproblems\np 0 0\n"));
    // Three header lines, the p record and two opening lines for each of the seven sections.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 14);
    // Reading back shows that a file made only of comments and zero counts is valid input and not
    // an error.
    IModel back("back");
    ModelIO::readSubproblemsAndGraphs(back, path("m.lp"));
    EXPECT_TRUE(back.graphs().empty() && back.subproblems().empty());
}

// Numbers in the companion read back bit for bit, where the text form of an output stream would
// round to six digits and write infinities it cannot read.
TEST_F(CompanionFile, NumbersReadBackExactlyInfinitiesIncluded) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values that a short or careless text form would change: fractions with no finite binary
    // form, a sum that differs from 0.3 in its last bits, very large and very small magnitudes,
    // negative zero, and the smallest positive double, 4.9e-324.
    const std::vector<double> values{1.0 / 3.0, 1234567.891, -1e-300, 0.1 + 0.2,
                                     1e30,      -0.0,        4.9e-324};
    IModel model("numbers");
    // The seven values are spread over every kind of number field: two edge costs, three vertex
    // costs (the edges 0 -> 1 -> 2 make three vertices) and the two objectives below.
    const IGraph& graph = model.addGraph({IEdge{EdgeId{0}, VertexId{0}, VertexId{1}, GraphId{0}},
                                          IEdge{EdgeId{1}, VertexId{1}, VertexId{2}, GraphId{0}}},
                                         {values[0], values[1]}, {values[2], values[3], values[4]});
    // An unbounded variable needs both infinities to survive as bounds; the second subproblem puts
    // a NaN in the lower bound.
    model.addSubproblem(graph, VertexId{0}, VertexId{2}, values[5], -inf, inf,
                        IVariable::Domain::Continuous);
    model.addSubproblem(graph, VertexId{0}, VertexId{2}, values[6], std::nan(""), 7.0,
                        IVariable::Domain::Integer);
    ModelIO::writeSubproblemsAndGraphs(model, path("m.mps"));
    IModel back("back");
    ModelIO::readSubproblemsAndGraphs(back, path("m.mps"));
    // Vector equality compares doubles exactly, with no tolerance, so a single rounded digit fails
    // here.
    EXPECT_EQ(back.graphs()[0].edgeCosts, graph.edgeCosts);
    EXPECT_EQ(back.graphs()[0].vertexCosts, graph.vertexCosts);
    const ISubproblem& first = back.subproblems()[0];
    // -0.0 == 0.0 holds, so equality alone would miss a lost sign; signbit tells the two zeros
    // apart.
    EXPECT_TRUE(std::signbit(first.obj) && first.obj == 0.0);
    EXPECT_EQ(first.lb, -inf);
    EXPECT_EQ(first.ub, inf);
    EXPECT_EQ(back.subproblems()[1].obj, 4.9e-324);
    // NaN is unequal even to itself, so it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(back.subproblems()[1].lb));
}

TEST_F(CompanionFile, NeighbourhoodsTravelInTheirOwnSection) {
    IModel model("ng");
    // Vertex 1 touches no edge but has an entry in the neighbourhood list, which holds one list
    // per vertex 0, 1 and 2. Its empty list must still produce a record, "n 0 1", which ends after
    // the vertex id.
    model.addGraph({IEdge{EdgeId{0}, VertexId{0}, VertexId{2}, GraphId{0}}}, {}, {}, {},
                   IGraph::PathSense::Simple, {}, {{VertexId{1}, VertexId{2}}, {}, {VertexId{0}}});
    ModelIO::writeSubproblemsAndGraphs(model, path("m.lp"));
    EXPECT_TRUE(readText(path("m.graph"))
                    .ends_with("c\nc graph vertex neighbours\nn 0 0 1 2\nn 0 1\nn 0 2 0\n"));
    IModel back("back");
    ModelIO::readSubproblemsAndGraphs(back, path("m.lp"));
    EXPECT_EQ(back.graphs()[0].neighbourhoods, model.graphs()[0].neighbourhoods);
}

// Accepted spellings: short rule-type words, Windows line ends, comments and blank lines anywhere
// (a blank line used to fail with a message ending in NUL), no line end after the last
// line, and an n record that ends after its vertex id.
TEST_F(CompanionFile, ReaderAcceptsWhatTheFormatAllows) {
    // The edits build one file that combines all the accepted spellings. Only the first match of
    // the rule type is shortened, so the u record says "W" while the f record keeps "Window", and
    // both forms occur in the same file.
    std::string text = kSampleText;
    text.replace(text.find("u 0 r0 Window"), 13, "u 0 r0 W");
    // Ids in UTF-8 of every length, the first and last characters of each length among them.
    for (auto at = text.find(" time"); at != std::string::npos; at = text.find(" time", at + 1))
        text.replace(at + 1, 4, kUnicodeId);
    // Three lines are slipped in before a comment: "copy of run 3", an empty line and one of a
    // blank and a tab. The first shows that any line starting with c is a comment, even with no
    // blank after the letter, whereas a record letter such as g must be followed by one.
    text.replace(text.find("\nc graph resource"), 1, "\ncopy of run 3\n\n \t\n");
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The sample ends with a line end, so the n records start on a fresh line. They come with
    // vertex 1 before vertex 0, and the last has neither neighbours nor a line end; the result is
    // an empty list for vertex 0 and {0} for vertex 1.
    crlf += "n 0 1 0\r\nn 0 0";
    writeText(path("m.graph"), crlf);
    IModel back("back");
    ModelIO::readSubproblemsAndGraphs(back, path("m.lp"));
    EXPECT_EQ(back.subproblems()[0].updateRules[0].type, IRule::Type::Window);
    EXPECT_EQ(back.graphs()[0].resources[0].id, kUnicodeId);
    EXPECT_EQ(back.subproblems()[0].updateRules[0].resources[0], kUnicodeId);
    EXPECT_EQ(back.graphs()[0].neighbourhoods,
              (std::vector<std::vector<VertexId>>{{}, {VertexId{0}}}));
}

// Values on a record line are separated by blanks, so the id "two words" would read back as two
// values and shift everything after it.
TEST_F(CompanionFile, WriterRefusesWhatCouldNotReadBack) {
    IModel model("ids");
    const IGraph& graph = model.addGraph({IEdge{EdgeId{0}, VertexId{0}, VertexId{1}, GraphId{0}}},
                                         {}, {}, {IResource({}, {{1}}, {5}, 1, "two words")});
    model.addSubproblem(graph, VertexId{0}, VertexId{1}, 1.0, 0.0, 1.0, IVariable::Domain::Binary,
                        {}, {IRule(IRule::Type::Capacity, {"two words"}, "r")});
    expectThrow<std::domain_error>(
        [&] { ModelIO::writeSubproblemsAndGraphs(model, path("m.lp")); },
        "write: rule and resource ids must be non-empty and free of white space");
    // The ids must be checked before the file is opened: a refused write leaves no empty or
    // partial companion behind.
    EXPECT_FALSE(std::filesystem::exists(path("m.graph")));
}

// Writing fails in the same way as reading when the path cannot be opened: missing folders are not
// created.
TEST_F(CompanionFile, MissingFileCannotOpen) {
    IModel model("m");
    expectThrow<std::domain_error>(
        [&] { ModelIO::readSubproblemsAndGraphs(model, path("none.lp")); }, "File could not open");
    expectThrow<std::domain_error>(
        [&] { ModelIO::writeSubproblemsAndGraphs(model, path("no/such/folder/m.lp")); },
        "File could not open");
}

// A FIFO made the open wait for a writer for ever, and a device never ends: neither file of a
// model is opened unless it is a regular file.
TEST_F(CompanionFile, FilesThatAreNoRegularFilesCannotOpen) {
    // A companion with zero counts is valid, so in the "lpfifo" case only the model file itself
    // can cause the failure. In the other three the model file is an ordinary empty one and the
    // companion is the odd file.
    const std::string counts = "p 0 0\n";
    // Asserted because a FIFO that was not created would be a missing file, which gives the same
    // message and would let the test pass without testing anything.
    ASSERT_EQ(::mkfifo(path("fifo.graph").c_str(), 0600), 0);
    std::filesystem::create_directory(path("folder.graph"));
    // The link checks that the kind of file is judged by what the link leads to, not by the link
    // itself.
    std::filesystem::create_symlink("/dev/zero", path("zero.graph"));
    writeText(path("fifo.lp"), "");
    writeText(path("folder.lp"), "");
    writeText(path("zero.lp"), "");
    writeText(path("lpfifo.graph"), counts);
    ASSERT_EQ(::mkfifo(path("lpfifo.lp").c_str(), 0600), 0);
    for (const char* name : {"fifo.lp", "folder.lp", "zero.lp", "lpfifo.lp"}) {
        SCOPED_TRACE(name);
        IModel model("m");
        // Uses model.read, unlike the tests above, because it opens both the model file and its
        // companion.
        expectThrow<std::domain_error>([&] { model.read(path(name)); }, "File could not open");
    }
}

// Codes are case-sensitive: "window", "s" and "b" are refused although "Window", "S" and "B" are
// valid. The casts make enum values that have no text code, so the writing direction must throw as
// well and not emit a record that cannot be read.
TEST(CompanionCodes, TextCodesAndTheirErrors) {
    EXPECT_EQ(ModelIO::strToRuleType("C"), IRule::Type::Capacity);
    EXPECT_EQ(ModelIO::strToRuleType("BitCount"), IRule::Type::BitCount);
    EXPECT_EQ(ModelIO::ruleToStr(IRule::Type::MutuallyExclusiveSets), "MES");
    expectThrow<std::logic_error>([] { ModelIO::strToRuleType("window"); }, "unknown rule type");
    expectThrow<std::logic_error>([] { ModelIO::ruleToStr(static_cast<IRule::Type>(2)); },
                                  "unknown rule type");
    expectThrow<std::logic_error>([] { ModelIO::strToPathSense("s"); }, "unknown path sense");
    expectThrow<std::logic_error>(
        [] { ModelIO::pathSenseToStr(static_cast<IGraph::PathSense>(2)); }, "unknown path sense");
    expectThrow<std::logic_error>([] { ModelIO::strToDomain("b"); }, "unknown variable domain");
    expectThrow<std::logic_error>([] { ModelIO::domainToStr(static_cast<IVariable::Domain>(3)); },
                                  "unknown variable domain");
    // Only the last extension is replaced, so "model.lp.gz" keeps its ".lp", and a name without an
    // extension gets ".graph" appended.
    EXPECT_EQ(ModelIO::companionPath("data/run.mps"), "data/run.graph");
    EXPECT_EQ(ModelIO::companionPath("model"), "model.graph");
    EXPECT_EQ(ModelIO::companionPath("model.lp.gz"), "model.lp.graph");
}

TEST(CompanionCodes, StrToUnsignedReadsTheLeadingNumber) {
    // The function takes a pair of pointers, so the number ends at the given end or at the first
    // character that is no digit: "  42_7" skips the blanks and stops at the underscore, giving
    // 42.
    const auto read = [](const std::string& text) {
        return ModelIO::strToUnsigned(text.data(), text.data() + text.size());
    };
    EXPECT_EQ(read("  42_7"), 42u);
    EXPECT_EQ(read("+3"), 3u);
    expectThrow<std::invalid_argument>([&] { read(""); }, "stoul");
    expectThrow<std::invalid_argument>([&] { read("x1"); }, "stoul");
    // Twenty nines are about 10^20, above the 64-bit limit of about 1.8 * 10^19, so the digits are
    // valid but the value is not: out_of_range, not invalid_argument.
    expectThrow<std::out_of_range>([&] { read("99999999999999999999"); }, "stoul");
}

// --- Corrupt companion files: each names its line; none allocates by a count it was given. ---

using Kind = test::ErrorKind;

// One corrupt file and the error it must give. The name becomes part of the test's name, so it
// must be unique in the table and made of letters and digits.
struct CorruptCase {
    const char* name;
    // A std::string and not a C string, because some cases contain NUL bytes and are built with an
    // explicit length.
    std::string text;
    Kind kind;
    std::string message;
};

// The sample's lines, so a case changes one thing of a valid file.
std::string sampleWith(const std::string& from, const std::string& to) {
    // Only the first occurrence of `from` is changed, so it must be long enough to hit the
    // intended record. The check does not stop the function: if `from` is absent, replace() is
    // called with npos and throws std::out_of_range.
    std::string text = kSampleText;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    return text;
}

std::vector<CorruptCase> corruptCases() {
    // Cases with a second replace() use offsets taken from kSampleText, which hold only because
    // the first edit lies further on or keeps the length. In VertexCountDisagreesWithEdges "g 0 2"
    // becomes "g 0 3", so the v record has not moved, and adding its 15 characters inserts the new
    // vertex right after it. Where a letter that is also a hex digit follows an escape, as in
    // "\x7f" "ELF", the literal must stay split, or the E would be read as part of the escape.
    return {
        {"HugeGraphCount", sampleWith("p 1 1", "p 4000000000 1"), Kind::OutOfRange,
         "line 4: graph count exceeds what the file can hold"},
        {"HugeSubproblemCount", sampleWith("p 1 1", "p 1 18446744073709551615"), Kind::OutOfRange,
         "line 4: subproblem count exceeds what the file can hold"},
        {"CountBeyond64Bits", sampleWith("p 1 1", "p 1 99999999999999999999"), Kind::OutOfRange,
         "line 4: subproblem count out of range"},
        {"HugeVertexCount", sampleWith("g 0 2 1 1 S", "g 0 300000000 1 1 S"), Kind::OutOfRange,
         "line 16: vertex count exceeds what the file can hold"},
        {"HugeResourceRowCount", sampleWith("V 1 G 1", "V 100000 G 1"), Kind::OutOfRange,
         "line 19: vertex row count exceeds what the file can hold"},
        // Each count alone fits the file; together they do not.
        {"ResourceRowsBeyondTheFile",
         sampleWith("r 0 time E 1 V 1 G 1 L 1",
                    "r 0 time E 1 V 1 G 1 L 1\nr 0 a E 0 V 250 G 0 L 1\nr 0 b E 0 V 250 G 0 L 1\n"
                    "r 0 c E 0 V 250 G 0 L 1")
             .replace(kSampleText.find("g 0 2 1 1 S"), 11, "g 0 2 1 4 S"),
         Kind::OutOfRange, "line 22: resource rows exceed what the file can hold"},
        {"HugeRuleResourceCount",
         sampleWith("u 0 r0 Window 1 time", "u 0 r0 Window 900000000 time"), Kind::InvalidArgument,
         "line 10: resource count exceeds the values on the line"},
        {"SubproblemPastItsCount", sampleWith("s 0 0", "s 1 0"), Kind::OutOfRange,
         "line 7: subproblem index beyond the p record's count"},
        {"GraphOfSubproblemPastCount", sampleWith("s 0 0", "s 0 5"), Kind::OutOfRange,
         "line 7: graph index beyond the p record's count"},
        {"RuleOfUnknownSubproblem", sampleWith("u 0 r0", "u 3 r0"), Kind::OutOfRange,
         "line 10: subproblem index names no subproblem read so far"},
        {"VertexPastItsCount", sampleWith("v 0 1 0 10 100", "v 0 2 0 10 100"), Kind::OutOfRange,
         "line 23: vertex id beyond the g record's vertex count"},
        {"EdgeEndPastVertexCount", sampleWith("e 0 0 0 1", "e 0 0 0 7"), Kind::OutOfRange,
         "line 26: edge end beyond the g record's vertex count"},
        {"EdgePastItsCount", sampleWith("e 0 0 0 1", "e 0 1 0 1"), Kind::OutOfRange,
         "line 26: edge id beyond the g record's edge count"},
        {"ResourceOfUnknownGraph", sampleWith("r 0 time", "r 1 time"), Kind::OutOfRange,
         "line 19: graph index names no graph read so far"},
        {"VerticesOutOfOrder",
         sampleWith("v 0 0 0 0 100\nv 0 1 0 10 100", "v 0 1 0 10 100\nv 0 0 0 0 100"),
         Kind::InvalidArgument, "line 22: vertex records out of order"},
        {"RecordBeforeCounts", "c graphs file\ns 0 0 0 1 1 0 1 B\np 1 1\n", Kind::InvalidArgument,
         "line 2: the p record must come before every other record"},
        {"SecondCounts", sampleWith("p 1 1", "p 1 1\np 1 1"), Kind::InvalidArgument,
         "line 5: a second p record"},
        {"ResourceAfterVertices",
         sampleWith("e 0 0 0 1 2.5 3", "e 0 0 0 1 2.5 3\nr 0 more E 0 V 0 G 0 L 1"),
         Kind::InvalidArgument, "line 27: r record after the graph's v or e records"},
        {"ShortSubproblemLine", sampleWith("s 0 0 0 1 1 0 1 B", "s 0 0 0 1 1 0"),
         Kind::InvalidArgument, "line 7: missing upper bound"},
        {"ShortVertexLine", sampleWith("v 0 1 0 10 100", "v 0 1 0 10"), Kind::InvalidArgument,
         "line 23: missing global value"},
        {"LongEdgeLine", sampleWith("e 0 0 0 1 2.5 3", "e 0 0 0 1 2.5 3 4"), Kind::InvalidArgument,
         "line 26: more values than the record takes"},
        {"WordForNumber", sampleWith("g 0 2 1 1 S", "g 0 2 one 1 S"), Kind::InvalidArgument,
         "line 16: edge count is not an integer"},
        {"NegativeId", sampleWith("s 0 0 0 1", "s 0 0 -1 1"), Kind::InvalidArgument,
         "line 7: source is not an integer"},
        {"LetterJoinedToNumber", sampleWith("g 0 2", "g0 2"), Kind::InvalidArgument,
         "line 16: record letter must be followed by a blank"},
        {"ResourceLettersWrong", sampleWith("E 1 V", "X 1 V"), Kind::InvalidArgument,
         "line 19: r record must name its counts E, V, G and L"},
        {"FewerGraphsThanCounted", sampleWith("p 1 1", "p 2 1"), Kind::InvalidArgument,
         "line 4: fewer g records than the p record counts"},
        {"FewerVerticesThanCounted", sampleWith("v 0 1 0 10 100\n", ""), Kind::InvalidArgument,
         "line 16: fewer v records than the g record counts"},
        {"NeighbourhoodBeforeVertices",
         sampleWith("c\nc graph resource", "n 0 1 0\nc\nc graph resource"), Kind::InvalidArgument,
         "line 17: n record before the graph's v records"},
        {"NoCounts", "c only comments\n", Kind::InvalidArgument,
         "line 2: the file has no p record"},
        {"IndentedRecord", sampleWith("e 0 0 0 1 2.5 3", " e 0 0 0 1 2.5 3"), Kind::Logic,
         "line 26: Unknown line type:  "},
        // A character that would not print is named by its code (a NUL used to end the message).
        {"NulLetter", sampleWith("c\nc graph resource", std::string("c\n\0c graph resource", 19)),
         Kind::Logic, "line 18: Unknown line type: character 0"},
        {"DumpRecord", sampleWith("e 0 0 0 1 2.5 3", "e 0 0 0 1 2.5 3\nx 1 2 5 0 1"), Kind::Logic,
         "line 27: Unknown line type: x"},
        {"BinaryJunk",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\n\xff\xfe",
                     14),
         Kind::Logic, "line 1: Unknown line type: character 127"},
        {"UnknownRuleType", sampleWith("u 0 r0 Window", "u 0 r0 window"), Kind::Logic,
         "line 10: unknown rule type"},
        {"UnknownPathSense", sampleWith("g 0 2 1 1 S", "g 0 2 1 1 s"), Kind::Logic,
         "line 16: unknown path sense"},
        {"UnknownDomain", sampleWith("1 B\n", "1 X\n"), Kind::Logic,
         "line 7: unknown variable domain"},
        {"VertexCountDisagreesWithEdges",
         sampleWith("g 0 2 1 1 S", "g 0 3 1 1 S")
             .replace(kSampleText.find("v 0 1 0 10 100\n") + 15, 0, "v 0 2 0 7 100\n"),
         Kind::InvalidArgument, "line 16: the vertex count does not match the graph's edges"},
        {"SubproblemSourceOutsideGraph", sampleWith("s 0 0 0 1", "s 0 0 5 1"), Kind::Domain,
         "line 7: source: vertex id is not a vertex of the graph"},
        // Ids reach Python as text: bytes no strict UTF-8 decoder takes are refused where read.
        {"ResourceIdNotUtf8", sampleWith("r 0 time", "r 0 ti\xffme"), Kind::InvalidArgument,
         "line 19: resource id is not UTF-8 text"},
        {"RuleIdEndsInsideACharacter", sampleWith("u 0 r0", "u 0 r0\xe2\x82"),
         Kind::InvalidArgument, "line 10: rule id is not UTF-8 text"},
        {"RuleResourceIdSurrogate", sampleWith("u 0 r0 Window 1 time", "u 0 r0 Window 1 t\xed\xa0\x80"),
         Kind::InvalidArgument, "line 10: resource id is not UTF-8 text"},
        {"UsedRuleIdOverlong", sampleWith("1 time 1 r0", "1 time 1 r\xc0\xaf"),
         Kind::InvalidArgument, "line 13: rule id is not UTF-8 text"},
        {"ResourceIdBeyondUnicode", sampleWith("r 0 time", "r 0 \xf4\x90\x80\x80"),
         Kind::InvalidArgument, "line 19: resource id is not UTF-8 text"},
    };
}

// ScratchFolder is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CorruptCompanion : public test::ScratchFolder,
                         public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptCompanion, ClearErrorNamingTheLineAndModelUnchanged) {
    const CorruptCase& c = GetParam();
    // Only the companion is written; no "m.lp" exists, so the error can come only from the
    // companion's text.
    writeText(path("m.graph"), c.text);
    IModel model("m");
    const auto read = [&] { ModelIO::readSubproblemsAndGraphs(model, path("m.lp")); };
    // The exception kind is a run-time value here, one per case, so this overload takes it as an
    // argument where the other tests name the type as a template argument.
    test::expectThrow(c.kind, read, c.message);
    // Parsing failures leave the model empty; only an add (the last case) may keep earlier graphs.
    EXPECT_TRUE(model.subproblems().empty());
}

// The table is built after kSampleText, which is defined earlier in the same source file and is
// therefore initialised before it is used.
INSTANTIATE_TEST_SUITE_P(Files, CorruptCompanion, ::testing::ValuesIn(corruptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek

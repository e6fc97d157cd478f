/*
 * Checks that a model written as an .lp or .mps file, with its graphs and subproblems in a .graph
 * companion of the same stem, reads back with the same content, and that unfit names, models and
 * files are refused with a given message. The round-trip tests fill an IModel, write it to the
 * scratch folder, read it into a second IModel and compare. Tests with a linear file written by
 * hand first let the library make the companion, then put their own text beside it.
 */
#include "FileFixture.hpp"
#include "io/ModelIO.hpp"
#include "model/IModel.hpp"
#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace tarvek {
namespace {

using test::expectThrow;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The companion's sample: graph 0 with vertices 0, 1 and the edge 0 -> 1; subproblem 0 on it.
void addSampleGraph(IModel& model) {
    // The graph must exist before the subproblem that refers to it. Rule r1 in the first list
    // names r0 from the second, so the companion also has to carry a reference between rules.
    const IGraph& graph =
        model.addGraph({IEdge{EdgeId{0}, VertexId{0}, VertexId{1}, GraphId{0}}}, {2.5}, {},
                       {IResource({{0, 10}}, {{3}}, {100}, 1, "time")}, IGraph::PathSense::Simple);
    model.addSubproblem(graph, VertexId{0}, VertexId{1}, 1.0, 0.0, 1.0, IVariable::Domain::Binary,
                        {IRule(IRule::Type::Window, {"time"}, {"r0"}, "r1")},
                        {IRule(IRule::Type::Window, {"time"}, "r0")});
}

// Without a newline find() gives npos and the whole text is returned.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

using LinearModelFile = test::ScratchFolder;

TEST_F(LinearModelFile, LpFilesGetTheirFirstLineMpsFilesStayAsWritten) {
    IModel model("m");
    addSampleGraph(model);
    model.addVariable(1.0, 0.0, 4.0, IVariable::Domain::Integer);
    model.write(path("model.lp"));
    // A backslash starts a comment in the LP format, so this line tells a person where the graph
    // is without changing the model.
    EXPECT_EQ(firstLine(readText(path("model.lp"))), "\\ Tarvek model .lp file, graph in .graph");
    EXPECT_TRUE(std::filesystem::exists(path("model.graph")));
    model.write(path("model.mps"));
    EXPECT_TRUE(readText(path("model.mps")).starts_with("NAME"));
    // Upper-case extensions choose the same formats.
    model.write(path("UPPER.LP"));
    EXPECT_EQ(firstLine(readText(path("UPPER.LP"))), "\\ Tarvek model .lp file, graph in .graph");
    model.write(path("UPPER.MPS"));
    EXPECT_TRUE(readText(path("UPPER.MPS")).starts_with("NAME"));
    IModel back("back");
    // The graph count below shows that the companion is also found from an upper-case name.
    back.read(path("UPPER.MPS"));
    EXPECT_EQ(back.variables().size(), 1u);
    EXPECT_EQ(back.graphs().size(), 1u);
}

// Only the two formats: anything else would be written in a format of the library's choosing,
// or collide with the companion (m.graph), and was silently read as nothing.
TEST_F(LinearModelFile, OnlyLpAndMpsNamesAreAccepted) {
    IModel model("m");
    addSampleGraph(model);
    for (const char* name : {"m.graph", "m", "m.txt", "m.lp.gz", "m.lp."}) {
        SCOPED_TRACE(name);
        expectThrow<std::invalid_argument>([&] { model.write(path(name)); },
                                           "write: file name must end in .lp or .mps");
        expectThrow<std::invalid_argument>([&] { ModelIO::writeLinearModel(model, path(name)); },
                                           "write: file name must end in .lp or .mps");
        IModel other("other");
        // None of these files exists, yet the error is about the name: the extension is checked
        // before anything is opened.
        expectThrow<std::invalid_argument>([&] { ModelIO::read(other, path(name)); },
                                           "read: file name must end in .lp or .mps");
    }
    // Empty means that the refusal comes before the companion is written, too.
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(LinearModelFile, FailedWriteIsAnErrorNotACrash) {
    IModel model("m");
    model.addVariable(1.0, 0.0, 1.0, IVariable::Domain::Continuous);
    std::filesystem::create_directories(path("folder.lp"));
    // The companion could be written, the model file cannot replace a directory.
    expectThrow<std::domain_error>([&] { ModelIO::writeLinearModel(model, path("folder.lp")); },
                                   "File could not open");
    // A parent folder that does not exist is not created on demand; both formats report it with
    // the same error.
    expectThrow<std::domain_error>([&] { model.write(path("missing/m.lp")); },
                                   "File could not open");
    expectThrow<std::domain_error>([&] { model.write(path("missing/m.mps")); },
                                   "File could not open");
}

// Symlinks planted at the names written (the model file and its companion) point at a file
// elsewhere: the write replaces the links with files of its own and leaves that file alone.
TEST_F(LinearModelFile, PlantedSymlinksAtTheTargetsRedirectNothing) {
    IModel model("m");
    addSampleGraph(model);
    model.addVariable(1.0, 0.0, 4.0, IVariable::Domain::Integer);
    std::filesystem::create_directories(path("elsewhere"));
    const std::string victim = path("elsewhere/victim.txt");
    writeText(victim, "precious\n");
    std::filesystem::create_directories(path("out"));
    // All three links lead to one file, so a single comparison after the writes shows whether any
    // of them was followed.
    for (const char* name : {"out/m.lp", "out/m.mps", "out/m.graph"})
        std::filesystem::create_symlink(victim, path(name));
    model.write(path("out/m.lp"));
    model.write(path("out/m.mps"));
    EXPECT_EQ(readText(victim), "precious\n");
    for (const char* name : {"out/m.lp", "out/m.mps", "out/m.graph"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(std::filesystem::is_symlink(path(name)));
        // This check follows links and would also hold for a link to the victim, so it means
        // something only together with the one before it.
        EXPECT_TRUE(std::filesystem::is_regular_file(path(name)));
    }
    EXPECT_EQ(firstLine(readText(path("out/m.lp"))), "\\ Tarvek model .lp file, graph in .graph");
    IModel back("back");
    back.read(path("out/m.mps"));
    EXPECT_EQ(back.variables().size(), 1u);
    EXPECT_EQ(back.graphs().size(), 1u);
    // Nothing but the three files: no temporary file or directory is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("out")),
                            std::filesystem::directory_iterator()),
              3);
}

// A write that fails part way (here a file size limit, as a full disk) throws and keeps the
// files of the previous write whole.
TEST_F(LinearModelFile, AFailedWriteKeepsThePreviousFiles) {
    IModel model("m");
    addSampleGraph(model);
    model.addVariable(1.0, 0.0, 4.0, IVariable::Domain::Integer);
    model.write(path("m.lp"));
    const std::string lpBefore = readText(path("m.lp"));
    const std::string graphBefore = readText(path("m.graph"));
    // Makes the new content differ from the old. Otherwise the comparisons at the end could not
    // tell kept files from replaced ones.
    model.addVariable(2.0, 0.0, 4.0, IVariable::Domain::Integer);
    // By default this signal ends the process when a file outgrows the limit. Ignored, it lets the
    // write call fail with an error that the library can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards without special rights. Sixteen bytes are too few for the companion.
    limited.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool threw = false;
    try {
        model.write(path("m.lp"));
    } catch (const std::domain_error& error) {
        threw = true;
        // The message names the companion, so it is the first of the two files to fail, and the
        // model file must not have been replaced by then.
        EXPECT_EQ(std::string(error.what()), "write: the graph file could not be written");
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(threw);
    EXPECT_EQ(readText(path("m.lp")), lpBefore);
    EXPECT_EQ(readText(path("m.graph")), graphBefore);
    // Just m.lp and m.graph: the half-written output is gone as well.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                            std::filesystem::directory_iterator()),
              2);
}

// The LP format lists a column only where it has a cost, a bound, a kind or an entry; a variable
// with none of them is named in the "keep" row so that it reads back.
TEST_F(LinearModelFile, UnusedDefaultVariablesSurvive) {
    for (const char* name : {"m.lp", "m.mps"}) {
        SCOPED_TRACE(name);
        IModel model("m");
        // Variables 0 and 2 have nothing the LP format would list, variable 1 has a cost and
        // variable 3 a kind. Losing variable 0 would shift the others, which the checks by
        // position below would notice.
        model.addVariable(0.0, 0.0, kInf, IVariable::Domain::Continuous);
        model.addVariable(2.0, 0.0, kInf, IVariable::Domain::Continuous);
        model.addVariable(0.0, 0.0, kInf, IVariable::Domain::Continuous);
        model.addVariable(0.0, 0.0, kInf, IVariable::Domain::Integer);
        model.write(path(name));
        IModel back("back");
        back.read(path(name));
        ASSERT_EQ(back.variables().size(), 4u);
        EXPECT_EQ(back.variables()[1].obj, 2.0);
        EXPECT_EQ(back.variables()[2].ub, kInf);
        EXPECT_EQ(back.variables()[3].domain, IVariable::Domain::Integer);
        // The "keep" row is a device of the file and must not come back as a constraint.
        EXPECT_TRUE(back.constraints().empty());
    }
}

// Large finite values stay finite: the library would otherwise read 1e30 as infinite.
TEST_F(LinearModelFile, LargeFiniteValuesStayFinite) {
    for (const char* name : {"m.lp", "m.mps"}) {
        SCOPED_TRACE(name);
        IModel model("m");
        // Huge finite bounds here and true infinities in the next variable: the file has to keep
        // the two apart, so neither may simply be turned into the other.
        model.addVariable(1e25, -1e30, 1e30, IVariable::Domain::Continuous);
        model.addVariable(-0.5, -kInf, kInf, IVariable::Domain::Continuous);
        model.addConstraint({{1e20, VariableId{0}}, {1.0, VariableId{1}}}, {}, {},
                            IConstraint::Sense::Equal, 1e25);
        model.write(path(name));
        IModel back("back");
        back.read(path(name));
        ASSERT_EQ(back.variables().size(), 2u);
        // Compared exactly, so the file must carry enough digits to give back the same double.
        EXPECT_EQ(back.variables()[0].obj, 1e25);
        EXPECT_EQ(back.variables()[0].lb, -1e30);
        EXPECT_EQ(back.variables()[0].ub, 1e30);
        EXPECT_EQ(back.variables()[1].lb, -kInf);
        ASSERT_EQ(back.constraints().size(), 1u);
        EXPECT_EQ(back.constraints()[0].masterExpr[0].coefficient, 1e20);
        EXPECT_EQ(back.constraints()[0].rhs, 1e25);
    }
}

// Repeated items in one constraint become one entry with the summed coefficient (the library
// refuses repeats); a sum of 0 is left out.
TEST_F(LinearModelFile, RepeatedTermsAreSummed) {
    IModel model("m");
    addSampleGraph(model);
    model.addVariable(1.0, 0.0, 5.0, IVariable::Domain::Continuous);
    model.addVariable(1.0, 0.0, 5.0, IVariable::Domain::Continuous);
    const IGraph& graph = model.graphs()[0];
    std::unordered_map<GraphId, LinearGraphExpr> onGraph;
    // Vertex 1 sums to 1.0 + 0.25 = 1.25. In the constraint below, variable 0 sums to 1.0 + 2.0 =
    // 3.0, and variable 1 to 0.5 - 0.5 = 0, which leaves one master term. These values are exact
    // in binary, so the checks can use plain equality.
    onGraph[GraphId{0}].vertexTerms = {{1.0, graph.vertices[1]}, {0.25, graph.vertices[1]}};
    model.addConstraint(
        {{1.0, VariableId{0}}, {0.5, VariableId{1}}, {2.0, VariableId{0}}, {-0.5, VariableId{1}}},
        {{3.0, SubproblemId{0}}}, onGraph, IConstraint::Sense::LessEqual, 7.0, true);
    model.write(path("m.lp"));
    IModel back("back");
    back.read(path("m.lp"));
    ASSERT_EQ(back.constraints().size(), 1u);
    const IConstraint& c = back.constraints()[0];
    ASSERT_EQ(c.masterExpr.size(), 1u);
    EXPECT_EQ(c.masterExpr[0].coefficient, 3.0);
    ASSERT_EQ(c.graphExprs.at(GraphId{0}).vertexTerms.size(), 1u);
    EXPECT_EQ(c.graphExprs.at(GraphId{0}).vertexTerms[0].coefficient, 1.25);
    EXPECT_EQ(c.subproblemExpr[0].coefficient, 3.0);
    EXPECT_TRUE(c.lazy);
    EXPECT_EQ(c.sense, IConstraint::Sense::LessEqual);
}

// One model that write() must refuse. build is applied to a model that already holds variable 0,
// so constraints can refer to it, and a variable it adds is number 1 in the message.
struct RefusedModel {
    const char* name;
    std::function<void(IModel&)> build;
    std::string message;
};

TEST_F(LinearModelFile, ModelsTheFilesCannotHoldAreRefusedBeforeAnythingIsWritten) {
    const std::vector<RefusedModel> cases{
        {"InfiniteRhs",
         [](IModel& m) {
             m.addConstraint({{1.0, VariableId{0}}}, {}, {}, IConstraint::Sense::LessEqual, kInf);
         },
         "write: constraint 0 has a right-hand side that is not finite"},
        {"NanCoefficient",
         [](IModel& m) {
             m.addConstraint({{std::nan(""), VariableId{0}}}, {}, {}, IConstraint::Sense::LessEqual,
                             1.0);
         },
         "write: constraint 0 has a coefficient the file cannot hold"},
        {"TinyCoefficient",
         [](IModel& m) {
             // Finite and not zero, yet refused with the same message as NaN: a coefficient this
             // small would not survive in the file.
             m.addConstraint({{1e-13, VariableId{0}}}, {}, {}, IConstraint::Sense::Equal, 1.0);
         },
         "write: constraint 0 has a coefficient the file cannot hold"},
        {"NanCost",
         [](IModel& m) { m.addVariable(std::nan(""), 0.0, 1.0, IVariable::Domain::Continuous); },
         "write: variable 1 has a cost that is not finite"},
        {"LowerBoundPlusInfinity",
         [](IModel& m) { m.addVariable(0.0, kInf, kInf, IVariable::Domain::Continuous); },
         "write: variable 1 has a bound the file cannot hold"},
    };
    for (const RefusedModel& c : cases) {
        SCOPED_TRACE(c.name);
        IModel model("m");
        model.addVariable(1.0, 0.0, 1.0, IVariable::Domain::Continuous);
        c.build(model);
        expectThrow<std::domain_error>([&] { model.write(path("m.lp")); }, c.message);
        // Checked after each case, so no companion may be left by a refused model either.
        EXPECT_TRUE(std::filesystem::is_empty(folder_));
    }
    IModel model("m");
    // The model has no variables, so id 3 refers to nothing. This is reported as out_of_range,
    // unlike the domain_error for values that the file cannot hold.
    model.addConstraint({{1.0, VariableId{3}}}, {}, {}, IConstraint::Sense::LessEqual, 1.0);
    expectThrow<std::out_of_range>(
        [&] { model.write(path("m.mps")); },
        "write: constraint 0 refers to an item that is not in the model");
    // The casts here and below make enum values that the writer has no case for; these end in
    // logic_error.
    IModel badSense("m");
    badSense.addConstraint({}, {}, {}, static_cast<IConstraint::Sense>(3), 1.0);
    expectThrow<std::logic_error>([&] { badSense.write(path("m.mps")); },
                                  "Unknown constraint sense");
    IModel badDomain("m");
    badDomain.addVariable(1.0, 0.0, 1.0, static_cast<IVariable::Domain>(7));
    expectThrow<std::logic_error>([&] { badDomain.write(path("m.mps")); },
                                  "unknown variable domain");
}

// --- Reading files the writer did not make. ---

using Kind = test::ErrorKind;

// A linear file as text and the error that reading it must give. The name also becomes part of the
// test's name, so it has to be unique and made of letters, digits or underscores.
struct ForeignFile {
    const char* name;
    std::string lp;
    Kind kind;
    std::string message;
};

// ScratchFolder is a plain fixture; the second base adds GetParam(), so each file gets a test and
// a fresh folder of its own.
class ForeignLinearFile : public test::ScratchFolder,
                          public ::testing::WithParamInterface<ForeignFile> {};

TEST_P(ForeignLinearFile, ColumnNamesAreAcceptedOnlyAsTheWriterMakesThem) {
    const ForeignFile& c = GetParam();
    IModel model("m");
    addSampleGraph(model);
    // The sample fixes what column names can refer to: graph 0 with vertices 0 and 1 and one edge,
    // and subproblem 0. The companion is valid, so the error must come from the linear file.
    ModelIO::writeSubproblemsAndGraphs(model, path("m.lp"));
    writeText(path("m.lp"), c.lp);
    IModel back("back");
    const auto read = [&] { back.read(path("m.lp")); };
    test::expectThrow(c.kind, read, c.message);
    // A bad column name must leave no partly filled linear model behind.
    EXPECT_TRUE(back.variables().empty());
    EXPECT_TRUE(back.constraints().empty());
}

// An objective and an empty constraint section suffice, since any name used in the objective
// becomes a column.
std::string lpWith(const std::string& objective) {
    return "min\n obj: " + objective + "\nst\nend\n";
}

// In "y0 + y2" there are two columns, so only y0 and y1 would do; "y1" alone allows only y0. The
// number 4294967296 is 2^32, one past the largest 32-bit value, and must be refused, not wrapped
// to 0. "stol" and "stoul" are the texts libstdc++ gives when no number can be read. Bytes that
// are not printable ASCII show as \x and two hex digits, and a name longer than 64 characters is
// cut there and ends in three dots.
INSTANTIATE_TEST_SUITE_P(
    Files, ForeignLinearFile,
    ::testing::Values(ForeignFile{"GapInVariableNumbers", lpWith("y0 + y2"), Kind::InvalidArgument,
                                  "read: variable columns must be numbered 0 to n-1, each once"},
                      ForeignFile{"VariableNumberPastCount", lpWith("y1"), Kind::InvalidArgument,
                                  "read: variable columns must be numbered 0 to n-1, each once"},
                      ForeignFile{"LeadingZero", lpWith("y0 + y01"), Kind::InvalidArgument,
                                  "read: column name y01 is not one this writer makes"},
                      ForeignFile{"OtherName", lpWith("z3"), Kind::InvalidArgument,
                                  "read: column name z3 is not one this writer makes"},
                      ForeignFile{"LettersAfterY", lpWith("yab"), Kind::InvalidArgument, "stol"},
                      ForeignFile{"VertexWithoutSeparator", lpWith("xv0"), Kind::InvalidArgument,
                                  "stoul"},
                      ForeignFile{"VertexPastGraph", lpWith("xv0_5"), Kind::OutOfRange,
                                  "read: column xv0_5 names nothing in the model"},
                      ForeignFile{"GraphPastModel", lpWith("xv3_0"), Kind::OutOfRange,
                                  "read: column xv3_0 names nothing in the model"},
                      ForeignFile{"EdgeWithOtherEnds", lpWith("xe0_1_0_0"), Kind::OutOfRange,
                                  "read: column xe0_1_0_0 names nothing in the model"},
                      ForeignFile{"SubproblemPastModel", lpWith("xk1"), Kind::OutOfRange,
                                  "read: column xk1 names nothing in the model"},
                      ForeignFile{"NumberBeyond32Bits", lpWith("y4294967296"), Kind::OutOfRange,
                                  "read: column y4294967296 names nothing in the model"},
                      // The name is shown as printable text: a byte beyond ASCII in the message
                      // lost the whole message in Python, which decodes it as UTF-8.
                      ForeignFile{"NameWithBytesBeyondAscii", lpWith("y0 + z\xff\x01x"),
                                  Kind::InvalidArgument,
                                  "read: column name z\\xff\\x01x is not one this writer makes"},
                      ForeignFile{"LongName", lpWith("y0 + " + std::string(100, 'q')),
                                  Kind::InvalidArgument,
                                  "read: column name " + std::string(64, 'q') +
                                      "... is not one this writer makes"},
                      // Reported, where an unreadable file used to read as an empty linear part.
                      ForeignFile{"Junk", std::string("\x01\x02garbage\xff\n", 12), Kind::Domain,
                                  "read: the LP library could not read the file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged MPS files whose records hold more fields than the free format has. The LP library
// would hand them to its fixed-column parser, which on the first of them loops for ever (a fuzz
// find: a written model file with a few bytes changed); they are refused before it reads them.
// A file the writer made still reads.
TEST_F(LinearModelFile, MpsRecordsWithFieldsTheFreeFormatLacksAreRefused) {
    IModel model("m");
    addSampleGraph(model);
    model.addVariable(2.0, 0.0, 4.0, IVariable::Domain::Integer);
    // Also leaves a valid companion on disk; the loop below replaces only the .mps file.
    model.write(path("m.mps"));
    IModel good("good");
    good.read(path("m.mps"));
    EXPECT_EQ(good.variables().size(), 1U);
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"ROWS\n N  Obj   ` \n\n UI BOUND     y0        2",
         "read: line 2 of the MPS file has 3 fields, which no ROWS record has"},
        {"NAME m\nROWS\n N  obj\nCOLUMNS\n    y0  obj  1  extra\nENDATA\n",
         "read: line 5 of the MPS file has 4 fields, which no COLUMNS record has"},
        {"ROWS\n N obj\nBOUNDS\n UP BND y0 4 5 6\nENDATA\n",
         "read: line 4 of the MPS file has 6 fields, which no BOUNDS record has"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeText(path("m.mps"), c.text);
        IModel back("back");
        expectThrow<std::domain_error>([&] { back.read(path("m.mps")); }, c.message);
        EXPECT_TRUE(back.variables().empty());
    }
}

// A range row (lower and upper bound apart) has no sense of its own; bounds within 1e-6 read as
// an equality.
TEST_F(LinearModelFile, RowSensesFromBounds) {
    IModel model("m");
    ModelIO::writeSubproblemsAndGraphs(model, path("m.mps"));
    // Row c0 is "at least 1" and gets the given range, which for a G row puts the upper bound at 1
    // plus the range. Row c1_lazy is "at most 4" and has no range.
    const auto mps = [](const std::string& range) {
        return "NAME\nROWS\n N  Obj\n G  c0\n L  c1_lazy\nCOLUMNS\n    y0  c0  1\n    y0  c1_lazy  "
               "2\nRHS\n"
               "    RHS_V  c0  1\n    RHS_V  c1_lazy  4\nRANGES\n    RNG  c0  " +
               range + "\nBOUNDS\nENDATA\n";
    };
    // The bounds of c0 become 1 and 1.0000001, less than 1e-6 apart, so the row reads as an
    // equality with the lower bound as its right-hand side.
    writeText(path("m.mps"), mps("1e-7"));
    model.read(path("m.mps"));
    ASSERT_EQ(model.constraints().size(), 2u);
    EXPECT_EQ(model.constraints()[0].sense, IConstraint::Sense::Equal);
    EXPECT_EQ(model.constraints()[0].rhs, 1.0);
    EXPECT_FALSE(model.constraints()[0].lazy);
    EXPECT_EQ(model.constraints()[1].sense, IConstraint::Sense::LessEqual);
    EXPECT_EQ(model.constraints()[1].rhs, 4.0);
    // The flag comes from the _lazy ending of the row name; c0 has none and is not lazy.
    EXPECT_TRUE(model.constraints()[1].lazy);

    // Now c0 runs from 1 to 5, which none of the senses can express. The model still holds the
    // result of the first read, so the emptiness below also shows that read() cleared it.
    writeText(path("m.mps"), mps("4"));
    expectThrow<std::logic_error>([&] { model.read(path("m.mps")); }, "unknown constraint sense");
    // The companion was read, no variable or constraint was added.
    EXPECT_TRUE(model.variables().empty() && model.constraints().empty());
}

TEST_F(LinearModelFile, EmptyModelReadsBackEmpty) {
    for (const char* name : {"m.lp", "m.mps"}) {
        SCOPED_TRACE(name);
        const IModel model("m");
        // Writing works on a const model, and a file without rows or columns must still be
        // accepted on reading.
        model.write(path(name));
        IModel back("back");
        back.read(path(name));
        EXPECT_TRUE(back.graphs().empty() && back.subproblems().empty() &&
                    back.variables().empty() && back.constraints().empty());
    }
}

TEST_F(LinearModelFile, ReadEmptiesTheModelFirstAndNeedsAnEmptyOne) {
    IModel model("m");
    addSampleGraph(model);
    model.addVariable(1.0, 0.0, 2.0, IVariable::Domain::Continuous);
    model.write(path("m.lp"));
    // Added after the write, so the file knows only one variable. A count of 1 after read() shows
    // that the old content was dropped, not added to.
    model.addVariable(1.0, 0.0, 2.0, IVariable::Domain::Continuous);
    model.read(path("m.lp"));
    EXPECT_EQ(model.graphs().size(), 1u);
    // Ids start at 0 again after the model is emptied.
    EXPECT_EQ(model.graphs()[0].id, GraphId{0});
    EXPECT_EQ(model.variables().size(), 1u);
    // ModelIO::read refuses a model with content, whereas the model's own read() above empties it
    // first.
    expectThrow<std::invalid_argument>([&] { ModelIO::read(model, path("m.lp")); },
                                       "read: the model must be empty");
    IModel other("other");
    // The companion stays in place, so the absent linear file alone causes the error.
    std::filesystem::remove(path("m.lp"));
    expectThrow<std::domain_error>([&] { other.read(path("m.lp")); }, "File could not open");
}

}  // namespace
}  // namespace tarvek

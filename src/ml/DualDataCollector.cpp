/*
 * Gathers the dual values and LP figures of a solve in memory and writes them as one JSON
 * document. Snapshots are appended in the order they are recorded, while the final objective and
 * duals are overwritten by the latest call. The instance id becomes part of the file name and must
 * be set before writing. Nothing reaches the disk until writeJson, which checks the id, builds the
 * whole text and then replaces the target file in one step.
 */
#include "ml/DualDataCollector.hpp"

#include "ml/BinaryIO.hpp"
#include "runtime/Logger.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace tarvek::ml {

namespace {

// JSON has no literals for NaN or infinity, so these become strings and a reader must accept both
// kinds. Other values keep 12 significant digits, so they may not read back bit for bit.
void appendNumber(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "\"nan\"";
    } else if (std::isinf(value)) {
        out += value > 0 ? "\"inf\"" : "\"-inf\"";
    } else {
        fmt::format_to(std::back_inserter(out), "{:.12g}", value);
    }
}

// Escapes what JSON forbids inside a string. Bytes from 0x80 up pass through unchanged, which
// keeps UTF-8 text intact.
void appendString(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        // Plain char may be signed; without the cast, a byte such as 0xC3 would be negative and be
        // taken for a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(byte));
        } else {
            out += c;
        }
    }
    out += '"';
}

// Writes index and value pairs, for example [[3,1.5],[7,"inf"]]; an empty list gives [].
void appendDuals(std::string& out, const std::vector<DualValue>& duals) {
    out += '[';
    for (std::size_t i = 0; i < duals.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        fmt::format_to(std::back_inserter(out), "[{},", duals[i].index);
        appendNumber(out, duals[i].dual);
        out += ']';
    }
    out += ']';
}

// The key is written without escaping, so it must be plain text. Doubles go through appendNumber,
// because direct formatting would put bare nan or inf into the document.
template <typename T>
void appendLine(std::string& out, int indent, const char* key, const T& value, bool comma) {
    out.append(static_cast<std::size_t>(indent), ' ');
    fmt::format_to(std::back_inserter(out), "\"{}\": ", key);
    if constexpr (std::is_same_v<T, double>) {
        appendNumber(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else {
        fmt::format_to(std::back_inserter(out), "{}", value);
    }
    // The caller decides on the comma, since JSON allows none after the last member of an object.
    out += comma ? ",\n" : "\n";
}

}  // namespace

DualDataCollector::DualDataCollector(Logger& logger, std::string outputDirectory)
    : logger_(logger), outputDirectory_(std::move(outputDirectory)) {}

void DualDataCollector::setInstanceId(std::string instanceId) {
    instanceId_ = std::move(instanceId);
}

// The two counts kept for the document header come from the latest call, not from the first.
void DualDataCollector::recordIteration(Snapshot snapshot, std::uint32_t numGraphModels) {
    numGraphModels_ = numGraphModels;
    // Read before the snapshot is moved away in the next statement.
    numOriginalConstraints_ = snapshot.numOriginalRows;
    snapshots_.push_back(std::move(snapshot));
}

void DualDataCollector::recordFinalState(double objective, std::vector<DualValue> duals) {
    finalObjective_ = objective;
    finalDuals_ = std::move(duals);
}

// The id ends up in a file name, so path separators are refused along with everything else outside
// the list. An empty id passes and gives dual_data_.json.
bool DualDataCollector::isValidInstanceId(const std::string& instanceId) {
    for (const char c : instanceId) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// An empty output directory means the current one; writeJson applies the same rule when it creates
// the directory.
std::string DualDataCollector::filePath() const {
    return fmt::format("{}/dual_data_{}.json", outputDirectory_.empty() ? "." : outputDirectory_,
                       instanceId_);
}

std::string DualDataCollector::toJson() const {
    std::string out;
    out += "{\n  \"instanceId\": ";
    appendString(out, instanceId_);
    out += ",\n";
    appendLine(out, 2, "numGraphModels", numGraphModels_, true);
    appendLine(out, 2, "numOriginalConstraints", numOriginalConstraints_, true);
    appendLine(out, 2, "finalObjective", finalObjective_, true);
    out += "  \"finalDuals\": ";
    appendDuals(out, finalDuals_);
    out += ",\n  \"snapshots\": [\n";
    for (std::size_t s = 0; s < snapshots_.size(); ++s) {
        const auto& snapshot = snapshots_[s];
        out += "    {\n";
        appendLine(out, 6, "iteration", snapshot.iteration, true);
        appendLine(out, 6, "branchNodeId", snapshot.branchNodeId, true);
        appendLine(out, 6, "inPhaseI", snapshot.inPhaseI, true);
        appendLine(out, 6, "lpObjective", snapshot.lpObjective, true);
        appendLine(out, 6, "dualObjective", snapshot.dualObjective, true);
        appendLine(out, 6, "numLpCols", snapshot.numLpCols, true);
        appendLine(out, 6, "numLpRows", snapshot.numLpRows, true);
        appendLine(out, 6, "numLpIterations", snapshot.numLpIterations, true);
        appendLine(out, 6, "numColsAdded", snapshot.numColsAdded, true);
        appendLine(out, 6, "numColsRemoved", snapshot.numColsRemoved, true);
        appendLine(out, 6, "numRowsAdded", snapshot.numRowsAdded, true);
        appendLine(out, 6, "numRowsRemoved", snapshot.numRowsRemoved, true);
        appendLine(out, 6, "numOriginalRows", snapshot.numOriginalRows, true);
        appendLine(out, 6, "numBranchRows", snapshot.numBranchRows, true);
        appendLine(out, 6, "numLazyRows", snapshot.numLazyRows, true);
        appendLine(out, 6, "numSrRows", snapshot.numSrRows, true);
        appendLine(out, 6, "pricerIsExact", snapshot.pricerIsExact, true);
        out += "      \"duals\": ";
        appendDuals(out, snapshot.duals);
        out += ",\n";
        // Without reduced costs the four summary members are left out altogether: front() needs an
        // element and the mean would divide by zero. Readers must treat them as optional.
        if (!snapshot.reducedCosts.empty()) {
            const auto& costs = snapshot.reducedCosts;
            double smallest = costs.front();
            double largest = costs.front();
            double sum = 0.0;
            std::uint32_t negative = 0;
            for (const double cost : costs) {
                smallest = std::min(smallest, cost);
                largest = std::max(largest, cost);
                sum += cost;
                // The tolerance keeps rounding noise out of the count: of -0.5, -1e-9 and 2 only
                // the first is counted, although the minimum and mean use all three.
                negative += cost < -1e-08 ? 1 : 0;
            }
            appendLine(out, 6, "reducedCostMin", smallest, true);
            appendLine(out, 6, "reducedCostMax", largest, true);
            appendLine(out, 6, "reducedCostMean", sum / static_cast<double>(costs.size()), true);
            appendLine(out, 6, "reducedCostNumNegative", negative, true);
        }
        // This member is always written and comes last, which is why the lines before it can end
        // in a comma whether or not the summary is present.
        out += "      \"minPricerReducedCosts\": [";
        for (std::size_t g = 0; g < snapshot.minPricerReducedCosts.size(); ++g) {
            if (g > 0) {
                out += ',';
            }
            fmt::format_to(std::back_inserter(out), "[{}]",
                           fmt::join(snapshot.minPricerReducedCosts[g], ","));
        }
        out += "]\n";
        // Only the last snapshot goes without a trailing comma.
        out += s + 1 < snapshots_.size() ? "    },\n" : "    }\n";
    }
    out += "  ]\n}\n";
    return out;
}

// Both early checks come before anything touches the disk, so a run without snapshots or with a
// refused id does not even create the directory.
bool DualDataCollector::writeJson() const {
    if (snapshots_.empty()) {
        logger_.debug("DualDataCollector: No snapshots to write");
        return false;
    }
    if (!isValidInstanceId(instanceId_)) {
        logger_.warn("DualDataCollector: Invalid instance id, nothing written");
        return false;
    }
    std::error_code error;
    // The error code form reports failure without throwing; an existing directory is not an error.
    // The code is tested after the path is built because the warning names it.
    std::filesystem::create_directories(outputDirectory_.empty() ? "." : outputDirectory_, error);
    const std::string path = filePath();
    if (error) {
        logger_.warn("DualDataCollector: Failed to open {}", path);
        return false;
    }
    // The text is complete before the file is opened, so the callback has only a single write to
    // make.
    const std::string document = toJson();
    const bool written = detail::writeFileAtomically(path, [&](std::ostream& out) {
        out.write(document.data(), static_cast<std::streamsize>(document.size()));
    });
    if (!written) {
        logger_.warn("DualDataCollector: Failed to open {}", path);
        return false;
    }
    logger_.info("DualDataCollector: Wrote {} snapshots to {}", snapshots_.size(), path);
    return true;
}

}  // namespace tarvek::ml

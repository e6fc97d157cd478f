/*
 * Turns solved paths into labelled samples and per-edge usage counts, and feeds the samples to an
 * EdgePredictor. Recording appends samples and raises the counts; training, frequency queries and
 * saving only read that state. The mutex guards the samples, counts and total together, and since
 * std::mutex is not recursive, a method that holds it must not call another that locks. Loading
 * therefore leaves the locking to read, and save and write share a helper that expects the lock to
 * be held.
 */
#include "ml/TrainingCollector.hpp"

#include "ml/BinaryIO.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace tarvek::ml {

void TrainingCollector::recordPath(const std::vector<model::EdgeId>& edges,
                                   const std::vector<EdgeFeatures>& features,
                                   std::uint64_t numEdges) {
    recordSolution({edges}, features, numEdges);
}

void TrainingCollector::recordSolution(const std::vector<std::vector<model::EdgeId>>& paths,
                                       const std::vector<EdgeFeatures>& features,
                                       std::uint64_t numEdges) {
    std::lock_guard lock(mutex_);
    // The set merges all paths of the solution, so an edge that lies on several paths counts once
    // and gives one positive sample.
    std::set<model::EdgeId> used;
    for (const auto& path : paths) {
        used.insert(path.begin(), path.end());
    }
    // The counts only grow here: a later call with a smaller numEdges keeps the entries of higher
    // edge ids.
    if (edgeUsageCount_.size() < numEdges) {
        edgeUsageCount_.resize(numEdges, 0);
    }
    for (const auto edge : used) {
        if (edge < edgeUsageCount_.size()) {
            ++edgeUsageCount_[edge];
        }
    }
    // Counts solutions, not paths, and also a solution without edges, which lowers every later
    // frequency.
    ++totalRecorded_;
    for (const auto edge : used) {
        if (edge < features.size()) {
            samples_.push_back({features[edge].toVector(), 1.0});
        }
    }
    if (numEdges == 0 || used.empty()) {
        return;
    }
    const std::uint64_t k = used.size();
    // The step gives at least 3k + 1 positions when numEdges allows it. With 8 edges and one used
    // edge (id 2), step is 8 / 4 = 2, the positions are 0, 2, 4, 6, and 0, 4, 6 become negatives.
    // With few edges the quotient is 0, and the lower bound of 1 keeps the loop moving. Used edges
    // and ids without features are skipped, so fewer than 3k samples may result.
    const std::uint64_t step = std::max<std::uint64_t>(1, numEdges / (3 * k + 1));
    const std::uint64_t limit = 3 * k;
    std::uint64_t added = 0;
    for (std::uint64_t h = 0; h < numEdges && added < limit; h += step) {
        if (h < features.size() && !used.contains(static_cast<model::EdgeId>(h))) {
            samples_.push_back({features[h].toVector(), 0.0});
            ++added;
        }
    }
}

std::vector<double> TrainingCollector::getEdgeUsageFrequency(std::uint64_t numEdges) const {
    std::lock_guard lock(mutex_);
    std::vector<double> frequency(numEdges, 0.0);
    // Avoids a division by zero before anything is recorded. Edges past the end of the counts also
    // stay at 0; an edge used in 3 of 4 solutions gets 0.75.
    if (totalRecorded_ == 0) {
        return frequency;
    }
    const auto total = static_cast<double>(totalRecorded_);
    const std::uint64_t n = std::min<std::uint64_t>(numEdges, edgeUsageCount_.size());
    for (std::uint64_t e = 0; e < n; ++e) {
        frequency[e] = static_cast<double>(edgeUsageCount_[e]) / total;
    }
    return frequency;
}

std::uint64_t TrainingCollector::numSamples() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
}

// Drops the samples only; the usage counts and the total stay, so frequencies are the same
// afterwards.
void TrainingCollector::clear() {
    std::lock_guard lock(mutex_);
    samples_.clear();
}

void TrainingCollector::trainPredictor(EdgePredictor& predictor, std::uint64_t epochs) const {
    std::lock_guard lock(mutex_);
    if (samples_.empty()) {
        return;
    }
    // x and y are parallel: y[i] is the label of row x[i].
    std::vector<std::vector<double>> x;
    std::vector<double> y;
    x.reserve(samples_.size());
    y.reserve(samples_.size());
    for (const auto& sample : samples_) {
        x.push_back(sample.features);
        y.push_back(sample.label);
    }
    predictor.trainBatch(x, y, epochs);
}

void TrainingCollector::updatePredictorOnline(EdgePredictor& predictor) const {
    std::lock_guard lock(mutex_);
    // Replays the newest 100 samples, oldest first: with 250 samples, indices 150 to 249. No
    // position is remembered, so a second call feeds the same samples again unless new ones were
    // recorded.
    const std::size_t first = samples_.size() > 100 ? samples_.size() - 100 : 0;
    for (std::size_t i = first; i < samples_.size(); ++i) {
        predictor.updateOnline(EdgeFeatures::fromVector(samples_[i].features), samples_[i].label);
    }
}

// The caller must hold mutex_. The order of the fields must match read.
void TrainingCollector::writeLocked(std::ostream& out) const {
    detail::writeValue<std::uint64_t>(out, samples_.size());
    for (const auto& sample : samples_) {
        detail::writeValue<std::uint64_t>(out, sample.features.size());
        for (const double value : sample.features) {
            detail::writeValue<double>(out, value);
        }
        detail::writeValue<double>(out, sample.label);
    }
    detail::writeValue<std::uint64_t>(out, edgeUsageCount_.size());
    for (const auto count : edgeUsageCount_) {
        detail::writeValue<std::uint64_t>(out, count);
    }
    detail::writeValue<std::uint64_t>(out, totalRecorded_);
}

void TrainingCollector::write(std::ostream& out) const {
    std::lock_guard lock(mutex_);
    writeLocked(out);
}

bool TrainingCollector::read(std::istream& in, std::uint64_t size) {
    detail::ByteReader reader(in, size);
    // Everything is read into temporaries; a sample block takes at least 16
    // bytes (k and the label) and the tail at least 16 (m and the total), so
    // each count is bounded by the bytes left before anything is reserved.
    const auto sampleCount = reader.read<std::uint64_t>();
    if (!sampleCount || *sampleCount > reader.remaining() / 16) {
        return false;
    }
    std::vector<Sample> samples;
    samples.reserve(*sampleCount);
    for (std::uint64_t s = 0; s < *sampleCount; ++s) {
        const auto featureCount = reader.read<std::uint64_t>();
        // Testing for 8 bytes first keeps the unsigned subtraction from wrapping. The 8 bytes set
        // aside are the label: with 40 bytes left, at most 4 features fit.
        if (!featureCount || reader.remaining() < 8 ||
            *featureCount > (reader.remaining() - 8) / 8) {
            return false;
        }
        Sample sample;
        sample.features.resize(*featureCount);
        for (auto& value : sample.features) {
            const auto read = reader.read<double>();
            if (!read || !std::isfinite(*read)) {
                return false;
            }
            value = *read;
        }
        const auto label = reader.read<double>();
        if (!label || !std::isfinite(*label)) {
            return false;
        }
        sample.label = *label;
        samples.push_back(std::move(sample));
    }
    const auto countLength = reader.read<std::uint64_t>();
    // The final - 1 leaves room for the total, and the test for 8 bytes keeps it from wrapping.
    // With 40 bytes left, at most 4 counts are accepted.
    if (!countLength || reader.remaining() < 8 || *countLength > reader.remaining() / 8 - 1) {
        return false;
    }
    std::vector<std::uint64_t> counts(*countLength);
    for (auto& count : counts) {
        const auto read = reader.read<std::uint64_t>();
        if (!read) {
            return false;
        }
        count = *read;
    }
    const auto total = reader.read<std::uint64_t>();
    if (!total) {
        return false;
    }
    // A path is counted at most once per edge, so no count exceeds the total.
    if (std::any_of(counts.begin(), counts.end(), [&](std::uint64_t c) { return c > *total; })) {
        return false;
    }
    // Parsing ran without the lock, so samples recorded meanwhile are kept, while their counts are
    // replaced. The append may fail to allocate, so it comes before the two replacements.
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), std::make_move_iterator(samples.begin()),
                    std::make_move_iterator(samples.end()));
    edgeUsageCount_ = std::move(counts);
    totalRecorded_ = *total;
    return true;
}

bool TrainingCollector::save(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return detail::writeFileAtomically(path, [this](std::ostream& out) { writeLocked(out); });
}

// Takes no lock here, because read locks the mutex itself.
bool TrainingCollector::load(const std::string& path) {
    return detail::readFile(
        path, [this](std::istream& in, std::uint64_t size) { return read(in, size); });
}

std::vector<TrainingCollector::Sample> TrainingCollector::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

std::vector<std::uint64_t> TrainingCollector::edgeUsageCount() const {
    std::lock_guard lock(mutex_);
    return edgeUsageCount_;
}

std::uint64_t TrainingCollector::totalRecorded() const {
    std::lock_guard lock(mutex_);
    return totalRecorded_;
}

}  // namespace tarvek::ml

#include "runtime/Logger.hpp"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tarvek {

Logger* logger = nullptr;

namespace {
constexpr std::size_t kQueueSize = 8192;
constexpr std::size_t kWorkerThreads = 1;
}  // namespace

// A sink that writes nothing and counts the flushes the worker makes. The worker flushes the sinks
// in order, so when this last one counts a flush, every message queued before it is written and
// flushed. Flushes come from flush() and from messages at the flush level (errors); `requested`
// counts both at the moment they are queued, under `queueMutex`, so that the n-th flush the worker
// makes is the n-th one requested. The worker takes `countMutex` only: a caller blocked on a full
// queue while holding `queueMutex` never stops it.
struct Logger::FlushCounter final : spdlog::sinks::base_sink<spdlog::details::null_mutex> {
    std::mutex queueMutex;
    std::uint64_t requested = 0;
    std::mutex countMutex;
    std::condition_variable done;
    std::uint64_t made = 0;

protected:
    void sink_it_(const spdlog::details::log_msg&) override {}
    void flush_() override {
        {
            std::lock_guard lock(countMutex);
            ++made;
        }
        done.notify_all();
    }
};

int Logger::transformLevel(std::uint8_t level) {
    if (level > 6) throw std::domain_error("Unknown log level");
    return static_cast<int>(level);
}

namespace {

// Replaces whatever file stands at `path` by a new, empty log and returns its sink. A directory
// at the path is left alone: opening the sink then fails with the library's message.
std::shared_ptr<spdlog::sinks::basic_file_sink_mt> openFileSink(std::string_view filePath) {
    const std::filesystem::path path{std::string(filePath)};
    if (std::filesystem::exists(std::filesystem::symlink_status(path)) &&
        !std::filesystem::is_directory(std::filesystem::symlink_status(path))) {
        std::filesystem::remove(path);
    }
    return std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), true);
}

}  // namespace

Logger::Logger(std::uint8_t consoleLevel, std::uint8_t fileLevel, std::string_view filePath) {
    // Both levels are checked first, so a bad level never costs the old log.
    const auto console = static_cast<spdlog::level::level_enum>(transformLevel(consoleLevel));
    const auto file = static_cast<spdlog::level::level_enum>(transformLevel(fileLevel));
    level_ = static_cast<Level>(consoleLevel);
    if (!filePath.empty() && fileLevel < consoleLevel) level_ = static_cast<Level>(fileLevel);
    if (level_ == Level::Off) {
        // Nothing can ever be written: no worker thread, queue or console sink. Every solve
        // still starts its log file anew.
        if (!filePath.empty()) openFileSink(filePath);
        return;
    }

    pool_ = std::make_shared<spdlog::details::thread_pool>(kQueueSize, kWorkerThreads);

    auto consoleSink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    consoleSink->set_pattern("%v");
    consoleSink->set_level(console);

    logger_ = std::make_shared<spdlog::async_logger>("TRVK", consoleSink, pool_,
                                                     spdlog::async_overflow_policy::block);
    logger_->set_level(console);

    if (!filePath.empty()) {
        // Every solve starts its log anew.
        auto fileSink = openFileSink(filePath);
        fileSink->set_level(file);
        fileSink->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v");
        logger_->sinks().push_back(fileSink);
        if (fileLevel < consoleLevel) logger_->set_level(file);
    }
    flushes_ = std::make_shared<FlushCounter>();
    flushes_->set_level(spdlog::level::off);
    logger_->sinks().push_back(flushes_);
    // Errors reach the file at once, so the lines before a crash survive.
    logger_->flush_on(spdlog::level::err);
}

Logger::~Logger() {
    // Releasing the pool first posts its stop message behind every queued
    // message and joins the worker, so everything logged so far is written
    // and the worker is gone before the sinks are destroyed with the logger.
    pool_.reset();
    logger_.reset();
}

void Logger::write(Level level, std::string_view message) {
    const auto spdLevel = static_cast<spdlog::level::level_enum>(level);
    const spdlog::string_view_t text(message.data(), message.size());
    if (spdLevel < logger_->flush_level() || spdLevel == spdlog::level::off) {
        logger_->log(spdLevel, text);
        return;
    }
    // A message the worker flushes after: counted and queued in one step.
    std::lock_guard lock(flushes_->queueMutex);
    ++flushes_->requested;
    logger_->log(spdLevel, text);
}

void Logger::flush() {
    if (!logger_) return;  // a silent logger has nothing to write
    std::uint64_t mine = 0;
    {
        std::lock_guard lock(flushes_->queueMutex);
        mine = ++flushes_->requested;
        logger_->flush();
    }
    std::unique_lock lock(flushes_->countMutex);
    flushes_->done.wait(lock, [&] { return flushes_->made >= mine; });
}

}  // namespace tarvek

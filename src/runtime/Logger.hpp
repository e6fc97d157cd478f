#pragma once

#include <cstdint>
#include <fmt/format.h>
#include <memory>
#include <string_view>

namespace spdlog {
class logger;
namespace details {
class thread_pool;
}
}  // namespace spdlog

namespace tarvek {

// Logging facade of one solve: an asynchronous logger "TRVK" with a console
// sink (the message alone) and an optional file sink, one worker thread and a
// queue of 8192 messages. Any thread may log; only the worker writes. A full
// queue blocks the caller, so nothing is dropped, and every message logged
// before destruction (or before a flush) is written. A logger whose levels
// are both Off (or Off with no file) starts no worker: it writes nothing.
class Logger {
public:
    enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Critical = 5, Off = 6 };

    // Levels are codes 0 to 6; anything else throws std::domain_error
    // "Unknown log level" before any file is touched. When filePath is not
    // empty, whatever file stands there is replaced by a new, empty log.
    Logger(std::uint8_t consoleLevel, std::uint8_t fileLevel, std::string_view filePath);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The logging library's level for a code 0 to 6; std::domain_error
    // "Unknown log level" otherwise.
    static int transformLevel(std::uint8_t level);

    // Returns once the worker has written and flushed every message logged
    // before the call. Any thread may call it.
    void flush();

    // The logger's own level: the lower of the two sink levels.
    Level level() const noexcept { return level_; }
    bool shouldLog(Level level) const noexcept { return level >= level_ && level != Level::Off; }

    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) {
        log(Level::Debug, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) {
        log(Level::Info, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void warn(fmt::format_string<Args...> format, Args&&... args) {
        log(Level::Warn, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) {
        log(Level::Error, format, std::forward<Args>(args)...);
    }

private:
    template <typename... Args>
    void log(Level level, fmt::format_string<Args...> format, Args&&... args) {
        // Dropped before formatting when the level does not let it through.
        if (!shouldLog(level)) return;
        fmt::memory_buffer buffer;
        fmt::vformat_to(std::back_inserter(buffer), format, fmt::make_format_args(args...));
        write(level, std::string_view(buffer.data(), buffer.size()));
    }
    void write(Level level, std::string_view message);

    struct FlushCounter;
    // The destructor releases the pool first (its destruction drains the
    // queue and joins the worker), then the logger with its sinks.
    std::shared_ptr<spdlog::details::thread_pool> pool_;
    std::shared_ptr<spdlog::logger> logger_;
    // The last sink: counts the worker's flushes, which flush() waits for.
    std::shared_ptr<FlushCounter> flushes_;
    Level level_ = Level::Info;
};

// The latest solve's logger, for the version banner and the signal handler;
// null until a solve sets it.
extern Logger* logger;

}  // namespace tarvek

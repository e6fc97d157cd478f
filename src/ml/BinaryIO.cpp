#include "ml/BinaryIO.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace tarvek::ml::detail {

bool readFile(const std::string& path,
              const std::function<bool(std::istream&, std::uint64_t)>& parse) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    return parse(in, static_cast<std::uint64_t>(size));
}

bool writeFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& write) {
    // The process id and a counter keep two writers of the same path (two
    // solves in one process, or two processes) off each other's temporary file.
    static std::atomic<std::uint64_t> counter{0};
    const std::string temporary =
        path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    bool good = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        write(out);
        out.flush();
        good = static_cast<bool>(out);
    }
    std::error_code error;
    if (good) {
        std::filesystem::rename(temporary, path, error);
        if (!error) {
            return true;
        }
    }
    std::filesystem::remove(temporary, error);
    return false;
}

}  // namespace tarvek::ml::detail

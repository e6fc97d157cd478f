/*
 * Gives the learning files whole-file access: a read takes the file's size before parsing starts,
 * and a write counts as done only once the target has been replaced.
 */
#include "ml/BinaryIO.hpp"

#include "runtime/ReplaceFile.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace tarvek::ml::detail {

// The parser's own verdict is passed on, so false can also mean rejected content.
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
    return replaceFile(path, write) == ReplaceResult::Replaced;
}

}  // namespace tarvek::ml::detail

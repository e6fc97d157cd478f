#include "runtime/ReplaceFile.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <streambuf>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvek {

namespace {

// Names drawn before giving up: with 64 random bits a clash means the names are being planted,
// and a bounded loop keeps a directory full of them from holding the writer forever.
constexpr int kAttempts = 100;
// Leading characters of the target's name kept in a temporary's name, so that a temporary
// left by a killed process says what it was, while the name stays far below the length limit.
constexpr std::size_t kNameStemLength = 64;

std::filesystem::path directoryOf(const std::filesystem::path& target) {
    std::filesystem::path directory = target.parent_path();
    return directory.empty() ? std::filesystem::path(".") : directory;
}

std::string randomHex(std::random_device& device) {
    const std::uint64_t value =
        (static_cast<std::uint64_t>(device()) << 32) | static_cast<std::uint64_t>(device());
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// An output buffer straight onto a file descriptor; a failed write fails every later flush, so
// the stream reports it.
class DescriptorBuffer final : public std::streambuf {
public:
    explicit DescriptorBuffer(int descriptor) : descriptor_(descriptor), buffer_(1 << 16) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

protected:
    int_type overflow(int_type ch) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        if (failed_) return false;
        const char* data = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        while (left > 0) {
            const ssize_t written = ::write(descriptor_, data, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                failed_ = true;
                return false;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return true;
    }

    int descriptor_;
    std::vector<char> buffer_;
    bool failed_ = false;
};

// The temporary file: closed and removed on every way out but a completed rename.
struct TemporaryFile {
    std::string path;
    int descriptor = -1;
    bool renamed = false;

    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (descriptor >= 0) ::close(descriptor);
        if (!renamed && !path.empty()) ::unlink(path.c_str());
    }

    // Creates a new file under a random name; never opens a name that exists, whatever it is.
    bool create(const std::filesystem::path& directory, const std::string& stem) {
        std::random_device device;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            std::string candidate =
                (directory / ("." + stem + ".tmp-" + randomHex(device))).string();
            const int opened = ::open(candidate.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (opened >= 0) {
                descriptor = opened;
                path = std::move(candidate);
                return true;
            }
            if (errno != EEXIST && errno != EINTR) return false;
        }
        return false;
    }
};

// A directory only this user can enter, removed with its content on every way out.
struct PrivateDirectory {
    std::string path;

    PrivateDirectory() = default;
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;
    ~PrivateDirectory() {
        if (path.empty()) return;
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }

    bool create(const std::filesystem::path& directory, const std::string& stem) {
        // mkdtemp draws the random part, retries on a clash and creates the directory with mode
        // 0700; mkdir never follows an existing name.
        const std::string pattern = (directory / ("." + stem + ".tmp-XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) return false;
        path = name.data();
        return true;
    }
};

}  // namespace

ReplaceResult replaceFile(const std::string& target,
                          const std::function<void(std::ostream&)>& write) {
    const std::filesystem::path targetPath(target);
    const std::string name = targetPath.filename().string();
    if (name.empty()) return ReplaceResult::OpenFailed;
    TemporaryFile temporary;
    if (!temporary.create(directoryOf(targetPath), name.substr(0, kNameStemLength)))
        return ReplaceResult::OpenFailed;
    bool good = false;
    {
        DescriptorBuffer buffer(temporary.descriptor);
        std::ostream out(&buffer);
        write(out);
        out.flush();
        good = static_cast<bool>(out);
    }
    // A close error can be the first report of a failed write (a full disk on a network file
    // system): the content is then not known to be whole.
    if (::close(std::exchange(temporary.descriptor, -1)) != 0) good = false;
    if (!good) return ReplaceResult::WriteFailed;
    if (::rename(temporary.path.c_str(), target.c_str()) != 0) return ReplaceResult::OpenFailed;
    temporary.renamed = true;
    return ReplaceResult::Replaced;
}

ReplaceResult replaceFileByName(const std::string& target,
                                const std::function<bool(const std::string&)>& write) {
    const std::filesystem::path targetPath(target);
    const std::string name = targetPath.filename().string();
    if (name.empty()) return ReplaceResult::OpenFailed;
    PrivateDirectory directory;
    if (!directory.create(directoryOf(targetPath), name.substr(0, kNameStemLength)))
        return ReplaceResult::OpenFailed;
    const std::string inner = (std::filesystem::path(directory.path) / name).string();
    if (!write(inner)) return ReplaceResult::WriteFailed;
    struct stat status {};
    if (::lstat(inner.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return ReplaceResult::WriteFailed;
    if (::rename(inner.c_str(), target.c_str()) != 0) return ReplaceResult::OpenFailed;
    return ReplaceResult::Replaced;
}

}  // namespace tarvek

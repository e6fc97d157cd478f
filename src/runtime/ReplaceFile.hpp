#pragma once

// Writing a file so that it is either left as it was or replaced whole, and so that nothing
// planted in its directory can redirect the write.
//
// The content goes to a temporary file created exclusively in the target's directory
// (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0666 less the umask, a random name retried on a clash),
// and that file is renamed over the target only when every byte was written and the file closed
// without error. An existing name is never opened for writing: a symlink or file planted at any
// name the temporary could take makes the creation fail and another name is drawn, and a symlink
// at the target itself is replaced by the rename, never followed. Whatever fails (creation,
// writing, closing, the rename, or an exception from the caller's writer) removes the temporary
// and leaves the old target untouched.
//
// Output directories are taken as the caller names them: a directory given through a symlink is
// written into, as the user asked.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace tarvek {

enum class ReplaceResult : std::uint8_t {
    Replaced = 0,
    // No temporary file could be made in the target's directory (missing directory, no
    // permission), or the rename over the target failed (the target is a directory, say).
    OpenFailed = 1,
    // Writing or closing the temporary file failed (a full disk, say), or the writer reported a
    // failure of its own.
    WriteFailed = 2,
};

// Replaces `target` with what `write` puts into the stream. A writer that sets the stream's
// failbit or badbit fails the replacement. An exception from `write` propagates after the
// temporary file is removed.
ReplaceResult replaceFile(const std::string& target,
                          const std::function<void(std::ostream&)>& write);

// For a writer that opens its file by name (a library that takes only a file name): `write`
// receives the name of a file inside a new directory that only this user can enter (mode 0700,
// random name) beside the target; the file's name is the target's, so its extension is kept.
// `write` returns false on failure. The file it leaves there, which must be a regular file,
// replaces the target; the directory is removed in every case.
ReplaceResult replaceFileByName(const std::string& target,
                                const std::function<bool(const std::string&)>& write);

}  // namespace tarvek

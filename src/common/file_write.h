// The one way to write an output file: the bytes go to a file in the target folder that has no
// name (or a temporary one where the file system cannot do that), synced, then renamed over the
// target, so a failed or killed write never leaves a truncated file where a good one was, and a
// killed process leaves no stray file behind.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"

namespace qb {

// An output file being written. Error texts are the system's description of the cause alone.
class AtomicFile {
  public:
    // Starts a file that will replace `path` (keeping an existing file's permission bits and
    // writing through a symbolic link to its target). The parent folder must exist.
    static Result<AtomicFile> create(const std::string& path);

    AtomicFile(AtomicFile&& o) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    ~AtomicFile();  // an uncommitted file is discarded

    // Write here; nothing shows at the target before commit.
    int fd() const { return fd_; }
    // A path that opens this same file, for libraries that insist on opening a path themselves.
    std::string reopen_path() const;
    Result<void> write_all(std::span<const std::uint8_t> data);
    // Puts the file in place of the target; on failure nothing is left behind. `synced` first
    // syncs the file and afterwards its folder, so a power cut cannot leave an empty file either.
    enum class Durability { synced, unsynced };
    Result<void> commit(Durability durability = Durability::synced);

  private:
    AtomicFile() = default;
    void discard();

    int fd_ = -1;
    int dir_fd_ = -1;
    std::string base_;  // the target's name inside the folder of dir_fd_ (links resolved)
    std::string temp_;  // the temporary name inside that folder while the file has one
};

// Writes `data` to `path` through an AtomicFile.
Result<void> write_file_atomic(const std::string& path, std::span<const std::uint8_t> data);

// The process's file-creation mask, read without changing it.
unsigned current_umask();

}  // namespace qb

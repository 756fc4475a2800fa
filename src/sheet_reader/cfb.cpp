/*
 * Opens a compound file by loading its header, sector table, directory, mini sector table and mini
 * stream in turn; no chain can be followed before the sector table is in, and the mini stream is
 * found through the root entry. After that, find turns a name into a directory index, stream
 * follows that entry's chain into a list of sector numbers, and read_at maps stream offsets onto
 * those sectors. Small streams are copied out of the mini stream held in memory, larger ones are
 * read from the file on each call. Chains are checked while the list is built, so read_at does no
 * range checks.
 */
#include "sheet_reader/cfb.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/input_file.h"
#include "common/text.h"
#include "sheet_reader/bytes.h"

namespace qb::sheet {

namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// Accepted only as the start of a chain read with kWholeChain, where it means an empty stream;
// elsewhere it fails chain()'s check against the table size.
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
// Passed as the size when no length is stored, as for the directory: chain() then runs to
// kEndOfChain and adds up the length from the sectors.
constexpr std::uint64_t kWholeChain = UINT64_MAX;
constexpr std::size_t kHeader = 512;
constexpr std::size_t kHeaderFatIds = 109;
constexpr std::size_t kDirEntry = 128;
constexpr std::uint8_t kStream = 2;
constexpr std::uint8_t kRoot = 5;

}  // namespace

// Reads name their own offset, so no file position is shared and several streams can read through
// one const object.
class CfbFile {
  public:
    static Result<std::shared_ptr<const CfbFile>> open(const std::string& path,
                                                       std::uint64_t max_bytes) {
        auto input = TRY(InputFile::open(path));
        if (input.size() > max_bytes)
            return error("file too large");
        return std::shared_ptr<const CfbFile>(std::make_shared<CfbFile>(std::move(input)));
    }
    explicit CfbFile(InputFile input) : input_(std::move(input)) {}

    std::uint64_t size() const { return input_.size(); }
    // Bytes [at, at + n), which must lie inside the file.
    Result<void> read(std::uint64_t at, char* dst, std::size_t n) const {
        // pread may deliver less than asked for, so the loop goes on from where it stopped. Zero
        // bytes means the file ended early and is an error; without that check the loop would
        // never finish.
        while (n > 0) {
            const ssize_t got = ::pread(input_.fd(), dst, n, off_t(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return error(got < 0 ? os_error_text(errno) : "cannot read the file");
            dst += got;
            at += std::uint64_t(got);
            n -= std::size_t(got);
        }
        return {};
    }

  private:
    InputFile input_;
};

namespace {

bool ascii_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20))
            return false;
    return true;
}

}  // namespace

Result<CompoundFile> CompoundFile::open(const std::string& path, std::uint64_t max_bytes) {
    CompoundFile cf;
    cf.file_ = TRY(CfbFile::open(path, max_bytes));
    const CfbFile& file = *cf.file_;
    std::string header(kHeader, '\0');
    if (file.size() < kHeader)
        return error("not a compound file");
    TRY(file.read(0, header.data(), kHeader));
    const std::string_view h = header;
    if (std::memcmp(h.data(), kCfbMagic, 8) != 0)
        return error("not a compound file");
    // A shift of 9 gives 512-byte sectors, 12 gives 4,096. The mini shift must be 6 because
    // mini_sector_ is fixed at 64 bytes.
    const unsigned shift = le16(h, 0x1E);
    if ((shift != 9 && shift != 12) || le16(h, 0x20) != 6)
        return error("bad compound file sector size");
    cf.sector_ = std::size_t(1) << shift;
    cf.mini_cutoff_ = le32(h, 0x38);
    // Rounded up so a last sector cut short still counts, less one for the header: 2,048 bytes
    // give 3 sectors, 2,100 bytes give 4.
    const std::size_t sectors = (file.size() + cf.sector_ - 1) / cf.sector_ - 1;
    std::string sector(cf.sector_, '\0');

    // The FAT's own sectors: 109 in the header, the rest along the DIFAT chain.
    const std::uint32_t fat_count = le32(h, 0x2C);
    // Each table sector takes up a sector of the file, so this bounds the list built below.
    if (fat_count > sectors)
        return error("bad compound file allocation table");
    std::vector<std::uint32_t> fat_sectors;
    for (std::size_t i = 0; i < kHeaderFatIds && fat_sectors.size() < fat_count; ++i)
        fat_sectors.push_back(le32(h, 0x4C + 4 * i));
    // The last slot of a DIFAT sector links to the next one: 512 bytes hold 127 ids, with the link
    // at byte 508.
    const std::size_t per_difat = cf.sector_ / 4 - 1;
    std::uint32_t difat = le32(h, 0x44);
    for (std::size_t hops = 0; fat_sectors.size() < fat_count; ++hops) {
        if (difat >= sectors || hops > sectors)
            return error("broken compound file allocation table");
        const std::size_t at = (std::size_t(difat) + 1) * cf.sector_;
        if (at + cf.sector_ > file.size())
            return error("sector outside the file");
        TRY(file.read(at, sector.data(), cf.sector_));
        for (std::size_t i = 0; i < per_difat && fat_sectors.size() < fat_count; ++i)
            fat_sectors.push_back(le32(sector, 4 * i));
        difat = le32(sector, 4 * per_difat);
    }
    for (std::uint32_t s : fat_sectors) {
        const std::size_t at = (std::size_t(s) + 1) * cf.sector_;
        // Unlike chain(), which accepts a short last sector, a table sector must be whole, because
        // the read fills the entire buffer.
        if (s >= sectors || at + cf.sector_ > file.size())
            return error("sector outside the file");
        TRY(file.read(at, sector.data(), cf.sector_));
        for (std::size_t i = 0; i < cf.sector_ / 4; ++i) cf.fat_.push_back(le32(sector, 4 * i));
    }

    const std::string dir = TRY(cf.read_chain(le32(h, 0x30), kWholeChain, false));
    for (std::size_t at = 0; at + kDirEntry <= dir.size(); at += kDirEntry) {
        Entry e;
        // The stored length is in bytes and includes the terminator: 10 bytes are 5 units, so 4
        // characters are kept. The cap of 32 units keeps a bad length inside the 64-byte name
        // field.
        const std::size_t units = std::min<std::size_t>(le16(dir, at + 64) / 2, 32);
        for (std::size_t i = 0; i + 1 < units; ++i) {
            const std::uint16_t c = le16(dir, at + 2 * i);
            e.name += c < 0x80 ? char(c) : '?';
        }
        e.type = std::uint8_t(dir[at + 66]);
        e.start = le32(dir, at + 116);
        e.size = cf.sector_ == 512 ? le32(dir, at + 120)  // the high half is unused in version 3
                                   : std::uint64_t(le32(dir, at + 120)) |
                                         std::uint64_t(le32(dir, at + 124)) << 32;
        cf.entries_.push_back(std::move(e));
    }
    if (cf.entries_.empty() || cf.entries_[0].type != kRoot)
        return error("compound file without a root entry");

    const std::string mini_fat = TRY(cf.read_chain(le32(h, 0x3C), kWholeChain, false));
    for (std::size_t at = 0; at + 4 <= mini_fat.size(); at += 4)
        cf.mini_fat_.push_back(le32(mini_fat, at));
    const Entry& root = cf.entries_[0];
    // Allocated even if it stays empty, because chain() dereferences it for every small stream.
    cf.mini_stream_ = std::make_unique<std::string>();
    if (root.size > 0)
        *cf.mini_stream_ = TRY(cf.read_chain(root.start, root.size, false));
    return cf;
}

// Gives the first match in directory order; the index is what stream() takes. Storages and unused
// slots are passed over by their type.
std::optional<std::size_t> CompoundFile::find(std::string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].type == kStream && ascii_equal(entries_[i].name, name))
            return i;
    return std::nullopt;
}

Result<CfbStream> CompoundFile::stream(std::size_t entry) const {
    const Entry& e = entries_.at(entry);
    // With a cutoff of 4,096, a stream of 4,095 bytes comes from the mini stream and one of 4,096
    // from ordinary sectors.
    return chain(e.start, e.size, e.size < mini_cutoff_);
}

Result<CfbStream> CompoundFile::chain(std::uint32_t start, std::uint64_t size, bool mini) const {
    const auto& fat = mini ? mini_fat_ : fat_;
    const std::size_t unit = mini ? mini_sector_ : sector_;
    const std::uint64_t from = mini ? mini_stream_->size() : file_->size();
    // Sector numbers count from the end of the header, which is one sector long.
    const std::size_t skip = mini ? 0 : sector_;
    if (size != kWholeChain && size > std::uint64_t(fat.size()) * unit)
        return error("stream larger than the file");
    CfbStream out;
    out.file_ = file_;
    out.mini_ = mini ? mini_stream_.get() : nullptr;
    out.unit_ = unit;
    if (size == kWholeChain && start == kFreeSector)  // some writers mark an absent chain so
        return out;
    std::uint64_t bytes = 0;
    std::size_t hops = 0;
    // A known size ends the walk once enough sectors are listed, even if the chain goes on: 1,000
    // bytes need two 512-byte sectors, and the size is then set back from 1,024 to 1,000. A size
    // of 0 lists none.
    for (std::uint32_t s = start; s != kEndOfChain && (size == kWholeChain || bytes < size);
         s = fat[s]) {
        // A chain longer than the table has sectors must loop.
        if (s >= fat.size() || ++hops > fat.size())
            return error("broken sector chain");
        const std::uint64_t at = skip + std::uint64_t(s) * unit;
        if (at >= from)
            return error("sector outside the file");
        // The file's last sector may be cut short.
        if (!out.sectors_.empty() && bytes % unit != 0)
            return error("stream truncated");
        out.sectors_.push_back(s);
        bytes += std::min<std::uint64_t>(unit, from - at);
    }
    if (size != kWholeChain) {
        if (bytes < size)
            return error("stream truncated");
        bytes = size;
    }
    out.size_ = bytes;
    return out;
}

Result<std::string> CompoundFile::read_chain(std::uint32_t start, std::uint64_t size,
                                             bool mini) const {
    const CfbStream s = TRY(chain(start, size, mini));
    std::string out(std::size_t(s.size()), '\0');
    TRY(s.read_at(0, out.data(), out.size()));
    return out;
}

// For example, with 512-byte sectors 5, 6, 9 and a read of 1,400 bytes at 100, the first pass
// joins 5 and 6 and takes 412 + 512 = 924 bytes from file position 3,172; the second takes the
// remaining 476 from sector 9 at 5,120.
Result<void> CfbStream::read_at(std::uint64_t at, char* dst, std::size_t n) const {
    const std::size_t skip = mini_ ? 0 : unit_;
    while (n > 0) {
        std::size_t i = std::size_t(at / unit_);
        const std::size_t offset = std::size_t(at % unit_);
        // Sectors that follow each other in the file are read in one go.
        std::size_t run = unit_ - offset;
        while (run < n && i + 1 < sectors_.size() && sectors_[i + 1] == sectors_[i] + 1) {
            run += unit_;
            ++i;
        }
        const std::size_t take = std::min(run, n);
        // Looked up from `at` again because `i` has moved on to the last sector of the run.
        const std::uint64_t first = std::uint64_t(sectors_[std::size_t(at / unit_)]);
        const std::uint64_t pos = skip + first * unit_ + offset;
        if (mini_)
            std::memcpy(dst, mini_->data() + pos, take);
        else
            TRY(file_->read(pos, dst, take));
        dst += take;
        at += take;
        n -= take;
    }
    return {};
}

}  // namespace qb::sheet

// A sandbox for the update script: temporary, applications and volumes folders of its own, a
// package image (a tar padded past the minimum size, which the stand-in hdiutil unpacks), and
// the stand-in tools first on PATH.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/process.h"
#include "support/temp_dir.h"
#include "update_installer/update_installer.h"

namespace qb::test {

inline std::string standins_dir() {
    return std::string(QB_TEST_SOURCE_DIR) + "/tests/update_installer/standins";
}

inline ProcessOutcome must_run(const std::vector<std::string>& argv,
                               std::optional<std::string> cwd = std::nullopt) {
    ProcessOptions o;
    o.streams = ProcessOptions::Streams::capture;
    o.timeout = std::chrono::seconds(240);
    o.working_dir = std::move(cwd);
    auto r = run_process(argv, o);
    return r.ok() ? *r : ProcessOutcome{ProcessOutcome::End::exited, 127, "", r.error_text()};
}

// Lines of `text` that begin with `prefix`.
inline std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(pos, prefix.size(), prefix) == 0)
            out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

class Sandbox {
  public:
    Sandbox() {
        ::mkdir(tmp().c_str(), 0700);
        std::filesystem::create_directories(apps());
        std::filesystem::create_directories(volumes());
    }
    std::string root() const { return root_.path(); }
    std::string tmp() const { return root_ / "tmp"; }
    std::string apps() const { return root_ / "Applications"; }
    std::string volumes() const { return root_ / "Volumes"; }
    std::string standin_log() const { return root_ / "standins.log"; }
    std::string log() const { return tmp() + "/quillbox-update.log"; }
    std::string script() const { return tmp() + "/quillbox-update.sh"; }
    std::string lock() const { return tmp() + "/quillbox-update-mac.lock"; }
    std::string image() const { return tmp() + "/Quillbox-Update.dmg"; }
    // The bundle the image carries, for comparing with what was installed.
    std::string source_bundle() const { return root_ / "image/Quillbox.app"; }

    // The package: a bundle (or only a text file) tarred and padded to 5 MiB and a bit.
    void make_image(const std::string& path, bool with_bundle = true) const {
        const std::string src = root_ / "image";
        std::filesystem::remove_all(src);
        std::filesystem::create_directories(src + "/Quillbox.app/Contents/MacOS");
        write_text(src + "/Quillbox.app/Contents/MacOS/quillbox", "new program\n");
        write_text(src + "/Quillbox.app/Contents/Info.plist", "<plist>1.20.0</plist>\n");
        write_text(src + "/Read me.txt", "drag to Applications\n");
        if (!with_bundle)
            std::filesystem::remove_all(src + "/Quillbox.app");
        must_run({"tar", "-cf", path, "-C", src, "."});
        std::filesystem::resize_file(path, kMinDmgBytes + 1000);
    }
    // An installed program with a file only the old version has.
    void install_old(const std::string& target) const {
        std::filesystem::create_directories(target + "/Contents/MacOS");
        write_text(target + "/Contents/MacOS/quillbox", "old program\n");
        write_text(target + "/old-marker", "old\n");
    }

    UpdateScriptValues values(const std::string& target) const {
        return {log(),  image(),  target,   std::filesystem::path(target).parent_path().string(),
                lock(), script(), volumes()};
    }

    // PATH with the stand-ins first; without `ditto` when asked. Sleeps return at once unless
    // `extra` holds QB_FAST_SLEEP=0.
    std::string path_var(bool with_ditto = true) const {
        std::string bin = standins_dir();
        if (!with_ditto) {
            bin = root_ / "bin";
            std::filesystem::create_directories(bin);
            for (const auto& e : std::filesystem::directory_iterator(standins_dir()))
                if (e.path().filename() != "ditto")
                    std::filesystem::create_symlink(e.path(),
                                                    bin + "/" + e.path().filename().string());
        }
        return "PATH=" + bin + ":/usr/local/bin:/usr/bin:/bin";
    }
    std::vector<std::string> env(std::vector<std::string> extra = {},
                                 bool with_ditto = true) const {
        std::vector<std::string> argv{"env", path_var(with_ditto),
                                      "QB_STANDIN_LOG=" + standin_log(), "QB_VOLROOT=" + volumes(),
                                      "QB_FAST_SLEEP=1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    // Writes the script for `target` and runs it to its end in the sandbox's root folder.
    ProcessOutcome run_script(const std::string& target, std::vector<std::string> extra = {},
                              bool with_ditto = true) const {
        write_text(script(), update_script(values(target)));
        auto argv = env(std::move(extra), with_ditto);
        argv.push_back("bash");
        argv.push_back(script());
        return must_run(argv, root());
    }
    std::vector<std::string> update_lines() const {
        return lines_with(read_text(log()), "[update]");
    }

  private:
    TempDir root_;
};

}  // namespace qb::test

/*
 * Checks the download of an update from its address to the saved file. The first tests feed rows
 * of one JSON table to the checks on address, kind and file name, and files of a set length to the
 * size check. The others run whole downloads against a loopback HTTPS server, whose request path
 * picks the kind of reply, and judge them by the returned path or error, the progress events in
 * the sink, the files left in the updates folder and the command lines recorded. SetUp points
 * XDG_CACHE_HOME at a temporary folder first, as the updates folder is found through it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "support/https_server.h"
#include "support/progress_sink.h"
#include "support/temp_dir.h"
#include "update_installer/update_installer.h"

namespace qb {
namespace {

using test::HttpsServer;
using test::ProgressSink;
using test::TempDir;

Json fixture() {
    std::ifstream in(std::string(QB_TEST_SOURCE_DIR) + "/tests/update_installer/update_urls.json");
    return Json::parse(in);
}

std::vector<std::string> fixture_hosts() {
    return fixture()["trustedHosts"].get<std::vector<std::string>>();
}

// A JSON null stands for an argument not given, which is a case apart from an empty string.
std::optional<std::string> kind_arg(const Json& v) {
    return v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
}

UpdatePackageKind kind_of(const Json& v) {
    return update_package_kind_from_arg(kind_arg(v)).value();
}

// mt19937 gives the same sequence for a seed everywhere, so a package has the same bytes in each
// run.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(gen());
    return s;
}

TEST(UpdateAddress, follows_the_shared_url_table) {
    const auto hosts = fixture_hosts();
    const Json table = fixture();
    for (const auto& row : table["urls"]) {
        const auto url = row["url"].get<std::string>();
        auto r = validate_update_url(url, kind_of(row["kind"]), hosts);
        // A null error marks an address that must pass. For the others an unexpected success shows
        // as an empty text beside the expected message.
        if (row["error"].is_null())
            EXPECT_TRUE(r.ok()) << url << ": " << (r.ok() ? "" : r.error_text());
        else
            EXPECT_EQ(r.ok() ? "" : r.error_text(), row["error"].get<std::string>()) << url;
    }
}

TEST(UpdateAddress, reads_package_kinds_as_the_table_says) {
    const Json table = fixture();
    for (const auto& row : table["kinds"]) {
        auto r = update_package_kind_from_arg(kind_arg(row["arg"]));
        if (row.contains("error")) {
            EXPECT_EQ(r.ok() ? "" : r.error_text(), row["error"].get<std::string>()) << row;
        } else {
            ASSERT_TRUE(r.ok()) << row;
            EXPECT_EQ(*r == UpdatePackageKind::MacDmg ? "macDmg" : "windowsSetup", row["kind"]);
        }
    }
}

TEST(UpdateAddress, keeps_only_a_safe_final_component_of_the_file_name) {
    const Json table = fixture();
    for (const auto& row : table["fileNames"]) {
        EXPECT_EQ(sanitize_file_name(row["fileName"].get<std::string>(), kind_of(row["kind"])),
                  row["saved"].get<std::string>())
            << row;
    }
    // 0xff never occurs in UTF-8, so JSON cannot carry this name and it is tested here. The
    // default name replaces it whole, not just the bad byte.
    EXPECT_EQ(sanitize_file_name("ok\xff.dmg", UpdatePackageKind::MacDmg), "Quillbox-Update.dmg");
}

TEST(UpdateSize, holds_each_kind_to_its_minimum) {
    TempDir dir;
    // Megabytes in the message are rounded down: 5,242,879 is one byte short of 5 × 1,048,576 and
    // reads as 4 MB, 52,428,799 as 49 MB. The minimum itself passes.
    struct Case {
        std::uint64_t size;
        UpdatePackageKind kind;
        const char* error;
    } cases[] = {
        {5'242'879, UpdatePackageKind::MacDmg, "下载文件体积异常（4 MB），请检查网络或稍后重试"},
        {5'242'880, UpdatePackageKind::MacDmg, nullptr},
        {0, UpdatePackageKind::MacDmg, "下载文件体积异常（0 MB），请检查网络或稍后重试"},
        {52'428'799, UpdatePackageKind::WindowsSetup,
         "下载文件体积异常（49 MB），请检查网络或稍后重试"},
        {52'428'800, UpdatePackageKind::WindowsSetup, nullptr},
    };
    const std::string path = dir / "p.dmg";
    for (const auto& c : cases) {
        // Emptied first, then set to its length without writing any data, so the 50 MB cases stay
        // cheap.
        std::ofstream(path, std::ios::trunc).close();
        std::filesystem::resize_file(path, c.size);
        auto r = validate_downloaded_size(path, c.kind);
        EXPECT_EQ(r.ok() ? "" : r.error_text(), c.error ? c.error : "") << c.size;
    }
    auto missing = validate_downloaded_size(dir / "none.dmg", UpdatePackageKind::MacDmg);
    EXPECT_EQ(missing.error_text(), "无法读取安装包: No such file or directory");
}

// A cache in a temporary folder, a loopback server for the fixture's hosts and the packages it
// serves.
class UpdateDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
        sink_events_.set_sink(sink_);
        // 96 blocks of 64 KiB and 123 bytes more: above the 5 MiB minimum, with a short last
        // block.
        package_ = random_bytes(6 * 1024 * 1024 + 123, 1);
        test::write_text(docroot_ / "Quillbox-1.20.0.dmg", package_);
        test::write_text(docroot_ / "small.dmg", random_bytes(4 * 1024 * 1024 + 512 * 1024, 2));
        test::write_text(docroot_ / "empty.dmg", "");
        // A fatal failure in SetUp keeps the test body from running against a dead server.
        ASSERT_TRUE(server_.running());
        platform_.download.trusted_hosts = fixture_hosts();
        platform_.download.test_ca_file = server_.ca_file();
        for (auto host : {"dl.quillbox.test", "cdn.dl.quillbox.test", "localhost"})
            platform_.download.test_resolve.push_back(server_.resolve(host));
        platform_.download.total_timeout = std::chrono::seconds(60);
        // Records the command line and starts nothing, so the machine needs no xattr. The lock is
        // for tests that download on two threads.
        platform_.run = [this](const std::vector<std::string>& argv) {
            std::lock_guard lock(mu_);
            ran_.push_back(argv);
            return Result<ProcessOutcome>(ProcessOutcome{});
        };
    }
    // The folder goes away with the fixture, so the variable must not outlive it.
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

    std::string url(const std::string& path) const {
        return "https://dl.quillbox.test:" + std::to_string(server_.port()) + path;
    }
    Result<std::string> download(const std::string& path, const std::string& name,
                                 std::optional<std::string> kind = "dmg") {
        return download_update_package(sink_events_, {url(path), name, kind}, platform_);
    }
    std::string updates() const { return cache_ / "com.merrowfield.quillbox/updates"; }
    // Counts the word in the server's log so far, so callers compare two readings. The ++p steps
    // past a match; without it find would return the same place forever.
    size_t connections() const {
        const std::string log = server_.log();
        size_t n = 0;
        for (size_t p = 0; (p = log.find("connect", p)) != std::string::npos; ++p) ++n;
        return n;
    }

    // docroot_ must stand before server_, which is built from its path and is destroyed while the
    // folder still exists.
    TempDir cache_, docroot_;
    HttpsServer server_{docroot_.path(), "dl.quillbox.test,cdn.dl.quillbox.test"};
    UpdatePlatform platform_;
    std::string package_;
    std::shared_ptr<ProgressSink> sink_ = std::make_shared<ProgressSink>();
    Emitter sink_events_;
    std::mutex mu_;
    std::vector<std::vector<std::string>> ran_;
};

TEST_F(UpdateDownload, saves_the_package_and_reports_each_block) {
    // The folders in the name would climb out of the updates folder; only the last component may
    // be used.
    auto r = download("/files/Quillbox-1.20.0.dmg", "../../x/Quillbox-1.20.0.dmg");
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(*r, updates() + "/Quillbox-1.20.0.dmg");
    EXPECT_EQ(test::read_text(*r), package_);
    EXPECT_EQ(test::file_names(updates()), std::vector<std::string>{"Quillbox-1.20.0.dmg"});

    auto events = sink_->progress("update-download-progress");
    // Also guards the unsigned size() - 2 below.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), std::make_pair(0, std::string("正在连接下载服务器…")));
    EXPECT_EQ(events.back(), std::make_pair(100, std::string("下载完成")));
    // One event per block of at most 64 KiB.
    EXPECT_GE(events.size() - 2, package_.size() / 65536);
    // Percentages may repeat but not fall, and the last block reaches 100 before the closing
    // event.
    int last = 0;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_GE(events[i].first, last);
        last = events[i].first;
        EXPECT_EQ(events[i].second, "正在下载 DMG… " + std::to_string(last) + "%");
    }
    EXPECT_EQ(last, 100);
    ASSERT_EQ(ran_.size(), 1u);
    EXPECT_EQ(ran_[0], (std::vector<std::string>{"xattr", "-cr", *r}));
}

TEST_F(UpdateDownload, without_a_length_reports_zero_percent_with_the_ellipsis) {
    auto r = download("/nolength/Quillbox-1.20.0.dmg", "Quillbox.dmg");
    ASSERT_TRUE(r.ok()) << r.error_text();
    auto events = sink_->progress("update-download-progress");
    for (size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i], std::make_pair(0, std::string("正在下载 DMG…")));
    EXPECT_EQ(events.back().first, 100);

    sink_->clear();
    auto empty = download("/files/empty.dmg", "Quillbox.dmg");
    EXPECT_EQ(empty.error_text(), "下载文件体积异常（0 MB），请检查网络或稍后重试");
    // Only the connecting event: an empty body has no block, and the size check fails before the
    // closing event.
    EXPECT_EQ(sink_->progress("update-download-progress").size(), 1u);
}

TEST_F(UpdateDownload, a_package_too_small_leaves_the_older_one_untouched) {
    std::filesystem::create_directories(updates());
    test::write_text(updates() + "/Quillbox.dmg", "older");
    auto r = download("/files/small.dmg", "Quillbox.dmg");
    EXPECT_EQ(r.error_text(), "下载文件体积异常（4 MB），请检查网络或稍后重试");
    EXPECT_EQ(test::read_text(updates() + "/Quillbox.dmg"), "older");
    // The .part file is gone too, unlike after a broken transfer.
    EXPECT_EQ(test::file_names(updates()), std::vector<std::string>{"Quillbox.dmg"});
    EXPECT_TRUE(ran_.empty());
}

TEST_F(UpdateDownload, answers_refused_statuses_before_any_part_file) {
    // The 404 text is libcurl's own; 204 and 206 are no error to it, so they are refused apart.
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {"/files/missing.dmg", "下载失败: The requested URL returned error: 404"},
        {"/status/204.dmg", "下载失败: HTTP 204"},
        {"/status/206.dmg", "下载失败: HTTP 206"},
    };
    for (const auto& c : cases) {
        auto r = download(c.path, "Quillbox.dmg");
        EXPECT_EQ(r.ok() ? "" : r.error_text(), c.error) << c.path;
        // file_names throws on a missing folder, so the folder must exist even after a refusal.
        EXPECT_TRUE(test::file_names(updates()).empty()) << c.path;
    }
}

TEST_F(UpdateDownload, a_short_body_keeps_its_part_file_until_the_next_download) {
    auto r = download("/truncate/Quillbox-1.20.0.dmg", "Quillbox-1.20.0.dmg");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text().rfind("读取下载流失败: ", 0), 0u) << r.error_text();
    EXPECT_EQ(test::file_names(updates()), std::vector<std::string>{"Quillbox-1.20.0.part"});

    // The leftover must neither block the next download nor stay beside its result.
    auto again = download("/files/Quillbox-1.20.0.dmg", "Quillbox-1.20.0.dmg");
    ASSERT_TRUE(again.ok()) << again.error_text();
    EXPECT_EQ(test::file_names(updates()), std::vector<std::string>{"Quillbox-1.20.0.dmg"});
}

TEST_F(UpdateDownload, redirects_only_to_trusted_https_hosts) {
    struct Case {
        std::string path;
        std::string error;  // empty: followed
        // 2: the redirect was followed to a second host; 1: its target was refused before
        // connecting.
        size_t connections;
    } cases[] = {
        {"/redirect-to/cdn.dl.quillbox.test/Quillbox-1.20.0.dmg", "", 2},
        {"/redirect-host/Quillbox-1.20.0.dmg", "下载地址不在信任列表内", 1},
        {"/redirect-http/Quillbox-1.20.0.dmg", "仅支持 HTTPS 下载地址", 1},
        {"/redirect/Quillbox-1.20.0.dmg", "下载地址不在信任列表内", 1},
    };
    for (const auto& c : cases) {
        const size_t before = connections();
        auto r = download(c.path, "Quillbox-1.20.0.dmg");
        EXPECT_EQ(r.ok() ? "" : r.error_text(), c.error) << c.path;
        EXPECT_EQ(connections() - before, c.connections) << c.path;
    }
}

TEST_F(UpdateDownload, refuses_a_server_of_another_authority) {
    TempDir other_root;
    // Supplies only its CA file. The request still goes to server_, whose certificate that
    // authority did not sign.
    HttpsServer rogue(other_root.path());
    platform_.download.test_ca_file = rogue.ca_file();
    auto r = download("/files/Quillbox-1.20.0.dmg", "Quillbox.dmg");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text().rfind("下载失败: ", 0), 0u) << r.error_text();
    EXPECT_TRUE(test::file_names(updates()).empty());
}

TEST_F(UpdateDownload, refused_addresses_never_connect) {
    const size_t before = connections();
    // Neither an upper-case kind nor a missing one is taken for this .dmg address.
    for (auto kind : {std::optional<std::string>("DMG"), std::optional<std::string>()})
        EXPECT_FALSE(download("/files/Quillbox-1.20.0.dmg", "Quillbox.dmg", kind).ok());
    auto http = download_update_package(
        sink_events_, {"http://dl.quillbox.test/Quillbox.dmg", "Quillbox.dmg", "dmg"}, platform_);
    EXPECT_EQ(http.error_text(), "仅支持 HTTPS 下载地址");
    EXPECT_EQ(connections(), before);
    EXPECT_TRUE(sink_->progress("update-download-progress").empty());
}

TEST_F(UpdateDownload, the_deadline_covers_the_body_and_a_second_writer_is_refused) {
    // Set before the thread starts. The wait below lasts about 2 s at most, so the first download
    // still runs when the second asks.
    platform_.download.total_timeout = std::chrono::seconds(3);
    auto first = std::async(std::launch::async,
                            [&] { return download("/stall/Quillbox-1.20.0.dmg", "Quillbox.dmg"); });
    // Wait for the first block of the stalled body.
    for (int i = 0; i < 200 && sink_->progress("update-download-progress").size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Another address but the same saved name, and the name is what clashes.
    auto second = download("/files/Quillbox-1.20.0.dmg", "Quillbox.dmg");
    EXPECT_EQ(second.error_text(), "下载失败: 已有相同安装包正在下载");
    auto r = first.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text().rfind("下载失败: ", 0), 0u) << r.error_text();
    EXPECT_NE(r.error_text().find("timed out"), std::string::npos) << r.error_text();
    // Free again once the first has ended.
    EXPECT_TRUE(download("/files/Quillbox-1.20.0.dmg", "Quillbox.dmg").ok());
}

TEST(UpdateDirs, need_a_cache_folder) {
    const char* home = std::getenv("HOME");
    // Copied, as setenv may overwrite the string getenv points to.
    const std::string saved = home ? home : "";
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", "/proc/version/x", 1);
    // /proc/version is a file, so not even root can create a folder beneath it.
    auto r = updates_dir();
    EXPECT_EQ(r.error_text().rfind("创建更新目录失败: ", 0), 0u);
    ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace qb

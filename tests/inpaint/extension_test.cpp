/*
 * Checks the inpaint model's path from catalogue to installed file, and the manifest and address
 * rules along the way. The parsing tests call their functions directly, while the install tests go
 * through the command table against a loopback HTTPS server. In those, a test writes
 * extensions.json into the server's directory, the install command fetches it, downloads the file
 * it names, checks the model and installs it in a temporary home. The server and its directory are
 * shared by the suite, so a test must write the catalogue before it installs. The last test uses
 * the full table to show that a local install does not hold up other requests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "download/extension_catalogue.h"
#include "fixture.h"
#include "lib/command_table.h"
#include "support/https_server.h"
#include "support/image_files.h"
#include "support/test_images.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_text;
using test::TempDir;
using test::write_text;

// Passed in wherever a catalogue entry may be unusable. Its version differs from the 2.0.0 used in
// the catalogues, so a result shows which source it came from.
const RemoteExtensionInfo kFallback{"0.1.0", "https://hub.quillbox.test/lama-onnx/lama_fp32.onnx"};

// Compares the text byte for byte, so key order, two-space indent and the missing final newline
// are part of the format. The time is written as whole seconds since 1970, in a string rather than
// a number.
TEST(ExtensionManifest, is_written_in_its_fixed_layout) {
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    EXPECT_EQ(manifest_text("inpaint", "0.1.0", at),
              "{\n  \"id\": \"inpaint\",\n  \"version\": \"0.1.0\",\n  \"installedAt\": "
              "\"1700000000\"\n}");
    // Five seconds before the epoch would be -5; the writer clamps it to 0, so the field holds no
    // minus sign.
    const auto before_1970 = std::chrono::system_clock::time_point(std::chrono::seconds(-5));
    EXPECT_NE(manifest_text("x", "1", before_1970).find("\"installedAt\": \"0\""),
              std::string::npos);
}

// The manifest is read as a whole or not at all. An unknown key is ignored, but a missing key, a
// numeric installedAt or a repeated key gives no manifest, even when the version itself could be
// read.
TEST(ExtensionManifest, reads_only_a_complete_manifest_without_repeated_keys) {
    struct Case {
        const char* text;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {R"({"id":"inpaint","version":"1.2.0","installedAt":"5"})", "1.2.0"},
        {R"({"id":"inpaint","version":"1.2.0","installedAt":"5","extra":[1]})", "1.2.0"},
        {R"({"id":"inpaint","version":"1.2.0"})", std::nullopt},
        {R"({"id":"inpaint","version":"1.2.0","installedAt":5})", std::nullopt},
        {R"({"id":"inpaint","version":"1.2.0","version":"9.9.9","installedAt":"5"})", std::nullopt},
        {R"([1,2])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto m = parse_extension_manifest(c.text);
        EXPECT_EQ(m ? std::optional<std::string>(m->version) : std::nullopt, c.version);
    }
}

// A faulty entry is replaced whole and not patched field by field. With version 2.0.0 but no
// downloadUrl, the result has the fallback's version 0.1.0 too, so a version is not paired with
// another release's address. Repeated keys count as a fault both inside the entry and at the top
// level.
TEST(ExtensionCatalogue, entries_fall_back_on_any_fault) {
    struct Case {
        const char* body;
        RemoteExtensionInfo inpaint;
    };
    const RemoteExtensionInfo listed{"2.0.0", "https://hub.quillbox.test/m.onnx"};
    const Case cases[] = {
        {R"({"inpaint":{"version":"2.0.0","downloadUrl":"https://hub.quillbox.test/m.onnx","x":1}})",
         listed},
        {R"({"inpaint":null})", kFallback},
        {R"({"inpaint":{"version":2,"downloadUrl":"https://hub.quillbox.test/m.onnx"}})",
         kFallback},
        {R"({"inpaint":{"version":"2.0.0"}})", kFallback},
        {R"({"inpaint":{"version":"2.0.0","version":"3","downloadUrl":"u"}})", kFallback},
        {R"({"inpaint":{"version":"2.0.0","downloadUrl":"u"},"inpaint":{}})", kFallback},
        {"<html>", kFallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_inpaint_entry(c.body, kFallback), c.inpaint);
    }

    // This entry follows a looser rule: the version alone is enough. The addresses it leaves out
    // stay empty and are not filled from the fallback, whose files belong to version 0.1.0. A
    // null, missing or repeated-key entry still gives the full fallback.
    const RemoteInfo fallback = markitdown_catalogue_fallback();
    EXPECT_EQ(fallback.version, "0.1.0");
    EXPECT_FALSE(fallback.downloadUrl);
    EXPECT_TRUE(fallback.downloadUrlWin->ends_with("/extensions/markitdown-0.1.0-win-x64.zip"));
    EXPECT_TRUE(fallback.downloadUrlMac->ends_with("/extensions/markitdown-0.1.0-mac-arm64.zip"));
    EXPECT_EQ(read_markitdown_entry(R"({"markitdown":{"version":"0.2.0"}})", fallback),
              (RemoteInfo{"0.2.0", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt}));
    EXPECT_EQ(read_markitdown_entry(R"({"markitdown":null})", fallback), fallback);
    EXPECT_EQ(read_markitdown_entry(R"({"markitdown":{"version":"1","version":"2"}})", fallback),
              fallback);
    EXPECT_EQ(read_markitdown_entry(R"({"other":1})", fallback), fallback);
}

TEST(ExtensionCatalogue, an_unreachable_catalogue_gives_the_fallback) {
    // A loopback port where no server is expected, so the fetch fails without leaving the machine.
    // The caller gets a usable entry and not an error.
    CatalogueSource closed{"https://127.0.0.1:9/extensions.json", {}};
    EXPECT_EQ(fetch_remote_info(closed, kFallback), kFallback);
}

// The loopback server under trusted names, with the model and catalogue bodies it serves.
struct Served {
    // Must stay above the server, which is built from this path. Members are destroyed in reverse
    // order, so the server also goes before its directory does.
    TempDir root;
    test::HttpsServer server{root.path(), "hub.quillbox.test,svc.quillbox.test"};
    Served() {
        fs::copy_file(test::tiny_model("fill_padded"), root / "model.onnx");
        fs::copy_file(test::tiny_model("badnames"), root / "badnames.onnx");
        // Created empty and then grown to 30,000,000 bytes, so the test writes no content itself.
        // It stands for a body that arrives in full but is too small to be the model.
        write_text(root / "short.bin", "");
        fs::resize_file(root / "short.bin", 30'000'000);
    }
    // The port is known only once the server runs, so addresses are built at call time. The host
    // must be a name that config() both trusts and resolves to the server.
    std::string url(const std::string& host, const std::string& path) const {
        return "https://" + host + ":" + std::to_string(server.port()) + path;
    }
};

// Shares one server across the suite, while the base class gives each test a fresh home. What one
// test installs is therefore not seen by the next, but the served extensions.json is.
class Extension : public test::InpaintHome {
  protected:
    // Runs before the first SetUp, which matters because SetUp calls table() and that reads
    // served_ through config().
    static void SetUpTestSuite() { served_ = new Served; }
    static void TearDownTestSuite() { delete served_; }

    InpaintExtensionConfig config() const {
        InpaintExtensionConfig c;
        DownloadOptions o;
        // The three settings work together: these names pass the address check, the CA file lets
        // the server's certificate verify, and the resolve entries send the names to the loopback
        // server. The catalogue and the model download use the same options.
        o.trusted_hosts = {"hub.quillbox.test", "svc.quillbox.test"};
        o.test_ca_file = served_->server.ca_file();
        o.test_resolve = {served_->server.resolve("hub.quillbox.test"),
                          served_->server.resolve("svc.quillbox.test")};
        // Generous: the loopback server shares a busy machine; the stall case sets its own.
        o.stall_timeout = 30s;
        c.catalogue = {served_->url("svc.quillbox.test", "/files/extensions.json"), o};
        c.fallback = kFallback;
        c.download = o;
        return c;
    }
    std::span<const CommandRow> table() override {
        // Stored in the fixture because the returned span does not own the rows. A local vector
        // would leave it dangling.
        rows_ = inpaint_rows(config());
        return rows_;
    }
    // The catalogue names `path` on the model host.
    void catalogue(const std::string& path, const std::string& version = "2.0.0") {
        // The file sits in the server's root and is fetched as /files/extensions.json. Installs
        // read it afresh, so rewriting it between two calls is enough to change what the second
        // one downloads.
        write_text(
            served_->root / "extensions.json",
            Json{{"inpaint",
                  {{"version", version}, {"downloadUrl", served_->url("hub.quillbox.test", path)}}}}
                .dump());
    }
    // Where the download collects its bytes before the install. It lies under the XDG_CACHE_HOME
    // that the fixture sets.
    std::string part() const {
        return home_ / "cache/com.merrowfield.quillbox/extensions/lama_fp32.onnx.part";
    }

    static Served* served_;
};
Served* Extension::served_ = nullptr;

TEST_F(Extension, installs_from_the_catalogue_with_progress) {
    ASSERT_TRUE(served_->server.running());
    // The same model is served with and without a length, since progress is worked out differently
    // for the two. The second round installs over the first, so replacing an installed model is
    // covered too.
    for (const char* path : {"/files/model.onnx", "/nolength/model.onnx"}) {
        SCOPED_TRACE(path);
        catalogue(path);
        // The log outlives a call, so without this the second round would also count the first
        // round's events.
        events_->clear();
        auto r = call("install_inpaint_extension", Json{{"progressId", "p1"}});
        ASSERT_TRUE(r.ok()) << r.error_text();
        EXPECT_EQ((*r)["available"], true);
        EXPECT_EQ((*r)["source"], "extension");
        EXPECT_EQ((*r)["version"], "2.0.0");
        EXPECT_FALSE(fs::exists(part()));
        std::vector<int> percents;
        std::vector<std::string> messages;
        for (const auto& e : events_->all()) {
            EXPECT_EQ(e.name, "inpaint-extension-progress");
            EXPECT_EQ(e.payload["progressId"], "p1");
            percents.push_back(e.payload["percent"]);
            messages.push_back(e.payload["message"]);
        }
        // Four is the least a good install can send: connecting, one download step, installing and
        // done. Counting from the back, size - 3 is therefore the last download step, however many
        // there were.
        ASSERT_GE(percents.size(), 4u);
        EXPECT_EQ(messages.front(), "正在连接…");
        EXPECT_EQ(messages[messages.size() - 2], "正在安装模型…");
        EXPECT_EQ(messages.back(), "装好了，可以智能消除了");
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        // With a known length the messages show a percentage and the download ends at 80. Without
        // one there is no total to divide by, so the bar goes to 40 and the text counts megabytes.
        // The last count is 50 because the padded model meets the size floor of 52,428,800 bytes,
        // which is 50 × 1,048,576.
        if (std::string_view(path).starts_with("/files")) {
            EXPECT_EQ(percents[percents.size() - 3], 80);
            EXPECT_TRUE(messages[1].starts_with("正在下载消除模型… ")) << messages[1];
            EXPECT_TRUE(messages[1].ends_with("%")) << messages[1];
        } else {
            EXPECT_EQ(percents[1], 40);
            EXPECT_EQ(messages[1], "正在下载消除模型… 0 MB");
            EXPECT_EQ(messages[percents.size() - 3], "正在下载消除模型… 50 MB");
        }
    }
}

TEST_F(Extension, download_faults_answer_their_own_texts) {
    struct Case {
        std::string url;
        std::string error;
    };
    const std::string port = std::to_string(served_->server.port());
    // The redirect cases show that the address rules hold for the target of a redirect, not just
    // for the first address. A trusted name must match from a dot boundary to the end of the host:
    // evilhub fails the first part and .test.evil the second. In the @ case the trusted name is
    // mere user info and the host is evil.test. The badnames file downloads well and is refused
    // later, by the model check.
    const Case cases[] = {
        {served_->url("hub.quillbox.test", "/nolength/short.bin"), "下载的模型不完整，请重试"},
        {served_->url("hub.quillbox.test", "/truncate/model.onnx"), "下载中断: "},
        {served_->url("hub.quillbox.test", "/files/missing.onnx"), "下载失败: "},
        {served_->url("hub.quillbox.test", "/redirect-http/model.onnx"), "仅支持 HTTPS 下载"},
        {served_->url("hub.quillbox.test", "/redirect-host/model.onnx"), "下载地址不在信任列表"},
        {"http://hub.quillbox.test:" + port + "/files/model.onnx", "仅支持 HTTPS 下载"},
        {"https://evilhub.quillbox.test/m.onnx", "下载地址不在信任列表"},
        {"https://hub.quillbox.test.evil/m.onnx", "下载地址不在信任列表"},
        {"https://hub.quillbox.test@evil.test/m.onnx", "下载地址不在信任列表"},
        {"https://not a url/", "下载地址无效"},
        {served_->url("hub.quillbox.test", "/files/badnames.onnx"), "模型文件损坏或不是消除模型: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        write_text(served_->root / "extensions.json",
                   Json{{"inpaint", {{"version", "2.0.0"}, {"downloadUrl", c.url}}}}.dump());
        auto r = call("install_inpaint_extension");
        ASSERT_FALSE(r.ok());
        // Texts ending in a colon are followed by a detail that varies, so the comparison covers
        // the expected prefix.
        EXPECT_EQ(r.error_text().substr(0, c.error.size()), c.error) << r.error_text();
        // A failed install leaves no model behind. The cases share one home, so a leftover from an
        // earlier case would show here as well.
        EXPECT_FALSE(model_path());
        if (c.error == "下载的模型不完整，请重试") {
            EXPECT_FALSE(fs::exists(part()));
        }
    }
    // A body that stops coming fails once the stall timeout passes.
    DownloadOptions o = config().download;
    // Replaces the 30 s from config(), which would make this case wait much longer.
    o.stall_timeout = 2s;
    // Calls the download directly, without catalogue or install, so the short timeout applies to
    // this one transfer.
    auto stalled = download_model_file(
        Emitter{}, served_->url("hub.quillbox.test", "/stall/model.onnx"), files_ / "s.part", o);
    EXPECT_TRUE(stalled.error_text().starts_with("下载失败: ")) << stalled.error_text();

    // A user@ prefix names the trusted host itself.
    EXPECT_TRUE(check_download_address("https://user@hub.quillbox.test/m.onnx", o).ok());
    // Subdomains of a trusted host pass, and the next check shows that letter case in the host is
    // ignored.
    EXPECT_TRUE(check_download_address("https://a.hub.quillbox.test/m.onnx", o).ok());
    EXPECT_TRUE(check_download_address("https://HUB.QUILLBOX.TEST/m.onnx", o).ok());
}

// The build's own addresses pass the download's checks: https on one of the six trusted hosts.
TEST(InpaintAddresses, the_built_in_fallback_is_a_trusted_https_address) {
    // The fallback is used when the catalogue cannot be, so its host must be in the trusted list.
    // If one changes without the other, such an install would be refused.
    const auto config = default_inpaint_extension_config();
    EXPECT_EQ(config.download.trusted_hosts.size(), 6u);
    EXPECT_EQ(config.fallback.version, "0.1.0");
    EXPECT_TRUE(check_download_address(config.fallback.downloadUrl, config.download).ok())
        << config.fallback.downloadUrl;
    EXPECT_TRUE(config.catalogue.url.starts_with("https://"));
}

// The download owns the range from 5 to 80 of the bar. Half of the file gives 5 + 75 × 0.5 = 42.5,
// reported as 42. More bytes than announced stay at 80, so the bar does not pass the install step.
TEST(DownloadPercent, runs_from_5_to_80) {
    EXPECT_EQ(download_percent(0, 200'000'000), 5);
    EXPECT_EQ(download_percent(100'000'000, 200'000'000), 42);
    EXPECT_EQ(download_percent(200'000'000, 200'000'000), 80);
    EXPECT_EQ(download_percent(300'000'000, 200'000'000), 80);
}

TEST_F(Extension, installs_from_a_picked_file_and_uninstalls) {
    write_text(files_ / "small.onnx", "");
    fs::resize_file(files_ / "small.onnx", 10'000'000);
    struct Case {
        std::string path;
        std::string error;
    };
    // A directory gets the same answer as a missing file. The badnames model gets past the size
    // check and fails when its contents are checked, which is why its text differs from that of
    // small.onnx.
    const Case cases[] = {
        {files_ / "small.onnx", "模型文件过小，请确认选的是 lama_fp32.onnx"},
        {files_.path(), "找不到模型文件"},
        {files_ / "none.onnx", "找不到模型文件"},
        {test::tiny_model("badnames"), "模型文件损坏或不是消除模型: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = call("install_inpaint_extension_from_path", Json{{"path", c.path}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error_text().substr(0, c.error.size()), c.error) << r.error_text();
    }
    EXPECT_FALSE(fs::exists(inpaint_extension_dir() + "/lama_fp32.onnx"));

    // Spaces and the newline around the path are trimmed before use. No version is given, so the
    // install records 0.1.0.
    auto r = call("install_inpaint_extension_from_path",
                  Json{{"path", "  " + test::tiny_model("fill_padded") + " \n"}});
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ((*r)["version"], "0.1.0");
    EXPECT_EQ((*r)["modelPath"], inpaint_extension_dir() + "/lama_fp32.onnx");
    auto manifest = parse_extension_manifest(read_text(inpaint_extension_dir() + "/manifest.json"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, "0.1.0");
    EXPECT_EQ(manifest->id, "inpaint");
    // Picking the installed file itself keeps it whole.
    r = call("install_inpaint_extension_from_path",
             Json{{"path", inpaint_extension_dir() + "/lama_fp32.onnx"}, {"version", "0.3.0"}});
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ((*r)["version"], "0.3.0");
    // Here source and target are the same file, and opening the target for writing would empty the
    // source. Equal sizes show that this did not happen, while the version above shows that the
    // manifest was still renewed.
    EXPECT_EQ(fs::file_size(inpaint_extension_dir() + "/lama_fp32.onnx"),
              fs::file_size(test::tiny_model("fill_padded")));

    const std::string in = test::write_png(files_ / "a.png", test::smooth_image(64, 64));
    const Json erase{{"inputPath", in},
                     {"outputPath", files_ / "o.png"},
                     {"regions", Json::array({Json::array({0.2, 0.2, 0.3, 0.3})})}};
    // Runs before the uninstall to prove the request itself is valid. When the same request fails
    // below, the cause is the removed model, and a model loaded by this earlier call is not used
    // in its place.
    auto erased = call("inpaint_image", erase);
    ASSERT_TRUE(erased.ok()) << erased.error_text();

    auto removed = call("uninstall_inpaint_extension");
    ASSERT_TRUE(removed.ok()) << removed.error_text();
    // Comparing the dumped text pins the full set of keys. Version and modelPath are present as
    // null, and installDir is still given although nothing is installed.
    const Json empty{{"available", false},   {"source", "none"},
                     {"version", nullptr},   {"installDir", inpaint_extension_dir()},
                     {"modelPath", nullptr}, {"canInstall", true}};
    EXPECT_EQ(removed->dump(), empty.dump());
    EXPECT_EQ(call("inpaint_image", erase).error_text(), "还没装消除模型，先到侧栏点一下安装");
    // Uninstalling with nothing installed succeeds, so a caller may repeat it.
    EXPECT_TRUE(call("uninstall_inpaint_extension").ok());
}

TEST_F(Extension, the_size_floor_decides_what_counts_as_installed) {
    fs::create_directories(inpaint_extension_dir());
    ASSERT_TRUE(write_extension_manifest(inpaint_extension_dir(), "inpaint", "0.4.0").ok());
    const std::string model = inpaint_extension_dir() + "/lama_fp32.onnx";
    // One byte below the floor and exactly on it. The file holds nothing but zeros, so the status
    // goes by size and does not look into the model. The version comes from the manifest and is
    // reported in both cases.
    for (std::uint64_t size : {52'428'799ull, 52'428'800ull}) {
        SCOPED_TRACE(size);
        // Empties the file from the previous round, so resize_file sets the whole length anew.
        write_text(model, "");
        fs::resize_file(model, size);  // sparse: no disk used
        auto s = call("get_inpaint_extension_status");
        ASSERT_TRUE(s.ok());
        const bool in = size == 52'428'800;
        EXPECT_EQ((*s)["available"], in);
        EXPECT_EQ((*s)["source"], in ? "extension" : "none");
        EXPECT_EQ((*s)["modelPath"], in ? Json(model) : Json(nullptr));
        EXPECT_EQ((*s)["version"], "0.4.0");
    }
}

class LocalInstall : public test::InpaintHome {};

// The full table: a local install runs on the blocking pool, so the request thread still answers.
TEST_F(LocalInstall, leaves_the_request_thread_free) {
    // A second instance beside the fixture's own, built after SetUp has set the environment, so it
    // installs into the temporary home.
    InProcess all(command_table());
    // launch::async forces a thread; a deferred call would not start until get(). The future is
    // declared after the command instance and its destructor waits, so a failed assertion below
    // cannot destroy that instance while the install is using it.
    auto install = std::async(std::launch::async, [&] {
        return all.call_json("install_inpaint_extension_from_path",
                             Json{{"path", test::tiny_model("fill_padded")}}.dump());
    });
    // Gives the install time to start, so that file_stat really meets a running one.
    std::this_thread::sleep_for(20ms);
    auto stat = all.call_json("file_stat", Json{{"path", test::tiny_model("fill")}}.dump());
    ASSERT_TRUE(stat.ok()) << stat.error_text();
    // Answered while the install (a model check and a 50 MB synced copy) still runs.
    EXPECT_EQ(install.wait_for(0ms), std::future_status::timeout);
    auto installed = install.get();
    ASSERT_TRUE(installed.ok()) << installed.error_text();
}

}  // namespace
}  // namespace qb

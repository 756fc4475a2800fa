/*
 * Takes the MarkItDown extension through status, install, conversion and removal, using a loopback
 * HTTPS server and packages made by a Python script. The fixture gives each of its tests fresh
 * home folders and command rows built from a test configuration, while the server and its folder
 * are shared by the suite; a test that installs from the catalogue therefore writes the catalogue
 * first. Install failures are checked against a converter already in place, which must keep
 * working. Separate tests cover entry names, unpacking limits and the default configuration.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "lib/command_table.h"
#include "lib/in_process.h"
#include "lib/rows_markitdown.h"
#include "markitdown_extension/markitdown_extension.h"
#include "markitdown_extension/package.h"
#include "support/event_log.h"
#include "support/https_server.h"
#include "support/processes.h"
#include "support/python.h"
#include "support/temp_dir.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_text;
using test::TempDir;
using test::write_text;

// Texts that more than one case expects. They are compared in full, so a reworded message has to
// be changed here too.
const char* kNotUploaded = "扩展包还没传到下载站，浏览器也下不到。等包上传后再装，或先用本地 zip。";
const char* kUntrusted = "下载地址不受信任";
const char* kCannotOpen = "这个包打不开，用浏览器另下一个，再点「从本地安装」";
const char* kWrongSystem =
    "这个包不是 Linux 用的。换 markitdown-*-linux-x64.zip，或「从本地安装」选 Linux 包。";

std::string packages() {
    return test::fixture_dir({"tests/markitdown/make_packages.py"});
}
// An empty name gives the packages folder itself, which one case uses as a path that is no file.
std::string package(const std::string& name) {
    return packages() + "/" + name;
}

// Gives the digest in upper-case hex, so the installer has to accept that form from the catalogue.
std::string sha256_of(const std::string& path) {
    const std::string data = read_text(path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < size; ++i) {
        // Two hex digits and the closing NUL that snprintf writes.
        char b[3];
        std::snprintf(b, sizeof b, "%02X", digest[i]);
        hex += b;
    }
    return hex;
}

// The loopback server: the bucket and the service under test names, serving the packages.
struct Served {
    // Declared before `server`, which is built from its path; members are initialised in the order
    // of declaration.
    TempDir root;
    test::HttpsServer server{root.path(),
                             "dl.quillbox.test,cdn.dl.quillbox.test,svc.quillbox.test"};
    Served() {
        // The packages arrive after the server has been built, and catalogues are written later
        // still, so the server must find files added while it exists.
        for (const auto& e : fs::directory_iterator(packages()))
            fs::copy_file(e.path(), root / e.path().filename().string());
    }
    // The port is chosen at run time, so addresses can't be constants. A host named here must also
    // be among those `config` resolves to the server.
    std::string url(const std::string& path, const std::string& host = "dl.quillbox.test") const {
        return "https://" + host + ":" + std::to_string(server.port()) + path;
    }
};

class Markitdown : public ::testing::Test {
  protected:
    // One server serves the whole suite, so files that a test writes into its folder are still
    // there for the tests that follow.
    static void SetUpTestSuite() { served_ = new Served; }
    static void TearDownTestSuite() { delete served_; }

    // The environment comes first, so that the extension's folder falls inside this test's own
    // home. QB_FAKE_ARGS_LOG names the file where the packaged fake converter records its
    // arguments.
    void SetUp() override {
        ::setenv("HOME", home_.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
        ::setenv("QB_FAKE_ARGS_LOG", (files_ / "args.log").c_str(), 1);
        // Kept as a member declared before `calls_`, so the rows outlive the caller built from
        // them.
        rows_ = markitdown_rows(config());
        calls_ = std::make_unique<InProcess>(rows_);
        calls_->app().events.set_sink(events_);
    }
    // Ends the caller while the event log and the temporary folders still exist.
    void TearDown() override { calls_.reset(); }

    MarkitdownConfig config() const {
        MarkitdownConfig c;
        DownloadOptions o;
        // The `cdn.` name is left out on purpose of the cases: a catalogue address on it is still
        // accepted below, because it lies under a trusted host.
        o.trusted_hosts = {"dl.quillbox.test", "svc.quillbox.test"};
        o.test_ca_file = served_->server.ca_file();
        // These names exist in no public DNS; each is pointed at the loopback server, and the
        // server's own authority vouches for its certificate.
        for (auto host : {"dl.quillbox.test", "cdn.dl.quillbox.test", "svc.quillbox.test"})
            o.test_resolve.push_back(served_->server.resolve(host));
        // Generous: the loopback server shares a busy machine; the stall case sets its own.
        o.stall_timeout = 30s;
        // The catalogue and the package download share the same options, so both follow the same
        // list of hosts.
        c.catalogue = {served_->url("/files/extensions.json", "svc.quillbox.test"), o};
        c.fallback = markitdown_catalogue_fallback();
        // Used when the catalogue entry carries no address, as in the last case of the catalogue
        // test.
        c.package_url = served_->url("/files/good.zip");
        c.download = o;
        // Short enough that the hung converter reaches its limit within a test, yet the ordinary
        // conversions must finish inside it.
        c.convert_timeout = 2s;
        return c;
    }

    // Replaces the one served catalogue, so the next install sees this entry alone.
    void catalogue(const Json& entry) {
        write_text(served_->root / "extensions.json", Json{{"markitdown", entry}}.dump());
    }

    Result<Json> call(std::string_view command, const Json& args = Json::object()) {
        return calls_->call_json(command, args.dump());
    }

    std::string dir() const { return markitdown_extension_dir(); }
    // The installed converter still works: its program and its manifest's version.
    void expect_installed(const std::string& version) {
        auto s = call("get_markitdown_extension_status");
        ASSERT_TRUE(s.ok());
        EXPECT_EQ((*s)["available"], true);
        EXPECT_EQ((*s)["version"], version);
        // Nothing but the extension itself beside it: no staging or old folder left behind.
        EXPECT_EQ(test::file_names(home_ / "data/com.merrowfield.quillbox/extensions"),
                  std::vector<std::string>{"markitdown"});
    }

    // Inputs and logs live in `files_`, apart from this folder, so that its listing can be checked
    // for strays after installs.
    TempDir home_;
    TempDir files_;
    std::shared_ptr<test::EventLog> events_ = std::make_shared<test::EventLog>();
    std::vector<CommandRow> rows_;
    std::unique_ptr<InProcess> calls_;
    static Served* served_;
};
Served* Markitdown::served_ = nullptr;

TEST_F(Markitdown, status_finds_the_program_in_its_three_places_only) {
    auto s = call("get_markitdown_extension_status");
    ASSERT_TRUE(s.ok());
    const Json none{{"available", false},
                    {"source", "none"},
                    {"version", nullptr},
                    {"installDir", dir()},
                    {"binaryPath", nullptr},
                    {"canInstall", true},
                    {"downloadUrl", config().package_url}};
    EXPECT_EQ(s->dump(), none.dump());

    // A folder called markitdown is no program; the manifest's version shows regardless.
    fs::create_directories(dir() + "/markitdown");
    // Writes a manifest with no program beside it, to show that the version is read independently
    // of whether anything can run.
    ASSERT_TRUE(write_markitdown_manifest(dir(), "0.4.0").ok());
    s = call("get_markitdown_extension_status");
    EXPECT_EQ((*s)["available"], false);
    EXPECT_EQ((*s)["version"], "0.4.0");

    // Each place found, and the earlier place wins over a later one.
    auto found = [&](const std::string& place) {
        // Makes only the folders above the program, since the place itself has to be a file.
        fs::create_directories(fs::path(dir() + "/" + place).parent_path());
        write_text(dir() + "/" + place, "#!/bin/sh\n");
        return (*call("get_markitdown_extension_status"))["binaryPath"];
    };
    // The places are filled from the lowest rank upwards while the earlier ones stay, so each
    // answer shows rank as well: `bin/markitdown` beats `markitdown/markitdown`, and a plain
    // `markitdown` beats `bin/markitdown`.
    EXPECT_EQ(found("markitdown/markitdown"), dir() + "/markitdown/markitdown");
    EXPECT_EQ(found("bin/markitdown"), dir() + "/bin/markitdown");
    // A folder and a file can't share the name `markitdown`, so the folder has to go first;
    // `bin/markitdown` remains as the rival.
    fs::remove_all(dir() + "/markitdown");
    EXPECT_EQ(found("markitdown"), dir() + "/markitdown");
    s = call("get_markitdown_extension_status");
    EXPECT_EQ((*s)["available"], true);
    EXPECT_EQ((*s)["source"], "extension");
    // A link to a regular file counts.
    fs::remove_all(dir());
    fs::create_directories(dir());
    // The target is a zip, so what counts is that the link leads to a regular file, not what the
    // file holds.
    fs::create_symlink(package("good.zip"), dir() + "/markitdown");
    EXPECT_EQ((*call("get_markitdown_extension_status"))["available"], true);
}

TEST_F(Markitdown, installs_from_the_catalogue_with_progress) {
    // Checked first, so that a server that failed to start isn't taken for an install fault.
    ASSERT_TRUE(served_->server.running());
    struct Case {
        Json entry;
        std::string version;
    };
    // A version in the catalogue wins over the package's manifest. The second case names none, so
    // the manifest's 0.1.0 shows; it also uses a host below a trusted one and a digest that must
    // match. The third falls back to `package_url`.
    const Case cases[] = {
        // This system's package wins over the generic one.
        {{{"version", "0.3.0"},
          {"downloadUrl", served_->url("/files/windows.zip")},
          {"downloadUrlLinux", served_->url("/files/good.zip")}},
         "0.3.0"},
        {{{"downloadUrl", served_->url("/nolength/good.zip", "cdn.dl.quillbox.test")},
          {"sha256", sha256_of(package("good.zip"))}},
         "0.1.0"},
        // No address at all: the built-in package.
        {{{"version", "0.5.0"}}, "0.5.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.dump());
        catalogue(c.entry);
        // The events of the previous case would otherwise be counted into this one's progress.
        events_->clear();
        auto r = call("install_markitdown_extension", Json{{"progressId", "p7"}});
        ASSERT_TRUE(r.ok()) << r.error_text();
        EXPECT_EQ((*r)["available"], true);
        EXPECT_EQ((*r)["version"], c.version);
        EXPECT_EQ((*r)["binaryPath"], dir() + "/bin/markitdown");
        struct stat st {};
        ASSERT_EQ(::stat((dir() + "/bin/markitdown").c_str(), &st), 0);
        // The program must be executable after unpacking, whatever the process that starts it.
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_FALSE(fs::exists(dir() + "/_pkg.zip"));
        expect_installed(c.version);
        std::vector<std::pair<int, std::string>> progress;
        for (const auto& e : events_->all()) {
            EXPECT_EQ(e.name, "markitdown-extension-progress");
            EXPECT_EQ(e.payload["progressId"], "p7");
            progress.emplace_back(e.payload["percent"], e.payload["message"]);
        }
        // Order, percentages and number of events are all fixed: an extra step between 20 and 70
        // would fail here.
        const std::vector<std::pair<int, std::string>> expected = {
            {5, "正在获取下载地址…"},
            {15, "开始下载文档转换扩展…"},
            {20, "正在下载，好了会自己往下走"},
            {70, "正在解压安装…"},
            {100, "装好了"}};
        EXPECT_EQ(progress, expected);
    }
}

TEST_F(Markitdown, download_faults_keep_the_working_converter) {
    // Puts version 0.1.0 in place from a local file; the faults below must leave exactly this one
    // behind.
    ASSERT_TRUE(
        call("install_markitdown_extension_from_path", Json{{"path", package("good.zip")}}).ok());
    const std::string port = std::to_string(served_->server.port());
    struct Case {
        Json entry;
        std::string error;
    };
    auto at = [](const std::string& url) { return Json{{"downloadUrlLinux", url}}; };
    // The address cases cover a scheme other than lower-case https, a trusted name with letters
    // before it and no dot, one used as the front of a longer name, and one standing before `@`,
    // where it is a user name and the host is `evil.test`. The redirect case starts on a trusted
    // host, so the check has to be repeated for where it leads.
    const Case cases[] = {
        {at("http://dl.quillbox.test:" + port + "/files/good.zip"), kUntrusted},
        {at("HTTPS://dl.quillbox.test:" + port + "/files/good.zip"), kUntrusted},
        {at("https://evildl.quillbox.test/good.zip"), kUntrusted},
        {at("https://dl.quillbox.test.evil.test/good.zip"), kUntrusted},
        {at("https://dl.quillbox.test@evil.test/good.zip"), kUntrusted},
        {at("https://"), kUntrusted},
        {at(served_->url("/redirect-host/good.zip")), kUntrusted},
        {at(served_->url("/files/missing.zip")), kNotUploaded},
        {at(served_->url("/nosuchkey/good.zip")), kNotUploaded},
        {at(served_->url("/error/500")), "下载失败，网络不稳或连不上服务器"},
        {at(served_->url("/truncate/good.zip")), "下载读到一半断了，再试一次"},
        {at(served_->url("/files/small.zip")), "扩展包过小，可能不完整"},
        {at(served_->url("/files/notzip.bin")), kCannotOpen},
        {at(served_->url("/files/windows.zip")), kWrongSystem},
        {{{"downloadUrlLinux", served_->url("/files/good.zip")}, {"sha256", std::string(64, '0')}},
         "扩展包校验不符，可能已损坏"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.dump());
        catalogue(c.entry);
        auto r = call("install_markitdown_extension");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error_text(), c.error);
        // Checked after each fault, so damage is reported under the case that caused it.
        expect_installed("0.1.0");
    }

    // A body that stops coming.
    MarkitdownConfig stalling = config();
    stalling.download.stall_timeout = 2s;
    catalogue(at(served_->url("/stall/good.zip")));
    auto r = install_markitdown_extension(Emitter{}, stalling);
    EXPECT_EQ(r.error_text(), "下载读到一半断了，再试一次");
    // A body past the memory cap is refused by its length.
    EXPECT_EQ(http_get(served_->url("/files/good.zip"), config().download, 1000).error().too_large,
              true);
}

TEST_F(Markitdown, local_packages_install_or_fail_without_touching_the_working_one) {
    // Blanks and the newline around a pasted path are trimmed before the file is opened.
    ASSERT_TRUE(call("install_markitdown_extension_from_path",
                     Json{{"path", "  " + package("good.zip") + "\n"}})
                    .ok());
    expect_installed("0.1.0");
    struct Case {
        std::string package;
        std::string error;  // empty: installs
        std::string program = "bin/markitdown";
    };
    // Refused and accepted packages are mixed. The accepted ones also report 0.1.0, so the same
    // check after each case holds whether the old converter stayed or was replaced.
    const Case cases[] = {
        {"windows.zip", kWrongSystem},
        {"slip-dotdot.zip", kCannotOpen},
        {"slip-absolute.zip", kCannotOpen},
        {"slip-backslash.zip", kCannotOpen},
        {"small.zip", "扩展包过小，可能不完整"},
        {"notzip.bin", kCannotOpen},
        {"bomb.zip", kCannotOpen},
        {"missing.zip", "这个文件读不了，换一个 zip"},
        {"", "这个文件读不了，换一个 zip"},  // the folder itself
        {"inside-dotdot.zip", ""},
        {"pkgzip.zip", ""},
        {"symlink.zip", ""},
        {"topdir.zip", ""},
        {"nested.zip", "", "markitdown/markitdown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        auto r = call("install_markitdown_extension_from_path", Json{{"path", package(c.package)}});
        if (!c.error.empty()) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error_text(), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error_text();
            EXPECT_EQ((*r)["binaryPath"], dir() + "/" + c.program);
        }
        expect_installed("0.1.0");
        EXPECT_FALSE(fs::exists(dir() + "/_pkg.zip"));
    }
    // Nothing landed outside the extension folder.
    EXPECT_EQ(test::file_names(home_.path()), (std::vector<std::string>{"data"}));
    EXPECT_EQ(test::file_names(home_ / "data/com.merrowfield.quillbox"),
              (std::vector<std::string>{"extensions"}));
    EXPECT_FALSE(fs::exists("/abs/x"));
    // What was inside: "a/../b" is b; a link entry became a plain file.
    ASSERT_TRUE(
        call("install_markitdown_extension_from_path", Json{{"path", package("inside-dotdot.zip")}})
            .ok());
    EXPECT_EQ(read_text(dir() + "/b"), "b");
    ASSERT_TRUE(
        call("install_markitdown_extension_from_path", Json{{"path", package("symlink.zip")}})
            .ok());
    // A zip stores a link as its target path in the entry's data. Written as a plain file, `link`
    // holds the text `/etc/passwd` and points nowhere.
    EXPECT_FALSE(fs::is_symlink(dir() + "/link"));
    EXPECT_EQ(read_text(dir() + "/link"), "/etc/passwd");
}

TEST(MarkitdownPackage, entry_names_stay_inside_the_folder) {
    struct Case {
        const char* name;
        std::optional<std::string> path;
    };
    // Backslashes count as separators, and `..` takes away the part before it. For `a/../../x` the
    // first `..` removes `a` and the second finds nothing left, so the name is refused. `a/..` is
    // accepted as the empty path, the folder itself, which differs from an empty name.
    const Case cases[] = {
        {"bin/markitdown", "bin/markitdown"},
        {"a/../b", "b"},
        {"a\\b", "a/b"},
        {"./a//b/", "a/b"},
        {"a/..", ""},
        {"../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"a\\..\\..\\x", std::nullopt},
        {"/abs/x", std::nullopt},
        {"\\abs\\x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(package_entry_path(c.name), c.path) << c.name;
}

TEST(MarkitdownPackage, unpacking_stops_at_the_entry_count_and_the_expanded_total) {
    TempDir out;
    const std::string good = read_text(package("good.zip"));
    // Only views the string's bytes, so `good` has to live as long as the span is used.
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(good.data()), good.size());
    // good.zip: the program, 5 MiB of payload, the manifest.
    EXPECT_FALSE(unpack_package(bytes, out.path(), {.max_entries = 2}).ok());
    // 5 << 20 is exactly the payload's 5 MiB, so the program and the manifest push the total over
    // it; 6 MiB leaves room for both. The last call unpacks into the folder the refused ones used.
    EXPECT_FALSE(unpack_package(bytes, out.path(), {.max_total_bytes = 5 << 20}).ok());
    EXPECT_TRUE(unpack_package(bytes, out.path(), {.max_total_bytes = 6 << 20}).ok());
}

TEST_F(Markitdown, converts_with_exactly_three_arguments_and_answers_each_failure) {
    EXPECT_EQ(
        call("markitdown_convert", Json{{"inputPath", "/x"}, {"outputPath", "/y"}}).error_text(),
        "还没装 MarkItDown 扩展，先去装一下");
    ASSERT_TRUE(
        call("install_markitdown_extension_from_path", Json{{"path", package("good.zip")}}).ok());
    // The fake converter behaves according to the input it is given: the `fail2` one exits with 2,
    // the `nooutput` one writes nothing and the `killed` one ends by signal 9.
    for (const char* name : {"report.docx", "fail2.docx", "nooutput.pdf", "killed.pptx"})
        write_text(files_ / name, "body of " + std::string(name));

    // Neither `made` nor `deeper` exists yet, so the command has to create both.
    const std::string out = files_ / "made/deeper/report.md";
    auto r = call("markitdown_convert",
                  Json{{"inputPath", " " + (files_ / "report.docx")}, {"outputPath", out + " "}});
    ASSERT_TRUE(r.ok()) << r.error_text();
    // The answer carries the trimmed path, without the blank that was passed in.
    EXPECT_EQ(r->dump(), (Json{{"outputPath", out}}.dump()));
    EXPECT_EQ(read_text(out), "# report.docx\n\nbody of report.docx");
    // One argument a line: input, `-o`, output. A fourth argument or an untrimmed path would show
    // here.
    EXPECT_EQ(read_text(files_ / "args.log"), files_ / "report.docx" + "\n-o\n" + out + "\n");

    struct Case {
        std::string input;
        std::string error;
    };
    const Case cases[] = {
        {files_ / "fail2.docx", "转换失败（退出码 2)"},
        {files_ / "nooutput.pdf", "转换完成但找不到输出文件"},
        {files_ / "killed.pptx", "转换失败（退出码 信号 9)"},
        {files_ / "absent.docx", "输入文件不存在"},
        {files_.path(), "输入文件不存在"},
    };
    // A death by signal is reported where the exit code would stand, and a folder as input gets
    // the same text as a missing file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto failed = call("markitdown_convert",
                           Json{{"inputPath", c.input}, {"outputPath", files_ / "o/x.md"}});
        EXPECT_EQ(failed.error_text(), c.error);
    }
    // A file where the output folder should be.
    auto blocked = call("markitdown_convert", Json{{"inputPath", files_ / "report.docx"},
                                                   {"outputPath", files_ / "report.docx/x.md"}});
    EXPECT_TRUE(blocked.error_text().starts_with("创建输出目录失败: ")) << blocked.error_text();

    ASSERT_TRUE(call("uninstall_markitdown_extension").ok());
    // Removing what is already gone succeeds with null as well, so the command can be repeated.
    auto again = call("uninstall_markitdown_extension");
    ASSERT_TRUE(again.ok()) << again.error_text();
    EXPECT_TRUE(again->is_null());
    EXPECT_FALSE(fs::exists(dir()));
}

// The full table with this configuration's rows: a hung converter holds a pool thread only, and
// its limit ends it together with what it started.
TEST_F(Markitdown, a_hung_converter_ends_at_its_limit_and_never_holds_the_request_thread) {
    std::vector<CommandRow> table;
    // The standard rows of the extension are left out and replaced by those with the 2 s limit, so
    // no command name appears twice in the table.
    for (const auto& row : command_table())
        if (std::string_view(row.name).find("markitdown") == std::string_view::npos)
            table.push_back(row);
    for (auto& row : markitdown_rows(config())) table.push_back(std::move(row));
    InProcess all(table);
    ASSERT_TRUE(all.call_json("install_markitdown_extension_from_path",
                              Json{{"path", package("good.zip")}}.dump())
                    .ok());
    write_text(files_ / "hang.docx", "x");
    // The call blocks until the converter ends, so it gets a thread of its own. The future is
    // declared after `all` and waits in its destructor, so the caller outlives the task even if an
    // ASSERT returns early.
    auto convert = std::async(std::launch::async, [&] {
        return all.call_json(
            "markitdown_convert",
            Json{{"inputPath", files_ / "hang.docx"}, {"outputPath", files_ / "h.md"}}.dump());
    });
    // Waits up to 5 s for the file that holds the child's process number, so the next call is made
    // once the converter has really started.
    for (int i = 0; i < 500 && !fs::exists(files_ / "args.log.child"); ++i)
        std::this_thread::sleep_for(10ms);
    auto stat = all.call_json("file_stat", Json{{"path", files_ / "hang.docx"}}.dump());
    ASSERT_TRUE(stat.ok()) << stat.error_text();
    // A wait of zero only asks for the state. Had `file_stat` been held up behind the conversion,
    // the result would be ready by now.
    EXPECT_EQ(convert.wait_for(0ms), std::future_status::timeout);
    // Blocks until the 2 s limit has ended the converter.
    EXPECT_EQ(convert.get().error_text(), "转换失败（超时）");
    // The converter and the process it started leave their numbers in separate files. Ending only
    // the first would leave the second running, so both are followed.
    for (const char* file : {"args.log.pid", "args.log.child"}) {
        const pid_t pid = std::stoi(read_text(files_ / file));
        EXPECT_TRUE(test::process_ends_within(pid, 5s)) << file << " " << pid << " still runs";
    }
}

TEST(MarkitdownAddresses, the_built_in_package_is_this_systems_on_a_trusted_host) {
    const auto config = default_markitdown_config();
    // The number of trusted hosts is pinned, so adding one fails here until the test is changed as
    // well.
    EXPECT_EQ(config.download.trusted_hosts.size(), 4u);
    EXPECT_TRUE(config.package_url.ends_with("/extensions/markitdown-0.1.0-linux-x64.zip"));
    EXPECT_TRUE(config.package_url.starts_with("https://"));
    // The built-in address passes through the same check as one from the catalogue, so it has to
    // lie on a host in the default list.
    EXPECT_TRUE(check_download_address(config.package_url, config.download).ok());
    EXPECT_EQ(config.convert_timeout, std::chrono::minutes(10));
}

}  // namespace
}  // namespace qb

#include "download/download.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/https_server.h"
#include "support/temp_dir.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::HttpsServer;
using test::read_text;
using test::TempDir;
using test::write_text;

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i % 251);
    return s;
}

struct Served {
    TempDir root;
    std::string body = pattern(300'000);
    HttpsServer server{root.path()};
    Served() { write_text(root / "blob.bin", body); }
};

class DownloadTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { served_ = new Served; }
    static void TearDownTestSuite() { delete served_; }
    void SetUp() override { ASSERT_TRUE(served_->server.running()); }

    DownloadOptions options(std::vector<std::string> hosts = {}) const {
        DownloadOptions o;
        o.trusted_hosts = std::move(hosts);
        o.test_ca_file = served_->server.ca_file();
        o.stall_timeout = std::chrono::seconds(1);
        return o;
    }
    Result<void, DownloadFailure> get(const std::string& path, const DownloadOptions& o,
                                      const DownloadHooks& hooks = {}) {
        return download_to_file(served_->server.url(path), target_, part_, o, hooks);
    }
    size_t requests_since(size_t mark, std::string_view what) const {
        std::string log = served_->server.log().substr(mark);
        size_t n = 0;
        for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) ++n;
        return n;
    }
    size_t log_mark() const { return served_->server.log().size(); }

    static Served* served_;
    TempDir dir_;
    std::string target_ = dir_ / "blob.bin";
    std::string part_ = dir_ / "blob.part";
};
Served* DownloadTest::served_ = nullptr;

TEST_F(DownloadTest, streams_the_body_in_blocks_into_place_and_leaves_no_part_file) {
    for (const char* path : {"/files/blob.bin", "/nolength/blob.bin", "/redirect/blob.bin"}) {
        SCOPED_TRACE(path);
        int bodies = 0;
        std::uint64_t last = 0;
        bool blocks_ok = true;
        std::optional<std::uint64_t> length;
        DownloadHooks hooks;
        hooks.on_body = [&](const ResponseHead& h) {
            ++bodies;
            length = h.length;
            blocks_ok = blocks_ok && fs::exists(part_);
        };
        hooks.on_block = [&](std::uint64_t received, const ResponseHead&) {
            blocks_ok = blocks_ok && received > last && received - last <= 65536;
            last = received;
        };
        auto r = get(path, options({"127.0.0.1"}), hooks);
        ASSERT_TRUE(r.ok()) << r.error().cause;
        EXPECT_EQ(read_text(target_), served_->body);
        EXPECT_FALSE(fs::exists(part_));
        EXPECT_EQ(bodies, 1);
        EXPECT_TRUE(blocks_ok);
        EXPECT_EQ(last, served_->body.size());
        EXPECT_EQ(length, std::string_view(path).starts_with("/nolength")
                              ? std::nullopt
                              : std::optional<std::uint64_t>(served_->body.size()));
        fs::remove(target_);
    }
}

TEST_F(DownloadTest, an_empty_body_gives_an_empty_file) {
    auto r = get("/status/204", options());
    ASSERT_TRUE(r.ok()) << r.error().cause;
    EXPECT_TRUE(fs::exists(target_));
    EXPECT_EQ(fs::file_size(target_), 0u);
}

// Failures before the body: nothing is created and an older target stays as it was.
TEST_F(DownloadTest, refuses_before_the_body_without_touching_the_files) {
    struct Case {
        std::string address;  // a path on the server, or a whole address
        std::vector<std::string> hosts;
        std::string cause;
        size_t connections;
        bool test_ca = true;
    };
    const std::string port = std::to_string(served_->server.port());
    const Case cases[] = {
        {"/status/404", {}, "404", 1},
        {"/files/missing.bin", {}, "404", 1},
        {"/redirect-http/blob.bin", {}, "refused non-HTTPS address: http://127.0.0.1", 1},
        {"/redirect-host/blob.bin", {"127.0.0.1"}, "host localhost is not in the trusted list", 1},
        {"/files/blob.bin", {"quillbox.test"}, "host 127.0.0.1 is not in the trusted list", 0},
        {"http://127.0.0.1:" + port + "/files/blob.bin", {}, "refused non-HTTPS address", 0},
        {"not an address", {}, "invalid address", 0},
        {"/files/blob.bin", {}, "certificate", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        write_text(target_, "older");
        auto o = options(c.hosts);
        if (!c.test_ca)
            o.test_ca_file.clear();
        const size_t mark = log_mark();
        const std::string url =
            c.address.starts_with("/") ? served_->server.url(c.address) : c.address;
        auto r = download_to_file(url, target_, part_, o);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().step, DownloadStep::Request);
        EXPECT_NE(r.error().cause.find(c.cause), std::string::npos) << r.error().cause;
        EXPECT_EQ(requests_since(mark, "connect"), c.connections);
        EXPECT_EQ(read_text(target_), "older");
        EXPECT_FALSE(fs::exists(part_));
    }
}

TEST_F(DownloadTest, a_body_that_breaks_off_or_stalls_fails_the_read_and_keeps_the_part_file) {
    for (const char* path : {"/truncate/blob.bin", "/stall/blob.bin"}) {
        SCOPED_TRACE(path);
        write_text(target_, "older");
        const auto start = std::chrono::steady_clock::now();
        auto r = get(path, options());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().step, DownloadStep::Read) << r.error().cause;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(read_text(target_), "older");
        EXPECT_TRUE(fs::exists(part_));
        EXPECT_LT(fs::file_size(part_), served_->body.size());
    }
}

TEST_F(DownloadTest, the_callers_checks_can_refuse_the_head_or_the_finished_file) {
    write_text(target_, "older");
    DownloadHooks head_check;
    head_check.on_response = [](const ResponseHead& h) -> Result<void> {
        return h.status == 200 ? Result<void>() : error("HTTP " + std::to_string(h.status));
    };
    auto r = get("/status/204", options(), head_check);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().step, DownloadStep::Request);
    EXPECT_EQ(r.error().cause, "HTTP 204");
    EXPECT_FALSE(fs::exists(part_));

    DownloadHooks verify;
    std::uint64_t checked = 0;
    verify.verify = [&](const std::string& part) -> Result<void> {
        checked = fs::file_size(part);
        return error("not a model");
    };
    r = get("/files/blob.bin", options(), verify);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().step, DownloadStep::Verify);
    EXPECT_EQ(r.error().cause, "not a model");
    EXPECT_EQ(checked, served_->body.size());
    EXPECT_FALSE(fs::exists(part_));
    EXPECT_EQ(read_text(target_), "older");
}

TEST_F(DownloadTest, an_unwritable_part_file_fails_its_creation) {
    part_ = dir_ / "no/such/folder/blob.part";
    auto r = get("/files/blob.bin", options());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().step, DownloadStep::CreatePart);
    EXPECT_EQ(r.error().cause, "No such file or directory");
}

TEST(TrustedHosts, match_the_host_or_a_subdomain_only) {
    const std::vector<std::string> trusted = {"example.com", "cdn.example.org"};
    struct Case {
        const char* host;
        bool ok;
    };
    for (const auto& c : std::initializer_list<Case>{{"example.com", true},
                                                     {"EXAMPLE.com", true},
                                                     {"dl.example.com", true},
                                                     {"a.b.example.com", true},
                                                     {"badexample.com", false},
                                                     {"example.com.evil", false},
                                                     {"example.org", false},
                                                     {"x.cdn.example.org", true},
                                                     {".example.com", false},
                                                     {"", false}}) {
        EXPECT_EQ(host_is_trusted(c.host, trusted), c.ok) << c.host;
    }
}

TEST(PartPath, replaces_the_last_extension_of_the_name) {
    EXPECT_EQ(part_path_for("/m/pp-ocrv5_mobile_det.onnx"), "/m/pp-ocrv5_mobile_det.part");
    EXPECT_EQ(part_path_for("/m/ppocrv5_dict.txt"), "/m/ppocrv5_dict.part");
    EXPECT_EQ(part_path_for("/u/Quillbox-1.20.0-mac-arm64.dmg"),
              "/u/Quillbox-1.20.0-mac-arm64.part");
    EXPECT_EQ(part_path_for("/u/package"), "/u/package.part");
    EXPECT_EQ(part_path_for("/u.d/package"), "/u.d/package.part");
}

}  // namespace
}  // namespace qb

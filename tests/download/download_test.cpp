/*
 * Drives the file download and the in-memory get against a loopback HTTPS server whose path
 * prefixes pick a behaviour, such as a missing length, a redirect, a stall, a cut or an error. A
 * file download goes from the request and its checks to a part file, then to the caller's
 * verification, and last into the target. The tests check which step a failure names and what is
 * left on disk. One server and its 300,000-byte body are shared by the whole fixture, while each
 * test has its own folder.
 */
#include "download/download.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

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

// Byte i is i % 251, a period that does not divide the 65536-byte block size: the second block
// starts with 25, not 0. Blocks written twice or in the wrong order therefore change the content.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i % 251);
    return s;
}

// Member order matters: the server is given root's path, so root must be built first, and it is
// destroyed last, after the server. The body is written once the server is up but before a test
// can ask for it.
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
    // The server is started once for the suite, but its state is asserted for each test, so a
    // failed start shows up as that and not as a puzzling download error.
    void SetUp() override { ASSERT_TRUE(served_->server.running()); }

    // An empty host list sets no restriction, since tests that pass none still reach 127.0.0.1.
    // The CA file makes the server's certificate verify, and the one-second stall limit keeps the
    // stalling case short.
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
    // Counts what in the part of the server's log written after mark. The mark must come from
    // log_mark() on the same log: substr throws if it lies past the end.
    size_t requests_since(size_t mark, std::string_view what) const {
        std::string log = served_->server.log().substr(mark);
        size_t n = 0;
        for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) ++n;
        return n;
    }
    size_t log_mark() const { return served_->server.log().size(); }

    static Served* served_;
    TempDir dir_;
    // Both paths are built from dir_, so they must stay declared after it. A test may reassign
    // them, as gtest makes a new fixture object for each test.
    std::string target_ = dir_ / "blob.bin";
    std::string part_ = dir_ / "blob.part";
};
Served* DownloadTest::served_ = nullptr;

TEST_F(DownloadTest, streams_the_body_in_blocks_into_place_and_leaves_no_part_file) {
    for (const char* path : {"/files/blob.bin", "/nolength/blob.bin", "/redirect/blob.bin"}) {
        SCOPED_TRACE(path);
        int bodies = 0;
        std::uint64_t last = 0;
        // The hooks collect their findings in this flag, which is checked after the transfer has
        // returned.
        bool blocks_ok = true;
        std::optional<std::uint64_t> length;
        DownloadHooks hooks;
        // Runs once the body is about to arrive, when the part file must already exist. For the
        // redirect it must still run once, for the final answer and not for the redirect's own.
        hooks.on_body = [&](const ResponseHead& h) {
            ++bodies;
            length = h.length;
            blocks_ok = blocks_ok && fs::exists(part_);
        };
        hooks.on_block = [&](std::uint64_t received, const ResponseHead&) {
            // The received count is a running total that must grow by 1 to 65536 bytes per call,
            // so 300,000 bytes need at least five calls.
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
        // Without a Content-Length the hook gets an empty optional rather than 0, so an unknown
        // length stays distinct from an empty body.
        EXPECT_EQ(length, std::string_view(path).starts_with("/nolength")
                              ? std::nullopt
                              : std::optional<std::uint64_t>(served_->body.size()));
        // Without this, the file left by one path could make the next path's content check pass.
        fs::remove(target_);
    }
}

TEST_F(DownloadTest, an_empty_body_gives_an_empty_file) {
    // Status 204 carries no body and so no block, yet the target must still be created.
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
        Refusal refusal = Refusal::none;  // none: a failed request
        bool test_ca = true;
    };
    const std::string port = std::to_string(served_->server.port());
    // The connection count shows when a refusal happens. Bad schemes, hosts and addresses given by
    // the caller are refused with 0 connections. A bad redirect target costs 1, for the server
    // that sent the redirect, and is not contacted itself.
    const Case cases[] = {
        {"/status/404", {}, "404", 1},
        {"/files/missing.bin", {}, "404", 1},
        {"/redirect-http/blob.bin",
         {},
         "refused non-HTTPS address: http://127.0.0.1",
         1,
         Refusal::not_https},
        {"/redirect-host/blob.bin",
         {"127.0.0.1"},
         "host localhost is not in the trusted list",
         1,
         Refusal::untrusted_host},
        {"/files/blob.bin",
         {"quillbox.test"},
         "host 127.0.0.1 is not in the trusted list",
         0,
         Refusal::untrusted_host},
        {"http://127.0.0.1:" + port + "/files/blob.bin",
         {},
         "refused non-HTTPS address",
         0,
         Refusal::not_https},
        {"not an address", {}, "invalid address", 0, Refusal::invalid_address},
        {"/files/blob.bin", {}, "certificate", 1, Refusal::none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        write_text(target_, "older");
        auto o = options(c.hosts);
        // With no test CA the server's certificate cannot be verified. The connection is made and
        // logged, the handshake fails, and the result is a failed request, not a refusal.
        if (!c.test_ca)
            o.test_ca_file.clear();
        const size_t mark = log_mark();
        const std::string url =
            c.address.starts_with("/") ? served_->server.url(c.address) : c.address;
        // Called directly because get() would put the server's address in front of the cases that
        // give a whole address.
        auto r = download_to_file(url, target_, part_, o);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().step,
                  c.refusal == Refusal::none ? DownloadStep::Request : DownloadStep::Refused);
        EXPECT_EQ(r.error().refusal, c.refusal);
        EXPECT_NE(r.error().cause.find(c.cause), std::string::npos) << r.error().cause;
        EXPECT_EQ(requests_since(mark, "connect"), c.connections);
        EXPECT_EQ(read_text(target_), "older");
        EXPECT_FALSE(fs::exists(part_));
    }
}

TEST_F(DownloadTest, a_body_that_breaks_off_or_stalls_fails_the_read_and_keeps_the_part_file) {
    // The first path ends the body early and the second stops sending. The stall limit of one
    // second must end the second well inside the ten seconds allowed below.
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
        // The part file holds what arrived before the break, so it must be shorter than the full
        // 300,000 bytes.
        EXPECT_LT(fs::file_size(part_), served_->body.size());
    }
}

TEST_F(DownloadTest, the_callers_checks_can_refuse_the_head_or_the_finished_file) {
    write_text(target_, "older");
    DownloadHooks head_check;
    // A 204 passes the built-in status check, as the empty-body test shows, so this refusal comes
    // from the hook alone. It is reported as a Request failure with the hook's own text, before a
    // part file exists.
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
    // The hook sees the finished part file before it replaces the target. A refusal here deletes
    // the part file, unlike a broken read, which keeps it, and the older target survives.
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
    // The missing parent folders are not created, so opening the part file fails with the system's
    // own message.
    part_ = dir_ / "no/such/folder/blob.part";
    auto r = get("/files/blob.bin", options());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().step, DownloadStep::CreatePart);
    EXPECT_EQ(r.error().cause, "No such file or directory");
}

TEST_F(DownloadTest, the_whole_transfer_cap_ends_a_slow_but_moving_body) {
    auto o = options();
    // The body keeps moving, so the stall limit does not end it; this limit covers the whole
    // transfer.
    o.total_timeout = std::chrono::seconds(1);
    const auto start = std::chrono::steady_clock::now();
    auto r = get("/slow/blob.bin", o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().step, DownloadStep::Read) << r.error().cause;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(DownloadTest, a_trusted_name_can_be_mapped_to_the_loopback_server) {
    TempDir root;
    write_text(root / "a.txt", "mapped");
    HttpsServer named(root.path(), "hub.quillbox.test");
    ASSERT_TRUE(named.running());
    DownloadOptions o;
    o.trusted_hosts = {"hub.quillbox.test"};
    o.test_ca_file = named.ca_file();
    // The name is mapped to the loopback server inside the client, so no DNS entry is needed. The
    // trust check and the certificate check still see the name, which is why the server is started
    // with it.
    o.test_resolve = {named.resolve("hub.quillbox.test")};
    auto r = http_get("https://hub.quillbox.test:" + std::to_string(named.port()) + "/files/a.txt",
                      o, 1024);
    ASSERT_TRUE(r.ok()) << r.error().cause;
    EXPECT_EQ(r->body, "mapped");
    EXPECT_EQ(r->status, 200);
}

TEST_F(DownloadTest, the_in_memory_get_keeps_its_size_cap_timeout_and_address_rules) {
    int bodies = 0;
    // The cap of 1,048,576 bytes leaves room for the 300,000-byte body, so this call tests the
    // redirect and not the cap.
    auto body =
        http_get(served_->server.url("/redirect/blob.bin"), options(), 1 << 20, [&] { ++bodies; });
    ASSERT_TRUE(body.ok()) << body.error().cause;
    EXPECT_EQ(body->body, served_->body);
    EXPECT_EQ(bodies, 1);  // the redirect's own body is not the body

    // Refused by its Content-Length, or (without one) once the body grows past the cap.
    for (const char* path : {"/files/blob.bin", "/nolength/blob.bin"}) {
        bodies = 0;
        auto capped = http_get(served_->server.url(path), options(), 1000, [&] { ++bodies; });
        ASSERT_FALSE(capped.ok()) << path;
        EXPECT_EQ(capped.error().step, DownloadStep::Read) << path;
        EXPECT_TRUE(capped.error().too_large) << path;
        // A declared length of 300,000 is refused against the cap of 1000 before the body hook
        // runs. Without a length, the body has to start before its size can be seen, so the hook
        // has run once.
        EXPECT_EQ(bodies, std::string_view(path).starts_with("/files") ? 0 : 1) << path;
    }

    auto o = options();
    o.total_timeout = std::chrono::seconds(1);
    const auto start = std::chrono::steady_clock::now();
    auto slow = http_get(served_->server.url("/slow/blob.bin"), o, 1 << 20);
    ASSERT_FALSE(slow.ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    auto status = http_get(served_->server.url("/error/500"), options(), 1000);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().step, DownloadStep::Request);
    EXPECT_NE(status.error().cause.find("500"), std::string::npos);
    // A storage service names a missing file in the body of its error answer.
    auto missing = http_get(served_->server.url("/nosuchkey/x.zip"), options(), 1000);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().step, DownloadStep::Request);
    EXPECT_NE(missing.error().cause.find("403"), std::string::npos);
    EXPECT_NE(missing.error().cause.find("NoSuchKey"), std::string::npos);

    auto refused = http_get(served_->server.url("/redirect-http/blob.bin"), options(), 1000);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().refusal, Refusal::not_https);
}

// The loopback server's own answers, read with the client library directly.
TEST_F(DownloadTest, the_server_answers_head_ranges_error_bodies_and_cors) {
    struct Reply {
        long status = 0;
        std::string body, headers;
    };
    // Error statuses are not turned into curl errors here, because CURLOPT_FAILONERROR is not set;
    // that is how the 503 body can be read.
    auto fetch = [&](const std::string& path, bool head, const char* range) {
        Reply out;
        CURL* c = curl_easy_init();
        curl_easy_setopt(c, CURLOPT_URL, served_->server.url(path).c_str());
        curl_easy_setopt(c, CURLOPT_CAINFO, served_->server.ca_file().c_str());
        curl_easy_setopt(c, CURLOPT_NOBODY, head ? 1L : 0L);
        if (range)
            curl_easy_setopt(c, CURLOPT_RANGE, range);
        // The unary plus turns the lambda into a plain function pointer, which the variadic
        // curl_easy_setopt needs. Returning less than s * n would make curl abort the transfer.
        // Body and headers share this function and differ in the string passed as u.
        auto append = +[](char* d, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(d, s * n);
            return s * n;
        };
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, append);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &out.headers);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns a Reply.
        EXPECT_EQ(curl_easy_perform(c), CURLE_OK);
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
        curl_easy_cleanup(c);
        return out;
    };
    auto head = fetch("/files/blob.bin", true, nullptr);
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_NE(head.headers.find("Content-Length: 300000"), std::string::npos);
    EXPECT_NE(head.headers.find("Access-Control-Allow-Origin: *"), std::string::npos);

    // Both ends of an HTTP byte range are included, so 100-199 is 100 bytes.
    auto part = fetch("/files/blob.bin", false, "100-199");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, served_->body.substr(100, 100));
    EXPECT_NE(part.headers.find("Content-Range: bytes 100-199/300000"), std::string::npos);

    auto failed = fetch("/error/503", false, nullptr);
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.body, "error 503\n");
}

// A suffix match needs a dot in front of the trusted name and a label before that dot. So
// badexample.com and .example.com both fail, and trusting cdn.example.org does not trust its
// parent example.org.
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
    // The dot in the folder name must not count as an extension, or the result would be /u.part.
    EXPECT_EQ(part_path_for("/u.d/package"), "/u.d/package.part");
}

}  // namespace
}  // namespace qb

/*
 * Runs the bridge without a network: requests go straight into handle() and the answer comes back
 * through a callback. The fixture joins a dispatcher with the command table, an event facility and
 * a fixture asset pack behind one bridge, and a recorder takes the events the app emits. The tests
 * then follow the three kinds of route: commands under invoke, shell calls under shell, and page
 * files taken from the pack.
 */
#include "shell/bridge.h"

#include <future>

#include <gtest/gtest.h>

#include "lib/command_table.h"
#include "shell_fixture.h"

namespace qb::shell {
namespace {

// Keeps what the app emits as [name, payload] pairs. The mutex guards seen, so a test has to hold
// it while reading, because send() may run on another thread.
class Recorder : public EventSink {
  public:
    void send(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mu);
        seen.push_back(Json::array({event, payload}));
    }
    std::mutex mu;
    Json seen = Json::array();
};

class BridgeTest : public ::testing::Test {
  protected:
    // The dispatcher is built from runtime and app, so both are declared before it. The bytes are
    // stored in a member before the pack is opened, because the pack hands out views into that
    // buffer and it has to outlive them.
    BridgeTest() : dispatcher(command_table(), runtime, app) {
        facilities.add(event_relay());
        page_bytes = test::pack_fixture(dir);
        page = AssetPack::open(page_bytes).value();
        bridge =
            std::make_unique<Bridge>(dispatcher, facilities, runtime, app, page, Bridge::Hooks{});
        app.events.set_sink(events);
    }

    // Blocks until the bridge has answered, which is what makes it sound for the callback to hold
    // a reference to the local promise. A second answer to the same request would throw, since a
    // promise takes one value.
    BridgeResponse send(std::string method, std::string path, std::string body = {},
                        std::string type = "application/json") {
        std::promise<BridgeResponse> p;
        auto f = p.get_future();
        bridge->handle(
            {std::move(method), std::move(path), "main", std::move(type), std::move(body)},
            [&p](BridgeResponse r) { p.set_value(std::move(r)); });
        return f.get();
    }
    static std::string text(const BridgeResponse& r) {
        return std::string(reinterpret_cast<const char*>(r.data()), r.size());
    }

    test::TempDir dir;
    App app;
    Runtime runtime;
    Dispatcher dispatcher;
    Facilities facilities;
    Bytes page_bytes;
    AssetPack page;
    std::unique_ptr<Bridge> bridge;
    std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
};

// Layout, with numbers in little-endian order: JSON length and blob count in 4 bytes each, one
// 8-byte length per blob, then the JSON text, then the blobs back to back. "{}" with the blob "ab"
// takes 4 + 4 + 8 + 2 + 2 = 20 bytes.
std::string binary_body(const std::string& json, const std::vector<std::string>& blobs) {
    std::string b;
    auto put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(char((v >> (8 * i)) & 0xff));
    };
    put(json.size(), 4);
    put(blobs.size(), 4);
    for (const auto& blob : blobs) put(blob.size(), 8);
    b += json;
    for (const auto& blob : blobs) b += blob;
    return b;
}

TEST_F(BridgeTest, commands_answer_json_raw_bytes_or_the_plain_rejection_text) {
    auto json = send("POST", "/__qb/invoke/pdf_default_dir", "{}");
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(json.content_type, "application/json");
    EXPECT_TRUE(text(json).ends_with("/砚帆\""));

    // The explicit length of 4 matters: without it the string would end at its leading zero byte.
    // Zero and 0xff together show that the bytes pass through with no text conversion.
    test::write_text(dir / "raw.bin", std::string("\0\1\2\xff", 4));
    auto raw = send("POST", "/__qb/invoke/pdf_read", Json{{"path", dir / "raw.bin"}}.dump());
    EXPECT_EQ(raw.status, 200);
    EXPECT_EQ(raw.content_type, "application/octet-stream");
    EXPECT_EQ(text(raw), std::string("\0\1\2\xff", 4));

    // Quotes and a line break in the name would be escaped in JSON, so the exact match below shows
    // that a rejection is sent as plain text.
    const std::string odd = dir / "无 \"引号\"\n换行";
    auto rejected = send("POST", "/__qb/invoke/pdf_read", Json{{"path", odd}}.dump());
    EXPECT_EQ(rejected.status, 500);
    EXPECT_EQ(text(rejected), "文件不存在: " + odd);

    // Command names are case-sensitive, and the next request shows that the name is
    // percent-decoded before it is looked up.
    auto unknown = send("POST", "/__qb/invoke/Pdf_read", "{}");
    EXPECT_EQ(text(unknown), "Command Pdf_read not found");
    auto encoded = send("POST", "/__qb/invoke/pdf%20read", "{}");
    EXPECT_EQ(text(encoded), "Command pdf read not found");
}

TEST_F(BridgeTest, byte_arguments_arrive_through_the_binary_form) {
    // The folder "sub" does not exist beforehand, so saving has to create it.
    const std::string path = dir / "sub/out.bin";
    std::string blob("\0\xfe\x10zz", 5);
    auto saved = send("POST", "/__qb/invoke/pdf_save",
                      binary_body(Json{{"path", path}, {"bytes", {{"$qbBin", 0}}}}.dump(), {blob}),
                      std::string(kBinaryArgsType));
    EXPECT_EQ(saved.status, 200) << text(saved);
    EXPECT_EQ(test::read_text(path), blob);

    // Damaged forms of the 20-byte body: empty, cut inside the fixed header, one byte short, one
    // byte too long, a JSON length far beyond the body, and a blob length of all ones. That last
    // one would wrap around if the lengths were simply added up, so sizes have to be compared with
    // the bytes that remain.
    const std::string good = binary_body("{}", {"ab"});
    const std::string table[] = {
        "",
        good.substr(0, 7),
        good.substr(0, good.size() - 1),
        good + "x",
        binary_body("{}", {}).replace(0, 4, "\xff\xff\xff\x7f"),
        binary_body("{}", {"ab"}).replace(8, 8, std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8)),
    };
    for (const auto& body : table) {
        auto r = send("POST", "/__qb/invoke/pdf_save", body, std::string(kBinaryArgsType));
        EXPECT_EQ(r.status, 400) << body.size();
    }
}

TEST_F(BridgeTest, shell_calls_have_routes_of_their_own) {
    auto emitted = send("POST", "/__qb/shell/event/emit",
                        R"({"event":"desktop-pet:speak","payload":{"text":"你好"}})");
    EXPECT_EQ(emitted.status, 200) << text(emitted);
    {
        // The inner block releases the lock before the next send(), which could otherwise block on
        // an event delivery that needs the same mutex.
        std::lock_guard lock(events->mu);
        ASSERT_EQ(events->seen.size(), 1u);
        EXPECT_EQ(events->seen[0][0], "desktop-pet:speak");
        EXPECT_EQ(events->seen[0][1]["text"], "你好");
    }
    // The route exists but its arguments are missing, so the call itself fails with 500; an
    // unknown route gives 404.
    EXPECT_EQ(send("POST", "/__qb/shell/event/emit", "{}").status, 500);
    EXPECT_EQ(send("POST", "/__qb/shell/nothing/here", "{}").status, 404);
    // Test hooks exist only when the shell was started with them.
    EXPECT_EQ(send("POST", "/__qb/test/emit", "{}").status, 404);
}

TEST_F(BridgeTest, the_page_is_served_from_the_pack_with_its_policy) {
    auto index = send("GET", "/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.content_type, "text/html; charset=utf-8");
    ASSERT_EQ(index.headers.size(), 1u);
    EXPECT_EQ(index.headers[0].first, "Content-Security-Policy");
    // "/" is mapped to the index page by the bridge, since the pack itself finds nothing under
    // that path.
    EXPECT_EQ(send("GET", "/index.html").size(), index.size());
    auto worker = send("GET", "/assets/pdf.worker.min.mjs");
    EXPECT_EQ(worker.content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(send("GET", "/missing.js").status, 404);
    // The encoded slash does not turn into a way around the exact lookup: the path matches no
    // entry and gives 404. An encoded zero byte is refused earlier, as a bad request.
    EXPECT_EQ(send("GET", "/assets/..%2Findex.html").status, 404);
    EXPECT_EQ(send("GET", "/index.html%00").status, 400);
    EXPECT_EQ(send("PUT", "/index.html").status, 405);
}

}  // namespace
}  // namespace qb::shell

#include "lib/open_files.h"

#include <gtest/gtest.h>

#include "lib/in_process.h"
#include "support/event_log.h"

namespace qb {
namespace {

TEST(OpenFiles, tells_file_arguments_from_options_and_other_names) {
    struct Case {
        const char* arg;
        bool openable;
    } cases[] = {
        {"report.pdf", true},
        {"report.PDF", true},
        {"a.PpTx", true},
        {".pdf", true},
        {"notes.txt", false},
        {"x.tar.gz", false},
        {"", false},
        {"   ", false},
        {"-psn_0_123", false},
        {"--tray", false},
        {" -x.pdf", false},
        {"/Users/a/notes.txt", true},
        {"docs\\x.rtf", true},
        {"C:\\x", true},
        {" report.pdf ", true},
        {"\u3000report.pdf\u3000", true},
        {"a.zip", false},
        {"/a.zip", true},
        {"archive.markdown", true},
        {"x.docx ", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_openable_path(c.arg), c.openable) << c.arg;
}

class OpenFilesApp : public ::testing::Test {
  protected:
    OpenFilesApp() { calls.app().events.set_sink(log); }
    App& app() { return calls.app(); }
    std::vector<Json> opened() {
        std::vector<Json> out;
        for (const auto& e : log->all()) {
            EXPECT_EQ(e.name, kOpenFilesEvent);
            out.push_back(e.payload);
        }
        return out;
    }
    Json cli_paths() { return calls.call_json("get_cli_open_paths").value(); }

    InProcess calls;
    std::shared_ptr<test::EventLog> log = std::make_shared<test::EventLog>();
};

TEST_F(OpenFilesApp, start_arguments_come_first_then_queued_paths_not_among_them) {
    app().start_args = {"/usr/bin/quillbox", "b.md",      "--tray",  "b.md",
                        "not\xff.pdf",       "notes.txt", "/x/a.pdf"};
    on_run_event(app(), {"file:///x/a.pdf", "file:///q/one.png", "file:///q/one.png",
                         "file://localhost/q/two%20words.jpg"});
    on_run_event(app(), {"file:///q/one.png"});
    EXPECT_EQ(cli_paths(), Json::parse(R"(["b.md","b.md","/x/a.pdf","/q/one.png",
                                            "/q/two words.jpg"])"));
    // Ready now: requests are only emitted, and a second ask gives the start arguments alone.
    on_run_event(app(), {"file:///q/three.pdf"});
    EXPECT_EQ(cli_paths(), Json::parse(R"(["b.md","b.md","/x/a.pdf"])"));
    // Every request went out as an event too, whole and in order.
    EXPECT_EQ(opened(), (std::vector<Json>{
                            Json::parse(R"(["/x/a.pdf","/q/one.png","/q/one.png",
                                            "/q/two words.jpg"])"),
                            Json::parse(R"(["/q/one.png"])"),
                            Json::parse(R"(["/q/three.pdf"])"),
                        }));
}

TEST_F(OpenFilesApp, open_documents_keep_only_local_files) {
    on_run_event(app(), {"https://h/x.pdf", "file://server/x.pdf", "file:///a%00b.pdf",
                         "file:///bad%zz.pdf", "mailto:a@b"});
    EXPECT_TRUE(opened().empty());
    on_run_event(app(), {"file:///x%FF.pdf", "FILE://LOCALHOST/a.zip"});
    EXPECT_EQ(opened(), std::vector<Json>{Json::parse(R"(["/x\ufffd.pdf","/a.zip"])")});
}

TEST_F(OpenFilesApp, a_later_launch_hands_on_its_files_from_its_own_folder) {
    on_second_instance(app(), {"/usr/bin/quillbox"}, "/w");
    EXPECT_TRUE(opened().empty());  // no files, no event
    on_second_instance(app(),
                       {"/usr/bin/quillbox", "x.png", "-v", "/y.xlsx", "bad\xff.pdf", "x.png",
                        " spaced.pdf ", "sub\\z.md"},
                       "/w/");
    const Json handed =
        Json::parse(R"(["/w/x.png","/y.xlsx","/w/x.png","/w/ spaced.pdf ","/w/sub\\z.md"])");
    EXPECT_EQ(opened(), std::vector<Json>{handed});
    // Kept for a page that has not asked yet, once each.
    EXPECT_EQ(cli_paths(), Json::parse(R"(["/w/x.png","/y.xlsx","/w/ spaced.pdf ",
                                            "/w/sub\\z.md"])"));
    on_second_instance(app(), {"/usr/bin/quillbox", "/late.pdf"}, "/w");
    EXPECT_EQ(cli_paths(), Json::array());
    EXPECT_EQ(opened().back(), Json::parse(R"(["/late.pdf"])"));
}

}  // namespace
}  // namespace qb

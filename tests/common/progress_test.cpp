/*
 * Checks that progress events carry the caller's id as progressId when there is one, and are
 * otherwise left unchanged.
 */
#include "common/progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace qb {
namespace {

// Keeps the payloads in the order they arrive.
class Payloads : public EventSink {
  public:
    void send(std::string_view, const Json& payload) override { seen.push_back(payload); }
    std::vector<Json> seen;
};

TEST(ProgressEmitter, echoes_the_callers_id_in_every_payload_and_adds_nothing_without_one) {
    Emitter events;
    auto sink = std::make_shared<Payloads>();
    events.set_sink(sink);
    const Json payload = ProgressPayload{40, "识别中"};
    ProgressEmitter(events, "task-1").events().emit("ocr-progress", payload);
    // Sending the same payload again through the same emitter shows that the first id did not
    // stick to either.
    ProgressEmitter(events, std::nullopt).events().emit("ocr-progress", payload);
    ASSERT_EQ(sink->seen.size(), 2u);
    EXPECT_EQ(sink->seen[0],
              Json::parse(R"({"percent":40,"message":"识别中","progressId":"task-1"})"));
    EXPECT_EQ(sink->seen[1], Json::parse(R"({"percent":40,"message":"识别中"})"));
}

}  // namespace
}  // namespace qb

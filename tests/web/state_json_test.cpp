// /status.json and /events.json show what the station published: the status line's
// figures, and the events with the record times and data files of their start and end.
#include <gtest/gtest.h>

#include <cstring>

#include "config/configuration_record.h"
#include "feed/station_state.h"
#include "net/web_routes.h"
#include "output/data_output.h"

namespace {

WebReply Get(const std::string& target) {
    WebReply reply;
    AnswerWebRequest("GET", target, "127.0.0.1", &reply);
    return reply;
}

class StateJsonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetStationState();
        ResetDataOutput();
        Configuration.DigitizationRate = 44100.0 / 512;
        Configuration.ChannelBlocksize = 512;
        DataOutput.DataFile = tmpfile();  // a data file is open (closed by ResetDataOutput)
    }
    void TearDown() override {
        ResetStationState();
        ResetDataOutput();
    }
    static void AtRecord(double start, const char* file) {
        DataOutput.RecordStartTime = start;
        DataOutput.RecordTime = start;
        snprintf(DataOutput.DataFileName, sizeof DataOutput.DataFileName, "%s", file);
    }
};

TEST_F(StateJsonTest, StatusShowsThePublishedStatusLine) {
    WebReply reply = Get("/status.json");
    ASSERT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.ContentType, "application/json");
    EXPECT_NE(reply.Body.find("\"published\":false"), std::string::npos);

    AtRecord(1797119400.25, "C:\\REZU\\261212\\26121200.dem");
    snprintf(DataOutput.TimeText, sizeof DataOutput.TimeText, "23:50:0:25");
    PublishStationStatus(true, 123456789012ULL);
    reply = Get("/status.json");
    for (const char* field : {"\"published\":true", "\"dataFile\":\"C:\\\\REZU\\\\261212\\\\26121200.dem\"",
                              "\"sampleRate\":86.1328125", "\"timeText\":\"23:50:0:25\"",
                              "\"time\":\"2026-12-12T23:50:00.250000Z\"", "\"freeBytes\":123456789012",
                              "\"freeMegabytes\":123456", "\"soundCard\":{\"overruns\":0,\"lostFrames\":0}",
                              "\"clock\":{\"signalClock\":", "\"clients\":[", "\"updates\":1"})
        EXPECT_NE(reply.Body.find(field), std::string::npos) << field << "\n" << reply.Body;

    PublishStationStatus(false, 0);
    EXPECT_NE(Get("/status.json").Body.find("\"freeBytes\":null"), std::string::npos);
}

TEST_F(StateJsonTest, EventsFromStartToEndOrFileClose) {
    EXPECT_EQ(Get("/events.json").Body, "[]\n");
    const double record = 512 / (44100.0 / 512);  // 5.944... s

    AtRecord(1797119400.0, "C:\\REZU\\261212\\26121200.dem");
    PublishEventStart(0, true);
    PublishEventStart(2, false);
    std::string body = Get("/events.json").Body;
    EXPECT_NE(body.find("{\"number\":1,\"subnet\":1,\"start\":\"2026-12-12T23:50:00.000000Z\",\"end\":null,"
                        "\"alarm\":true,\"dataFile\":\"C:\\\\REZU\\\\261212\\\\26121200.dem\"}"),
              std::string::npos)
        << body;

    // Subnet 1's event ends with the record whose timer passed its limit; subnet 3's is
    // still going on when the data file closes.
    AtRecord(1797119400.0 + 10 * record, "C:\\REZU\\261212\\26121200.dem");
    PublishEventEnd(0);
    PublishEventEnd(0);   // the rotation request repeats until the file closes
    PublishEventEnd(1);   // no event there
    AtRecord(1797119400.0 + 11 * record, "C:\\REZU\\261212\\26121200.dem");
    PublishEventsClosed();
    body = Get("/events.json").Body;
    EXPECT_NE(body.find("\"subnet\":1,\"start\":\"2026-12-12T23:50:00.000000Z\",\"end\":\"2026-12-12T23:51:05.387392Z\""),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("\"number\":2,\"subnet\":3,\"start\":\"2026-12-12T23:50:00.000000Z\",\"end\":\"2026-12-12T23:51:05.387392Z\",\"alarm\":false"),
              std::string::npos)
        << body;

    // An event declared while no data file is open names none.
    fclose(DataOutput.DataFile);
    DataOutput.DataFile = nullptr;
    PublishEventStart(4, false);
    EXPECT_NE(Get("/events.json").Body.find("\"subnet\":5,\"start\":\"2026-12-12T23:51:05.387392Z\",\"end\":null,\"alarm\":false,\"dataFile\":\"\"}"),
              std::string::npos)
        << Get("/events.json").Body;
    PublishEventsClosed();

    // Only the latest events are kept, oldest first.
    for (int n = 0; n < STATE_EVENTS_KEPT + 5; ++n) {
        AtRecord(1797119400.0 + n * 60, "C:\\REZU\\261212\\26121201.dem");
        PublishEventStart(n % 3, false);
        PublishEventEnd(n % 3);
    }
    const std::vector<StationEvent> events = ReadStationEvents();
    ASSERT_EQ(events.size(), static_cast<size_t>(STATE_EVENTS_KEPT));
    EXPECT_EQ(events.front().Number, 9u);
    EXPECT_EQ(events.back().Number, static_cast<uint64_t>(STATE_EVENTS_KEPT + 8));
    for (const StationEvent& e : events) EXPECT_GT(e.EndTime, e.StartTime);
}

}  // namespace

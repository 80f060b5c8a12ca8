// FDSN dataselect over the archive: the right records for a window, and the right status
// for requests that are malformed, hostile or too large.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "net/web_routes.h"
#include "net/web_setup.h"
#include "sds_fixture.h"

namespace {

class DataselectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Fixture = new SdsFixture(MakeSdsFixture()); }
    static void TearDownTestSuite() {
        RemoveTree(Fixture->Root);
        delete Fixture;
        Fixture = nullptr;
    }
    void SetUp() override { SetWebArchiveDirectory(Fixture->Archive); }

    static WebReply Get(const std::string& target) {
        WebReply reply;
        AnswerWebRequest("GET", target, "127.0.0.1", &reply);
        return reply;
    }

    static SdsFixture* Fixture;
};

SdsFixture* DataselectTest::Fixture = nullptr;

// Index of the fixture sample at a time (us since 1970), rounded up.
int64_t FirstIndexAtOrAfter(double us) {
    return static_cast<int64_t>(std::ceil((us - FIXTURE_START_US) * FIXTURE_RATE / 1e6 - 1e-9));
}

TEST_F(DataselectTest, WindowAcrossRecordsAndMidnightReturnsExactlyTheArchivedSamples) {
    // 23:59:30.123 to 00:00:30.456: both ends inside records, across the day files.
    const WebReply reply = Get("/fdsnws/dataselect/1/query?net=XX&sta=ORV1&loc=--&cha=EHZ"
                               "&starttime=2026-12-12T23:59:30.123&endtime=2026-12-13T00:00:30.456");
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    EXPECT_EQ(reply.ContentType, "application/vnd.fdsn.mseed");
    ASSERT_EQ(reply.Body.size() % 512, 0u);

    std::vector<DecodedRecord> records;
    ASSERT_TRUE(DecodeMiniseed(reply.Body, &records));
    ASSERT_GE(records.size(), 2u);
    const double startUs = FIXTURE_START_US + 9 * 60e6 + 30.123e6;
    const double endUs = FIXTURE_START_US + 10 * 60e6 + 30.456e6;
    const int64_t first = FirstIndexAtOrAfter(startUs);
    const int64_t last = FirstIndexAtOrAfter(endUs) - 1;

    std::set<int64_t> covered;
    int64_t previousEnd = -1;
    bool sawBothDays = false;
    for (const DecodedRecord& r : records) {
        EXPECT_EQ(r.Id, "XX.ORV1..EHZ");
        EXPECT_NEAR(r.Rate, FIXTURE_RATE, 1e-9);
        // Each record's first sample is a fixture sample; the records follow one another.
        const int64_t k0 = std::llround((r.StartUs - FIXTURE_START_US) * FIXTURE_RATE / 1e6);
        if (previousEnd >= 0) {
            EXPECT_EQ(k0, previousEnd);
        }
        previousEnd = k0 + static_cast<int64_t>(r.Samples.size());
        // Only records that hold a sample of the window are sent.
        EXPECT_LE(k0, last);
        EXPECT_GE(previousEnd - 1, first);
        for (size_t i = 0; i < r.Samples.size(); ++i) {
            ASSERT_LT(k0 + static_cast<int64_t>(i), static_cast<int64_t>(Fixture->Samples.size()));
            EXPECT_EQ(r.Samples[i], Fixture->Samples[k0 + i]) << "sample " << k0 + i;
            covered.insert(k0 + static_cast<int64_t>(i));
        }
        if (r.StartUs >= FIXTURE_START_US + 600e6) sawBothDays = true;
    }
    EXPECT_TRUE(sawBothDays);
    for (int64_t k = first; k <= last; ++k) ASSERT_TRUE(covered.count(k)) << "sample " << k << " missing";
}

TEST_F(DataselectTest, SelectionAndNoDataAnswers) {
    struct Case {
        const char* Query;
        int Status;
        const char* Id;   // every record's stream, when 200
    } cases[] = {
        // Wildcards and lists select streams; the other stream's records stay out.
        {"sta=ORV2&starttime=2026-12-12T23:51:00&endtime=2026-12-12T23:52:00", 200, "XX.ORV2..EHZ"},
        {"net=X?&sta=*1&cha=EH*&starttime=2026-12-12T23:51:00&endtime=2026-12-12T23:51:01", 200, "XX.ORV1..EHZ"},
        {"network=XX&station=ORV1,NONE&location=--&channel=EHZ&start=2026-12-12T23:55:00Z&end=2026-12-12T23:55:10Z",
         200, "XX.ORV1..EHZ"},
        // Nothing there: 204 unless 404 is asked for.
        {"sta=NONE&starttime=2026-12-12T23:51:00&endtime=2026-12-12T23:52:00", 204, nullptr},
        {"sta=ORV1&starttime=2026-12-14T00:00:00&endtime=2026-12-14T01:00:00", 204, nullptr},
        {"sta=ORV1&starttime=2026-12-14T00:00:00&endtime=2026-12-14T01:00:00&nodata=404", 404, nullptr},
        {"loc=00&starttime=2026-12-12T23:51:00&endtime=2026-12-12T23:52:00", 204, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Query);
        const WebReply reply = Get(std::string("/fdsnws/dataselect/1/query?") + c.Query);
        ASSERT_EQ(reply.Status, c.Status) << reply.Body;
        if (c.Status == 204) {
            EXPECT_TRUE(reply.Body.empty());
        }
        if (c.Id == nullptr) continue;
        std::vector<DecodedRecord> records;
        ASSERT_TRUE(DecodeMiniseed(reply.Body, &records));
        ASSERT_FALSE(records.empty());
        for (const DecodedRecord& r : records) EXPECT_EQ(r.Id, c.Id);
    }
}

TEST_F(DataselectTest, MalformedHostileAndHugeRequests) {
    const std::string window = "&starttime=2026-12-12T23:51:00&endtime=2026-12-12T23:52:00";
    struct Case {
        std::string Query;
        int Status;
    } cases[] = {
        {"sta=ORV1&starttime=2026-12-12T23:51:00", 400},                       // no end
        {"sta=ORV1&starttime=2026-13-01T00:00:00&endtime=2026-12-14T00:00:00", 400},  // month 13
        {"sta=ORV1&starttime=2026-02-29&endtime=2026-03-01", 400},             // no 29 February
        {"sta=ORV1&starttime=2026-12-12T24:00:00&endtime=2026-12-13T01:00:00", 400},
        {"sta=ORV1&starttime=yesterday&endtime=2026-12-13T01:00:00", 400},
        {"sta=ORV1&starttime=2026-12-12T23:51:00.1234567891&endtime=2026-12-13", 400},
        {"sta=ORV1&starttime=2026-12-12T23:52:00&endtime=2026-12-12T23:51:00", 400},  // reversed
        {"sta=ORV1&starttime=2026-12-12T23:52:00&endtime=2026-12-12T23:52:00", 400},  // empty
        {"sta=..&net=XX" + window, 400},
        {"sta=..%2F..%2Fetc" + window, 400},
        {"net=XX%2F..&sta=ORV1" + window, 400},
        {"cha=EH%00Z" + window, 400},
        {"cha=EHZ%zz" + window, 400},
        {"cha=EHZ%2" + window, 400},
        {"sta=ORV1%0A" + window, 400},
        {"sta=TOOLONG" + window, 400},
        {"sta=" + window, 400},
        {"sta=ORV1,,ORV2" + window, 400},
        {"sta" + window, 400},
        {"sta=ORV1&nodata=500" + window, 400},
        {"sta=ORV1&format=sac" + window, 400},
        {"sta=ORV1&bogus=1" + window, 400},
        // Huge windows are refused before the archive is read.
        {"sta=ORV1&starttime=2026-12-01T00:00:00&endtime=2026-12-31T00:00:00", 413},
        {"starttime=1900-01-01&endtime=2200-12-31", 413},
        // Beyond what nanoseconds since 1970 hold: refused, not wrapped round.
        {"starttime=1900-01-01&endtime=2999-12-31", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Query);
        const WebReply reply = Get("/fdsnws/dataselect/1/query?" + c.Query);
        EXPECT_EQ(reply.Status, c.Status) << reply.Body;
        EXPECT_EQ(reply.ContentType.rfind("text/plain", 0), 0u);
        if (c.Status == 400) {
            EXPECT_NE(reply.Body.find("Error 400"), std::string::npos) << reply.Body;
        }
    }

    WebReply reply;
    AnswerWebRequest("POST", "/fdsnws/dataselect/1/query", "127.0.0.1", &reply);
    EXPECT_EQ(reply.Status, 405);
    AnswerWebRequest("GET", "/fdsnws/dataselect/1/query?sta=" + std::string(5000, 'A'), "127.0.0.1", &reply);
    EXPECT_EQ(reply.Status, 414);
}

TEST_F(DataselectTest, LinksInTheArchiveAreNotFollowed) {
    // A channel directory and a day file that are links to data outside the archive.
    const std::string outside = Fixture->Root + "/outside";
    mkdir(outside.c_str(), 0755);
    const std::string real = Fixture->Archive + "/2026/XX/ORV1/EHZ.D/XX.ORV1..EHZ.D.2026.346";
    const std::string copy = outside + "/XX.ORV3..EHZ.D.2026.346";
    ASSERT_EQ(link(real.c_str(), copy.c_str()), 0);  // a hard link: the bytes exist outside
    mkdir((Fixture->Archive + "/2026/XX/ORV3").c_str(), 0755);
    ASSERT_EQ(symlink(outside.c_str(), (Fixture->Archive + "/2026/XX/ORV3/EHZ.D").c_str()), 0);
    mkdir((Fixture->Archive + "/2026/XX/ORV4").c_str(), 0755);
    mkdir((Fixture->Archive + "/2026/XX/ORV4/EHZ.D").c_str(), 0755);
    ASSERT_EQ(symlink(copy.c_str(), (Fixture->Archive + "/2026/XX/ORV4/EHZ.D/XX.ORV4..EHZ.D.2026.346").c_str()), 0);

    for (const char* sta : {"ORV3", "ORV4"}) {
        const WebReply reply = Get(std::string("/fdsnws/dataselect/1/query?sta=") + sta +
                                   "&starttime=2026-12-12T23:51:00&endtime=2026-12-12T23:52:00");
        EXPECT_EQ(reply.Status, 204) << sta;
    }
    RemoveTree(Fixture->Archive + "/2026/XX/ORV3");
    RemoveTree(Fixture->Archive + "/2026/XX/ORV4");
}

TEST_F(DataselectTest, TornLastRecordIsLeftOut) {
    // A crash can leave half a record at the end of a day file.
    const std::string path = Fixture->Archive + "/2026/XX/ORV2/EHZ.D/XX.ORV2..EHZ.D.2026.346";
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    FILE* f = fopen(path.c_str(), "ab");
    const char junk[200] = "000001D ORV2  EHZXX";
    fwrite(junk, 1, sizeof junk, f);
    fclose(f);
    const WebReply reply = Get("/fdsnws/dataselect/1/query?sta=ORV2&starttime=2026-12-12T23:50:00&endtime=2026-12-13");
    ASSERT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body.size(), static_cast<size_t>(st.st_size));
    ASSERT_EQ(truncate(path.c_str(), st.st_size), 0);
}

}  // namespace

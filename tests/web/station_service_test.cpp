// FDSN station (StationXML from the archive), version and WADL documents, and the page's
// files: only the assets directory's own regular files are ever served.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "net/web_routes.h"
#include "net/web_setup.h"
#include "sds_fixture.h"

namespace {

WebReply Get(const std::string& target) {
    WebReply reply;
    AnswerWebRequest("GET", target, "127.0.0.1", &reply);
    return reply;
}

void WriteFile(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(StationService, LevelsListWhatTheArchiveHolds) {
    SdsFixture fixture = MakeSdsFixture();
    SetWebArchiveDirectory(fixture.Archive);

    const WebReply channel = Get("/fdsnws/station/1/query?level=channel");
    ASSERT_EQ(channel.Status, 200) << channel.Body;
    EXPECT_EQ(channel.ContentType, "application/xml");
    EXPECT_NE(channel.Body.find("<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" schemaVersion=\"1.2\">"),
              std::string::npos);
    EXPECT_EQ(Count(channel.Body, "<Network code=\"XX\" startDate=\"2026-12-12T23:50:00.000000Z\">"), 1);
    EXPECT_EQ(Count(channel.Body, "<Station code="), 2);
    EXPECT_NE(channel.Body.find("<Channel code=\"EHZ\" locationCode=\"\" startDate=\"2026-12-12T23:50:00.000000Z\">"),
              std::string::npos);
    EXPECT_EQ(Count(channel.Body, "<SampleRate>86.1328125</SampleRate>"), 2);

    const WebReply network = Get("/fdsnws/station/1/query?level=network");
    ASSERT_EQ(network.Status, 200);
    EXPECT_EQ(Count(network.Body, "<Network "), 1);
    EXPECT_EQ(Count(network.Body, "<Station "), 0);

    const WebReply station = Get("/fdsnws/station/1/query?sta=ORV2&cha=EH?");
    ASSERT_EQ(station.Status, 200);
    EXPECT_EQ(Count(station.Body, "<Station code=\"ORV2\""), 1);
    EXPECT_EQ(Count(station.Body, "<Station code=\"ORV1\""), 0);
    EXPECT_EQ(Count(station.Body, "<Channel "), 0);

    EXPECT_EQ(Get("/fdsnws/station/1/query?sta=NONE").Status, 204);
    EXPECT_EQ(Get("/fdsnws/station/1/query?sta=NONE&nodata=404").Status, 404);
    for (const char* bad : {"level=response", "sta=../x", "format=text", "nodata=200", "minlatitude=1"})
        EXPECT_EQ(Get(std::string("/fdsnws/station/1/query?") + bad).Status, 400) << bad;

    EXPECT_EQ(Get("/fdsnws/station/1/version").Body, "1.1.0\n");
    EXPECT_EQ(Get("/fdsnws/dataselect/1/version").Body, "1.1.0\n");
    for (const char* wadl : {"/fdsnws/station/1/application.wadl", "/fdsnws/dataselect/1/application.wadl"}) {
        const WebReply reply = Get(wadl);
        EXPECT_EQ(reply.Status, 200);
        EXPECT_NE(reply.Body.find("<resource path=\"query\">"), std::string::npos);
    }
    SetWebArchiveDirectory("");
    RemoveTree(fixture.Root);
}

TEST(PageFiles, OnlyTheAssetsOwnFilesAreServed) {
    char pattern[] = "/tmp/orvex-assets-XXXXXX";
    const std::string root = mkdtemp(pattern);
    const std::string assets = root + "/assets";
    mkdir(assets.c_str(), 0755);
    WriteFile(assets + "/index.html", "<html>monitor</html>");
    WriteFile(assets + "/monitor.js", "console.log(1)");
    WriteFile(root + "/secret.txt", "secret");
    ASSERT_EQ(symlink((root + "/secret.txt").c_str(), (assets + "/link.js").c_str()), 0);
    mkdir((assets + "/sub").c_str(), 0755);
    WriteFile(assets + "/sub/inner.js", "inner");
    SetWebAssetsDirectory(assets);

    WebReply reply = Get("/");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, "<html>monitor</html>");
    EXPECT_EQ(reply.ContentType, "text/html; charset=utf-8");
    reply = Get("/monitor.js?v=2");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.ContentType, "text/javascript; charset=utf-8");

    for (const char* hostile : {"/../secret.txt", "/%2e%2e/secret.txt", "/..", "/.", "/link.js", "/sub/inner.js",
                                "/sub", "//etc/passwd", "/index.html/../../secret.txt", "/monitor.js%00.html",
                                "/missing.js", "/.hidden", "secret.txt"}) {
        reply = Get(hostile);
        EXPECT_EQ(reply.Status, 404) << hostile;
        EXPECT_EQ(reply.Body.find("secret"), std::string::npos) << hostile;
    }

    // A station built without node and npm has no page, and says so.
    SetWebAssetsDirectory(root + "/none");
    reply = Get("/");
    EXPECT_EQ(reply.Status, 503);
    EXPECT_NE(reply.Body.find("not available"), std::string::npos);
    EXPECT_EQ(Get("/monitor.js").Status, 404);
    RemoveTree(root);
}

}  // namespace

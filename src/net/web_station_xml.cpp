// FDSN station at level network, station or channel, in StationXML: the codes the
// archive holds, each channel's sample rate and the start of its first archived record.
// The station knows no coordinates or responses; the schema requires coordinates, so
// they are given as 0.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "net/sds_reader.h"
#include "net/web_handlers.h"
#include "net/web_query.h"
#include "net/web_setup.h"

namespace {

struct ChannelEntry {
    SdsStream Stream;
    double SampleRate;
    int64_t StartNs;
};

std::string XmlText(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

std::string Time(int64_t ns) { return FormatFdsnTime(ns); }

const char* const COORDINATES =
    "<Latitude>0</Latitude><Longitude>0</Longitude><Elevation>0</Elevation>";

}  // namespace

void AnswerStationQuery(const std::string& query, WebReply* reply) {
    QueryParameters parameters;
    std::string reason;
    if (!ParseQuery(query, &parameters, &reason)) {
        PlainReply(reply, 400, "Error 400: Bad Request\n" + reason);
        return;
    }
    SdsSelection selection;
    std::string level = "station";
    int noData = 204;
    for (const auto& [key, value] : parameters) {
        std::vector<std::string>* list = nullptr;
        size_t length = 0;
        bool location = false;
        if (key == "net" || key == "network") list = &selection.Network, length = 2;
        else if (key == "sta" || key == "station") list = &selection.Station, length = 5;
        else if (key == "loc" || key == "location") list = &selection.Location, length = 2, location = true;
        else if (key == "cha" || key == "channel") list = &selection.Channel, length = 3;
        if (list != nullptr) {
            if (!ParseCodeList(value, length, location, list)) {
                PlainReply(reply, 400, "Error 400: Bad Request\nmalformed " + key);
                return;
            }
        } else if (key == "level") {
            if (value != "network" && value != "station" && value != "channel") {
                PlainReply(reply, 400, "Error 400: Bad Request\nlevel must be network, station or channel");
                return;
            }
            level = value;
        } else if (key == "format") {
            if (value != "xml") {
                PlainReply(reply, 400, "Error 400: Bad Request\nonly format=xml is served");
                return;
            }
        } else if (key == "nodata") {
            if (value != "204" && value != "404") {
                PlainReply(reply, 400, "Error 400: Bad Request\nnodata must be 204 or 404");
                return;
            }
            noData = value == "204" ? 204 : 404;
        } else {
            PlainReply(reply, 400, "Error 400: Bad Request\nunsupported parameter: " + key.substr(0, 40));
            return;
        }
    }

    // network -> station -> channels
    std::map<std::string, std::map<std::string, std::vector<ChannelEntry>>> tree;
    if (!WebArchiveDirectory().empty()) {
        for (const SdsStream& s : ListSdsStreams(WebArchiveDirectory(), selection)) {
            ChannelEntry entry{s, 0, 0};
            if (!ReadFirstRecordOfFile(s.FirstFile, &entry.SampleRate, &entry.StartNs)) continue;
            tree[s.Network][s.Station].push_back(entry);
        }
    }
    if (tree.empty()) {
        reply->Status = noData;
        reply->ContentType = "text/plain; charset=utf-8";
        reply->Body = noData == 404 ? "Error 404: Not Found\nno matching channels\n" : "";
        return;
    }

    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" schemaVersion=\"1.2\">\n"
                    "  <Source>ORVEX station</Source>\n"
                    "  <Sender>ORVEX</Sender>\n"
                    "  <Created>" + Time(static_cast<int64_t>(time(nullptr)) * 1000000000) + "</Created>\n";
    for (const auto& [net, stations] : tree) {
        int64_t netStart = INT64_MAX;
        for (const auto& [sta, channels] : stations)
            for (const ChannelEntry& c : channels) netStart = std::min(netStart, c.StartNs);
        x += "  <Network code=\"" + XmlText(net) + "\" startDate=\"" + Time(netStart) + "\">\n";
        if (level != "network") {
            for (const auto& [sta, channels] : stations) {
                int64_t staStart = INT64_MAX;
                for (const ChannelEntry& c : channels) staStart = std::min(staStart, c.StartNs);
                x += "    <Station code=\"" + XmlText(sta) + "\" startDate=\"" + Time(staStart) + "\">\n";
                x += std::string("      ") + COORDINATES + "\n";
                x += "      <Site><Name>" + XmlText(sta) + "</Name></Site>\n";
                if (level == "channel") {
                    for (const ChannelEntry& c : channels) {
                        char rate[32];
                        snprintf(rate, sizeof rate, "%.10g", c.SampleRate);
                        x += "      <Channel code=\"" + XmlText(c.Stream.Channel) + "\" locationCode=\"" +
                             XmlText(c.Stream.Location) + "\" startDate=\"" + Time(c.StartNs) + "\">\n";
                        x += std::string("        ") + COORDINATES + "<Depth>0</Depth>\n";
                        x += std::string("        <SampleRate>") + rate + "</SampleRate>\n";
                        x += "      </Channel>\n";
                    }
                }
                x += "    </Station>\n";
            }
        }
        x += "  </Network>\n";
    }
    x += "</FDSNStationXML>\n";
    reply->Status = 200;
    reply->ContentType = "application/xml";
    reply->Body = std::move(x);
}

void AnswerStationWadl(WebReply* reply) {
    reply->Status = 200;
    reply->ContentType = "application/xml";
    reply->Body = R"(<?xml version="1.0" encoding="UTF-8"?>
<application xmlns="http://wadl.dev.java.net/2009/02" xmlns:xsd="http://www.w3.org/2001/XMLSchema">
  <resources base="/fdsnws/station/1/">
    <resource path="query">
      <method name="GET">
        <request>
          <param name="network" style="query" type="xsd:string"/>
          <param name="station" style="query" type="xsd:string"/>
          <param name="location" style="query" type="xsd:string"/>
          <param name="channel" style="query" type="xsd:string"/>
          <param name="level" style="query" type="xsd:string" default="station">
            <option value="network"/>
            <option value="station"/>
            <option value="channel"/>
          </param>
          <param name="format" style="query" type="xsd:string" default="xml"/>
          <param name="nodata" style="query" type="xsd:int" default="204">
            <option value="204"/>
            <option value="404"/>
          </param>
        </request>
        <response status="200"><representation mediaType="application/xml"/></response>
        <response status="204 400 404"><representation mediaType="text/plain"/></response>
      </method>
    </resource>
    <resource path="version">
      <method name="GET"><response><representation mediaType="text/plain"/></response></method>
    </resource>
    <resource path="application.wadl">
      <method name="GET"><response><representation mediaType="application/xml"/></response></method>
    </resource>
  </resources>
</application>
)";
}

// FDSN dataselect: miniSEED of a time window from the SDS archive. The answer holds the
// archive's records whole and unchanged, every one that holds a sample of the window,
// stream by stream in time order: a client cuts them to the window exactly (as every
// FDSN client does), and no record is decoded and packed again, so what a client gets is
// bit for bit what the station archived.
#include <cstdint>
#include <string>

#include "net/sds_reader.h"
#include "net/web_handlers.h"
#include "net/web_query.h"
#include "net/web_setup.h"

namespace {

// A window longer than this is refused before the archive is read; an answer larger
// than the byte limit is refused when reached.
constexpr int64_t MAX_WINDOW_NS = int64_t(2) * 86400 * 1000000000;
constexpr size_t MAX_ANSWER_BYTES = size_t(64) << 20;

struct DataselectRequest {
    SdsSelection Selection;
    int64_t StartNs = 0, EndNs = 0;
    bool HaveStart = false, HaveEnd = false;
    int NoData = 204;
};

bool SetCodes(const std::string& key, const std::string& value, DataselectRequest* r, std::string* reason) {
    std::vector<std::string>* list = nullptr;
    size_t length = 0;
    bool location = false;
    if (key == "net" || key == "network") list = &r->Selection.Network, length = 2;
    else if (key == "sta" || key == "station") list = &r->Selection.Station, length = 5;
    else if (key == "loc" || key == "location") list = &r->Selection.Location, length = 2, location = true;
    else if (key == "cha" || key == "channel") list = &r->Selection.Channel, length = 3;
    else return false;
    if (!ParseCodeList(value, length, location, list)) *reason = "malformed " + key + ": letters, digits, * and ? only, at most " + std::to_string(length) + " per code";
    return true;
}

bool ParseRequest(const std::string& query, DataselectRequest* r, std::string* reason) {
    QueryParameters parameters;
    if (!ParseQuery(query, &parameters, reason)) return false;
    for (const auto& [key, value] : parameters) {
        if (SetCodes(key, value, r, reason)) {
            if (!reason->empty()) return false;
        } else if (key == "starttime" || key == "start") {
            if (!ParseFdsnTime(value, &r->StartNs)) {
                *reason = "malformed starttime (YYYY-MM-DDThh:mm:ss[.ssssss])";
                return false;
            }
            r->HaveStart = true;
        } else if (key == "endtime" || key == "end") {
            if (!ParseFdsnTime(value, &r->EndNs)) {
                *reason = "malformed endtime (YYYY-MM-DDThh:mm:ss[.ssssss])";
                return false;
            }
            r->HaveEnd = true;
        } else if (key == "nodata") {
            if (value != "204" && value != "404") {
                *reason = "nodata must be 204 or 404";
                return false;
            }
            r->NoData = value == "204" ? 204 : 404;
        } else if (key == "format") {
            if (value != "miniseed") {
                *reason = "only format=miniseed is served";
                return false;
            }
        } else if (key == "quality") {
            // The archive holds one quality; any of the standard codes selects it.
            if (value != "D" && value != "R" && value != "Q" && value != "M" && value != "B") {
                *reason = "quality must be D, R, Q, M or B";
                return false;
            }
        } else {
            *reason = "unsupported parameter: " + key.substr(0, 40);
            return false;
        }
    }
    if (!r->HaveStart || !r->HaveEnd) {
        *reason = "starttime and endtime are required";
        return false;
    }
    if (r->EndNs <= r->StartNs) {
        *reason = "endtime must be after starttime";
        return false;
    }
    return true;
}

}  // namespace

void AnswerDataselectQuery(const std::string& query, WebReply* reply) {
    DataselectRequest request;
    std::string reason;
    if (!ParseRequest(query, &request, &reason)) {
        PlainReply(reply, 400, "Error 400: Bad Request\n" + reason);
        return;
    }
    // Compared this way round: the difference of two far-apart times does not fit.
    if (request.EndNs > request.StartNs + MAX_WINDOW_NS) {
        PlainReply(reply, 413, "Error 413: Request Too Large\nthe window may span at most 2 days");
        return;
    }
    std::string body;
    if (!WebArchiveDirectory().empty() &&
        ReadSdsWindow(WebArchiveDirectory(), request.Selection, request.StartNs, request.EndNs, MAX_ANSWER_BYTES,
                      &body) == SDS_READ_TOO_MUCH) {
        PlainReply(reply, 413, "Error 413: Request Too Large\nthe answer would pass 64 MiB; ask for fewer streams or a shorter window");
        return;
    }
    if (body.empty()) {
        reply->Status = request.NoData;
        reply->ContentType = "text/plain; charset=utf-8";
        reply->Body = request.NoData == 404 ? "Error 404: Not Found\nno data in the window\n" : "";
        return;
    }
    reply->Status = 200;
    reply->ContentType = "application/vnd.fdsn.mseed";
    reply->Body = std::move(body);
}

void AnswerServiceVersion(WebReply* reply) {
    reply->Status = 200;
    reply->ContentType = "text/plain; charset=utf-8";
    reply->Body = "1.1.0\n";
}

void AnswerDataselectWadl(WebReply* reply) {
    reply->Status = 200;
    reply->ContentType = "application/xml";
    reply->Body = R"(<?xml version="1.0" encoding="UTF-8"?>
<application xmlns="http://wadl.dev.java.net/2009/02" xmlns:xsd="http://www.w3.org/2001/XMLSchema">
  <resources base="/fdsnws/dataselect/1/">
    <resource path="query">
      <method name="GET">
        <request>
          <param name="starttime" style="query" type="xsd:dateTime" required="true"/>
          <param name="endtime" style="query" type="xsd:dateTime" required="true"/>
          <param name="network" style="query" type="xsd:string"/>
          <param name="station" style="query" type="xsd:string"/>
          <param name="location" style="query" type="xsd:string"/>
          <param name="channel" style="query" type="xsd:string"/>
          <param name="quality" style="query" type="xsd:string" default="B"/>
          <param name="format" style="query" type="xsd:string" default="miniseed"/>
          <param name="nodata" style="query" type="xsd:int" default="204">
            <option value="204"/>
            <option value="404"/>
          </param>
        </request>
        <response status="200"><representation mediaType="application/vnd.fdsn.mseed"/></response>
        <response status="204 400 404 413"><representation mediaType="text/plain"/></response>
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

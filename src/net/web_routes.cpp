// One request in, one answer out. Only GET and HEAD; nothing a client sends changes the
// station. The target is split into path and query here, and each service checks its
// own parameters.
#include "net/web_routes.h"

#include <cstdio>

#include "net/web_handlers.h"

namespace {

constexpr size_t MAX_TARGET_BYTES = 2048;

}  // namespace

void PlainReply(WebReply* reply, int status, const std::string& reason) {
    reply->Status = status;
    reply->ContentType = "text/plain; charset=utf-8";
    reply->Body = reason + "\n";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7f) {
                    // Station paths are ASCII; anything else is shown as a code, not as
                    // bytes that could break the JSON.
                    char escaped[8];
                    snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

void AnswerWebRequest(const std::string& method, const std::string& target, const std::string&,
                      WebReply* reply) {
    *reply = WebReply{};
    if (method != "GET" && method != "HEAD") {
        PlainReply(reply, 405, "only GET and HEAD are served: this station is read-only");
        return;
    }
    if (target.size() > MAX_TARGET_BYTES) {
        PlainReply(reply, 414, "request target longer than " + std::to_string(MAX_TARGET_BYTES) + " bytes");
        return;
    }
    const size_t mark = target.find('?');
    const std::string path = target.substr(0, mark);
    const std::string query = mark == std::string::npos ? "" : target.substr(mark + 1);

    if (path == "/fdsnws/dataselect/1/query") AnswerDataselectQuery(query, reply);
    else if (path == "/fdsnws/station/1/query") AnswerStationQuery(query, reply);
    else if (path == "/fdsnws/dataselect/1/version" || path == "/fdsnws/station/1/version") AnswerServiceVersion(reply);
    else if (path == "/fdsnws/dataselect/1/application.wadl") AnswerDataselectWadl(reply);
    else if (path == "/fdsnws/station/1/application.wadl") AnswerStationWadl(reply);
    else if (path == "/status.json") AnswerStatusJson(reply);
    else if (path == "/events.json") AnswerEventsJson(reply);
    else if (!AnswerAsset(path, reply)) PlainReply(reply, 404, "not found");
}

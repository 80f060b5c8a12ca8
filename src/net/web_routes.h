// The station's HTTP side beyond SeedLink over WebSocket: the monitor page, the FDSN web
// services and the JSON state. The server thread calls it for every other request.
#pragma once
#include <string>

struct WebReply {
    int Status = 404;
    std::string ContentType = "text/plain; charset=utf-8";
    std::string Body;
};

// Answers one request (method "GET" or "HEAD", target as sent: path and query).
void AnswerWebRequest(const std::string& method, const std::string& target,
                      const std::string& clientAddress, WebReply* reply);

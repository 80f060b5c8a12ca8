// The web side's answers, one file per concern; web_routes.cpp picks one per request.
#pragma once
#include <string>
#include "net/web_routes.h"

void AnswerDataselectQuery(const std::string& query, WebReply* reply);
void AnswerStationQuery(const std::string& query, WebReply* reply);
void AnswerServiceVersion(WebReply* reply);
void AnswerDataselectWadl(WebReply* reply);
void AnswerStationWadl(WebReply* reply);
void AnswerStatusJson(WebReply* reply);
void AnswerEventsJson(WebReply* reply);
// "/" and the bundled page's files; false when the path names none of them.
bool AnswerAsset(const std::string& path, WebReply* reply);

// A plain-text answer: "reason\n" with a status.
void PlainReply(WebReply* reply, int status, const std::string& reason);
// JSON text of a string, quoted and escaped.
std::string JsonString(const std::string& text);

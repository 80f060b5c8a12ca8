// Until the web side answers, every path other than SeedLink is not found.
#include "net/web_routes.h"

void AnswerWebRequest(const std::string&, const std::string&, const std::string&, WebReply* reply)
{
    reply->Status = 404;
    reply->Body = "not found\n";
}

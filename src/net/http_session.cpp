// HTTP on the data server's port: SeedLink over WebSocket at /seedlink, everything
// else answered by the web routes.
#include <boost/beast/version.hpp>

#include "net/server_internal.h"
#include "net/web_routes.h"
#include "platform/message_log.h"

namespace orvexnet {

namespace {

const char* const SEEDLINK_SUBPROTOCOL = "SeedLink3.1";
constexpr auto HTTP_TIMEOUT = std::chrono::seconds(30);

bool OffersSubprotocol(const std::string& header, const std::string& wanted) {
    size_t at = 0;
    while (at <= header.size()) {
        size_t comma = header.find(',', at);
        std::string token = header.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t b = token.find_first_not_of(" \t"), e = token.find_last_not_of(" \t");
        if (b != std::string::npos && token.substr(b, e - b + 1) == wanted) return true;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return false;
}

class WsSeedLink : public SeedLinkClient {
public:
    WsSeedLink(int id, const std::string& address, bool trusted, beast::tcp_stream stream)
        : SeedLinkClient(id, address, "seedlink-ws", trusted), Ws(std::move(stream)) {}

    void Accept(http::request<http::string_body> req) {
        beast::get_lowest_layer(Ws).expires_never();
        websocket::stream_base::timeout t = websocket::stream_base::timeout::suggested(beast::role_type::server);
        t.idle_timeout = std::chrono::seconds(120);  // pings find half-open connections
        t.keep_alive_pings = true;
        Ws.set_option(t);
        Ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
            res.set(http::field::sec_websocket_protocol, SEEDLINK_SUBPROTOCOL);
            res.set(http::field::server, "ORVEX station");
        }));
        Ws.read_message_max(SL_MAX_COMMAND_BYTES + 2);
        Ws.binary(true);
        auto self = std::static_pointer_cast<WsSeedLink>(shared_from_this());
        Ws.async_accept(req, [self](beast::error_code ec) {
            if (ec) {
                self->Finish("WebSocket handshake failed");
                return;
            }
            self->Read();
        });
    }

    void Shut() override {
        beast::error_code ec;
        beast::get_lowest_layer(Ws).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(Ws).socket().close(ec);
    }

private:
    void Read() {
        if (Finished) return;
        auto self = std::static_pointer_cast<WsSeedLink>(shared_from_this());
        Ws.async_read(In, [self](beast::error_code ec, size_t) {
            if (self->Finished) return;
            if (ec == websocket::error::message_too_big) {
                ServerLog("data server: seedlink-ws client " + self->Address + " sent an over-long command");
                self->Finish("over-long command");
                return;
            }
            if (ec) {
                self->Finish(ec == websocket::error::closed ? "closed by client" : "connection lost");
                return;
            }
            std::string text = beast::buffers_to_string(self->In.data());
            self->In.consume(self->In.size());
            // One command per message, ended by CR and/or LF (or by nothing).
            std::string line;
            for (char c : text) {
                if (c == '\r' || c == '\n') {
                    if (!line.empty()) self->OnLine(line);
                    line.clear();
                } else {
                    line += c;
                }
            }
            if (!line.empty()) self->OnLine(line);
            self->Read();
        });
    }

    void Write(std::vector<std::string> messages) override {
        Out = std::move(messages);
        Next = 0;
        WriteNext();
    }

    void WriteNext() {
        if (Next == Out.size()) {
            OnWritten(true);
            return;
        }
        auto self = std::static_pointer_cast<WsSeedLink>(shared_from_this());
        Ws.async_write(asio::buffer(Out[Next]), [self](beast::error_code ec, size_t) {
            if (ec) {
                self->OnWritten(false);
                return;
            }
            ++self->Next;
            self->WriteNext();
        });
    }

    websocket::stream<beast::tcp_stream> Ws;
    beast::flat_buffer In;
    std::vector<std::string> Out;
    size_t Next = 0;
};

class HttpConnection : public Connection {
public:
    HttpConnection(int id, const std::string& address, bool trusted, beast::tcp_stream stream, beast::flat_buffer buffer)
        : Connection(id, address, "http"), Trusted(trusted), Stream(std::move(stream)), Buffer(std::move(buffer)) {}

    void Read() {
        Parser.emplace();
        Parser->header_limit(16 * 1024);
        Parser->body_limit(16 * 1024);
        Stream.expires_after(HTTP_TIMEOUT);
        auto self = std::static_pointer_cast<HttpConnection>(shared_from_this());
        http::async_read(Stream, Buffer, *Parser, [self](beast::error_code ec, size_t) {
            if (self->Finished) return;
            if (ec == http::error::end_of_stream) {
                self->Finish("closed by client");
                return;
            }
            if (ec) {
                if (ec != beast::error::timeout) self->Reply(400, "bad request\n", false);
                else self->Finish("idle: time-out");
                return;
            }
            self->Handle(self->Parser->release());
        });
    }

    void Shut() override {
        beast::error_code ec;
        Stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        Stream.socket().close(ec);
    }

    void CheckTimeouts(Clock::time_point, std::chrono::seconds) override {}  // the stream's own expiry

private:
    void Handle(http::request<http::string_body> req) {
        std::string target(req.target());
        if (websocket::is_upgrade(req)) {
            std::string offered(req[http::field::sec_websocket_protocol]);
            if (target != "/seedlink" || !OffersSubprotocol(offered, SEEDLINK_SUBPROTOCOL)) {
                Reply(target != "/seedlink" ? 404 : 400, "WebSocket: /seedlink with subprotocol SeedLink3.1 only\n",
                      false);
                return;
            }
            // The connection becomes a SeedLink client under the same id.
            Finished = true;
            auto ws = std::make_shared<WsSeedLink>(Id, Address, Trusted, std::move(Stream));
            ws->Publish();
            ReplaceConnection(Id, ws);
            ServerLog("data server: seedlink-ws client " + Address + " connected");
            ws->Accept(std::move(req));
            return;
        }
        if (req.method() != http::verb::get && req.method() != http::verb::head) {
            Reply(405, "only GET and HEAD\n", false);
            return;
        }
        WebReply reply;
        AnswerWebRequest(std::string(req.method_string()), target, Address, &reply);
        Response.emplace(static_cast<http::status>(reply.Status), req.version());
        Response->set(http::field::server, "ORVEX station");
        Response->set(http::field::content_type, reply.ContentType);
        Response->keep_alive(req.keep_alive());
        if (req.method() == http::verb::head) {
            Response->content_length(reply.Body.size());
        } else {
            Response->body() = std::move(reply.Body);
            Response->prepare_payload();
        }
        Send(req.keep_alive());
    }

    void Reply(int status, const std::string& text, bool keepAlive) {
        Response.emplace(static_cast<http::status>(status), 11);
        Response->set(http::field::content_type, "text/plain; charset=utf-8");
        Response->body() = text;
        Response->keep_alive(keepAlive);
        Response->prepare_payload();
        Send(keepAlive);
    }

    void Send(bool keepAlive) {
        Stream.expires_after(HTTP_TIMEOUT);
        auto self = std::static_pointer_cast<HttpConnection>(shared_from_this());
        http::async_write(Stream, *Response, [self, keepAlive](beast::error_code ec, size_t) {
            if (self->Finished) return;
            if (ec) self->Finish("connection lost");
            else if (keepAlive) self->Read();
            else self->Finish("answered");
        });
    }

    bool Trusted;
    beast::tcp_stream Stream;
    beast::flat_buffer Buffer;
    std::optional<http::request_parser<http::string_body>> Parser;
    std::optional<http::response<http::string_body>> Response;
};

}  // namespace

std::shared_ptr<Connection> StartHttp(int id, const std::string& address, bool trusted, beast::tcp_stream stream,
                                      beast::flat_buffer buffer) {
    auto c = std::make_shared<HttpConnection>(id, address, trusted, std::move(stream), std::move(buffer));
    c->Publish();
    AdoptConnection(c);
    c->Read();
    return c;
}

}  // namespace orvexnet

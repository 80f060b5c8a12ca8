// The bundled monitor page. Only the regular files directly in the assets directory are
// served, and only under their own names: a request names one of the listed files or
// gets nothing, so no path it spells can lead elsewhere.
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "net/web_handlers.h"
#include "net/web_setup.h"

namespace {

constexpr off_t MAX_ASSET_BYTES = off_t(32) << 20;

const char* ContentType(const std::string& name) {
    auto ends = [&](const char* suffix) {
        const std::string s = suffix;
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".png")) return "image/png";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".json")) return "application/json";
    if (ends(".map")) return "application/json";
    return "application/octet-stream";
}

bool SafeName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

// Reads a regular file of the assets directory (not a link); false when there is none.
bool ReadAsset(const std::string& name, std::string* body) {
    const std::string& dir = WebAssetsDirectory();
    if (dir.empty()) return false;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    bool listed = false;
    while (struct dirent* e = readdir(d))
        if (name == e->d_name) listed = true;
    if (!listed) {
        closedir(d);
        return false;
    }
    const int fd = openat(dirfd(d), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    closedir(d);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MAX_ASSET_BYTES;
    if (ok) {
        body->resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < body->size()) {
            const ssize_t n = read(fd, &(*body)[done], body->size() - done);
            if (n <= 0) ok = false;
            else done += static_cast<size_t>(n);
        }
    }
    close(fd);
    return ok;
}

const char* const PAGE_NOT_AVAILABLE =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>ORVEX</title></head><body>\n"
    "<h1>ORVEX</h1>\n<p>The monitor page is not available: this station was built without node and npm,\n"
    "which bundle it. The station's data services still answer:</p>\n<ul>\n"
    "<li><a href=\"/status.json\">/status.json</a> and <a href=\"/events.json\">/events.json</a></li>\n"
    "<li><a href=\"/fdsnws/station/1/query?level=channel\">/fdsnws/station/1/query</a></li>\n"
    "<li>/fdsnws/dataselect/1/query</li>\n</ul>\n</body></html>\n";

}  // namespace

bool AnswerAsset(const std::string& path, WebReply* reply) {
    if (path.empty() || path[0] != '/') return false;
    const std::string name = path == "/" ? "index.html" : path.substr(1);
    if (!SafeName(name)) return false;
    std::string body;
    if (!ReadAsset(name, &body)) {
        if (path != "/") return false;
        reply->Status = 503;
        reply->ContentType = "text/html; charset=utf-8";
        reply->Body = PAGE_NOT_AVAILABLE;
        return true;
    }
    reply->Status = 200;
    reply->ContentType = ContentType(name);
    reply->Body = std::move(body);
    return true;
}

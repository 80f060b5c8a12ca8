// Station paths ("c:\rezu\pni\uno.pni") on a Linux file system. Compiled into the
// program and, privately, into the converter library (which exports nothing but its
// two entry points), so there are two copies of this code in one process. The root is
// kept in the process environment, which both copies read, so they see one drive C.
#include "paths.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* DRIVE_ROOT_VARIABLE = "ORVEX_DRIVE_ROOT";

std::string Root() {
    const char* root = getenv(DRIVE_ROOT_VARIABLE);
    return root != nullptr && *root != '\0' ? std::string(root) : DefaultDriveRoot();
}

std::vector<std::string> SplitComponents(const std::string& s) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// The name of an existing entry of dir that equals name ignoring case; the exact
// spelling wins; name itself when nothing matches.
std::string MatchEntry(const std::string& dir, const std::string& name) {
    if (name == "." || name == "..") return name;
    std::string exact = dir + "/" + name;
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) return name;
    DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
    if (d == nullptr) return name;
    std::string found = name;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

std::string DefaultDriveRoot() {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/orvex/c";
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/orvex/c";
}

void SetDriveRoot(const std::string& directory) {
    std::string d = directory;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    // Set before any other thread runs (at start, or by a test between cases).
    setenv(DRIVE_ROOT_VARIABLE, d.c_str(), 1);
}

std::string DriveRoot() { return Root(); }

std::string ResolvePath(const char* stationPath) {
    if (stationPath == nullptr) return {};
    std::string s = stationPath;
    std::string base;
    bool drive = s.size() >= 2 && s[1] == ':' && isalpha(static_cast<unsigned char>(s[0]));
    if (drive) {
        base = Root();
        s = s.substr(2);
    } else if (!s.empty() && s[0] == '/') {
        base = "";  // already a host path
    } else {
        base = ".";
    }
    std::string path = base;
    for (const std::string& part : SplitComponents(s)) path = path + "/" + MatchEntry(path, part);
    if (path.empty()) path = "/";
    if (path.rfind("./", 0) == 0) path = path.substr(2);
    return path;
}

FILE* OpenStationFile(const char* stationPath, const char* mode) {
    return fopen(ResolvePath(stationPath).c_str(), mode);
}

BOOL CreateDirectoryA(LPCSTR stationPath, void*) {
    std::string p = ResolvePath(stationPath);
    if (mkdir(p.c_str(), 0777) == 0) return TRUE;
    if (errno == EEXIST) {
        errno = EEXIST;  // callers may look, as on the classic desktop
        return FALSE;
    }
    return FALSE;
}

bool CreateDirectoryTree(const char* stationPath) {
    std::string p = ResolvePath(stationPath);
    std::string cur;
    size_t i = 0;
    if (!p.empty() && p[0] == '/') {
        cur = "/";
        i = 1;
    }
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        if (!part.empty()) {
            cur += (cur.empty() || cur.back() == '/' ? "" : "/") + part;
            if (mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
        i = j + 1;
    }
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

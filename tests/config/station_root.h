// A throw-away drive C for one test, with c:\rezu\pni already there.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/paths.h"

class StationRoot {
public:
    StationRoot() {
        char pattern[] = "/tmp/orvex-cfg-XXXXXX";
        path_ = mkdtemp(pattern);
        std::filesystem::create_directories(path_ + "/rezu/pni");
        SetDriveRoot(path_);
    }
    ~StationRoot() { std::filesystem::remove_all(path_); }
    StationRoot(const StationRoot&) = delete;
    StationRoot& operator=(const StationRoot&) = delete;

    const std::string& Path() const { return path_; }
    std::string Host(const std::string& relative) const { return path_ + "/" + relative; }
    bool Exists(const std::string& relative) const {
        return std::filesystem::exists(Host(relative));
    }
    void Write(const std::string& relative, const std::string& content) const {
        std::ofstream(Host(relative), std::ios::binary) << content;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream file(Host(relative), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::string path_;
};

inline std::string ReadSourceFile(const std::string& relative) {
    std::ifstream file(std::string(ORVEX_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

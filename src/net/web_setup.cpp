#include "net/web_setup.h"

#ifndef ORVEX_WEB_ASSETS_DIR
#define ORVEX_WEB_ASSETS_DIR ""
#endif

namespace {
std::string ArchiveDirectory;
std::string AssetsDirectory = ORVEX_WEB_ASSETS_DIR;
}  // namespace

void SetWebArchiveDirectory(const std::string& directory) { ArchiveDirectory = directory; }
void SetWebAssetsDirectory(const std::string& directory) { AssetsDirectory = directory; }
const std::string& WebArchiveDirectory() { return ArchiveDirectory; }
const std::string& WebAssetsDirectory() { return AssetsDirectory; }

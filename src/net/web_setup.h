// Where the web side finds what it serves: the SDS archive the feed writes and the
// bundled monitor page. Set by the host before the server starts, read-only afterwards.
#pragma once
#include <string>

void SetWebArchiveDirectory(const std::string& directory);  // empty: no archive
void SetWebAssetsDirectory(const std::string& directory);
const std::string& WebArchiveDirectory();
// The bundled page: as set, or the build's web/ directory.
const std::string& WebAssetsDirectory();

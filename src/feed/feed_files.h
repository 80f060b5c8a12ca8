// Small file helpers the feed shares: directories made as needed, whole writes.
#pragma once
#include <cstddef>
#include <string>

// Creates a directory and its missing parents; false with a reason.
bool MakeDirectories(const std::string& path, std::string* error);

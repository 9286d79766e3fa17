// Sweeping a folder for what interrupted writes left behind: the regular files whose names a
// caller recognises are deleted, anything else (links, folders, other kinds) is left alone.
#pragma once

#include <functional>
#include <string>

// Deletes the regular files of Folder ("" for the current folder) whose names Matches accepts.
// The names are all read before any is deleted. Answers how many files it removed.
int DeleteMatchingFiles(const std::string& Folder, const std::function<bool(const std::string& Name)>& Matches);

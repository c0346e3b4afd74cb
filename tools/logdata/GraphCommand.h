#pragma once

// qyrlogdata's render command: the graph window's picture of a data file, drawn by the
// graph's own drawing, into a PNG or PDF file.
#include <string>
#include <vector>

// Arguments after "render"; the exit status (0 done, 1 a file cannot be read or written,
// 2 a malformed or impossible request). Nothing is written unless the whole picture is.
int RunRenderCommand(const std::string& file, const std::vector<std::string>& args);

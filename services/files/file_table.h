// The open number files, as the services' record holds them.  The records
// themselves are known only to files.cpp.
#pragma once

#include <memory>
#include <vector>

namespace files {

class InputFile;

struct FileTable {
  // Each record is deleted by files.cpp's own deleter, which closes it.
  using Record = std::unique_ptr<InputFile, void (*)(InputFile*)>;
  std::vector<Record> open;
};

}  // namespace files

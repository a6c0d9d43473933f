// Starting another program: the program's path, its argument list and the folder it starts in. No
// shell sees any of it. Output: whether the start was handed to the system.
#pragma once

#include <string>
#include <vector>

namespace vantorelle {

class ProcessLauncher {
  public:
    virtual ~ProcessLauncher() = default;
    // Whether the path leads, through any links, to a regular file this user may run.
    virtual bool is_program(const std::string& path) = 0;
    virtual bool start(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& working_folder) = 0;
};

}  // namespace vantorelle

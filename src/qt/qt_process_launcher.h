// Starts another program detached from this one, with an argument list and no shell.
#pragma once

#include "platform/process_launcher.h"

namespace vantorelle {

class QtProcessLauncher : public ProcessLauncher {
  public:
    bool is_program(const std::string& path) override;
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& working_folder) override;
};

}  // namespace vantorelle

#pragma once
// Runs one operation command of the driver in-process and captures what it printed.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/cli_operations.h"

namespace morvalen::tests {

struct CliRun {
    int code;
    std::string output;  // standard output, then standard error
};

inline CliRun runcli(const std::vector<std::string>& args) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto line = tools::readcommandline(args, std::cerr);
    const int code = line ? tools::runoperationcommand(*line) : tools::exitusage;
    std::string output = ::testing::internal::GetCapturedStdout();
    output += ::testing::internal::GetCapturedStderr();
    return {code, output};
}

}  // namespace morvalen::tests

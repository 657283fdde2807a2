// Update built without windows (Windows without Qt): the command-line flow,
// always unattended.

#include "app-support/ProgramInfo.h"
#include "update/app/Unattended.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace revu;
    if (const auto answered = AnswerVersionOrHelp(argc, argv, "Update", kUpdateUsage, std::cout))
        return *answered;
    std::vector<std::string> params(argv + 1, argv + argc);
    TakeUnattended(params);
    return RunUnattended(params);
}

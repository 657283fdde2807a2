// A program for the process-start tests: writes how many arguments it got
// into "started.txt" in its current folder.
#include <cstdio>

int main(int argc, char** /*argv*/)
{
    std::FILE* file = std::fopen("started.txt", "wb");
    if (file == nullptr)
        return 1;
    std::fprintf(file, "%d\n", argc - 1);
    return std::fclose(file) == 0 ? 0 : 1;
}

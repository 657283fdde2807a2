// A program for the process-start tests: writes how many arguments it got
// into "started.txt" in its current folder, then the arguments, one a line.
#include <cstdio>

int main(int argc, char** argv)
{
    std::FILE* file = std::fopen("started.txt", "wb");
    if (file == nullptr)
        return 1;
    std::fprintf(file, "%d\n", argc - 1);
    for (int i = 1; i < argc; ++i)
        std::fprintf(file, "%s\n", argv[i]);
    return std::fclose(file) == 0 ? 0 : 1;
}

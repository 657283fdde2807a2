// revu-mkupdate: makes an Update package (.Upd) that turns one tree of files
// into another.

#include "base/Errors.h"
#include "update/engine/UpdateMaker.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <unistd.h>

using namespace revu;

namespace {

// A one-line bar on a terminal, redrawn at most ten times a second; nothing
// when the output goes to a file or a pipe.
class TProgressBar {
public:
    TProgressBar() : enabled_(::isatty(STDERR_FILENO) != 0) {}
    void Show(int64_t done, int64_t total, const std::string& name)
    {
        if (!enabled_ || total <= 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (done < total && now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        const int percent = static_cast<int>(done * 100 / total);
        const int filled = percent * 30 / 100;
        std::string shown = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
        std::fprintf(stderr, "\r[%s%s] %3d%%  %-40s", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(30 - filled), ' ').c_str(), percent, shown.c_str());
        drawn_ = true;
    }
    void Finish()
    {
        if (drawn_)
            std::fputs("\n", stderr);
    }

private:
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"revu-mkupdate: make an update package that turns OLD_DIR into NEW_DIR"};
    std::string oldDir, newDir, out;
    TUpdateMakeOptions options;
    app.add_option("OLD_DIR", oldDir, "The files as installed now")->required();
    app.add_option("NEW_DIR", newDir, "The files as they should become")->required();
    app.add_option("-o,--output", out, "Update package to write (.Upd)")->required();
    app.add_option("--old-version", options.OldVersion, "Version name of the old files (at most 31 characters)");
    app.add_option("--new-version", options.NewVersion, "Version name of the new files (at most 31 characters)");
    app.add_flag("--all-or-nothing", options.AllOrNothing, "Undo every change when one file fails");
    app.add_flag("--allow-new-name", options.AllowNewName, "Leave a file that is in use as New_<name>");
    CLI11_PARSE(app, argc, argv);

    TProgressBar bar;
    options.Progress = [&bar](int64_t done, int64_t total, const std::string& name) { bar.Show(done, total, name); };
    try {
        const TUpdateMakeSummary summary = MakeUpdatePackage(oldDir, newDir, out, options);
        bar.Finish();
        std::cout << out << ": " << summary.PackageSize << " bytes; " << summary.Patched << " patched, "
                  << summary.Replaced << " replaced, " << summary.Added << " added, " << summary.Deleted
                  << " deleted, " << summary.Unchanged << " unchanged\n";
        return 0;
    } catch (const std::exception& e) {
        bar.Finish();
        std::string message = e.what();
        for (size_t at; (at = message.find('\r')) != std::string::npos;)
            message.erase(at, 1);
        std::cerr << "revu-mkupdate: " << message << "\n";
        return 1;
    }
}

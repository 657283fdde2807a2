// revu-mkupdate: makes an Update package (.Upd) that turns one tree of files
// into another.

#include "base/Errors.h"
#include "base/Text8.h"
#include "base/Version.h"
#include "update/engine/UpdateMaker.h"
#include "update/engine/UpdatePackage.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace revu;

namespace {

// A one-line bar on a terminal, redrawn at most ten times a second; nothing
// when the output goes to a file or a pipe.
class TProgressBar {
public:
#ifdef _WIN32
    // Checks stderr once, since the bar is written there; on a file or pipe every Show does
    // nothing.
    TProgressBar() : enabled_(::_isatty(2) != 0) {}
#else
    TProgressBar() : enabled_(::isatty(STDERR_FILENO) != 0) {}
#endif
    void Show(int64_t done, int64_t total, const std::string& name)
    {
        // total <= 0 also keeps the division below from being by zero.
        if (!enabled_ || total <= 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        // Redraws are throttled to 100 ms, but a call with done == total is always drawn, so the
        // bar can end at 100 %.
        if (done < total && now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        // done * 100 is computed in 64 bits. For example, done 3 of total 8 gives 37 %, and 37 *
        // 30 / 100 = 11 of the 30 cells are filled.
        const int percent = static_cast<int>(done * 100 / total);
        const int filled = percent * 30 / 100;
        // Longer names keep their last 37 characters behind "...", giving 40 characters. Since \r
        // returns without clearing, padding to 40 overwrites whatever a longer earlier name left.
        std::string shown = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
        std::fprintf(stderr, "\r[%s%s] %3d%%  %-40s", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(30 - filled), ' ').c_str(), percent, shown.c_str());
        drawn_ = true;
    }
    void Finish()
    {
        // Only a drawn bar needs the newline, so that later output starts on its own line.
        if (drawn_)
            std::fputs("\n", stderr);
    }

private:
    bool enabled_;
    bool drawn_ = false;
    // A zero time point lets the first Show pass the throttle.
    std::chrono::steady_clock::time_point last_{};
};

const char* ActionName(uint8_t action)
{
    switch (action) {
    case caPatch:
        return "patch";
    case caAdd:
        return "add";
    case caDelete:
        return "delete";
    // Any action code other than the three named ones reads as replace.
    default:
        return "replace";
    }
}

// Prints one row per record, then the column sums and the file count.
void PrintStats(const std::vector<TUpdateRecordStats>& records)
{
    std::printf("%-8s %13s %13s %13s %13s %11s  %s\n", "action", "old size", "new size", "copied", "literal", "packed",
                "file");
    TUpdateRecordStats total;
    for (const TUpdateRecordStats& r : records) {
        // Sizes are cast to long long to match %lld on every platform.
        std::printf("%-8s %13lld %13lld %13lld %13lld %11lld  %s\n", ActionName(r.Action),
                    static_cast<long long>(r.OldSize), static_cast<long long>(r.NewSize),
                    static_cast<long long>(r.Copied), static_cast<long long>(r.Literal),
                    static_cast<long long>(r.Packed), DisplayText(r.Name).c_str());
        total.OldSize += r.OldSize;
        total.NewSize += r.NewSize;
        total.Copied += r.Copied;
        total.Literal += r.Literal;
        total.Packed += r.Packed;
    }
    std::printf("%-8s %13lld %13lld %13lld %13lld %11lld  %zu files\n", "total", static_cast<long long>(total.OldSize),
                static_cast<long long>(total.NewSize), static_cast<long long>(total.Copied),
                static_cast<long long>(total.Literal), static_cast<long long>(total.Packed), records.size());
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"revu-mkupdate: make an update package that turns OLD_DIR into NEW_DIR"};
    // "/path" is a path here, also on Windows, never an option.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("revu-mkupdate ") + kRevuVersion, "Print the version and exit");
    std::string oldDir, newDir, out;
    TUpdateMakeOptions options;
    app.add_option("OLD_DIR", oldDir, "The files as installed now")->required();
    app.add_option("NEW_DIR", newDir, "The files as they should become")->required();
    app.add_option("-o,--output", out, "Update package to write (.Upd)")->required();
    app.add_option("--old-version", options.OldVersion, "Version name of the old files (at most 31 characters)");
    app.add_option("--new-version", options.NewVersion, "Version name of the new files (at most 31 characters)");
    app.add_flag("--all-or-nothing", options.AllOrNothing, "Undo every change when one file fails");
    app.add_flag("--allow-new-name", options.AllowNewName, "Leave a file that is in use as New_<name>");
    app.add_flag("--utf8-names", options.Utf8Names,
                 "Write file names as UTF-8. Without it they are written in Windows-1252, which every Update reads; "
                 "a name with characters outside it is refused. Update 1.0 and later read UTF-8 names too");
    app.add_flag("--stats", options.Stats,
                 "Print per file: old and new size, bytes copied from the old file, bytes carried as they are, and "
                 "what the record takes packed on its own");
    // On a parse error, --help or --version, CLI11_PARSE returns from main with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);

    TProgressBar bar;
    // The callback holds bar by reference, and bar outlives the call to MakeUpdatePackage.
    options.Progress = [&bar](int64_t done, int64_t total, const std::string& name) { bar.Show(done, total, name); };
    try {
        const TUpdateMakeSummary summary = MakeUpdatePackage(oldDir, newDir, out, options);
        // The bar is ended first, so the summary starts on a new line.
        bar.Finish();
        std::cout << out << ": " << summary.PackageSize << " bytes; " << summary.Patched << " patched, "
                  << summary.Replaced << " replaced, " << summary.Added << " added, " << summary.Deleted << " deleted, "
                  << summary.Unchanged << " unchanged\n";
        // The table follows the summary, and only with --stats.
        if (options.Stats)
            PrintStats(summary.Records);
        return 0;
    } catch (const std::exception& e) {
        bar.Finish();
        std::string message = e.what();
        // Carriage returns are removed from the message, since one would move the cursor back and
        // let later text overwrite it.
        for (size_t at; (at = message.find('\r')) != std::string::npos;)
            message.erase(at, 1);
        std::cerr << "revu-mkupdate: " << message << "\n";
        return 1;
    }
}

/*
 * Reads a packaged show and describes it, first as JSON and then as text. InspectShow finds where
 * the payload starts in the executable and opens the entries that lie between there and the
 * trailer. It then checks each entry, reads the setting entries as text, works out which entries
 * hold the pictures and reads the slide list. FormatInspection turns that JSON into a report; it
 * expects every key InspectShow writes, and prints a player line only when the caller has added a
 * "player" key.
 */
#include "tools/revu-pack/Inspect.h"

#include "base/FsPath.h"
#include "base/Text8.h"
#include "players/common/ExeStr.h"
#include "players/common/SlideshowPackage.h"
#include "players/common/StreamAssist.h"

#include <filesystem>
#include <sstream>

using nlohmann::json;

namespace revu::pack {

json InspectShow(const std::string& showPath, int& payloadOffset)
{
    // Set before the executable stream is opened, so if opening it or finding the offset throws,
    // the caller's variable still holds -1.
    payloadOffset = -1;
    payloadOffset = TExeStream(showPath, true).DataOffset();
    const auto fileSize = static_cast<int64_t>(std::filesystem::file_size(FsPath(showPath)));
    // The payload runs from payloadOffset up to the trailer at the end of the file, so its length
    // is what lies in between.
    TSFDSFileReader reader(showPath, payloadOffset, nullptr, nullptr, nullptr, 0, false,
                           fileSize - kExeTrailerSize - payloadOffset);

    json report;
    report["payload_offset"] = payloadOffset;
    report["entry_count"] = reader.EntryCount();
    json entries = json::array();
    for (int i = 0; i < reader.EntryCount(); ++i) {
        const DOZE_FileEntryRecord& record = reader.Entry(i);
        entries.push_back({{"index", i},
                           {"name", DisplayText(record.Name)},
                           {"size", record.UncompressedSize},
                           {"compression", record.CompressionId},
                           {"digest_ok", reader.ExtractEntry(i, {}, false, nullptr, true, false, nullptr) == exOk}});
    }
    report["entries"] = entries;

    json settings = json::object();
    std::map<std::string, std::string> raw;
    for (const std::string& name : SettingEntryNames()) {
        // The build list is skipped, as are settings the package lacks.
        if (name == setting::FileBuildList || reader.FindEntry(name) == nullptr)
            continue;
        int64_t size = 0;
        std::string text;
        try {
            const auto stream = reader.OpenStream(name, size);
            if (!TStreamAssistClass().ReadTextValue(*stream, text)) {
                // A value that cannot be read, or a stream that throws, is stored as null and
                // printed as (unreadable).
                settings[name] = nullptr;
                continue;
            }
        } catch (const std::exception&) {
            settings[name] = nullptr;
            continue;
        }
        // raw keeps the exact text for the comparisons below, while settings gets the display
        // form.
        raw[name] = text;
        settings[name] = DisplayText(text);
    }
    report["settings"] = settings;

    // operator[] yields an empty text for a missing setting, which reads as no background.
    const bool hasBackground = raw[setting::BackgroundImage] == "True";
    const bool hasTitle = reader.ExtractEntryByName(kTitleMarkerEntry, {}, false, nullptr, true, false, nullptr) == exOk;
    // Picture entries follow the fixed setting entries, then the background picture if any, then
    // the title if any. With both present, the first slide is entry kSettingEntryCount + 2.
    const int firstSlide = kSettingEntryCount + (hasBackground ? 1 : 0) + (hasTitle ? 1 : 0);
    const int lastEntry = reader.EntryCount() - 1;
    report["has_background"] = hasBackground;
    report["background_mode"] = raw.count(setting::BackgroundImageType) ? DecodeBackgroundMode(raw[setting::BackgroundImageType]) : 0;
    report["has_title"] = hasTitle;
    report["first_slide_entry"] = firstSlide;
    report["last_entry"] = lastEntry;
    // With fewer entries than that, the count is 0 rather than negative.
    report["slide_total"] = std::max(0, lastEntry - firstSlide + 1);

    json slides = json::array();
    TSlideList list;
    // Without a slide list, slides stays empty.
    if (reader.FindEntry(kSlideListEntry) != nullptr) {
        try {
            int64_t size = 0;
            const auto stream = reader.OpenStream(kSlideListEntry, size);
            ReadSlideList(*stream, list);
        } catch (const std::exception&) {
            // An unreadable list shows as no slides; verify reports the entry.
        }
    }
    for (const TSldShFileBuildObj& record : list)
        slides.push_back({{"caption", DisplayText(record.Caption)},
                          {"display_file_name", DisplayText(record.DisplayFileName)},
                          {"random", record.RandomTransition},
                          {"transition", record.TransitionNumber},
                          {"stay_time", record.StayTime}});
    report["slides"] = slides;
    return report;
}

std::string FormatInspection(const json& r)
{
    std::ostringstream out;
    if (r.contains("player"))
        out << "Player:            " << r["player"].get<std::string>() << "\n";
    out << "Payload offset:    " << r["payload_offset"].get<int64_t>() << "\n";
    out << "Entries:           " << r["entry_count"].get<int64_t>() << "\n";
    out << "Background:        " << (r["has_background"].get<bool>() ? "yes" : "no");
    if (r["has_background"].get<bool>()) {
        static const char* modes[] = {"none", "centered", "stretched", "tiled"};
        // & 3 keeps the index inside the four names for any mode; for example, 5 shows as
        // centered.
        out << " (" << modes[r["background_mode"].get<int>() & 3] << ")";
    }
    out << "\n";
    out << "Title picture:     " << (r["has_title"].get<bool>() ? "yes" : "no") << "\n";
    out << "Pictures shown:    " << r["slide_total"].get<int64_t>() << " (entries " << r["first_slide_entry"].get<int64_t>()
        << " to " << r["last_entry"].get<int64_t>() << ")\n\n";

    out << "  #  size        comp  digest  name\n";
    for (const auto& e : r["entries"]) {
        // snprintf cuts the fixed columns at 63 characters; the name is written separately after
        // them.
        char line[64];
        std::snprintf(line, sizeof line, "%3lld  %-10lld  %4d  %-6s  ", static_cast<long long>(e["index"].get<int64_t>()),
                      static_cast<long long>(e["size"].get<int64_t>()), e["compression"].get<int>(),
                      e["digest_ok"].get<bool>() ? "ok" : "BAD");
        out << line << e["name"].get<std::string>() << "\n";
    }
    out << "\nSettings:\n";
    // nlohmann::json keeps object keys ordered, so the settings print sorted by name.
    for (const auto& item : r["settings"].items())
        out << "  " << item.key() << " = "
            << (item.value().is_null() ? std::string("(unreadable)") : "\"" + item.value().get<std::string>() + "\"") << "\n";
    out << "\nSlides:\n";
    int n = 1;
    // Slides are numbered from 1 in list order.
    for (const auto& s : r["slides"]) {
        out << "  " << n++ << ". " << s["display_file_name"].get<std::string>() << "  stay " << s["stay_time"].get<int>()
            << " s, transition ";
        if (s["random"].get<bool>())
            out << "random";
        else
            out << s["transition"].get<int>();
        if (!s["caption"].get<std::string>().empty())
            out << ", caption \"" << s["caption"].get<std::string>() << "\"";
        out << "\n";
    }
    return out.str();
}

} // namespace revu::pack
